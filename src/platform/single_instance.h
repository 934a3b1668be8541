#pragma once
// Single instance: the running program listens on a per-user Unix socket; a second start with a
// project path sends the path there (a hand-off message) and exits. Only peers of the same user are
// heard. The listener is polled without blocking once per pass of the main loop, on the UI thread.

#include <functional>
#include <string>

// $XDG_RUNTIME_DIR/quorvane.sock, else /tmp/quorvane-<uid>.sock.
std::string SingleInstanceSocketPath();

enum class HandoffResult {
    NoInstance,  // nobody of this user listens: start normally
    Delivered,   // the running instance took the path
    Failed,      // an instance listens but did not confirm in time
};

// Sends a project path to the running instance and waits up to timeoutMs for its confirmation.
HandoffResult SendProjectToRunningInstance(const std::string& path, int timeoutMs = 5000);

// Starts listening. False when another instance of this user already listens, or when the socket
// cannot be made (the program then runs without receiving hand-offs). A stale socket file of this
// user, with nobody listening, is replaced.
bool StartHandoffListener();

// Accepts and reads waiting connections without blocking; calls onPath with each valid path and
// confirms it to its sender. Oversized, malformed, slow or foreign messages are dropped.
void PollHandoffListener(const std::function<void(const std::string& path)>& onPath);

// Closes the listener and its connections and removes the socket file when it is still ours.
void StopHandoffListener();
