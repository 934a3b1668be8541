// Saving the open project: Save and Save As, and where a saved project goes.
#include <cstdio>

#include "app/prefs/preferences_write.h"
#include "app/prefs/recent_projects.h"
#include "app/project/autosave.h"
#include "app/project/project_save.h"
#include "app/project/project_save_context.h"
#include "app/project/project_lock.h"
#include "app/project/unnamed_copies.h"
#include "app/state/globals.h"
#include "foundation/damaged_files.h"
#include "foundation/file_helpers.h"
#include "foundation/file_times.h"
#include "foundation/path_parts.h"
#include "project/audio_collection.h"
#include "project/project_file_format.h"
#include "project/source_relink.h"

namespace {

constexpr std::string_view kProjectExtension = ".qvproj";

// Keeps the project file at path beside it as "<path><suffix>" (or "<suffix>N"), so that what the
// document replacing it lacks is not lost when the project is saved over it. False when it could not.
bool KeepOriginalAside(const std::string& path, std::string_view suffix) {
    std::string kept;
    std::string error;
    if (!KeepFileAside(path, kept, error, suffix)) {
        std::printf("[Project] Could not keep the project file %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("[Project] Kept the project file as %s\n", kept.c_str());
    return true;
}

std::string SavedToast(const ProjectWriteReport& report, const CopyPruneReport& pruned) {
    const int failed = report.collect.failed;
    std::string toast = "Project saved";
    if (failed != 0)
        toast += " - " + std::to_string(failed) + (failed == 1 ? " audio file" : " audio files") + " could not be collected";
    // Copies kept for another project stay until that project lets go of them: the user may wonder.
    if (pruned.shared) toast += " - unused copies kept: " + pruned.keptBecause;
    return toast;
}

}  // namespace

std::string MakeThumbnailPath(const std::string& path) {
    const std::size_t at = path.rfind(kProjectExtension);
    if (at == std::string::npos) return path + ".thumb.png";
    return path.substr(0, at) + ".thumb.png" + path.substr(at + kProjectExtension.size());
}

std::string PlaceProjectInOwnFolder(const std::string& path) {
    const std::string stem = PathStem(path);
    const std::string parent = PathParent(path);
    if (PathFileName(parent) == stem) return path;
    const std::string folder = JoinPath(parent, stem);
    CreateFolders(folder);
    return JoinPath(folder, PathFileName(path));
}

bool SaveProject(std::string path) {
    if (path.empty()) return false;
    path = MakeAbsolutePath(path);
    if (!path.ends_with(kProjectExtension)) path += kProjectExtension;
    path = PlaceProjectInOwnFolder(path);
    RelinkLayerSources(gDoc);
    // A document read from a damaged file replaces the project file only with the file kept aside:
    // ".damaged" when it was the damaged one, ".kept" when a damaged backup was (the file may be the
    // last whole state of the project).
    if (gApp.damagedProjectPath == path && IsFileReadable(path) &&
        !KeepOriginalAside(path, gApp.damagedProjectFromBackup ? ".kept" : ".damaged")) {
        ShowStatusToast(gApp.statusToast, "Save failed - the project file could not be kept aside", 4.0f);
        return false;
    }
    // What the file being replaced names: copies that only it named go once the new one is in place.
    RecordCopiesOf(path, path);
    ProjectWriteReport report;
    if (!WriteProjectFile(path, BuildProjectSaveContext(), GetFileIdRegistry(), &report)) {
        ShowStatusToast(gApp.statusToast, report.error.empty() ? "Save failed" : "Save failed - " + report.error, 3.0f);
        return false;
    }
    const CopyPruneReport pruned = PruneAfterWrite(path, path, report);
    if (gApp.damagedProjectPath == path) gApp.damagedProjectPath.clear();
    // Recovery takes backup slot 1 only when it is newer than the project file.
    KeepModifiedAfter(path, MakeBackupPath(path, 1));
    if (gApp.projectPath != path) gApp.lockFailureShown = gApp.backupFailureShown = false;
    gApp.projectPath = path;
    std::string toast = SavedToast(report, pruned);
    ToastTone tone = ToastTone::ByWords;
    gApp.projectDirty = false;
    gApp.autoSaveElapsed = 0;
    AddRecentProject(gApp, path);
    if (WriteCrashLock(path) == CrashLockWrite::Failed && !gApp.lockFailureShown) {
        gApp.lockFailureShown = true;
        toast += " - no crash lock: the folder cannot be written";
        tone = ToastTone::Refused;
    }
    ShowStatusToast(gApp.statusToast, toast, 3.0f, tone);
    SavePrefs();
    gApp.pendingThumbnailPath = MakeThumbnailPath(path);
    return true;
}
