/*
 * Checks the lock that keeps writers in different processes from appending to the ledger index at
 * the same time. LedgerIndexLock tries to create the folder index.lock when constructed, reports
 * the result in held, and removes the folder again on destruction if it owns it. The tests set up
 * a free, held, aged or orphaned lock, using threads, forked children and altered folder times,
 * and then look at held and at what is left on disk. The last test combines the lock with
 * ledgerMutex and the append helpers, as a real writer does.
 */
#include "provenance/ledger/ledger_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "provenance/ledger/ledger_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LedgerLockTest, HoldsTheFolderAndReleaseRemovesIt) {
    qvtest::TempDir dir;
    const std::string ledger = dir.path().string();
    {
        LedgerIndexLock lock(ledger);
        EXPECT_TRUE(lock.held);
        EXPECT_EQ(lock.lockPath, ledger + "/index.lock");
        EXPECT_TRUE(fs::is_directory(lock.lockPath));
    }
    EXPECT_FALSE(fs::exists(ledger + "/index.lock"));
}

TEST(LedgerLockTest, SecondLockWaitsUntilTheFirstIsReleased) {
    qvtest::TempDir dir;
    const std::string ledger = dir.path().string();
    // Held by pointer so that the lock can be released at a chosen moment instead of at the end of
    // the test.
    auto first = std::make_unique<LedgerIndexLock>(ledger);
    ASSERT_TRUE(first->held);
    std::atomic<bool> released {false};
    std::atomic<bool> secondHeld {false};
    std::atomic<bool> heldOnlyAfterRelease {false};
    std::thread second([&] {
        LedgerIndexLock lock(ledger);
        secondHeld = lock.held;
        heldOnlyAfterRelease = released.load();
    });
    // The pause gives the second thread time to run into the held lock. If it starts later than
    // that, the test still passes, but without any waiting having taken place.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The flag has to be set before the release. The other way round, the second thread could take
    // the lock and read the flag while it was still false.
    released = true;
    first.reset();
    second.join();
    EXPECT_TRUE(secondHeld);
    EXPECT_TRUE(heldOnlyAfterRelease);
    EXPECT_FALSE(fs::exists(ledger + "/index.lock"));
}

TEST(LedgerLockTest, StaleLockIsTakenOver) {
    qvtest::TempDir dir;
    const std::string ledger = dir.path().string();
    const fs::path lockPath = ledger + "/index.lock";
    ASSERT_TRUE(fs::create_directory(lockPath));
    // A file inside makes the folder impossible to remove with a plain rmdir, so the takeover has
    // to clear its contents as well.
    ASSERT_TRUE(qvtest::WriteFileBytes((lockPath / "left-behind").string(), "x"));
    // The time is set last because adding a file to a folder renews the folder's own time. At 31
    // seconds the lock is taken over, while the busy test below shows that one aged 20 seconds is
    // respected.
    fs::last_write_time(lockPath, fs::file_time_type::clock::now() - std::chrono::seconds(31));
    {
        LedgerIndexLock lock(ledger);
        EXPECT_TRUE(lock.held);
        EXPECT_FALSE(fs::exists(lockPath / "left-behind"));  // a fresh folder of our own
    }
    EXPECT_FALSE(fs::exists(lockPath));
}

// A writer killed while it holds the lock: its lock is taken at once by the next writer and
// cleared at the next start, long before the stale age; a living holder's lock is left alone.
TEST(LedgerLockTest, ALockWhoseHolderWasKilledIsTakenAtOnce) {
    qvtest::TempDir user;
    const std::string ledger = user.File("Prints");
    ASSERT_TRUE(fs::create_directories(ledger));
    const fs::path lockPath = ledger + "/index.lock";
    // A child takes the lock and stays until it is killed.
    const auto lockInChild = [&]() -> pid_t {
        // The pipe replaces a guess at timing: the parent blocks in read until the child reports
        // whether it has the lock.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            LedgerIndexLock lock(ledger);
            const char held = lock.held ? 'y' : 'n';
            (void)!::write(ready[1], &held, 1);
            // The lock object never goes out of scope here, and SIGKILL cannot be caught, so its
            // destructor does not run and the folder stays behind. The loop is needed because
            // pause returns after a handled signal.
            for (;;) ::pause();
        }
        char held = 0;
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
        return child;
    };
    const auto kill = [](pid_t child) {
        ::kill(child, SIGKILL);
        // Waiting for the child matters: until it is reaped, a killed process keeps its process
        // id, and a check by id would still find it.
        int status = 0;
        ::waitpid(child, &status, 0);
    };

    pid_t child = lockInChild();
    TidyLedgerAfterKill(user.path().string());
    EXPECT_TRUE(fs::exists(lockPath)) << "its holder lives";
    kill(child);
    TidyLedgerAfterKill(user.path().string());
    EXPECT_FALSE(fs::exists(lockPath)) << "the start clears a dead holder's lock";

    // The tidy call has removed the first lock, so a second child leaves a new one, this time for
    // the constructor itself to take over.
    child = lockInChild();
    kill(child);
    {
        LedgerIndexLock lock(ledger);
        EXPECT_TRUE(lock.held) << "taken, not waited out";
    }
    EXPECT_FALSE(fs::exists(lockPath));
}

TEST(LedgerLockTest, BusyLockEndsTheWaitUnlockedAndIsNeverRemovedByTheLoser) {
    qvtest::TempDir dir;
    const std::string ledger = dir.path().string();
    const fs::path lockPath = ledger + "/index.lock";
    ASSERT_TRUE(fs::create_directory(lockPath));
    // The age has to stay below the stale limit for the whole wait, or the constructor would take
    // the lock over instead of giving up.
    fs::last_write_time(lockPath, fs::file_time_type::clock::now() - std::chrono::seconds(20));
    testing::internal::CaptureStdout();
    {
        LedgerIndexLock lock(ledger);
        EXPECT_FALSE(lock.held);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Ledger] index lock busy - appending unlocked (rebuild will heal)\n");
    // The destructor of a lock that was not obtained has already run here, and it must leave the
    // other holder's folder in place.
    EXPECT_TRUE(fs::is_directory(lockPath));
}

TEST(LedgerLockTest, MissingLedgerFolderGivesUpUnlocked) {
    qvtest::TempDir dir;
    testing::internal::CaptureStdout();
    LedgerIndexLock lock(dir.File("no/such/ledger"));
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(lock.held);
    // Checking the topmost missing folder proves that no part of the path was created.
    EXPECT_FALSE(fs::exists(dir.File("no")));
}

// One writer's batch as the recorder does it: under ledgerMutex and the index lock, the header when
// the file is new, then one row.
void AppendRowsLocked(const std::string& ledger, const std::string& writer, int count) {
    const std::string index = ledger + "/index.tsv";
    for (int i = 0; i < count; ++i) {
        // The mutex orders threads within a process and the folder lock orders processes. Both are
        // taken anew for each row so that writers can alternate, and the folder lock, declared
        // second, is released first.
        std::lock_guard<std::mutex> writers(ledgerMutex);
        LedgerIndexLock lock(ledger);
        // This has to happen under the lock: two processes that both found no file could otherwise
        // each write a header.
        EnsureTsvHeader(index, kPrintIndexHeader);
        PrintIndexRow row;
        row.printId = writer + std::to_string(i);
        row.outputPath = std::string(2000, 'p');  // long rows, so that torn writes would show
        row.recordPath = "records/2024/05/" + row.printId + ".json";
        AppendLineToFile(index, FormatPrintIndexRow(row));
    }
}

TEST(LedgerLockTest, TwoProcessesAppendingAtOnceLeaveWellFormedRows) {
    qvtest::TempDir dir;
    const std::string ledger = dir.path().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips destructors and the test framework's shutdown;
    // otherwise its copy of dir could delete the folder while the parent still uses it.
    if (child == 0) {
        AppendRowsLocked(ledger, "child-", 100);
        ::_exit(0);
    }
    AppendRowsLocked(ledger, "parent-", 100);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string text = qvtest::ReadFileBytes(ledger + "/index.tsv");
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // text begins with the header line.
    ASSERT_EQ(text.rfind(std::string(kPrintIndexHeader) + "\n", 0), 0u);
    EXPECT_EQ(text.find(kPrintIndexHeader, 1), std::string::npos);  // one header
    const std::vector<PrintIndexRow> rows = ParsePrintIndexText(text);
    // 100 rows from each process; an append that was lost or a row torn beyond parsing lowers the
    // count.
    ASSERT_EQ(rows.size(), 200u);
    int parentRows = 0;
    for (const PrintIndexRow& row : rows) {
        EXPECT_EQ(row.outputPath.size(), 2000u);
        // The path was built from the same printId, so a line mixed from two rows would not match
        // here.
        EXPECT_EQ(row.recordPath, "records/2024/05/" + row.printId + ".json");
        if (row.printId.rfind("parent-", 0) == 0) ++parentRows;
    }
    EXPECT_EQ(parentRows, 100);
    EXPECT_FALSE(fs::exists(ledger + "/index.lock"));
}

}  // namespace
