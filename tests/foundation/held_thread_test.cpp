/*
 * Takes HeldThread through its states: empty, started, joined, started again and detached, and a
 * join from its own body. Atomics carry results out of the thread bodies, and a test reads them
 * after join() or spins until they are set.
 */
#include "foundation/held_thread.h"

#include <atomic>
#include <system_error>

#include <gtest/gtest.h>

namespace {

TEST(HeldThreadTest, RunsTheBodyAndJoinsLikeAStdThread) {
    HeldThread held;
    EXPECT_FALSE(held.joinable());
    EXPECT_FALSE(held.IsCurrentThread());  // no thread: not the test's own thread either

    std::atomic<bool> ranInside{false};
    std::atomic<bool> sawItself{false};
    held.Start([&] {
        sawItself = held.IsCurrentThread();
        ranInside = true;
    });
    EXPECT_TRUE(held.joinable());
    EXPECT_FALSE(held.IsCurrentThread());
    held.join();
    EXPECT_FALSE(held.joinable());
    EXPECT_TRUE(ranInside.load());
    EXPECT_TRUE(sawItself.load());

    // A joined holder starts again, and a detached one is no longer joinable.
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    held.Start([&] {
        // Held here until release is set, so the joinable() check after detach() runs while the
        // body is unfinished.
        while (!release.load()) {
        }
        finished = true;
    });
    held.detach();
    EXPECT_FALSE(held.joinable());
    release = true;
    // A detached thread cannot be joined, and its body refers to locals of this test, so the test
    // must not return before finished is set.
    while (!finished.load()) {
    }
}

TEST(HeldThreadTest, JoinFromItselfRaisesTheDeadlockError) {
    HeldThread held;
    std::atomic<bool> started{false};
    std::atomic<bool> raised{false};
    held.Start([&] {
        // Waits until Start() has returned in the test thread, so held already owns this thread
        // when the body tries to join it.
        while (!started.load()) {
        }
        try {
            held.join();
        } catch (const std::system_error& error) {
            raised = error.code() == std::errc::resource_deadlock_would_occur;
        }
    });
    started = true;
    held.join();
    EXPECT_TRUE(raised.load());
}

}  // namespace
