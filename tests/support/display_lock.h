#pragma once
// Tests that show windows on the shared test display take this lock, so that no other test's window
// covers theirs while they look at it. Held from construction to destruction.

#include <string>

namespace qvtest {

class DisplayLock {
public:
    DisplayLock();
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    int fd_ = -1;
};

// Tests that make clients on the shared JACK server and pick devices by their place in the server's
// list take this lock, so that no other test's client shifts the list under them. Held from
// construction to destruction.
class JackServerLock {
public:
    JackServerLock();
    ~JackServerLock();
    JackServerLock(const JackServerLock&) = delete;
    JackServerLock& operator=(const JackServerLock&) = delete;

private:
    int fd_ = -1;
};

// The X display the tests may use; empty when there is none (the caller then skips).
std::string TestDisplay();

}  // namespace qvtest
