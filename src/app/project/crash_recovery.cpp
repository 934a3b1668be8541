#include "app/project/crash_recovery.h"

#include <cstdio>

#include "app/project/autosave.h"
#include "app/project/project_lock.h"
#include "foundation/file_relink.h"
#include "foundation/file_times.h"
#include "foundation/path_parts.h"
#include "project/project_file_format.h"

ProjectReadChoice ChooseProjectFileToRead(const std::string& path) {
    ProjectReadChoice choice{path, false};
    if (!CrashLockExists(path) || !BackupExists(path)) return choice;
    const std::string backup = MakeBackupPath(path, 1);
    // A Backups folder that links out of the project folder holds no backup of this project: a
    // received folder may plant one to have another file read in its place.
    const std::string projectFolder = ProjectFolderOf(path);
    if (IsLinkOutOfFolder(PathParent(backup), projectFolder) || IsLinkOutOfFolder(backup, projectFolder)) {
        std::printf("[Recovery] Crash lock detected - the backup links out of the project folder, not read\n");
        return choice;
    }
    if (IsCrashLockHeldByLiveInstance(path)) {
        std::printf("[Recovery] %s is open in a running instance - not a crash\n", path.c_str());
        return choice;
    }
    // A backup older than the project file holds less than the file: the project was saved after it.
    if (!IsModifiedAfter(backup, path)) {
        std::printf("[Recovery] Crash lock detected - the project file is newer than its backup\n");
        return choice;
    }
    std::printf("[Recovery] Crash lock detected - loading backup: %s\n", backup.c_str());
    choice.fileToRead = backup;
    choice.recovered = true;
    return choice;
}
