#pragma once
// The sound library's plain records: one sound of a palette, one palette, and the small records the
// library keeps beside them. All have value semantics: a palette owns its rows, and copying a
// palette copies every row.

#include <cstdint>
#include <string>
#include <vector>

// The channel layout of a file or of a channel label. Held in plain int32 fields.
enum LayoutClass : int {
    kLayoutUndetermined = -1,  // the file has no channel map
    kLayoutUnrecognised = 0,   // label "%dch"
    kLayoutMono = 1,
    kLayoutStereo = 2,
    kLayoutLCR = 3,
    kLayoutQuad = 4,
    kLayout50 = 5,
    kLayout51 = 6,
    kLayout71 = 7,
    kLayout712 = 8,
    kLayout714 = 9,
    kLayoutAmbisonic = 10,
};

// One sound of a palette: identity, format, metadata text and analysis features. The analysis
// covers at most the first 30 seconds of the file (the analysed stretch); a feature it cannot
// compute (silence, no pitch) keeps its default.
struct LibraryFile {
    std::string path{};              // full path as the scan found it
    std::string name{};              // the path's stem
    std::string description{};       // metadata description
    std::string tags{};              // space-separated words from the metadata and the UCS prefix of the name
    std::string fileId{};            // 16 lower-case hex digits; empty when the file has no id yet
    std::uint64_t hash = 0;          // content signature, 0 when not computed
    std::uint64_t size = 0;          // bytes
    std::int64_t mtime = 0;          // last write, seconds since 1970 (UTC); 0 when not read
    float duration = 0.0f;           // seconds
    float sampleRate = 0.0f;         // Hz
    std::int32_t channels = 0;       // 0..64
    std::int32_t bits = 0;           // bits per sample of the sample format
    std::uint64_t groupHash = 0;     // multi-mono recording, 0 none (0 exactly when groupChannel is -1)
    std::int32_t groupChannel = -1;  // channel inside the multi-mono group, -1 none; not stored
    std::int32_t layoutClass = kLayoutUndetermined;  // LayoutClass from the file's own channel map
    std::int32_t interpret = 0;      // per-file ChannelInterpret override, 0 Auto
    float bandEnergy[5] = {};        // 20-150, 150-750, 750-2000, 2000-6000, 6000-16000 Hz; largest band 1
    float weight = 0.5f;             // log spectral centroid: 100 Hz or less 0, 8000 Hz or more 1
    float highRatio = 0.0f;          // share of spectral magnitude at or above 2000 Hz
    float bandCentre = 0.5f;         // bandEnergy-weighted mean of the band positions 0.1 .. 0.9
    float peakToRmsDb = 0.0f;        // the analysis writes the crest factor here too
    float peakPos = 0.0f;            // largest absolute sample, fraction of the analysed stretch
    float zeroCrossRate = 0.0f;      // sign changes per sample x 4, 0..1
    float crestDb = 0.0f;            // 20 log10(peak / RMS)
    float rmsDb = -100.0f;           // dBFS
    float temporalCentroid = 0.5f;   // energy-weighted mean time, fraction of the analysed stretch
    float spectralFlux = 0.0f;       // 0..1
    float pitchHz = 0.0f;            // 0 when no pitch was accepted
    std::int32_t midiNote = -1;      // -1 none
    float pitchCents = 0.0f;
    float pitchConfidence = 0.0f;
    float flatness = 0.0f;           // geometric over arithmetic mean of the spectrum
    float harmonicRatio = 0.0f;      // share of magnitude inside the windows of the first 8 harmonics
    float inharmonicity = 0.0f;      // deviation of the partials from the harmonic series, 0..1
    float onsetPos = 0.0f;           // first loud 2048-frame block, fraction of the block count
    float riseTime = 0.0f;           // median 10%-90% onset rise time, seconds
};

// One palette: a scanned folder or a saved selection of sounds, stored as one library file named
// after it in the data folder.
struct LibraryPalette {
    std::string folder{};               // root folder of a scan; empty for a saved selection
    std::string name{};                 // identity of the palette and name of its library file
    std::vector<LibraryFile> files{};   // scan order (paths sorted)
    bool inProject = true;              // takes part in this project's searches
    std::int32_t group = -1;            // bus index whose events may draw from it, -1 any bus
    std::string summary{};              // one-line description, not stored
    std::string keywordSummary{};       // comma-separated main words, not stored
    std::string detailText{};           // file counts by channel layout, not stored
    std::int64_t scanned = 0;           // last scan, seconds since 1970; 0 never
    bool folderMissing = false;         // the folder is not a reachable directory
    bool savedPalette = false;          // a saved selection, not a scanned folder
    std::int32_t paletteInterpret = 0;  // ChannelInterpret of every file, 0 Auto
    bool mmDisableGrouping = false;     // multi-mono grouping switched off
    std::vector<std::string> previousName{};  // former names, oldest first, so old filters still match
    std::int32_t schema = 0;            // schema read from the library file's header, 0 when none was read
};

// One entry of the library's keyword index, which is sorted by `word` in ascending byte order.
struct KeywordSuggestion {
    std::string word{};      // lower case, 2 to 30 characters
    std::string spelling{};  // the most frequent written form
    int count = 0;           // occurrences in the project's palettes
};

// Channel facts of one library row, by path.
struct FileChannelInfo {
    std::int32_t channels = 0;
    std::int32_t layoutClass = kLayoutUndetermined;
    std::uint64_t groupHash = 0;
    std::int32_t groupChannel = -1;
};

// A row with the defaults of a new row.
LibraryFile InitLibraryFile();

// A palette with the defaults of a new palette: in the project and open to every bus.
LibraryPalette InitLibraryPalette();
