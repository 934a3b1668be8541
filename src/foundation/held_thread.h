#pragma once
// A std::thread kept in place behind a small holder, for records that many files include: those
// files then parse <functional> (which they have anyway) instead of <thread>, <stop_token> and
// <semaphore>. It behaves as the std::thread it holds: starting a thread over a joinable one, or
// destroying a joinable one, ends the program; join from the thread itself raises std::system_error.
// Like a std::thread it is not thread-safe itself: its owner's rules say who may touch it.

#include <functional>

class HeldThread {
public:
    HeldThread();
    ~HeldThread();
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    // Runs body on a new thread; throws std::system_error when no thread can be started.
    void Start(std::function<void()> body);
    bool joinable() const;
    void join();
    void detach();
    bool IsCurrentThread() const;  // true on the thread this holder runs

private:
    alignas(8) unsigned char storage_[8];  // the std::thread (held_thread.cpp checks size and alignment)
};
