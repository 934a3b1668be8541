/*
 * Checks SpreadOverParkedHelpers, which calls a function once for each chunk index from 0 up to a
 * count, on no more than a given number of threads, and returns when the calls are done. The tests
 * read their results right after it returns, without waiting, so a chunk still running then would
 * show as a failure. They also cover exceptions and spreads started inside other spreads.
 */
#include "foundation/parked_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(SpreadOverParkedHelpers, CallsEveryChunkOnceWhateverTheCountAndTheThreads) {
    struct Case {
        int count;
        int most;
    };
    // No chunks at all, a thread limit of 0 and more threads than chunks are all accepted; with a
    // limit of 0 the seven chunks still run.
    const Case kCases[] = {{0, 4}, {1, 4}, {5, 1}, {7, 0}, {16, 6}, {3, 64}, {200, 8}};
    for (const Case& c : kCases) {
        std::vector<std::atomic<int>> calls(static_cast<std::size_t>(c.count));
        SpreadOverParkedHelpers(c.count, c.most, [&](int chunk) { calls[static_cast<std::size_t>(chunk)].fetch_add(1); });
        for (int chunk = 0; chunk < c.count; ++chunk) {
            EXPECT_EQ(calls[static_cast<std::size_t>(chunk)].load(), 1) << c.count << " chunks, " << c.most << " threads";
        }
    }
}

TEST(SpreadOverParkedHelpers, OneThreadCallsTheChunksInOrderOnTheCaller) {
    const std::thread::id caller = std::this_thread::get_id();
    // A plain vector is enough here because each call is made on the calling thread.
    std::vector<int> order;
    SpreadOverParkedHelpers(6, 1, [&](int chunk) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(chunk);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SpreadOverParkedHelpers, AFailingChunkIsRaisedOnTheCallerOnceEveryChunkReturned) {
    std::atomic<int> returned{0};
    EXPECT_THROW(SpreadOverParkedHelpers(12, 4,
                                         [&](int chunk) {
                                             // Counted before the throw, so the failing chunk is
                                             // included and 12 means that the other eleven ran
                                             // despite it.
                                             returned.fetch_add(1);
                                             if (chunk == 5) throw std::runtime_error("chunk 5");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(returned.load(), 12);
}

// Spreads from a chunk of another spread and from several threads at once all finish: a caller
// takes its own chunks and waits only for those helpers already run.
TEST(SpreadOverParkedHelpers, NestedSpreadsAndSpreadsFromSeveralThreadsFinish) {
    std::atomic<int> calls{0};
    const auto nested = [&] {
        for (int round = 0; round < 20; ++round) {
            SpreadOverParkedHelpers(4, 8, [&](int) { SpreadOverParkedHelpers(3, 8, [&](int) { calls.fetch_add(1); }); });
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(nested);
    nested();
    for (std::thread& thread : threads) thread.join();
    // Four callers, the three threads and this one, times 20 rounds, 4 outer and 3 inner chunks:
    // 960 calls.
    EXPECT_EQ(calls.load(), 4 * 20 * 4 * 3);
}
