// Threads meeting on the file identity registry: callers racing to register one content, the id job
// running while the UI side registers, resolves and relinks, and the job stopped part way for a quit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_id_job.h"
#include "foundation/file_identity.h"
#include "foundation/file_relink.h"
#include "support/temp_dir.h"

namespace {

using qvtest::TempDir;
using qvtest::WriteFileBytes;

TEST(FileIdentityThreads, CallersRacingOnOneContentAgreeOnOneId) {
    FileIdRegistry registry;
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < ids.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Size 1234 and hash 99 are the same for all eight threads and only the path
                // differs, so the calls describe one content under eight names.
                FileRef ref = GetOrCreateFileId("/t" + std::to_string(t) + ".wav", 1234, 99, registry);
                // The vector is sized up front and thread t writes only element t, so the ids need
                // no lock.
                if (i == 0) ids[t] = ref.id;
                FileRef seen;
                FindFileRef(ref.id, seen, registry);
            }
        });
    }
    // The checks below read the ids and the registry's entries directly, which is sound only once
    // every thread has ended.
    for (std::thread& thread : threads) thread.join();
    for (const std::string& id : ids) EXPECT_EQ(id, ids[0]);
    EXPECT_EQ(registry.entries.size(), 1u);
    EXPECT_EQ(registry.entries.at(ids[0]).knownPaths.size(), 7u) << "the other seven threads' paths";
}

TEST(FileIdentityThreads, JobRunsBesideRegistrationAndRelinking) {
    TempDir dir;
    FileIdRegistry registry;
    std::vector<FileIdWorkItem> items;
    for (int i = 0; i < 200; ++i) {
        // 200 items name 50 files, four times each: items 3, 53, 103 and 153 all mean f3.wav. Only
        // the first pass writes them, with lengths 100 to 149, so no two files hold the same
        // bytes.
        const std::string path = dir.File("f" + std::to_string(i % 50) + ".wav");
        if (i < 50) {
            ASSERT_TRUE(WriteFileBytes(path, std::string(100 + i, static_cast<char>('a' + i % 26))));
        }
        items.push_back({"P", path});
    }
    FileIdJob job;
    ASSERT_TRUE(LaunchFileIdJob(job, items, registry));
    int merged = 0;
    // A job that ends early still leaves three rounds of registry calls.
    for (int round = 0; job.running || round < 3; ++round) {
        // gone.wav is never written, so the recheck and the relink have a missing file to work on.
        RegisterFileRef(FileRef{"00000000000000a" + std::to_string(round % 10), dir.File("gone.wav"), 0, 0}, registry);
        ResolveLayerFileRef("00000000000000b1", dir.File("f1.wav"), registry);
        ResolveFileIdPath("00000000000000b1", registry);
        RecheckMissingFileRefs(registry);
        RelinkMissingFromFolder(dir.path().string(), nullptr, registry);
        merged += static_cast<int>(TakeFileIdResults(job).size());
        (void)job.done.load();
    }
    StopFileIdJob(job);
    // The loop may end with results still queued after its last take. With the job stopped, this
    // take collects the rest, and the sum comes to one result per item, repeated paths included.
    merged += static_cast<int>(TakeFileIdResults(job).size());
    EXPECT_EQ(job.done, 200);
    EXPECT_EQ(merged, 200);
}

TEST(FileIdentityThreads, StoppingForQuitEndsTheJobAfterItsCurrentFile) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string path = dir.File("a.wav");
    ASSERT_TRUE(WriteFileBytes(path, "abc"));
    std::vector<FileIdWorkItem> items(20000, FileIdWorkItem{"P", path});

    FileIdJob job;
    std::atomic<bool> inFirstFile{false};
    // The first file's new id waits, as a slow file would, until the quit has cleared the flag.
    registry.randomSource = [&](void* out, std::size_t count) {
        inFirstFile = true;
        // The time limit keeps a stop that never clears the flag from hanging the test; the checks
        // below would fail instead.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (job.running && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
        std::memset(out, 0x11, count);
        return true;
    };
    ASSERT_TRUE(LaunchFileIdJob(job, items, registry));
    while (!inFirstFile) std::this_thread::yield();
    // Stopping only once the first file is in hand makes the count exact: an earlier stop could
    // leave it at 0.
    StopFileIdJob(job);

    EXPECT_FALSE(job.running);
    EXPECT_FALSE(job.thread.joinable());
    EXPECT_EQ(job.done, 1) << "20,000 items, one handled";
    EXPECT_EQ(job.total, 20000);
    StopFileIdJob(job);  // stopping twice is harmless

    // A new start after a finished run joins the old thread and counts from 0.
    registry.randomSource = nullptr;
    // nope.wav does not exist, yet it counts as handled, hence 2 below.
    ASSERT_TRUE(LaunchFileIdJob(job, {{"P", path}, {"P", dir.File("nope.wav")}}, registry));
    while (job.running) std::this_thread::yield();
    EXPECT_EQ(job.done, 2);
    EXPECT_FALSE(LaunchFileIdJob(job, {}, registry)) << "nothing to do";
    ASSERT_TRUE(LaunchFileIdJob(job, {{"Q", path}}, registry));
    StopFileIdJob(job);
    // Only the total is checked, since the stop may come before or after the single item is
    // handled.
    EXPECT_EQ(job.total, 1);
}

}  // namespace
