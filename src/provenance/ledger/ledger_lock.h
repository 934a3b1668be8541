#pragma once
// The locks of the ledger's index files.
//
// Design note. index.tsv and sources.tsv are appended to by every process that records a print, and
// rewritten whole by a rebuild. Within a process the writers take ledgerMutex; between processes
// they take the index lock, a folder "index.lock" in the ledger folder: creating a folder either
// succeeds or fails as one step on every file system, so the process whose mkdir succeeds holds the
// lock, and removing the folder releases it. Lock order: ledgerMutex first, then the index lock.
//
// A process that dies while holding the lock leaves the folder behind. The holder writes its process
// id into the folder ("owner"); an acquirer that finds the process it names gone, or the folder older
// than 30 seconds (its last write time against the wall clock), takes it for stale, removes it and
// tries again. The wait is bounded: after 50 attempts 10 ms apart the writer goes on
// without the lock, with a message. Rows that two unlocked writers interleave can then be damaged;
// the damage stays in the index files, which a rebuild regenerates from the record files.

#include <mutex>
#include <string>

// Serialises the ledger's writers (recording, rebuild) within this process; taken before the index
// lock. Any thread.
extern std::mutex ledgerMutex;

inline constexpr int kLedgerLockAttempts = 50;
inline constexpr int kLedgerLockWaitMs = 10;
inline constexpr int kLedgerLockStaleSeconds = 30;

// The index lock of one ledger folder, held from construction (when it could be had) until
// destruction.
struct LedgerIndexLock {
    std::string lockPath;  // ledger folder + "/index.lock"
    bool held = false;     // this object created the lock folder and will remove it

    explicit LedgerIndexLock(const std::string& ledgerFolder);
    ~LedgerIndexLock();
    LedgerIndexLock(const LedgerIndexLock&) = delete;
    LedgerIndexLock& operator=(const LedgerIndexLock&) = delete;
};

// Takes the lock as the design note says; prints "[Ledger] index lock busy - appending unlocked
// (rebuild will heal)" and leaves held false when it could not be had.
void AcquireLedgerIndexLock(LedgerIndexLock& lock, const std::string& ledgerFolder);

// Removes the lock folder when this object holds it; a lock it does not hold is never touched.
void ReleaseLedgerIndexLock(LedgerIndexLock& lock);

// The start of the program, for the ledger below userFolder: removes the index lock when it is stale
// (its holder has ended), so that a killed writer's lock does not hold up the first writer, and the
// temporary files of writers that have ended (in the ledger folder and its record folders). Records
// that a kill left without index rows join the index at its next rebuild, which reads every record.
void TidyLedgerAfterKill(const std::string& userFolder);
