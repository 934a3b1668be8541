#pragma once
// The WAV export of one kind (the mixdown, the stems, the tracks or the clips): Broadcast WAV files
// in the export folder, each with its own print identity, bext provenance and iXML text, every one
// listed as an ExportedFile. The export job calls it once per enabled kind, with the session fitted
// to the bus declarations: wherever a Voice's layer is consulted it is the plan's copy.
//
// Export folder layout (name: the export name; tok: " " + printToken when the names carry it; every
// name is taken from the export's table of names, so a second file of one name gets "_2"):
//   <outDir>/<name><tok>.wav                    the mixdown
//   <outDir>/<name> - Reverb<tok>.wav           the reverb stem (with the first kind after the mix)
//   <outDir>/<name> - <bus><tok>.wav            one stem per bus with content
//   <outDir>/Tracks/<name> - <track><tok>.wav   one file per delivered track
//   <outDir>/Clips/<name> - <clip><tok>.wav     one file per Voice
// Bus, track and clip names pass through CleanExportName first, so no name leaves its folder.
//
// Design note: a kind completes or leaves nothing behind. Each call keeps an ExportRollback that
// records every file the call finished and every folder it created; a call that stops part-way
// returns 0 and the rollback removes them (the files of earlier, committed calls stay). Nothing can
// name those files yet: the ledger records an export only after all its kinds ran.
//
// Design note: memory does not grow with the export's length. Every file is rendered and written in
// blocks (BwfStream), each block holding the samples a render of the whole range gives it: a voice's
// window of its render, the reverb, the diffuse spread and the limiter's envelope carried from block
// to block, the loudness gain measured in a first pass over the same blocks. A kind's files are named
// in order on the export worker, then written side by side on the parked helpers, each file whole
// on one thread, so what is written does not depend on the threads.
//
// Runs on the export worker; reads the engine's Voices, gains and reverb and the plan without
// locks (the export job says what keeps them still).

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "export/job/export_job_settings.h"
#include "export/plan/delivery_plan.h"
#include "export/wav/exported_file.h"
#include "project/bus_layout.h"
#include "project/layer.h"
#include "project/reverb_settings.h"
#include "provenance/record/print_identity.h"

struct MixEngine;
struct Voice;

// What ExportWAV writes; any other value is the mixdown.
enum ExportKind : int {
    kExportMixdown = 0,
    kExportStems = 1,
    kExportTracks = 2,
    kExportClips = 3,
};

// A table of names unique within it (TakeUniqueName).
struct UniqueNames {
    std::unordered_map<std::string, int> counts;
    std::unordered_set<std::string> used;
};

// The options of one ExportWAV call, built by the export job for each kind.
struct WavExportOptions {
    int kind = kExportMixdown;            // ExportKind
    bool applyMasterGain = true;          // the mixdown and stems include the master gain
    int outputFormat = 0;                 // OutputFormat of the mixdown and stems; 0 stereo
    float startTC = 0.0f;                 // seconds added to every time reference
    bool reverbStem = false;              // write the reverb stem in this call
    const ReverbSettings* reverb = nullptr;  // the engine's reverb when it is enabled, else none
    std::string exportName;               // file stem of the export
    bool lufsNormalise = false;           // normalise the mixdown's loudness
    float lufsTarget = -16.0f;
    float spatialAmount = 0.0f;
    float spatialDiffuse = 0.0f;
    int channelOrderFallback = 0;
    bool deliveryFitted = false;          // the plan is fitted
    const std::vector<std::string>* perEventIXML = nullptr;  // one text per event
    // Clips: one text per layer, its manifest counting from where the layer sounds; a clip takes its
    // event's text when this has none for its layer.
    const std::vector<std::string>* perClipIXML = nullptr;
    const std::string* sessionIXML = nullptr;
    bool embedPrintToken = false;         // file names carry the print token
    std::string appVersion;               // for the coding history
    std::vector<ExportedFile>* exportedFiles = nullptr;  // where written files are listed
    // The names this export has taken in the export folder (the mixdown's, the reverb stem's, the
    // stems'), shared by all its kinds so that no two files of one export get one name; the call
    // keeps a table of its own when null.
    UniqueNames* folderNames = nullptr;
    // A planning run: the path of every file the call would write is appended here, and nothing is
    // rendered, written or created (print tokens aside, the same names as the run that writes).
    std::vector<std::string>* plannedPaths = nullptr;
};

// Writes one kind. Returns the number of files written (the reverb stem included), 0 when the kind
// did not complete: then nothing it wrote or created remains. No content, an empty range or no
// frames return 0 without a reason; a folder that cannot be made, too little space or a failed
// write return 0 with the reason recorded.
int ExportWAV(const ExportJobSettings& settings, const DeliveryPlan& plan, const MixEngine& engine, int sampleRate,
              const TrackLayout& layout, float duration, const WavExportOptions& options, float workIn,
              float workOut);

// The bus of a Voice for the stems: its plan layer's group when its layer index is valid, else its
// own bus.
int VoiceBusIndex(const std::vector<Layer>& layers, const Voice& voice);

// The Voice's layer index is valid and that layer is deferred (not placed in the delivery).
bool IsDeferredLayer(const std::vector<Layer>& layers, const Voice& voice);

// `name` + " " + printToken when the names carry the token, else `name`.
std::string AppendPrintTokenToName(const std::string& name, const PrintIdentity& print, bool embedPrintToken);

// What one written file is listed with.
struct WrittenFileInfo {
    const char* kindName = "";
    int channels = 2;
    std::string channelLayout;
    double duration = 0.0;
    double start = 0.0;
    int eventIndex = -1;
    int layerIndex = -1;  // the layer a clip holds
};

// Clears the pending bext provenance in every case; then, when the options carry a list and `path`
// is not empty (a failed write passes an empty one), appends the file at the export rate, 24 bits.
void AddWrittenFile(const WavExportOptions& options, int sampleRate, const PrintIdentity& print,
                    const std::string& path, const WrittenFileInfo& info);

// The session iXML text of the options; null when absent or empty.
const std::string* SessionIXMLText(const WavExportOptions& options);

// `name` (`fallback` when empty) with every slash, backslash, colon, asterisk, question mark,
// double quote, angle bracket and vertical bar replaced by '_'.
std::string CleanExportName(const std::string& name, const char* fallback);

// Hands out names unique within one table: the first use of a base is the base itself, later ones
// base_2, base_3 ..., skipping any name already handed out. Letter case does not tell names apart.
std::string TakeUniqueName(UniqueNames& names, const std::string& base);
