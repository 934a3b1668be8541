#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/handoff_message.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAck = 'K';
constexpr std::size_t kMaxPendingPeers = 8;
// Paths received but not yet taken by the UI thread; a sender beyond that is not confirmed.
constexpr std::size_t kMaxQueuedPaths = 16;
constexpr auto kPeerDeadline = std::chrono::seconds(2);
// A sender writes its whole message as soon as it is connected: a peer that has sent nothing by
// then is not a sender and gives its place up.
constexpr auto kSilentPeerDeadline = std::chrono::milliseconds(250);
// Room kept in the socket address for the private name the socket is bound under first.
constexpr std::size_t kPrivateSuffixRoom = 16;

struct PendingPeer {
    int fd = -1;
    std::string received;
    Clock::time_point deadline;        // for the whole message
    Clock::time_point silentDeadline;  // for its first byte
};

// Owned by the UI thread (start and stop); the serving thread only reads fd and wakeFd, which
// are set before it starts and closed after it has been joined.
struct Listener {
    int fd = -1;
    int wakeFd[2] = {-1, -1};
    std::thread thread;
    std::string path;
    ino_t inode = 0;
};

Listener listener;

// Paths confirmed by the serving thread and not yet taken by the UI thread.
std::mutex queueMutex;
std::deque<std::string> queuedPaths;

bool QueuePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queuedPaths.size() >= kMaxQueuedPaths) return false;
    queuedPaths.push_back(path);
    return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
    return credentials.uid == getuid();
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, MillisecondsLeft(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads what the peer has sent so far. True when the peer is finished with, either way.
bool ServePeer(PendingPeer& peer) {
    char buffer[4096];
    for (;;) {
        int64_t wanted = HandoffMessageSize(peer.received);
        if (wanted < 0) return true;
        if (wanted == 0) wanted = static_cast<int64_t>(kHandoffHeaderSize);
        const std::size_t missing = static_cast<std::size_t>(wanted) - peer.received.size();
        if (missing == 0) {
            std::string path;
            // Confirmed only once queued: the confirmation means the path will be opened.
            if (DecodeHandoffMessage(peer.received, path) && QueuePath(path)) {
                const char ack = kAck;
                (void)send(peer.fd, &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            return true;
        }
        const ssize_t n = recv(peer.fd, buffer, missing < sizeof(buffer) ? missing : sizeof(buffer),
                               MSG_DONTWAIT);
        if (n > 0) {
            peer.received.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            const Clock::time_point now = Clock::now();
            return now >= peer.deadline || (peer.received.empty() && now >= peer.silentDeadline);
        } else {
            return true;  // closed early or failed
        }
    }
}

void DropPeer(std::vector<PendingPeer>& peers, std::size_t index) {
    close(peers[index].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(index));
}

void AcceptWaitingPeers(int listenFd, std::vector<PendingPeer>& peers) {
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        // A sender's message is usually there on arrival: it is served at once, so peers that
        // hold their place without sending cannot keep it out.
        const Clock::time_point now = Clock::now();
        PendingPeer peer{fd, {}, now + kPeerDeadline, now + kSilentPeerDeadline};
        if (ServePeer(peer)) {
            close(fd);
            continue;
        }
        // When every place is taken the newest peer takes the oldest one's.
        if (peers.size() >= kMaxPendingPeers) DropPeer(peers, 0);
        peers.push_back(std::move(peer));
    }
}

// Milliseconds until the nearest peer deadline, or -1 (wait for ever) without peers.
int PollTimeout(const std::vector<PendingPeer>& peers) {
    int timeout = -1;
    for (const PendingPeer& peer : peers) {
        const int left = MillisecondsLeft(peer.received.empty() ? peer.silentDeadline : peer.deadline);
        if (timeout < 0 || left < timeout) timeout = left;
    }
    return timeout;
}

// The serving thread: waits on the wake pipe, the listener and the peers until woken to stop.
void ServeListener(int listenFd, int wakeFd) {
    std::vector<PendingPeer> peers;
    std::vector<pollfd> fds;
    try {
        for (;;) {
            fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}});
            for (const PendingPeer& peer : peers) fds.push_back({peer.fd, POLLIN, 0});
            const int r = poll(fds.data(), fds.size(), PollTimeout(peers));
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents != 0) break;
            for (std::size_t i = peers.size(); i-- > 0;) {
                if (ServePeer(peers[i])) DropPeer(peers, i);
            }
            AcceptWaitingPeers(listenFd, peers);
        }
    } catch (...) {
        // Out of memory: stop serving; senders then report that nobody confirmed.
    }
    while (!peers.empty()) DropPeer(peers, peers.size() - 1);
}

// Someone accepts connections on the path (a full backlog counts as someone).
bool SomeoneListens(const sockaddr_un& address) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return true;
    const bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 ||
                         errno == EAGAIN;
    close(fd);
    return listens;
}

// A socket file of this user that nobody listens on is left over from a run that ended abruptly.
bool RemoveStaleSocket(const std::string& path, const sockaddr_un& address) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != getuid()) return false;
    if (SomeoneListens(address)) return false;
    return unlink(path.c_str()) == 0;
}

// Binds fd under privatePath, makes it private and listening, and links it to path. Records the
// socket's inode. The private name is removed whatever happens.
bool BindListenAndPublish(int fd, const std::string& path, const std::string& privatePath, ino_t& inode) {
    sockaddr_un publicAddress{}, privateAddress{};
    if (!MakeAddress(path, publicAddress) || !MakeAddress(privatePath, privateAddress)) return false;
    // A private name left by an earlier process that had this process id.
    RemoveStaleSocket(privatePath, privateAddress);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&privateAddress), sizeof(privateAddress)) != 0) return false;
    struct stat info {};
    bool published = chmod(privatePath.c_str(), S_IRUSR | S_IWUSR) == 0 && listen(fd, 8) == 0 &&
                     lstat(privatePath.c_str(), &info) == 0;
    if (published) {
        published = link(privatePath.c_str(), path.c_str()) == 0;
        if (!published && errno == EEXIST && RemoveStaleSocket(path, publicAddress)) {
            published = link(privatePath.c_str(), path.c_str()) == 0;
        }
    }
    unlink(privatePath.c_str());
    inode = info.st_ino;
    return published;
}

}  // namespace

std::string SingleInstanceSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string path = std::string(runtime) + "/quorvane.sock";
        if (path.size() + kPrivateSuffixRoom < sizeof(sockaddr_un{}.sun_path)) return path;
    }
    return "/tmp/quorvane-" + std::to_string(getuid()) + ".sock";
}

HandoffResult SendProjectToRunningInstance(const std::string& path, int timeoutMs, std::string* why) {
    const std::string message = EncodeHandoffMessage(path);
    sockaddr_un address{};
    if (message.empty() || !MakeAddress(SingleInstanceSocketPath(), address)) return HandoffResult::NoInstance;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string within = timeoutMs >= 1000 && timeoutMs % 1000 == 0
                                   ? std::to_string(timeoutMs / 1000) + " seconds"
                                   : std::to_string(timeoutMs) + " ms";
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return HandoffResult::Failed;
    };

    int fd = -1;
    for (;;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return HandoffResult::NoInstance;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) break;
        const int error = errno;
        close(fd);
        // A full backlog: the instance is there but has not accepted the earlier connections yet.
        if (error != EAGAIN) return HandoffResult::NoInstance;
        if (MillisecondsLeft(deadline) == 0) {
            return fail("it accepted no connection within " + within);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    HandoffResult result = HandoffResult::Delivered;
    char ack = 0;
    if (!PeerIsSameUser(fd)) {
        result = HandoffResult::NoInstance;  // never hand a path to another user's socket
    } else if (!SendAll(fd, message, deadline)) {
        result = fail("it did not read the path within " + within);
    } else if (!WaitFor(fd, POLLIN, deadline)) {
        result = fail("it did not confirm within " + within);
    } else if (recv(fd, &ack, 1, 0) != 1 || ack != kAck) {
        result = fail("it closed the connection without taking the path");
    }
    close(fd);
    return result;
}

bool StartHandoffListener() {
    if (listener.fd >= 0) return true;
    const std::string path = SingleInstanceSocketPath();
    const std::string privatePath = path + "." + std::to_string(getpid());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ino_t inode = 0;
    int wake[2] = {-1, -1};
    if (!BindListenAndPublish(fd, path, privatePath, inode)) {
        close(fd);
        return false;
    }
    auto unpublish = [&] {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && info.st_ino == inode) unlink(path.c_str());
    };
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        unpublish();
        close(fd);
        return false;
    }
    try {
        listener.thread = std::thread(ServeListener, fd, wake[0]);
    } catch (...) {
        unpublish();
        close(wake[0]);
        close(wake[1]);
        close(fd);
        return false;
    }
    listener.fd = fd;
    listener.wakeFd[0] = wake[0];
    listener.wakeFd[1] = wake[1];
    listener.path = path;
    listener.inode = inode;
    return true;
}

void PollHandoffListener(const std::function<void(const std::string& path)>& onPath) {
    if (!onPath) return;
    std::deque<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        paths.swap(queuedPaths);
    }
    for (const std::string& path : paths) onPath(path);
}

void StopHandoffListener() {
    if (listener.fd >= 0) {
        const char wake = 1;
        (void)!write(listener.wakeFd[1], &wake, 1);
        if (listener.thread.joinable()) listener.thread.join();
        close(listener.wakeFd[0]);
        close(listener.wakeFd[1]);
        listener.wakeFd[0] = listener.wakeFd[1] = -1;
        close(listener.fd);
        listener.fd = -1;
        struct stat info {};
        if (stat(listener.path.c_str(), &info) == 0 && info.st_ino == listener.inode) unlink(listener.path.c_str());
        listener.path.clear();
    }
    std::lock_guard<std::mutex> lock(queueMutex);
    queuedPaths.clear();
}
