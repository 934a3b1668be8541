#pragma once
// Looking at a program's window on the X display from outside, as a person would: find it, take a
// screenshot of it, ask it to close.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom

    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// Makes an X error (a window that was resized, unmapped or destroyed between two requests) fail its
// request instead of ending the whole test process, which would leave its children (a window
// manager, the program) running on the display for the tests after it.
void KeepXErrorsNonFatal();

class XSession {
public:
    XSession();  // opens $DISPLAY
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Open() const { return display_ != nullptr; }

    // The mapped top-level window whose _NET_WM_PID is the process, waiting up to the limit; 0 if none.
    unsigned long WaitForWindowOf(pid_t pid, std::chrono::milliseconds limit) const;

    bool Capture(unsigned long window, Screenshot& shot) const;

    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void RequestClose(unsigned long window) const;

    // Gives the window the keyboard focus and sends it a press and a release of the key (an X keysym).
    void TypeKey(unsigned long window, unsigned long keysym) const;

private:
    void* display_ = nullptr;
};

// Runs xdotool with the arguments and waits for it; true when it ran and succeeded.
bool Xdo(const std::vector<std::string>& arguments);

}  // namespace qvtest
