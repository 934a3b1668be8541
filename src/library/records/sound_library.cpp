/*
 * Holds the global library and the list of folders waiting for it, resets the library to its
 * starting state, and answers two small queries. The reset ends the background work first and
 * clears the shared fields afterwards; the scan's texts are read and cleared under the report
 * lock.
 */
#include "library/records/sound_library.h"

#include <cstdio>
#include <mutex>

SoundLibrary gLibrary;
std::vector<PendingLibraryFolder> pendingLibraryFolders;

void InitSoundLibrary(SoundLibrary& library) {
    // The flag must fall before the join, or the join would wait for the whole scan. Both jobs
    // have to end before the clearing below, since a late result could otherwise land in a library
    // already emptied.
    library.scanning.store(false);
    if (library.scanThread.joinable()) library.scanThread.join();
    StopFileIdJob(library.fileIdJob);

    library.palettes.clear();
    library.keywordIndex.clear();
    library.keywordIndexDirty = true;
    library.searchIndex = KeywordSearchIndex{};
    library.fileInfo.clear();
    library.fileInfoDirty = true;
    library.scanProgress.store(0.0f);
    library.scanProcessed.store(0);
    library.scanTotal.store(0);
    library.scanWorkerCap = 16;
    library.scanReused.store(0);
    library.scanAnalysed.store(0);
    library.fileIdJob.done.store(0);
    library.fileIdJob.total.store(0);
    TakeFileIdResults(library.fileIdJob);
    library.palettesToSave.clear();
    library.fileIdJobStarted = false;
    {
        std::lock_guard<std::mutex> lock(library.scanMutex);
        library.finishedScans.clear();
    }
    library.dataFolder.clear();
    library.queuedFolders.clear();
    library.scanFolder.clear();
    library.queuedFolderNames.clear();
    library.lastMissingCheck = 0.0;
    // Held until the function returns, so a reader sees the texts and the failed list either
    // before or after the reset.
    std::lock_guard<std::mutex> lock(library.scanReportMutex);
    library.scanStatus[0] = '\0';
    library.scanFolderName[0] = '\0';
    library.scanError[0] = '\0';
    library.failedFiles.clear();
}

ScanReport ReadScanReport(SoundLibrary& library) {
    ScanReport report;
    std::lock_guard<std::mutex> lock(library.scanReportMutex);
    std::snprintf(report.folderName, sizeof report.folderName, "%s", library.scanFolderName);
    std::snprintf(report.error, sizeof report.error, "%s", library.scanError);
    report.failedCount = static_cast<int>(library.failedFiles.size());
    return report;
}

bool IsLibraryFolderKnown(const SoundLibrary& library, const std::string& folder) {
    for (const LibraryPalette& palette : library.palettes) {
        // Compares the text exactly, so "/fx" and "/fx/" count as different folders.
        if (palette.folder == folder) return true;
    }
    for (const PendingLibraryFolder& pending : pendingLibraryFolders) {
        if (pending.folder == folder) return true;
    }
    return false;
}
