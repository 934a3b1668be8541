#pragma once
// Locks that tests in separate processes share, each an exclusive lock on a file under /tmp, held
// from construction to destruction.

#include <string>

namespace qvtest {

class TestFileLock {
public:
    explicit TestFileLock(const std::string& path);
    ~TestFileLock();
    TestFileLock(const TestFileLock&) = delete;
    TestFileLock& operator=(const TestFileLock&) = delete;

private:
    int fd_ = -1;
};

// Tests that show windows on the shared test display take this lock, so that no other test's window
// covers theirs while they look at it.
class DisplayLock : public TestFileLock {
public:
    DisplayLock();
};

// Tests that make clients on the shared JACK server and pick devices by their place in the server's
// list take this lock, so that no other test's client shifts the list under them.
class JackServerLock : public TestFileLock {
public:
    JackServerLock();
};

// The X display the tests may use; empty when there is none (the caller then skips).
std::string TestDisplay();

}  // namespace qvtest
