#include "app/project/project_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// A lock holds one short line; anything longer is not ours.
constexpr std::uint64_t kMaxLockFileBytes = 64;

// /proc and the file system date things in whole seconds at best apart, so a process counts as
// started after a lock only when it started this much later.
constexpr std::int64_t kStartTimeSlackSeconds = 2;

// The executable a process runs, with the mark the kernel adds when that file was replaced since.
std::string ProcessExecutable(const std::string& pid) {
    std::error_code error;
    std::string exe = fs::read_symlink("/proc/" + pid + "/exe", error).string();
    if (error) return std::string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    return exe;
}

// Seconds since 1970 at which the process started; -1 when /proc does not say.
std::int64_t ProcessStartTime(int pid) {
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(statFile, line)) return -1;
    // The command name may hold spaces and parentheses; the fields after its last ')' start at
    // the third, and the start time (clock ticks after boot) is the twenty-second.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field)) return -1;
    }
    const unsigned long long ticks = std::strtoull(field.c_str(), nullptr, 10);

    std::ifstream systemStat("/proc/stat");
    long long bootTime = -1;
    for (std::string entry; std::getline(systemStat, entry);) {
        if (entry.rfind("btime ", 0) == 0) {
            bootTime = std::strtoll(entry.c_str() + 6, nullptr, 10);
            break;
        }
    }
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (bootTime < 0 || ticksPerSecond <= 0) return -1;
    return bootTime + static_cast<std::int64_t>(ticks / static_cast<unsigned long long>(ticksPerSecond));
}

bool IsProcessAlive(int pid) {
    // EPERM: it exists, but belongs to someone else.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string MakeCrashLockPath(const std::string& path) { return path + ".lock"; }

bool CrashLockExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(MakeCrashLockPath(path), error)) && !error;
}

CrashLockWrite WriteCrashLock(const std::string& path) {
    const std::string lockPath = MakeCrashLockPath(path);
    std::error_code ignored;
    if (!gApp.crashLockPath.empty() && gApp.crashLockPath != lockPath) fs::remove(gApp.crashLockPath, ignored);
    if (gApp.crashLockPath != lockPath && IsCrashLockHeldByLiveInstance(path)) {
        gApp.crashLockPath.clear();
        return CrashLockWrite::HeldElsewhere;
    }
    gApp.crashLockPath = lockPath;
    char text[32];
    std::snprintf(text, sizeof text, "pid=%d\n", static_cast<int>(::getpid()));
    AtomicWriteError error;
    if (WriteFileAtomic(lockPath, text, &error)) return CrashLockWrite::Written;
    std::printf("[Project] Could not write the crash lock %s: %s\n", lockPath.c_str(), std::strerror(error.code));
    return CrashLockWrite::Failed;
}

void ReleaseCrashLock() {
    if (gApp.crashLockPath.empty()) return;
    std::error_code ignored;
    fs::remove(gApp.crashLockPath, ignored);
    gApp.crashLockPath.clear();
}

int ParseCrashLockPid(const std::string& text) {
    if (text.rfind("pid=", 0) != 0) return 0;
    long long pid = 0;
    std::size_t i = 4;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        pid = pid * 10 + (text[i] - '0');
        if (pid > 0x7fffffff) return 0;
    }
    if (i == 4) return 0;
    // Only a line end may follow the number.
    for (; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') return 0;
    }
    return static_cast<int>(pid);
}

bool IsCrashLockHeldByLiveInstance(const std::string& path) {
    const std::string lockPath = MakeCrashLockPath(path);
    std::string text;
    if (ReadWholeFile(lockPath, kMaxLockFileBytes, text) != FileReadStatus::Ok) return false;
    const int pid = ParseCrashLockPid(text);
    if (pid <= 0) return false;
    // Our own id in a lock we did not write in this run was left by a crashed run whose id we
    // were given again.
    if (pid == static_cast<int>(::getpid())) return gApp.crashLockPath == lockPath;
    if (!IsProcessAlive(pid)) return false;

    const std::string ours = ProcessExecutable("self");
    if (ours.empty() || ProcessExecutable(std::to_string(pid)) != ours) return false;

    // A process that started after the lock was last written cannot have written it: the crashed
    // holder's id went to a later run.
    struct stat lockStatus {};
    if (::stat(lockPath.c_str(), &lockStatus) != 0) return false;
    const std::int64_t started = ProcessStartTime(pid);
    return started >= 0 && started <= static_cast<std::int64_t>(lockStatus.st_mtime) + kStartTimeSlackSeconds;
}
