// The real program's own window chrome under a window manager on the test display, driven with the
// pointer as a person would: the caption band drags the window, the corner resizes it down to the
// minimum size, and the three caption buttons minimise, maximise and restore, and close.
#include <gtest/gtest.h>
// After the test framework: the X headers define None and Bool as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.h"
#include "program_fixture.h"
#include "program_process.h"
#include "support/display_lock.h"
#include "support/temp_dir.h"
#include "x_window.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 60s;
constexpr auto kEventLimit = 20s;

// Polls a condition until it holds or the limit passes; the condition is checked once more at the end.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

// Presses at one point and moves to another until the condition holds (the window manager takes the
// drag over only once it has read the program's request), then releases.
bool Drag(int fromX, int fromY, int toX, int toY, const std::function<bool()>& arrived) {
    if (!qvtest::Xdo({"mousemove", std::to_string(fromX), std::to_string(fromY)}) || !qvtest::Xdo({"mousedown", "1"})) return false;
    const auto end = std::chrono::steady_clock::now() + kEventLimit;
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < end) {
        qvtest::Xdo({"mousemove", std::to_string(toX - 1), std::to_string(toY - 1)});
        qvtest::Xdo({"mousemove", std::to_string(toX), std::to_string(toY)});
        done = WaitUntil(arrived, 300ms);
    }
    return qvtest::Xdo({"mouseup", "1"}) && done;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
public:
    Desktop() : display_((qvtest::KeepXErrorsNonFatal(), XOpenDisplay(nullptr))) {}
    ~Desktop() {
        if (display_) XCloseDisplay(display_);
    }
    bool Open() const { return display_ != nullptr; }

    // A window manager runs when the root's _NET_SUPPORTING_WM_CHECK names a window that exists and
    // names itself. A manager that ended (openbox even on SIGTERM) leaves the root's mark behind.
    bool HasWindowManager() const {
        const Window named = WindowProperty(DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK");
        return named != 0 && WindowProperty(named, "_NET_SUPPORTING_WM_CHECK") == named;
    }

    // Removes the root's mark when no manager stands behind it, so that the next test sees no manager.
    void ClearStaleManagerMark() const {
        if (HasWindowManager()) return;
        XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(display_, False);
    }

    // The viewable window with the process's _NET_WM_PID anywhere in the tree (a window manager puts
    // it inside a frame of its own).
    Window FindWindowOf(pid_t pid) const { return Find(DefaultRootWindow(display_), pid); }

    bool GetGeometry(Window window, Geometry& g) const {
        XWindowAttributes attributes;
        Window child = 0;
        if (!XGetWindowAttributes(display_, window, &attributes)) return false;
        if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child)) return false;
        g.width = attributes.width;
        g.height = attributes.height;
        return true;
    }

    bool HasState(Window window, const char* state) const {
        return PropertyAtoms(window, "_NET_WM_STATE").count(XInternAtom(display_, state, False)) > 0;
    }

    // ICCCM WM_STATE: 1 normal, 3 iconic.
    long WmState(Window window) const {
        const Atom property = XInternAtom(display_, "WM_STATE", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long state = -1;
        if (XGetWindowProperty(display_, window, property, 0, 2, False, property, &type, &format, &count, &after,
                               &data) == Success &&
            data && count >= 1) {
            state = reinterpret_cast<long*>(data)[0];
        }
        if (data) XFree(data);
        return state;
    }

private:
    Window Find(Window parent, pid_t pid) const {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return 0;
        const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            XWindowAttributes attributes;
            if (XGetWindowProperty(display_, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                                   &data) == Success &&
                data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable) {
                found = children[i];
            }
            if (data) XFree(data);
            if (!found) found = Find(children[i], pid);
        }
        if (children) XFree(children);
        return found;
    }

    // A window-valued property of the window; 0 when it has none or the window does not exist.
    Window WindowProperty(Window window, const char* name) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        Window value = 0;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 1, False, XA_WINDOW, &type,
                               &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32) {
            value = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) XFree(data);
        return value;
    }

    std::map<Atom, int> PropertyAtoms(Window window, const char* name) const {
        std::map<Atom, int> atoms;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            for (unsigned long i = 0; i < count; ++i) atoms[reinterpret_cast<Atom*>(data)[i]] = 1;
        }
        if (data) XFree(data);
        return atoms;
    }

    Display* display_;
};

// A window manager of the test's own when none runs on the display: openbox, taking the display over
// from whatever still holds it. It ends with the test, however the test ends, and takes its mark
// on the root window with it.
class OwnWindowManager {
public:
    explicit OwnWindowManager(const Desktop& desktop) : desktop_(desktop) {}
    ~OwnWindowManager() {
        if (!started_) return;
        manager_.Signal(SIGTERM);
        manager_.WaitForExit(10s);
        desktop_.ClearStaleManagerMark();
    }
    OwnWindowManager(const OwnWindowManager&) = delete;
    OwnWindowManager& operator=(const OwnWindowManager&) = delete;

    // True when a manager runs afterwards; errors holds openbox's output when it did not come up.
    bool EnsureRunning(const std::string& folder, std::string& errors) {
        if (desktop_.HasWindowManager()) return true;
        started_ = manager_.Start({FindExecutableOnPath("openbox"), "--replace", "--sm-disable"}, {}, folder, "openbox");
        if (started_ && WaitUntil([&] { return desktop_.HasWindowManager(); })) return true;
        errors = manager_.Errors();
        return false;
    }

private:
    const Desktop& desktop_;
    qvtest::ProgramProcess manager_;
    bool started_ = false;
};

bool Near(const uint8_t* pixel, int r, int g, int b, int tolerance = 6) {
    return std::abs(pixel[0] - r) <= tolerance && std::abs(pixel[1] - g) <= tolerance && std::abs(pixel[2] - b) <= tolerance;
}

TEST(WindowChrome, CaptionDragResizeAndTheCaptionButtonsWorkUnderAWindowManager) {
    ASSERT_FALSE(qvtest::TestDisplay().empty()) << "the window chrome needs the test display";
    ASSERT_FALSE(FindExecutableOnPath("openbox").empty()) << "openbox is missing: run scripts/setup";
    ASSERT_FALSE(FindExecutableOnPath("xdotool").empty()) << "xdotool is missing: run scripts/setup";
    qvtest::DisplayLock lock;
    qvtest::TempDir dir;
    Desktop desktop;
    ASSERT_TRUE(desktop.Open());

    OwnWindowManager manager(desktop);
    std::string managerErrors;
    ASSERT_TRUE(manager.EnsureRunning(dir.path().string(), managerErrors)) << managerErrors;

    // The launcher would cover the caption buttons: it stays off.
    qvtest::WritePrefsWithoutLauncher(dir.path().string());
    qvtest::ProgramProcess program;
    ASSERT_TRUE(program.Start({QV_PROGRAM_PATH},
                              {{"XDG_RUNTIME_DIR", dir.path().string()},
                               {"SDL_VIDEODRIVER", std::nullopt},
                               {"APPDATA", dir.File("appdata")},
                               {"USERPROFILE", dir.File("profile")}},
                              dir.path().string(), "chrome"));
    ASSERT_TRUE(program.WaitForOutput("[UI] uiScale=1.00", kStartLimit)) << program.Errors();
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = desktop.FindWindowOf(program.Pid())) != 0; }));
    qvtest::XSession x;
    Geometry g;
    ASSERT_TRUE(desktop.GetGeometry(window, g));

    // The bottom-right corner drags the window smaller, down to 960 x 540 and no further.
    ASSERT_TRUE(Drag(g.x + g.width - 2, g.y + g.height - 2, g.x + g.width - 602, g.y + g.height - 402,
                     [&] { return desktop.GetGeometry(window, g) && g.width == 960 && g.height == 540; }))
        << g.width << " x " << g.height;

    // The caption band moves it. The band ends where the tabs start, and right after a resize the tabs
    // still ease from full labels to icons: at 960 wide the band spans 158..358 with full labels and
    // 158..526 with icons, so the press goes just right of the menu button.
    const Geometry before = g;
    ASSERT_TRUE(Drag(g.x + 200, g.y + 16, g.x + 200 + 120, g.y + 16 + 100, [&] {
        return desktop.GetGeometry(window, g) && g.x == before.x + 120 && g.y == before.y + 100;
    })) << g.x << "," << g.y << " from " << before.x << "," << before.y;
    EXPECT_EQ(g.width, 960);

    // The corner grows it again.
    const Geometry moved = g;
    ASSERT_TRUE(Drag(g.x + g.width - 2, g.y + g.height - 2, g.x + g.width + 48, g.y + g.height + 38, [&] {
        return desktop.GetGeometry(window, g) && g.width == 1010 && g.height == 580;
    })) << g.width << " x " << g.height;
    EXPECT_EQ(g.x, moved.x);

    // A caption button: hover until the frame shows it, then press and release over it.
    auto hoverCaptionButton = [&](int index) {
        ASSERT_TRUE(desktop.GetGeometry(window, g));
        const int cx = g.width - (3 - index) * 46 + 23;
        ASSERT_TRUE(qvtest::Xdo({"mousemove", std::to_string(g.x + cx), std::to_string(g.y + 16)}));
        qvtest::Screenshot shot;
        ASSERT_TRUE(WaitUntil([&] {
            // The hover fill: red for close, a light veil otherwise; both differ from the strip.
            if (!x.Capture(window, shot)) return false;
            const uint8_t* strip = shot.At(g.width / 2, 8);
            return !Near(shot.At(cx - 18, 8), strip[0], strip[1], strip[2], 1);
        })) << "button " << index << " never showed its hover";
    };
    auto clickCaptionButton = [&](int index) {
        hoverCaptionButton(index);
        ASSERT_TRUE(qvtest::Xdo({"mousedown", "1"}));
        ASSERT_TRUE(qvtest::Xdo({"mouseup", "1"}));
    };

    clickCaptionButton(1);  // maximise
    ASSERT_TRUE(WaitUntil([&] { return desktop.HasState(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    ASSERT_TRUE(WaitUntil([&] { return desktop.GetGeometry(window, g) && g.width == 1280; }));
    clickCaptionButton(1);  // restore
    ASSERT_TRUE(WaitUntil([&] { return !desktop.HasState(window, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
    ASSERT_TRUE(WaitUntil([&] { return desktop.GetGeometry(window, g) && g.width == 1010; }));

    clickCaptionButton(0);  // minimise
    ASSERT_TRUE(WaitUntil([&] { return desktop.WmState(window) == 3; })) << "not iconic";
    ASSERT_TRUE(qvtest::Xdo({"windowactivate", std::to_string(window)}));
    ASSERT_TRUE(WaitUntil([&] { return desktop.WmState(window) == 1; })) << "not back";

    // A press on minimise released over close does nothing: once the close button shows its hover,
    // frames after the release have run, and the window is still there and not minimised.
    ASSERT_TRUE(desktop.GetGeometry(window, g));
    ASSERT_TRUE(qvtest::Xdo({"mousemove", std::to_string(g.x + g.width - 3 * 46 + 23), std::to_string(g.y + 16)}));
    ASSERT_TRUE(qvtest::Xdo({"mousedown", "1"}));
    ASSERT_TRUE(qvtest::Xdo({"mousemove", std::to_string(g.x + g.width - 23), std::to_string(g.y + 16)}));
    ASSERT_TRUE(qvtest::Xdo({"mouseup", "1"}));
    ASSERT_TRUE(qvtest::Xdo({"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + 100)}));
    hoverCaptionButton(2);
    EXPECT_EQ(desktop.WmState(window), 1);
    EXPECT_EQ(desktop.FindWindowOf(program.Pid()), window);

    clickCaptionButton(2);  // close: the quit road ends the program normally
    const std::optional<int> code = program.WaitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "did not quit";
    EXPECT_EQ(*code, 0) << program.Errors();
}

}  // namespace
