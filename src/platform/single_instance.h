#pragma once
// Single instance: the running program listens on a per-user Unix socket; a second start with a
// project path sends the path there (a hand-off message) and exits. Only peers of the same user are
// heard.
//
// The listener is served by a thread of its own from the moment the socket listens, so a second
// start is answered while the running instance is still starting up (before its first frame) or
// is busy in a long frame. That thread accepts, reads and checks each message, queues its path and
// only then confirms it to the sender. The UI thread takes the queued paths once per pass of its
// main loop (PollHandoffListener). The queue, under its mutex, is all the two threads share;
// StopHandoffListener wakes the thread through a pipe and joins it before closing anything.
//
// The socket file appears only once it listens: it is bound and set listening under a private
// name and then linked to its public name, so a second start never finds a socket that refuses
// connections because its owner has not called listen() yet.

#include <functional>
#include <string>

// $XDG_RUNTIME_DIR/quorvane.sock, else /tmp/quorvane-<uid>.sock.
std::string SingleInstanceSocketPath();

enum class HandoffResult {
    NoInstance,  // nobody of this user listens: start normally
    Delivered,   // the running instance took the path
    Failed,      // an instance listens but did not take the path; the reason is given
};

// Sends a project path to the running instance and waits up to timeoutMs for its confirmation; a
// listener whose queue of connections is full is retried until then. On Failed, why (when given)
// says what went wrong.
HandoffResult SendProjectToRunningInstance(const std::string& path, int timeoutMs = 5000,
                                           std::string* why = nullptr);

// Starts listening and the thread that serves the socket. False when another instance of this
// user already listens, or when the socket or the thread cannot be made (the program then runs
// without receiving hand-offs). A stale socket file of this user, with nobody listening, is
// replaced.
bool StartHandoffListener();

// Calls onPath, on the calling thread, with each path received and confirmed since the last call,
// oldest first. Without onPath the paths stay queued.
void PollHandoffListener(const std::function<void(const std::string& path)>& onPath);

// Stops the thread, closes the listener and its connections, drops paths not yet taken and removes
// the socket file when it is still ours.
void StopHandoffListener();
