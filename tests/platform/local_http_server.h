#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the client's tests: each path has a canned answer; a
// "stall" answer sends its headers and the start of its body and then goes quiet until the server
// stops. Connections are served one at a time on the server's own thread.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qvtest {

struct CannedAnswer {
    int status = 200;
    std::string body;
    bool stall = false;  // send half the body, then nothing more
};

class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    bool Running() const { return listenFd_ >= 0; }
    // "http://127.0.0.1:<port>"
    std::string Origin() const;
    void Answer(const std::string& path, CannedAnswer answer);
    // The request lines received so far, in order.
    std::string Requests() const;

private:
    void Serve();
    void ServeOne(int connection);

    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, CannedAnswer> answers_;
    std::string requests_;
    std::thread thread_;
};

}  // namespace qvtest
