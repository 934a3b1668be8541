/*
 * Decides whether opening a project reads the project file or its first backup. The backup wins
 * when a crash lock and a backup exist, no live instance holds the lock, and the backup's
 * modification time is strictly later than the project's. KeepModifiedAfter serves that comparison
 * by moving one file's time just past another's.
 */
#include "app/crash_recovery.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

#include "app/autosave.h"
#include "app/project_lock.h"

namespace {

bool ReadModifiedTime(const std::string& path, timespec& time) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    time = status.st_mtim;
    return true;
}

bool IsLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

// Equal times give false, and so does a file whose time cannot be read.
bool IsModifiedAfter(const std::string& newer, const std::string& older) {
    timespec newerTime {}, olderTime {};
    return ReadModifiedTime(newer, newerTime) && ReadModifiedTime(older, olderTime) && IsLater(newerTime, olderTime);
}

// Moves the time by the smallest step: with both files at 100 s 5 ns, newer gets 100 s 6 ns.
void KeepModifiedAfter(const std::string& newer, const std::string& older) {
    timespec newerTime {}, olderTime {};
    if (!ReadModifiedTime(newer, newerTime) || !ReadModifiedTime(older, olderTime)) return;
    if (IsLater(newerTime, olderTime)) return;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time
    times[1] = olderTime;
    // Nanoseconds must stay below one billion, so 5 s 999999999 ns carries over to 6 s 0 ns.
    if (++times[1].tv_nsec >= 1000000000L) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    ::utimensat(AT_FDCWD, newer.c_str(), times, 0);
}

ProjectReadChoice ChooseProjectFileToRead(const std::string& path) {
    ProjectReadChoice choice{path, false};
    if (!CrashLockExists(path) || !BackupExists(path)) return choice;
    const std::string backup = MakeBackupPath(path, 1);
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
