#pragma once
// The sound library and the folders waiting to join it.
//
// Threads: `palettes`, `keywordIndex`, `fileInfo`, the folder queue, `palettesToSave`,
// `lastMissingCheck` and the dirty flags change only on the UI thread. A scan builds its palette
// privately and hands it over through `finishedScans` under `scanMutex`; the file-id job hands its
// ids over through `fileIdJob.results` under its `resultMutex`. The UI merges both lists only while no busy
// task and no export runs, so the layer generator and the export read `palettes` from their worker
// threads without a lock. Progress counters are atomics. The scan's texts and `failedFiles` are
// written by the scan while the UI shows them, so both sides take `scanReportMutex`.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/file_id_job.h"
#include "foundation/held_thread.h"
#include "library/records/library_records.h"
#include "library/records/search_index_record.h"

// A library folder to be added and scanned.
struct PendingLibraryFolder {
    std::string folder;
    bool inProject = true;
    int group = -1;
};

struct SoundLibrary {
    std::vector<LibraryPalette> palettes{};          // library order
    std::vector<KeywordSuggestion> keywordIndex{};   // autocompletion, sorted by word
    bool keywordIndexDirty = true;
    KeywordSearchIndex searchIndex{};                // keyword search; rebuilt with keywordIndex
    std::unordered_map<std::string, FileChannelInfo> fileInfo{};  // by path, rebuilt lazily
    bool fileInfoDirty = true;
    std::atomic<bool> scanning{false};  // clearing it asks the scan and its workers to stop
    std::atomic<float> scanProgress{0.0f};
    std::atomic<std::int32_t> scanProcessed{0};  // reused, analysed or failed
    std::atomic<std::int32_t> scanTotal{0};      // audio files found
    char scanStatus[256] = {};                   // under scanReportMutex
    char scanFolderName[128] = {};               // under scanReportMutex
    std::string scanFolder{};                    // folder of the running (or last) scan; UI thread
    HeldThread scanThread{};
    std::int32_t scanWorkerCap = 16;
    std::atomic<std::int32_t> scanReused{0};
    std::atomic<std::int32_t> scanAnalysed{0};
    // The file-id job: its running flag, done and total counters, thread, and the results it
    // hands over under its result mutex.
    FileIdJob fileIdJob{};
    std::vector<std::string> palettesToSave{};     // rewritten once the file-id job has ended
    bool fileIdJobStarted = false;
    std::mutex scanMutex{};
    std::vector<LibraryPalette> finishedScans{};   // under scanMutex
    std::string dataFolder{};                      // empty disables loading and saving
    std::vector<std::string> queuedFolders{};      // oldest first
    std::vector<std::string> queuedFolderNames{};  // last component of each queued folder
    std::vector<std::string> failedFiles{};        // under scanReportMutex
    char scanError[256] = {};                      // under scanReportMutex
    double lastMissingCheck = 0.0;                 // UI seconds, 0 never
    std::mutex scanReportMutex{};
};

// The sound library, built before main runs and alive until exit.
extern SoundLibrary gLibrary;

// Brings the library back to its initial values. A running scan and file-id job are asked to stop
// and joined first.
void InitSoundLibrary(SoundLibrary& library);

// Folders named by the preferences and the demo content, emptied by the library as it takes them.
// UI thread only.
extern std::vector<PendingLibraryFolder> pendingLibraryFolders;

// The scan's texts, copied under the lock the scan writes them under (for the Library tab).
struct ScanReport {
    char folderName[128] = {};
    char error[256] = {};
    int failedCount = 0;
};

ScanReport ReadScanReport(SoundLibrary& library);

// True when a palette has exactly this folder or the pending list already holds it.
bool IsLibraryFolderKnown(const SoundLibrary& library, const std::string& folder);
