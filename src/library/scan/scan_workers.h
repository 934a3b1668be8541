#pragma once
// The analysis half of a folder scan: what the scan thread is given and the context its workers
// share, the previous library file's rows taken over, the files analysed on a pool of workers, and
// the checkpoints that save the finished rows as they come.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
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

// Number of analysis workers: min(files, limit), where limit is the cap when 0 < cap < the CPUs the
// process may use, else those CPUs (4 when that reads 0).
int ScanWorkerCount(int files, int cap, unsigned hardwareThreads);

// its rows may be reused unless the schema is older or the request forces a new analysis.
void ReadPreviousLibraryFile(const LibraryScanRequest& request, LibraryPalette& palette, ScanWorkContext& context);

// Gives every path an empty result slot, then analyses the files on ScanWorkerCount workers (on the
// calling thread when one is enough or none could start) and returns once all have ended.
void AnalyseScanFiles(ScanWorkContext& context, int workerCap);

// The finished rows so far, in path order.
std::vector<LibraryFile> KeptScanRows(const ScanWorkContext& context);

// The body of each analysis worker (or of the scan thread itself when one worker is enough).
void AnalyseFilesWorker(ScanWorkContext& context);

// Counts one processed file; every checkpointInterval-th call (or, once the last checkpoint held more
// rows, every kScanCheckpointShare-th part of them) saves the finished rows so far (in path order)
// as the palette's library file. Each row is formatted once, by the first checkpoint that finds it,
// so a long scan's checkpoints cost in proportion to the files it processes.
// Nothing when the context has no library file path. Any worker.
void SaveScanCheckpoint(ScanWorkContext& context);
