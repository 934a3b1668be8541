/*
 * Serves canned HTTP answers on a free loopback port from a background thread, one connection at a
 * time and one request per connection. Tests register answers and read the request log while the
 * thread runs, so both are guarded by mutex_. A pipe stops the thread: every poll also watches its
 * read end, so one byte from the destructor ends any wait.
 */
#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qvtest {

namespace {

// send may take only part of the data, so the loop continues from where it stopped. MSG_NOSIGNAL
// turns a client that has hung up into an error return; the default SIGPIPE would kill the test
// process.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        default: return "Status";
    }
}

}  // namespace

// Any early return leaves the thread unstarted, and the destructor copes with that through its
// joinable and descriptor checks.
LocalHttpServer::LocalHttpServer() {
    if (pipe(stopFds_) != 0) return;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // The port stays 0, so the kernel picks a free one at bind, and getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return;
    }
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    // Started last, because Serve uses listenFd_ at once.
    thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
    // Signal, join, then close: closing the descriptors first would pull them from under a thread
    // that is still polling them.
    if (stopFds_[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = write(stopFds_[1], &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
    for (int fd : stopFds_) {
        if (fd >= 0) close(fd);
    }
}

std::string LocalHttpServer::Origin() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpServer::Answer(const std::string& path, CannedAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
}

std::string LocalHttpServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LocalHttpServer::Serve() {
    for (;;) {
        // The stop byte is never read from the pipe, so it stays visible: when ServeOne returns
        // early because of it, the next poll here sees it too.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int connection = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        ServeOne(connection);
        close(connection);
    }
}

void LocalHttpServer::ServeOne(int connection) {
    std::string request;
    char buffer[4096];
    // A request can arrive in pieces, so reading goes on until the blank line that ends the
    // headers. A request body is not waited for.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    // For "GET /a/b?x=1 HTTP/1.1" pathStart is 4 and the path runs to the next space, query
    // included.
    const std::size_t pathStart = line.find(' ') + 1;
    const std::string path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
    CannedAnswer answer{404, "not here", false};
    {
        // The answer is copied under the lock and sent after its release, so a stalled client
        // cannot block Answer or Requests.
        std::lock_guard lock(mutex_);
        requests_ += line + "\n";
        if (auto found = answers_.find(path); found != answers_.end()) answer = found->second;
        if (auto agent = request.find("User-Agent: "); agent != std::string::npos) {
            requests_ += request.substr(agent, request.find("\r\n", agent) - agent) + "\n";
        }
    }
    // Content-Length gives the full body size even for a stalled answer, which keeps the client
    // waiting for the missing half.
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n" +
                       "Content-Length: " + std::to_string(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    if (!answer.stall) {
        SendAll(connection, head + answer.body);
        return;
    }
    SendAll(connection, head + answer.body.substr(0, answer.body.size() / 2));
    pollfd stop{stopFds_[0], POLLIN, 0};
    // Quiet until the client gives up (the connection closes) or the server stops.
    pollfd both[2] = {{connection, POLLIN, 0}, stop};
    while (poll(both, 2, -1) >= 0 && !both[1].revents) {
        // Anything the client still sends is discarded; 0 or an error means that it has gone.
        if (recv(connection, buffer, sizeof buffer, 0) <= 0) return;
    }
}

}  // namespace qvtest
