#pragma once
// The analysis half of a folder scan: the previous library file's rows taken over, the files
// analysed on a pool of workers, and the checkpoints that save the finished rows as they come.

#include <vector>

#include "library/scan/folder_scan.h"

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
