#include "app/project/autosave.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "app/project/project_save_context.h"
#include "app/project/project_lock.h"
#include "app/project/unnamed_copies.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_relink.h"
#include "foundation/file_times.h"
#include "project/audio_collection.h"
#include "project/project_file_format.h"
#include "project/project_file_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxFileNameBytes = 255;

// Cuts text to at most bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

std::string MakeBackupPath(const std::string& path, int slot) {
    const fs::path project(path);
    const std::string suffix = ".backup" + std::to_string(slot) + ".qvproj";
    std::string stem = project.stem().string();
    if (stem.size() + suffix.size() > kMaxFileNameBytes) stem = CutUtf8(stem, kMaxFileNameBytes - suffix.size());
    return (project.parent_path() / "Backups" / (stem + suffix)).string();
}

bool BackupExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(MakeBackupPath(path, 1), error)) && !error;
}

void RotateAutoSaveBackups(const std::string& path, int maxBackups) {
    if (path.empty() || maxBackups < 1) return;
    std::error_code ignored;
    fs::create_directories(fs::path(MakeBackupPath(path, 1)).parent_path(), ignored);
    if (maxBackups < 2) return;  // the only slot is replaced by the next backup
    fs::remove(MakeBackupPath(path, maxBackups), ignored);
    for (int slot = maxBackups; slot >= 3; --slot) fs::rename(MakeBackupPath(path, slot - 1), MakeBackupPath(path, slot), ignored);
    // Slot 1 is not moved away: a crash before the next backup is in place must still find one.
    const std::string first = MakeBackupPath(path, 1);
    const std::string second = MakeBackupPath(path, 2);
    if (!fs::exists(first, ignored)) return;
    fs::remove(second, ignored);
    std::error_code linkError;
    fs::create_hard_link(first, second, linkError);
    if (linkError) fs::copy_file(first, second, fs::copy_options::overwrite_existing, ignored);
}

bool AutoSave(const std::string& path) {
    return AutoSave(path, nullptr);
}

bool AutoSave(const std::string& path, std::string* failure) {
    std::string unused;
    std::string& why = failure ? *failure : unused;
    why.clear();
    if (path.empty()) return false;
    const std::string backup = MakeBackupPath(path, 1);
    const fs::path backups = fs::path(backup).parent_path();
    if (IsLinkOutOfFolder(backups.string(), ProjectFolderOf(path))) {
        why = "the Backups folder is a link out of the project folder";
        std::printf("[AutoSave] Not backed up: %s is a link out of the project folder\n", backups.string().c_str());
        return false;
    }
    // What the slot that this backup drops names (read once, before the rotation): copies that only
    // it named go afterwards. Slot 1 itself is dropped when it is the only slot.
    RecordCopiesOf(path, MakeBackupPath(path, std::max(gApp.maxBackups, 1)));
    RotateAutoSaveBackups(path, gApp.maxBackups);
    ProjectWriteReport report;
    if (!WriteProjectFile(backup, BuildProjectSaveContext(), GetFileIdRegistry(), &report)) {
        why = !report.error.empty() ? report.error : report.code != 0 ? std::strerror(report.code) : "not written";
        return false;
    }
    PruneAfterWrite(path, backup, report);
    // Recovery takes the backup only when it is newer than the project file.
    KeepModifiedAfter(backup, path);
    gApp.autoSaveElapsed = 0;
    if (WriteCrashLock(path) == CrashLockWrite::Failed) why = "the crash lock could not be written";
    std::printf("[AutoSave] Backed up to slot 1 (%s)\n", backup.c_str());
    return true;
}

void RunAutoSaveCheck(double frameSeconds) {
    if (!gApp.autoSaveEnabled || !gApp.projectDirty || gApp.projectPath.empty() || gApp.busyTask.busy.load()) return;
    gApp.autoSaveElapsed += frameSeconds;
    if (gApp.autoSaveElapsed < gApp.autoSaveInterval) return;
    std::string failure;
    if (AutoSave(gApp.projectPath, &failure)) {
        gApp.backupFailureShown = false;
        if (failure.empty() || gApp.lockFailureShown) {
            ShowStatusToast(gApp.statusToast, "Auto-saved (backup)", 2.0f);
        } else {
            gApp.lockFailureShown = true;
            ShowStatusToast(gApp.statusToast, "Auto-saved (backup) - no crash lock: " + failure, 4.0f, ToastTone::Refused);
        }
    } else if (!gApp.backupFailureShown) {
        // Said once; the next attempts come each interval without repeating it.
        gApp.backupFailureShown = true;
        ShowStatusToast(gApp.statusToast, "Auto-save failed - " + failure, 4.0f);
    }
    gApp.autoSaveElapsed = 0;
}
