/*
 * Exercises the hand-off of a project path to an instance that already runs, over a Unix socket
 * whose place follows XDG_RUNTIME_DIR. The tests start the listener in this same process, send
 * through SendProjectToRunningInstance or as raw bytes, and collect the queued paths with
 * PollHandoffListener, the test thread standing in for the UI thread. Confirmation and delivery
 * are separate: a sender can be confirmed before anyone polls. The listener is shared by the whole
 * process, so each test has to end with it stopped.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff_message.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Every test gets its own runtime folder, so its socket is its own.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned. hadRuntime_ keeps an unset variable apart from an empty one, so TearDown can
        // restore either.
        if (old) oldRuntime_ = old;
        hadRuntime_ = old != nullptr;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    void TearDown() override {
        // Also runs after tests that never started the listener or have already stopped it, so
        // stopping has to be harmless when repeated.
        StopHandoffListener();
        if (hadRuntime_) {
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
    }

    // Polls the listener until a path arrives or the time is up.
    std::vector<std::string> PollFor(std::chrono::milliseconds limit, std::size_t wanted = 1) {
        std::vector<std::string> paths;
        const auto end = std::chrono::steady_clock::now() + limit;
        // One poll may hand over several paths, so the result can be longer than wanted. When the
        // time is up, whatever has arrived is returned, possibly nothing.
        while (paths.size() < wanted && std::chrono::steady_clock::now() < end) {
            PollHandoffListener([&](const std::string& path) { paths.push_back(path); });
            std::this_thread::sleep_for(2ms);
        }
        return paths;
    }

    // A raw client: connects, sends bytes, and reports whether the listener confirmed.
    std::future<bool> SendRaw(const std::string& bytes) {
        const std::string socketPath = SingleInstanceSocketPath();
        // The task owns copies of the path and the bytes, so it does not depend on the caller's
        // strings or on later changes to the environment.
        return std::async(std::launch::async, [socketPath, bytes] {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The structure is zeroed and one byte is left free, so the path stays NUL-terminated.
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                close(fd);
                return false;
            }
            (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            timeval timeout{3, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            char ack = 0;
            // Only a received byte counts as confirmation. A closed connection gives 0 and the 3 s
            // timeout gives -1, and both are reported as false.
            const bool confirmed = recv(fd, &ack, 1, 0) == 1;
            close(fd);
            return confirmed;
        });
    }

    // A raw connection to the listener that sends nothing yet; a read on it gives up after 10 s.
    int ConnectPeer() {
        // The caller owns the returned descriptor and has to close it.
        const std::string socketPath = SingleInstanceSocketPath();
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        return fd;
    }

    qvtest::TempDir dir_;
    std::string oldRuntime_;
    bool hadRuntime_ = false;
};

TEST_F(SingleInstanceTest, SocketLivesInTheRuntimeFolderElseInTmp) {
    EXPECT_EQ(SingleInstanceSocketPath(), dir_.File("quorvane.sock"));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstanceSocketPath(), "/tmp/quorvane-" + std::to_string(getuid()) + ".sock");
    // A relative folder is treated like an unset one. The user id in the fallback name keeps users
    // apart in the shared /tmp.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(SingleInstanceSocketPath(), "/tmp/quorvane-" + std::to_string(getuid()) + ".sock");
}

TEST_F(SingleInstanceTest, RunningInstanceReceivesThePathAndConfirms) {
    ASSERT_TRUE(StartHandoffListener());
    struct stat info {};
    ASSERT_EQ(stat(SingleInstanceSocketPath().c_str(), &info), 0);
    // Only the owner may connect; the mask removes the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The two escaped bytes are one UTF-8 letter, so this also checks that a path outside ASCII
    // arrives byte for byte.
    const std::string path = "/films/Sc\xC3\xA8ne 4.qvproj";
    auto sent = std::async(std::launch::async, [&] { return SendProjectToRunningInstance(path); });
    const std::vector<std::string> received = PollFor(5s);
    EXPECT_EQ(sent.get(), HandoffResult::Delivered);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], path);
}

TEST_F(SingleInstanceTest, HandOffIsConfirmedWhileTheUiThreadIsBusyAndOpenedWhenItPolls) {
    // The running instance is still starting up: its UI thread does not poll. Every sender is
    // answered all the same, and the paths wait, in order, for the first pass of the main loop.
    ASSERT_TRUE(StartHandoffListener());
    for (const char* path : {"/a.qvproj", "/b.qvproj"}) {
        std::string why;
        EXPECT_EQ(SendProjectToRunningInstance(path, 5000, &why), HandoffResult::Delivered) << why;
    }
    std::vector<std::string> received;
    PollHandoffListener(nullptr);  // without a taker the paths stay queued
    PollHandoffListener([&](const std::string& path) { received.push_back(path); });
    EXPECT_EQ(received, (std::vector<std::string>{"/a.qvproj", "/b.qvproj"}));
    received.clear();
    // The poll before this one emptied the queue, so a path is not handed over twice.
    PollHandoffListener([&](const std::string& path) { received.push_back(path); });
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, PathsBeyondTheQueueAreNotConfirmedAndSayWhy) {
    ASSERT_TRUE(StartHandoffListener());
    int delivered = 0;
    std::string why;
    HandoffResult last = HandoffResult::Delivered;
    // Nobody polls during this loop, so the queue only fills: sends 0 to 15 are confirmed, the
    // seventeenth is refused and ends the loop.
    for (int i = 0; i < 17 && last == HandoffResult::Delivered; ++i) {
        last = SendProjectToRunningInstance("/p" + std::to_string(i) + ".qvproj", 5000, &why);
        if (last == HandoffResult::Delivered) ++delivered;
    }
    EXPECT_EQ(delivered, 16);
    EXPECT_EQ(last, HandoffResult::Failed);
    EXPECT_EQ(why, "it closed the connection without taking the path");
    EXPECT_EQ(PollFor(5s, 16).size(), 16u);
    // Taken paths make room again.
    EXPECT_EQ(SendProjectToRunningInstance("/again.qvproj"), HandoffResult::Delivered);
}

TEST_F(SingleInstanceTest, AListenerThatNeverAnswersIsAFailureThatSaysSo) {
    const int silent = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SingleInstanceSocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The socket listens but is never accepted from. The kernel still completes the connection
    // through the backlog, so the sender gets through and then waits in vain for its confirmation.
    ASSERT_EQ(listen(silent, 4), 0);
    std::string why;
    EXPECT_EQ(SendProjectToRunningInstance("/a.qvproj", 300, &why), HandoffResult::Failed);
    EXPECT_EQ(why, "it did not confirm within 300 ms");
    close(silent);
}

TEST_F(SingleInstanceTest, OnlyTheListeningSocketIsLeftInTheFolder) {
    // It is bound under a private name and linked to the public one once it listens.
    ASSERT_TRUE(StartHandoffListener());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"quorvane.sock"});
    struct stat info {};
    // lstat does not follow links, so a symbolic link under the public name would fail the next
    // check.
    ASSERT_EQ(lstat(SingleInstanceSocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // A count of 1 shows that the private name is gone, wherever it was, and not just absent from
    // this folder.
    EXPECT_EQ(info.st_nlink, 1u);
}

TEST_F(SingleInstanceTest, NobodyListeningMeansStartNormally) {
    // A missing socket gives NoInstance and not Failed, so a caller can tell "nobody is there"
    // from "somebody is there but did not take it".
    EXPECT_EQ(SendProjectToRunningInstance("/a.qvproj", 500), HandoffResult::NoInstance);
}

TEST_F(SingleInstanceTest, LiveSocketIsLeftAloneAndStaleOneIsReplaced) {
    // Another instance listening on the socket: this one must not take it over.
    const int other = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, SingleInstanceSocketPath().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(other, 4), 0);
    EXPECT_FALSE(StartHandoffListener());
    // A refused start must not remove the other instance's socket file on its way out.
    EXPECT_EQ(access(SingleInstanceSocketPath().c_str(), F_OK), 0);

    // That instance ended without cleaning up: its socket file stays, nobody listens.
    close(other);
    // A file without a listener gives the same result as no file at all.
    EXPECT_EQ(SendProjectToRunningInstance("/a.qvproj", 500), HandoffResult::NoInstance);
    ASSERT_TRUE(StartHandoffListener());
    auto sent = std::async(std::launch::async, [] { return SendProjectToRunningInstance("/b.qvproj"); });
    EXPECT_EQ(PollFor(5s), std::vector<std::string>{"/b.qvproj"});
    EXPECT_EQ(sent.get(), HandoffResult::Delivered);

    StopHandoffListener();
    EXPECT_NE(access(SingleInstanceSocketPath().c_str(), F_OK), 0);
}

TEST_F(SingleInstanceTest, MalformedAndOversizedMessagesAreDroppedUnconfirmed) {
    ASSERT_TRUE(StartHandoffListener());
    std::string oversized = EncodeHandoffMessage("/a.qvproj");
    oversized[4] = '\x7F';  // declared length far over the cap
    const std::string cases[] = {
        "hello, this is not a hand-off",
        oversized,
        EncodeHandoffMessage("/a.qvproj").substr(0, 12),  // sender gives up half way
    };
    for (const std::string& bytes : cases) {
        auto confirmed = SendRaw(bytes);
        std::vector<std::string> received;
        const auto end = std::chrono::steady_clock::now() + 5s;
        // Polls while the client waits, so a wrongly accepted path would show up in received. The
        // 5 s limit is longer than the client's own 3 s receive timeout.
        while (confirmed.wait_for(2ms) != std::future_status::ready && std::chrono::steady_clock::now() < end) {
            PollHandoffListener([&](const std::string& path) { received.push_back(path); });
        }
        EXPECT_TRUE(received.empty());
        EXPECT_FALSE(confirmed.get());
    }
    // The listener still serves a good message afterwards.
    auto confirmed = SendRaw(EncodeHandoffMessage("/ok.qvproj"));
    EXPECT_EQ(PollFor(5s), std::vector<std::string>{"/ok.qvproj"});
    EXPECT_TRUE(confirmed.get());
}

TEST_F(SingleInstanceTest, PeersThatSendNothingCannotKeepARealHandOffOut) {
    ASSERT_TRUE(StartHandoffListener());
    // More silent peers than the listener keeps places for, all taken in.
    std::vector<int> silent;
    // Three rounds of four make twelve silent connections, with a poll after each round.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) silent.push_back(ConnectPeer());
        PollHandoffListener(nullptr);
    }
    auto sent = std::async(std::launch::async, [] { return SendProjectToRunningInstance("/real.qvproj"); });
    EXPECT_EQ(PollFor(5s), std::vector<std::string>{"/real.qvproj"});
    EXPECT_EQ(sent.get(), HandoffResult::Delivered);

    // A silent peer that kept its place is closed soon: its read ends while the listener is polled.
    const int last = silent.back();
    auto closed = std::async(std::launch::async, [last] {
        timeval timeout{10, 0};
        setsockopt(last, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char byte = 0;
        // 0 means that the listener closed the connection. The 10 s timeout would give -1, so the
        // task always ends and so does the loop that waits for it.
        return recv(last, &byte, 1, 0) == 0;
    });
    while (closed.wait_for(2ms) != std::future_status::ready) PollHandoffListener(nullptr);
    EXPECT_TRUE(closed.get());
    for (int fd : silent) close(fd);
}

TEST_F(SingleInstanceTest, APeerThatSendsNothingLosesItsPlaceLongBeforeASlowSender) {
    ASSERT_TRUE(StartHandoffListener());
    // A slow sender is taken in first with half of its message, so its time for the whole message
    // ends before the silent peer's would.
    const std::string message = EncodeHandoffMessage("/slow.qvproj");
    const std::size_t half = message.size() / 2;
    const int slow = ConnectPeer();
    ASSERT_EQ(send(slow, message.data(), half, MSG_NOSIGNAL), static_cast<ssize_t>(half));
    // On a Unix socket SIOCOUTQ counts the sent bytes that the peer has not read yet. At zero the
    // listener has taken the half message, so the slow sender is known to be in before the silent
    // one connects.
    int unread = 1;
    while (ioctl(slow, SIOCOUTQ, &unread) == 0 && unread > 0) std::this_thread::sleep_for(1ms);
    // The count starts at 1, so an ioctl that fails on the first pass is caught here instead of
    // passing for "all read".
    ASSERT_EQ(unread, 0);
    std::this_thread::sleep_for(20ms);
    const int silent = ConnectPeer();

    // The silent peer is closed, and the slow sender, still connected, finishes and is confirmed.
    char byte = 0;
    // Nothing polls at this point, so the listener has to close the silent peer by itself.
    EXPECT_EQ(recv(silent, &byte, 1, 0), 0);
    ASSERT_EQ(send(slow, message.data() + half, message.size() - half, MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size() - half));
    EXPECT_EQ(recv(slow, &byte, 1, 0), 1);
    EXPECT_EQ(PollFor(5s), std::vector<std::string>{"/slow.qvproj"});
    close(silent);
    close(slow);
}

TEST_F(SingleInstanceTest, AnotherUserCannotHandOver) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(StartHandoffListener());
    chmod(dir_.path().c_str(), 0755);
    // The message and the path are built before the fork, so the child does not have to allocate
    // memory, which could block when other threads were running at that moment.
    const std::string message = EncodeHandoffMessage("/evil.qvproj");
    const std::string socketPath = SingleInstanceSocketPath();
    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first, because after setuid the process no longer has the right
        // to change it. Exit code 2 sets a failed preparation apart from a confirmed hand-off,
        // which is 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
        // Being turned away at connect is a good outcome too, so it exits with 0.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(0);
        (void)send(fd, message.data(), message.size(), MSG_NOSIGNAL);
        char ack = 0;
        _exit(recv(fd, &ack, 1, 0) == 1 ? 1 : 0);
    }
    const std::vector<std::string> received = PollFor(1500ms);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
