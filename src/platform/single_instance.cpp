#include "platform/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/handoff_message.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAck = 'K';
constexpr std::size_t kMaxPendingPeers = 8;
constexpr auto kPeerDeadline = std::chrono::seconds(2);
// A sender writes its whole message as soon as it is connected: a peer that has sent nothing by
// then is not a sender and gives its place up.
constexpr auto kSilentPeerDeadline = std::chrono::milliseconds(250);

struct PendingPeer {
    int fd = -1;
    std::string received;
    Clock::time_point deadline;        // for the whole message
    Clock::time_point silentDeadline;  // for its first byte
};

struct Listener {
    int fd = -1;
    std::string path;
    ino_t inode = 0;
    std::vector<PendingPeer> peers;
};

Listener listener;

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

void DropPeer(std::size_t index) {
    close(listener.peers[index].fd);
    listener.peers.erase(listener.peers.begin() + static_cast<std::ptrdiff_t>(index));
}

// Reads what the peer has sent so far. True when the peer is finished with, either way.
bool ServePeer(PendingPeer& peer, const std::function<void(const std::string&)>& onPath) {
    char buffer[4096];
    for (;;) {
        int64_t wanted = HandoffMessageSize(peer.received);
        if (wanted < 0) return true;
        if (wanted == 0) wanted = static_cast<int64_t>(kHandoffHeaderSize);
        const std::size_t missing = static_cast<std::size_t>(wanted) - peer.received.size();
        if (missing == 0) {
            std::string path;
            if (DecodeHandoffMessage(peer.received, path)) {
                if (onPath) onPath(path);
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

}  // namespace

std::string SingleInstanceSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string path = std::string(runtime) + "/quorvane.sock";
        if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
    }
    return "/tmp/quorvane-" + std::to_string(getuid()) + ".sock";
}

HandoffResult SendProjectToRunningInstance(const std::string& path, int timeoutMs) {
    const std::string message = EncodeHandoffMessage(path);
    sockaddr_un address{};
    if (message.empty() || !MakeAddress(SingleInstanceSocketPath(), address)) return HandoffResult::NoInstance;

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return HandoffResult::NoInstance;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    HandoffResult result = HandoffResult::NoInstance;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        // A full backlog means a listener that is not keeping up.
        if (errno == EAGAIN) result = HandoffResult::Failed;
    } else if (!PeerIsSameUser(fd)) {
        result = HandoffResult::NoInstance;  // never hand a path to another user's socket
    } else {
        result = HandoffResult::Failed;
        char ack = 0;
        if (SendAll(fd, message, deadline) && WaitFor(fd, POLLIN, deadline) &&
            recv(fd, &ack, 1, 0) == 1 && ack == kAck) {
            result = HandoffResult::Delivered;
        }
    }
    close(fd);
    return result;
}

bool StartHandoffListener() {
    if (listener.fd >= 0) return true;
    const std::string path = SingleInstanceSocketPath();
    sockaddr_un address{};
    if (!MakeAddress(path, address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    auto bindIt = [&] { return bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0; };
    bool bound = bindIt();
    if (!bound && errno == EADDRINUSE && RemoveStaleSocket(path, address)) bound = bindIt();
    struct stat info {};
    if (!bound || chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || listen(fd, 8) != 0 ||
        stat(path.c_str(), &info) != 0) {
        if (bound) unlink(path.c_str());
        close(fd);
        return false;
    }
    listener.fd = fd;
    listener.path = path;
    listener.inode = info.st_ino;
    return true;
}

void PollHandoffListener(const std::function<void(const std::string& path)>& onPath) {
    if (listener.fd < 0) return;
    for (;;) {
        const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!PeerIsSameUser(fd)) {
            close(fd);
            continue;
        }
        // A sender's message is usually there on arrival: it is served at once, so peers that
        // hold their place without sending cannot keep it out.
        const Clock::time_point now = Clock::now();
        PendingPeer peer{fd, {}, now + kPeerDeadline, now + kSilentPeerDeadline};
        if (ServePeer(peer, onPath)) {
            close(fd);
            continue;
        }
        // When every place is taken the newest peer takes the oldest one's.
        if (listener.peers.size() >= kMaxPendingPeers) DropPeer(0);
        listener.peers.push_back(std::move(peer));
    }
    for (std::size_t i = listener.peers.size(); i-- > 0;) {
        if (ServePeer(listener.peers[i], onPath)) DropPeer(i);
    }
}

void StopHandoffListener() {
    while (!listener.peers.empty()) DropPeer(listener.peers.size() - 1);
    if (listener.fd < 0) return;
    close(listener.fd);
    listener.fd = -1;
    struct stat info {};
    if (stat(listener.path.c_str(), &info) == 0 && info.st_ino == listener.inode) unlink(listener.path.c_str());
    listener.path.clear();
}
