/*
 * Reads modification times through stat and orders them by seconds, then nanoseconds; a file's
 * time is rewritten only when that order does not already put it later.
 */
#include "foundation/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool ReadModifiedTime(const std::string& path, timespec& time) {
    struct stat status {};
    // stat follows links, so a link is judged by its target's time.
    if (::stat(path.c_str(), &status) != 0) return false;
    time = status.st_mtim;
    return true;
}

bool IsLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

bool IsModifiedAfter(const std::string& newer, const std::string& older) {
    timespec newerTime {}, olderTime {};
    return ReadModifiedTime(newer, newerTime) && ReadModifiedTime(older, olderTime) && IsLater(newerTime, olderTime);
}

void KeepModifiedAfter(const std::string& newer, const std::string& older) {
    timespec newerTime {}, olderTime {};
    if (!ReadModifiedTime(newer, newerTime) || !ReadModifiedTime(older, olderTime)) return;
    // Equal times go on to the bump below, since IsLater is strict.
    if (IsLater(newerTime, olderTime)) return;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time
    times[1] = olderTime;
    // Carries into the seconds, as tv_nsec must stay below 1000000000: 5 s 999999999 ns becomes 6
    // s 0 ns.
    if (++times[1].tv_nsec >= 1000000000L) {
        times[1].tv_nsec = 0;
        ++times[1].tv_sec;
    }
    ::utimensat(AT_FDCWD, newer.c_str(), times, 0);
}
