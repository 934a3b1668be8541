#include "provenance/ledger/ledger_lock.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

std::mutex ledgerMutex;

namespace {

namespace fs = std::filesystem;

// True when the lock folder's last write lies more than the stale age in the past; false as well
// when its time cannot be read (it vanished or cannot be looked at).
bool LockFolderIsStale(const fs::path& lockPath) {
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
