#include "provenance/ledger/ledger_lock.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "provenance/ledger/ledger_paths.h"

std::mutex ledgerMutex;

namespace {

namespace fs = std::filesystem;

// The process id the holder wrote into the lock folder; 0 when there is none (yet) or it does not
// read as one.
long LockOwner(const fs::path& lockPath) {
    std::FILE* file = std::fopen((lockPath / "owner").c_str(), "rb");
    if (file == nullptr) return 0;
    char text[24] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    long pid = 0;
    for (std::size_t i = 0; i < length && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i) {
        pid = pid * 10 + (text[i] - '0');
    }
    return pid;
}

// True when the lock's holder has ended (the process it names no longer exists), or when the lock
// folder's last write lies more than the stale age in the past; false as well when its time cannot
// be read (it vanished or cannot be looked at).
bool LockFolderIsStale(const fs::path& lockPath) {
    const long owner = LockOwner(lockPath);
    if (owner > 0 && owner != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(owner), 0) != 0 &&
        errno == ESRCH) {
        return true;
    }
    std::error_code error;
    const fs::file_time_type written = fs::last_write_time(lockPath, error);
    if (error) return false;
    const auto writtenWall = std::chrono::file_clock::to_sys(written);
    const auto age = std::chrono::system_clock::now() - writtenWall;
    return age > std::chrono::seconds(kLedgerLockStaleSeconds);
}

}  // namespace

LedgerIndexLock::LedgerIndexLock(const std::string& ledgerFolder) { AcquireLedgerIndexLock(*this, ledgerFolder); }

LedgerIndexLock::~LedgerIndexLock() { ReleaseLedgerIndexLock(*this); }

void AcquireLedgerIndexLock(LedgerIndexLock& lock, const std::string& ledgerFolder) {
    lock.lockPath = ledgerFolder + "/index.lock";
    lock.held = false;
    const fs::path lockPath(lock.lockPath);
    for (int attempt = 0; attempt < kLedgerLockAttempts; ++attempt) {
        std::error_code error;
        if (fs::create_directory(lockPath, error) && !error) {
            lock.held = true;
            // The holder's process id, so that a lock left by a process that was killed is taken at
            // once rather than after the stale age.
            if (std::FILE* owner = std::fopen((lockPath / "owner").c_str(), "wbx")) {
                std::fprintf(owner, "%ld", static_cast<long>(::getpid()));
                std::fclose(owner);
            }
            return;
        }
        if (LockFolderIsStale(lockPath)) {
            fs::remove_all(lockPath, error);  // errors ignored: the next attempt tells
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kLedgerLockWaitMs));
    }
    std::printf("[Ledger] index lock busy - appending unlocked (rebuild will heal)\n");
}

void ReleaseLedgerIndexLock(LedgerIndexLock& lock) {
    if (!lock.held) return;
    std::error_code error;
    fs::remove_all(fs::path(lock.lockPath), error);
    lock.held = false;
}

void TidyLedgerAfterKill(const std::string& userFolder) {
    const std::string folder = GetPrintsDir(userFolder);
    if (folder.empty()) return;
    const fs::path lockPath(folder + "/index.lock");
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(lockPath, error)) && LockFolderIsStale(lockPath)) {
        fs::remove_all(lockPath, error);
    }
    // records/<yyyy>/<mm>/: the record files are written through temporary files beside them.
    RemoveStaleTempFiles(folder);
    const std::string records = folder + "/records";
    for (const std::string& year : ListFolderEntries(records)) {
        const std::string yearFolder = records + "/" + year;
        if (!fs::is_directory(fs::symlink_status(yearFolder, error))) continue;
        for (const std::string& month : ListFolderEntries(yearFolder)) {
            const std::string monthFolder = yearFolder + "/" + month;
            if (fs::is_directory(fs::symlink_status(monthFolder, error))) RemoveStaleTempFiles(monthFolder);
        }
    }
}
