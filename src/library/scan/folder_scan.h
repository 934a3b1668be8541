#pragma once
// Scanning a library folder into a palette on the library's scan thread.
//
// ScanFolderAsync (UI thread) chooses the palette's name, resets the progress fields and starts
// the scan thread, which runs RebuildLibraryIndex: it lists the audio files under the folder,
// takes over every row of the palette's previous library file whose file is unchanged, analyses
// the rest on a pool of AnalyseFilesWorker threads, groups and describes the palette, writes its
// library file and hands a copy to the UI through `finishedScans`.
//
// Workers share only atomics (next index, counters, the rows' kept flags), disjoint result slots
// (slot i belongs to the worker that fetched i) and the save mutex, which guards the checkpoint
// copy. A worker publishes a slot by setting its kept flag (release) after the row is complete, so
// a checkpoint reads only finished rows. Clearing `scanning` stops the walk and the workers at
// their next test; the scan then finishes with the rows processed so far.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "library/records/sound_library.h"

// How often (in processed files) a running scan saves what it has so far: every
// kScanCheckpointInterval files, or, when the last save held more than kScanCheckpointShare times
// that many rows, once the files processed since reach that share (an eighth) of its rows.
inline constexpr int kScanCheckpointInterval = 500;
inline constexpr int kScanCheckpointShare = 8;

// What the scan thread is given; it owns its copy.
struct LibraryScanRequest {
    SoundLibrary* library = nullptr;
    std::string folder;     // the folder to scan, trailing separators removed
    std::string name;       // the palette name, chosen on the UI thread
    std::string dataFolder; // the library's data folder when the scan started; empty: nothing saved
    bool inProject = true;
    int group = -1;
    bool force = false;     // analyse every file even when its previous row could be reused
    int workerCap = 16;
};

// Shared by the workers of one scan; owned by the scan thread for the scan's duration.
struct ScanWorkContext {
    SoundLibrary* library = nullptr;
    std::atomic<int> nextIndex{0};
    int fileCount = 0;
    std::vector<std::string> paths;                             // sorted
    std::unordered_map<std::string, LibraryFile> previousRows;  // by path; empty: nothing reused
    std::vector<LibraryFile> rows;                              // one slot per path
    std::unique_ptr<std::atomic<bool>[]> rowKept;               // set once the slot's row is final
    std::mutex saveMutex;                                       // the checkpoint copy
    std::atomic<int> processed{0};
    std::string libraryFilePath;                                // empty: no checkpoints
    std::atomic<int> checkpointCounter{0};
    int checkpointInterval = kScanCheckpointInterval;
    std::atomic<int> checkpointRowsSaved{0};   // rows in the last checkpoint written
    std::vector<std::string> checkpointLines;  // per slot, its row's line once a checkpoint wrote it; under saveMutex
    std::string folder;
    std::string name;

    // Out of line: destroying the map and the row lists inline added to the compile of every file
    // that holds a context.
    ~ScanWorkContext();
};

// True when the extension (with its dot), lower-cased, is one the scan reads: ".wav", ".aif",
// ".aiff", ".caf", ".w64", ".rf64", ".au", ".snd", ".raw", ".sd2", ".paf", ".iff", ".svx".
bool IsSupportedAudioExtension(std::string_view extension);

// The last component of the folder (trailing separators ignored), the scan card's folder name.
std::string LastFolderComponent(const std::string& folder);

// The palette name a folder gives: its last component without what follows the last '.'
// ("Foley.2024" gives "Foley"); "Library" when that is empty or cannot name a library file.
std::string PaletteNameForFolder(const std::string& folder);

// The name a scan of this folder gets: the name of the palette (or finished scan) that already has
// this folder, else PaletteNameForFolder made unique among the palettes, so a second folder with the
// same last component never replaces another palette. UI thread.
std::string ChooseScanPaletteName(SoundLibrary& library, const std::string& folder);

// Number of analysis workers: min(files, limit), where limit is the cap when 0 < cap < the CPUs the
// process may use, else those CPUs (4 when that reads 0).
int ScanWorkerCount(int files, int cap, unsigned hardwareThreads);

// Starts a scan of folder unless one runs (then nothing happens and nothing is queued): joins the
// previous scan thread, sets `scanning`, zeroes the counters, empties `scanStatus`, writes the
// folder's last component into `scanFolderName` (and the folder into `scanFolder`) and starts the scan thread. When the thread cannot
// start, `scanning` is cleared again and `scanError` says why. UI thread.
void ScanFolderAsync(SoundLibrary& library, const std::string& folder, bool inProject, int group, bool force);

// The body of the scan thread.
void RebuildLibraryIndex(LibraryScanRequest request);

// Reads the palette's previous library file: its interpretation and grouping switch carry over;

// Asks a running scan to stop and joins the scan thread. UI thread (quitting).
void StopLibraryScan(SoundLibrary& library);
