/*
 * Scans a folder into a palette on a background thread and derives the palette's name from the
 * folder. The UI side prepares a request holding copies of the settings the scan needs, raises
 * `scanning` and starts the thread. That thread lists and sorts the files, reuses or analyses
 * them, saves the result and queues the palette in `finishedScans`. `scanning` serves both as the
 * stop request and as the sign that a scan is running, so each way out of a scan has to clear it.
 */
#include "library/scan/folder_scan.h"
#include "library/scan/scan_workers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include "foundation/fixed_text.h"
#include "foundation/folder_walk.h"
#include "foundation/path_parts.h"
#include "foundation/shared_sorts.h"
#include "library/records/library_file_writer.h"
#include "library/scan/library_folders.h"
#include "library/scan/new_palettes.h"
#include "library/words/palette_description.h"

namespace {

// Takes the report lock itself, so it must not be called with that lock held. The array reference
// fits the 256-byte status and error texts, not the shorter folder name.
void SetScanText(SoundLibrary& library, char (&field)[256], const std::string& text) {
    std::lock_guard<std::mutex> lock(library.scanReportMutex);
    CopyFixedText(field, text);
}

// Lists the audio files under the folder into `paths`; a walk error goes to `scanError` and keeps
// what was listed.
void ListAudioFiles(SoundLibrary& library, const std::string& folder, std::vector<std::string>& paths) {
    std::string walkError;
    try {
        WalkRegularFiles(
            folder,
            [&](const std::string& file) {
                if (IsSupportedAudioExtension(PathExtension(file))) paths.push_back(file);
                // The returned flag tells the walk whether to go on, so a stop request takes
                // effect between files even in a large tree.
                return library.scanning.load(std::memory_order_acquire);
            },
            &walkError);
    } catch (const std::exception& error) {
        walkError = error.what();
    } catch (...) {
        walkError = "folder became inaccessible";
    }
    if (!walkError.empty()) SetScanText(library, library.scanError, "Scan interrupted: " + walkError);
}

void RunScan(LibraryScanRequest& request) {
    SoundLibrary& library = *request.library;
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = request.folder;
    palette.name = request.name;
    palette.inProject = request.inProject;
    palette.group = request.group;
    {
        std::lock_guard<std::mutex> lock(library.scanReportMutex);
        library.scanError[0] = '\0';
        library.failedFiles.clear();
    }

    ScanWorkContext context;
    context.library = &library;
    ListAudioFiles(library, request.folder, context.paths);
    context.fileCount = static_cast<int>(context.paths.size());
    library.scanTotal.store(context.fileCount, std::memory_order_relaxed);
    // A folder without audio files ends here: no library file is written and no palette is queued.
    if (context.paths.empty()) {
        SetScanText(library, library.scanStatus, "No audio files found.");
        library.scanning.store(false, std::memory_order_release);
        return;
    }
    // Sorted before the context is used any further, because workers and result slots go by index
    // into this list; the row order then does not hang on the order of the walk.
    SortStrings(context.paths);

    context.libraryFilePath = LibraryFilePath(request.dataFolder, palette.name);
    context.folder = palette.folder;
    context.name = palette.name;
    ReadPreviousLibraryFile(request, palette, context);
    AnalyseScanFiles(context, request.workerCap);

    palette.files = KeptScanRows(context);
    // A stopped scan reports what it processed, not what it found.
    const bool stopped = !library.scanning.load(std::memory_order_acquire);
    const int processed = stopped ? context.processed.load() : context.fileCount;
    library.scanProcessed.store(processed, std::memory_order_relaxed);
    library.scanProgress.store(stopped ? library.scanProgress.load() : 1.0f, std::memory_order_relaxed);
    palette.scanned = static_cast<std::int64_t>(std::time(nullptr));
    // Grouping and description work on the final rows and come before the save, so the library
    // file and the queued palette carry the same result.
    GroupPaletteRows(palette);
    DescribeLibrary(palette);
    if (!palette.files.empty()) {
        // A failed write is only printed; the palette still reaches the UI. The save has to
        // precede the move into `finishedScans`, which empties `palette`.
        if (!context.libraryFilePath.empty() && !SaveLibraryFile(palette, context.libraryFilePath)) {
            std::printf("[Library] Could not write the library file %s\n", context.libraryFilePath.c_str());
        }
        std::lock_guard<std::mutex> lock(library.scanMutex);
        library.finishedScans.push_back(std::move(palette));
    }
    char status[256];
    std::snprintf(status, sizeof status, "Done! %d files indexed.", processed);
    SetScanText(library, library.scanStatus, status);
    // Cleared last, with release order: whoever sees false with acquire order also sees the queued
    // palette and the final status.
    library.scanning.store(false, std::memory_order_release);
}

}  // namespace

bool IsSupportedAudioExtension(std::string_view extension) {
    static constexpr std::string_view kExtensions[] = {".wav", ".aif", ".aiff", ".caf", ".w64", ".rf64", ".au",
                                                       ".snd", ".raw", ".sd2", ".paf", ".iff", ".svx"};
    std::string lower(extension);
    for (char& c : lower) {
        // Lowers ASCII letters only, independent of the locale. The dot is part of the comparison,
        // so "wav" without it is not accepted.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return std::find(std::begin(kExtensions), std::end(kExtensions), lower) != std::end(kExtensions);
}

std::string LastFolderComponent(const std::string& folder) {
    const std::string trimmed = TrimTrailingSeparators(folder);
    const std::size_t slash = trimmed.find_last_of("/\\");
    // "/fx/Rain/" gives "Rain"; the root "/" gives an empty name.
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string PaletteNameForFolder(const std::string& folder) {
    std::string name = LastFolderComponent(folder);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot is no extension mark, so ".sounds" keeps its name. Only the last dot cuts:
    // "Foley.2024.b" becomes "Foley.2024".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return IsSafePaletteName(name) ? name : std::string("Library");
}

std::string ChooseScanPaletteName(SoundLibrary& library, const std::string& folder) {
    const std::string trimmed = TrimTrailingSeparators(folder);
    for (const LibraryPalette& palette : library.palettes) {
        if (!palette.folder.empty() && TrimTrailingSeparators(palette.folder) == trimmed) return palette.name;
    }
    {
        std::lock_guard<std::mutex> lock(library.scanMutex);
        // A finished scan the UI has not merged yet is missing from `palettes`; looking here too
        // makes a quick second scan of its folder reuse the name.
        for (const LibraryPalette& palette : library.finishedScans) {
            if (TrimTrailingSeparators(palette.folder) == trimmed) return palette.name;
        }
    }
    return MakeUniqueLibraryName(library, PaletteNameForFolder(trimmed));
}

void ScanFolderAsync(SoundLibrary& library, const std::string& folder, bool inProject, int group, bool force) {
    if (library.scanning.load(std::memory_order_acquire)) return;
    // A scan that has ended still leaves a joinable thread, which must be joined before the next
    // one starts.
    if (library.scanThread.joinable()) library.scanThread.join();
    // Raised before the thread starts, since the walk and the scan read a false flag as a request
    // to stop.
    library.scanning.store(true, std::memory_order_release);
    library.scanProgress.store(0.0f);
    library.scanProcessed.store(0);
    library.scanTotal.store(0);
    library.scanReused.store(0);
    library.scanAnalysed.store(0);
    {
        std::lock_guard<std::mutex> lock(library.scanReportMutex);
        library.scanStatus[0] = '\0';
        CopyFixedText(library.scanFolderName, LastFolderComponent(folder));
    }
    LibraryScanRequest request;
    request.library = &library;
    request.folder = TrimTrailingSeparators(folder);
    library.scanFolder = request.folder;
    request.name = ChooseScanPaletteName(library, folder);
    // Copied on the UI thread, so the scan need not read fields that the UI may change meanwhile.
    request.dataFolder = library.dataFolder;
    request.inProject = inProject;
    request.group = group;
    request.force = force;
    request.workerCap = library.scanWorkerCap;
    try {
        library.scanThread.Start([request = std::move(request)]() mutable { RebuildLibraryIndex(std::move(request)); });
    } catch (const std::exception& error) {
        // Without its thread the scan never ends on its own: the flag would block every later scan.
        SetScanText(library, library.scanError, std::string("Scan interrupted: ") + error.what());
        library.scanning.store(false, std::memory_order_release);
    }
}

// Keeps exceptions from leaving the thread body. The error text is written before the flag falls,
// so it is in place once the scan counts as ended.
void RebuildLibraryIndex(LibraryScanRequest request) {
    SoundLibrary& library = *request.library;
    try {
        RunScan(request);
    } catch (const std::exception& error) {
        SetScanText(library, library.scanError, std::string("Scan interrupted: ") + error.what());
        library.scanning.store(false, std::memory_order_release);
    } catch (...) {
        SetScanText(library, library.scanError, "Scan interrupted: folder became inaccessible");
        library.scanning.store(false, std::memory_order_release);
    }
}

void StopLibraryScan(SoundLibrary& library) {
    library.scanning.exchange(false, std::memory_order_acq_rel);
    // A thread cannot join itself, so a call from the scan thread merely asks for the stop.
    if (library.scanThread.joinable() && !library.scanThread.IsCurrentThread()) {
        library.scanThread.join();
    }
}
