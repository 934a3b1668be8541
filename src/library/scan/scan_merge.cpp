/*
 * Brings background results into the palette list in small steps on the calling thread. Each merge
 * step takes in finished scans, starts at most one queued folder, checks at intervals for vanished
 * folders, and applies file ids. Finished scans and id results are each read under their own
 * mutex, while atomic flags tell whether a worker is still running. Newly requested folders enter
 * at the other end, where they are scanned at once or put in the queue that later merge steps
 * drain.
 */
#include "library/scan/scan_merge.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/path_parts.h"
#include "library/records/channel_interpret_overrides.h"
#include "library/records/library_file_writer.h"
#include "library/scan/folder_scan.h"
#include "library/scan/library_folders.h"
#include "library/words/keyword_index.h"

namespace {

// Palettes are matched by name. The scan mutex stays held until the rebuilds are done, so a thread
// needing it waits that long.
void MergeScans(SoundLibrary& library) {
    std::lock_guard<std::mutex> lock(library.scanMutex);
    const bool merged = !library.finishedScans.empty();
    if (merged) {
        library.keywordIndexDirty = true;
        library.fileInfoDirty = true;
    }
    for (LibraryPalette& finished : library.finishedScans) {
        // A match is overwritten in place and keeps its position in the list. If two finished
        // scans share a name, the second replaces the first.
        LibraryPalette* existing = nullptr;
        for (LibraryPalette& palette : library.palettes) {
            if (palette.name == finished.name) {
                existing = &palette;
                break;
            }
        }
        if (existing) {
            *existing = std::move(finished);
        } else {
            library.palettes.push_back(std::move(finished));
        }
    }
    library.finishedScans.clear();
    // Tested apart from `merged`, because other code sets this flag too: a palette saved from a
    // selection gets its keywords indexed here.
    if (library.keywordIndexDirty) RebuildKeywordIndex(library);
    if (merged) RebuildChannelInterpretMap(library);
}

void StartQueuedFolder(SoundLibrary& library) {
    if (library.scanning.load(std::memory_order_acquire) || library.queuedFolders.empty()) return;
    // A copy is needed, since the erase on the next line would leave a reference to the front
    // element naming the wrong folder.
    const std::string folder = library.queuedFolders.front();
    library.queuedFolders.erase(library.queuedFolders.begin());
    if (!library.queuedFolderNames.empty()) library.queuedFolderNames.erase(library.queuedFolderNames.begin());
    ScanFolderAsync(library, folder, true, -1, false);
}

void CheckMissingFolders(SoundLibrary& library, double now) {
    if (now <= 0) return;
    // The first call with a positive time only starts the clock. Starting at 2.0, the first check
    // runs once `now` has passed 7.0.
    if (library.lastMissingCheck == 0) library.lastMissingCheck = now;
    if (now - library.lastMissingCheck <= kMissingFolderCheckSeconds) return;
    library.lastMissingCheck = now;
    for (LibraryPalette& palette : library.palettes) {
        // Worked out afresh at each check, so the mark clears when the folder comes back. A
        // palette without a folder is never marked.
        palette.folderMissing = !palette.folder.empty() && !IsDirectoryPath(palette.folder);
    }
    // The job starts once per run, at the first check that finds no scan running.
    if (!library.fileIdJobStarted && !library.scanning.load(std::memory_order_acquire)) {
        library.fileIdJobStarted = true;
        StartFileIdJob(library);
    }
}

// Results find their rows by palette name and path rather than by position, because the list may
// have changed while the job ran. Names of palettes to rewrite pile up over several calls, and the
// files are written after the job has ended, so a palette is not rewritten for every batch.
void ApplyFileIds(SoundLibrary& library) {
    for (const FileIdResult& result : TakeFileIdResults(library.fileIdJob)) {
        bool found = false;
        for (LibraryPalette& palette : library.palettes) {
            if (palette.name != result.paletteName) continue;
            found = true;
            for (LibraryFile& row : palette.files) {
                if (row.path != result.path || !row.fileId.empty()) continue;
                row.fileId = result.id;
                row.hash = result.hash;
                row.size = result.size;
            }
        }
        if (!found) continue;  // the palette was removed meanwhile
        bool listed = false;
        for (const std::string& name : library.palettesToSave) listed = listed || name == result.paletteName;
        if (!listed) library.palettesToSave.push_back(result.paletteName);
    }
    if (library.fileIdJob.running.load(std::memory_order_acquire) || library.palettesToSave.empty()) return;
    {
        // The job can add results after they were taken above and then stop before its flag is
        // read. Those wait for the next call, and saving waits with them so that the files include
        // them.
        std::lock_guard<std::mutex> lock(library.fileIdJob.resultMutex);
        if (!library.fileIdJob.results.empty()) return;
    }
    for (const std::string& name : library.palettesToSave) {
        const std::string path = LibraryFilePath(library.dataFolder, name);
        // A name that yields no path is passed over, and the clear below drops it with the rest.
        if (path.empty()) continue;
        for (const LibraryPalette& palette : library.palettes) {
            if (palette.name == name) SaveLibraryFile(palette, path);
        }
    }
    library.palettesToSave.clear();
}

}  // namespace

// Scans are merged first so that the later steps already see the new palettes.
void MergeFinishedScans(SoundLibrary& library, double now) {
    MergeScans(library);
    StartQueuedFolder(library);
    CheckMissingFolders(library, now);
    ApplyFileIds(library);
}

// The job is given each row's palette name and path, the same pair ApplyFileIds uses to find the
// row again.
bool StartFileIdJob(SoundLibrary& library) {
    if (library.fileIdJob.running.load(std::memory_order_acquire)) return false;
    std::vector<FileIdWorkItem> items;
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& row : palette.files) {
            if (row.fileId.empty() || row.hash == 0) items.push_back({palette.name, row.path});
        }
    }
    return LaunchFileIdJob(library.fileIdJob, std::move(items));
}

void ProcessPendingLibraryFolders(SoundLibrary& library) {
    // The shared list is emptied before any entry is handled, so a dropped folder is not tried
    // again on the next call.
    std::vector<PendingLibraryFolder> pending = std::move(pendingLibraryFolders);
    pendingLibraryFolders.clear();
    std::vector<std::string> taken;  // folders of this call already scanned or queued
    for (const PendingLibraryFolder& entry : pending) {
        const std::string folder = TrimTrailingSeparators(entry.folder);
        // A folder whose scan starts in this loop is not in the queue and may not be a palette
        // yet; `taken` is what catches its second mention.
        bool known = std::find(taken.begin(), taken.end(), folder) != taken.end() ||
                     std::find(library.queuedFolders.begin(), library.queuedFolders.end(), folder) !=
                         library.queuedFolders.end();
        for (const LibraryPalette& palette : library.palettes) {
            known = known || (!palette.folder.empty() && TrimTrailingSeparators(palette.folder) == folder);
        }
        if (known || folder.empty() || !IsDirectoryPath(folder)) continue;
        taken.push_back(folder);
        // Read anew for each entry, because a scan started for one entry may be running when the
        // next is reached; that one is then queued.
        if (library.scanning.load(std::memory_order_acquire)) {
            library.queuedFolders.push_back(folder);
            library.queuedFolderNames.push_back(LastFolderComponent(folder));
        } else {
            ScanFolderAsync(library, folder, entry.inProject, entry.group, false);
        }
    }
}
