// The per-file side of a folder scan: rows carried over from the palette's previous library file,
// the analysis workers and their pool, the checkpoints and the finished rows.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/allowed_cpus.h"
#include "foundation/file_helpers.h"
#include "foundation/file_identity.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/scan/scan_workers.h"

namespace {

// Raises a counter that several workers report into, so a late smaller report never lowers it.
void RaiseTo(std::atomic<std::int32_t>& counter, std::int32_t value) {
    std::int32_t seen = counter.load(std::memory_order_relaxed);
    while (seen < value && !counter.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// The file name of a path, without its folder.
std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes over the previous row of an unchanged file; false when the file must be analysed.
bool ReusePreviousRow(ScanWorkContext& context, int index) {
    if (context.previousRows.empty()) return false;
    const std::string& path = context.paths[index];
    const auto previous = context.previousRows.find(path);
    if (previous == context.previousRows.end() || previous->second.mtime == 0) return false;
    std::uint64_t size = 0;
    if (!GetFileSize(path, size)) return false;
    const std::int64_t mtime = GetFileModifiedTime(path);
    if (mtime == 0 || size != previous->second.size || mtime != previous->second.mtime) return false;
    context.rows[index] = previous->second;
    const LibraryFile& row = context.rows[index];
    if (!row.fileId.empty()) RegisterFileRef(FileRef{row.fileId, row.path, row.hash, row.size});
    context.rowKept[index].store(true, std::memory_order_release);
    context.library->scanReused.fetch_add(1, std::memory_order_relaxed);
    return true;
}

}  // namespace

void SaveScanCheckpoint(ScanWorkContext& context) {
    if (context.libraryFilePath.empty()) return;
    // A checkpoint rewrites every row saved so far, so once a scan has saved many they come further
    // apart: after the interval, or after an eighth of the rows saved last time when that is more.
    // That keeps a long scan's checkpoints at a fixed share of its work, and loses no more than that
    // share of it to a crash.
    const int due = std::max(context.checkpointInterval,
                             context.checkpointRowsSaved.load(std::memory_order_relaxed) / kScanCheckpointShare);
    if (context.checkpointCounter.fetch_add(1, std::memory_order_acq_rel) + 1 < due) return;
    context.checkpointCounter.store(0, std::memory_order_release);
    std::lock_guard<std::mutex> lock(context.saveMutex);
    // Each kept row is formatted by the first checkpoint that finds it; later ones copy its line.
    context.checkpointLines.resize(static_cast<std::size_t>(context.fileCount));
    std::size_t bytes = 0;
    std::size_t count = 0;
    for (int i = 0; i < context.fileCount; ++i) {
        if (!context.rowKept[i].load(std::memory_order_acquire)) continue;
        std::string& line = context.checkpointLines[static_cast<std::size_t>(i)];
        if (line.empty()) AppendLibraryFileRow(context.rows[static_cast<std::size_t>(i)], line);
        bytes += line.size();
        ++count;
    }
    if (count == 0) return;
    std::string rowText;
    rowText.reserve(bytes);
    // Only rows the loop above found kept have a line: one kept since then is not counted either.
    for (const std::string& line : context.checkpointLines) rowText.append(line);
    LibraryPalette partial = InitLibraryPalette();
    partial.folder = context.folder;
    partial.name = context.name;
    std::string text;
    if (BuildLibraryFileTextFromRows(partial, count, rowText, text) &&
        SaveLibraryFileText(text, context.libraryFilePath)) {
        context.checkpointRowsSaved.store(static_cast<int>(count), std::memory_order_relaxed);
    }
}

ScanWorkContext::~ScanWorkContext() = default;

int ScanWorkerCount(int files, int cap, unsigned hardwareThreads) {
    const int hardware = hardwareThreads == 0 ? 4 : static_cast<int>(std::min(hardwareThreads, 1024u));
    const int limit = cap > 0 && cap < hardware ? cap : hardware;
    return std::max(0, std::min(files, limit));
}

void ReadPreviousLibraryFile(const LibraryScanRequest& request, LibraryPalette& palette, ScanWorkContext& context) {
    if (context.libraryFilePath.empty()) return;
    LibraryPalette previous = InitLibraryPalette();
    if (!LoadLibraryFile(context.libraryFilePath, previous)) return;
    palette.paletteInterpret = previous.paletteInterpret;
    palette.mmDisableGrouping = previous.mmDisableGrouping;
    if (previous.schema < kLibraryFileSchema) {
        std::printf("[Library] %s was written by schema v%d (current v%d) - re-analysing every file.\n",
                    palette.name.c_str(), previous.schema, kLibraryFileSchema);
        return;
    }
    if (request.force) return;
    for (LibraryFile& row : previous.files) {
        std::string path = row.path;
        context.previousRows.emplace(std::move(path), std::move(row));
    }
}

void AnalyseScanFiles(ScanWorkContext& context, int workerCap) {
    context.rows.assign(context.paths.size(), InitLibraryFile());
    context.rowKept = std::make_unique<std::atomic<bool>[]>(context.paths.size());

    const int workers = ScanWorkerCount(context.fileCount, workerCap, static_cast<unsigned>(AllowedCpuCount()));
    if (workers > 1) {
        std::vector<std::thread> pool;
        pool.reserve(workers);
        try {
            for (int i = 0; i < workers; ++i) pool.emplace_back([&context] { AnalyseFilesWorker(context); });
        } catch (const std::exception& error) {
            // Fewer workers than asked still finish the list; none at all leaves it to this thread.
            std::printf("[Library] Could not start every scan worker: %s\n", error.what());
        }
        if (pool.empty()) AnalyseFilesWorker(context);
        for (std::thread& worker : pool) worker.join();
    } else {
        AnalyseFilesWorker(context);
    }
}

std::vector<LibraryFile> KeptScanRows(const ScanWorkContext& context) {
    std::vector<LibraryFile> rows;
    for (int i = 0; i < context.fileCount; ++i) {
        if (context.rowKept[i].load(std::memory_order_acquire)) rows.push_back(context.rows[i]);
    }
    return rows;
}

namespace {

// Below this many unclaimed files a worker takes them one at a time, so that the last ones spread
// over every worker.
constexpr int kGroupedClaimsDown = 16 * static_cast<int>(kQuickHashLanes);

// Analyses the file at index with its signature taken; records a failure. Any worker.
void AnalyseScanFile(ScanWorkContext& context, FftScratch& scratch, int index, const FileSignature& signature,
                     const SignatureBytes& bytes) {
    SoundLibrary& library = *context.library;
    const std::string& path = context.paths[index];
    bool analysed = false;
    try {
        LibraryFile row = InitLibraryFile();
        if (AnalyseAudioFile(path, row, &scratch, &signature, &bytes)) {
            context.rows[index] = std::move(row);
            context.rowKept[index].store(true, std::memory_order_release);
            library.scanAnalysed.fetch_add(1, std::memory_order_relaxed);
            analysed = true;
        }
    } catch (...) {
        analysed = false;
    }
    if (!analysed) {
        std::lock_guard<std::mutex> lock(library.scanReportMutex);
        library.failedFiles.push_back(FileNameOf(path));
    }
}

// Counts one processed file for the progress and the checkpoints.
void FinishScanFile(ScanWorkContext& context) {
    SoundLibrary& library = *context.library;
    const int done = context.processed.fetch_add(1, std::memory_order_acq_rel) + 1;
    RaiseTo(library.scanProcessed, done);
    library.scanProgress.store(static_cast<float>(library.scanProcessed.load(std::memory_order_relaxed)) /
                                   static_cast<float>(context.fileCount),
                               std::memory_order_relaxed);
    SaveScanCheckpoint(context);
}

}  // namespace

void AnalyseFilesWorker(ScanWorkContext& context) {
    SoundLibrary& library = *context.library;
    FftScratch scratch;
    while (library.scanning.load(std::memory_order_acquire)) {
        // Files are claimed a few at a time while many are left, so that their signatures (each a
        // chain of dependent steps) are taken side by side.
        const int unclaimed = context.fileCount - context.nextIndex.load(std::memory_order_relaxed);
        const int take = unclaimed >= kGroupedClaimsDown ? static_cast<int>(kQuickHashLanes) : 1;
        const int first = context.nextIndex.fetch_add(take, std::memory_order_relaxed);
        if (first >= context.fileCount) break;
        const int end = std::min(first + take, context.fileCount);
        int pending[kQuickHashLanes];
        const std::string* pendingPaths[kQuickHashLanes];
        std::size_t count = 0;
        for (int index = first; index < end; ++index) {
            if (ReusePreviousRow(context, index)) {
                FinishScanFile(context);
                continue;
            }
            pending[count] = index;
            pendingPaths[count] = &context.paths[index];
            ++count;
        }
        FileSignature signatures[kQuickHashLanes];
        // A short file's every byte is read for its signature; the analysis decodes those bytes.
        SignatureBytes bytes[kQuickHashLanes];
        QuickFileHashLanes(pendingPaths, count, signatures, bytes);
        for (std::size_t i = 0; i < count; ++i) {
            // A file claimed but left when the scan stops counts as not processed, as an unclaimed one.
            if (!library.scanning.load(std::memory_order_acquire)) return;
            AnalyseScanFile(context, scratch, pending[i], signatures[i], bytes[i]);
            FinishScanFile(context);
        }
    }
}
