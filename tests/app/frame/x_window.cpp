/*
 * Finds, captures and drives another process's window over Xlib. The header holds the display as
 * an untyped pointer, so Xlib's types and macros stay in this file and methods cast it back before
 * use. Constructing a session replaces the error handler of the whole process, after which a
 * failed request shows up as a return value. The polling search yields the window id that the
 * other methods take, and each of them copes with a display that did not open. Xdo needs no
 * session, since it runs xdotool as a child process.
 */
#include "x_window.h"

#include "platform/child_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace qvtest {

namespace {

Display* AsDisplay(void* display) {
    return static_cast<Display*>(display);
}

// Writes pid only on success. The atom is looked up without creating it: when no client has ever
// interned the name, no window can carry the property.
bool WindowPid(Display* display, Window window, pid_t& pid) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success) {
        return false;
    }
    // A property of another type still returns Success but with a count of 0, so the count and
    // format are checked too. Xlib hands out 32-bit items as an array of longs, hence the read
    // through unsigned long.
    const bool found = data && count == 1 && format == 32;
    if (found) pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return found;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void KeepXErrorsNonFatal() { XSetErrorHandler(IgnoreXError); }

// The comma operator installs the handler before the connection opens, so no request of this
// session runs under Xlib's default handler, which exits the process.
XSession::XSession() : display_((KeepXErrorsNonFatal(), XOpenDisplay(nullptr))) {}

XSession::~XSession() {
    if (display_) XCloseDisplay(AsDisplay(display_));
}

// The deadline is tested after a search, so even a limit of zero looks once. Only direct children
// of the root are searched; a window inside a window manager's frame is not found.
unsigned long XSession::WaitForWindowOf(pid_t pid, std::chrono::milliseconds limit) const {
    Display* display = AsDisplay(display_);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (display) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                pid_t owner = 0;
                XWindowAttributes attributes;
                // A window may vanish after the tree was read; its requests then fail and the loop
                // moves on to the next child.
                if (WindowPid(display, children[i], owner) && owner == pid &&
                    XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
                    found = children[i];
                }
            }
            if (children) XFree(children);
        }
        if (found || std::chrono::steady_clock::now() >= end) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

// The shot is changed only once the image has arrived. A window resized to a smaller size between
// the two requests makes XGetImage fail, so a caller that polls can simply try again.
bool XSession::Capture(unsigned long window, Screenshot& shot) const {
    Display* display = AsDisplay(display_);
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    shot.width = attributes.width;
    shot.height = attributes.height;
    // Filling with 255 sets the alpha; the loop below writes only the three colour bytes.
    shot.rgba.assign(static_cast<std::size_t>(shot.width) * shot.height * 4, 255);
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            uint8_t* out = &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
            // The mask's trailing zeros give the shift: with a red mask of 0xff0000 it is 16, so
            // pixel 0x336699 yields 0x33.
            out[0] = static_cast<uint8_t>((pixel & image->red_mask) >> __builtin_ctzl(image->red_mask));
            out[1] = static_cast<uint8_t>((pixel & image->green_mask) >> __builtin_ctzl(image->green_mask));
            out[2] = static_cast<uint8_t>((pixel & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    }
    XDestroyImage(image);
    return true;
}

void XSession::RequestClose(unsigned long window) const {
    Display* display = AsDisplay(display_);
    if (!display) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the message goes to the client that created the window. It is only
    // a request: nothing here waits for the program to act on it.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

void XSession::TypeKey(unsigned long window, unsigned long keysym) const {
    Display* display = AsDisplay(display_);
    if (!display) return;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    // Waits until the server has handled the focus change; the pause then gives the program time
    // to notice it.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XEvent event{};
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    // The keycode names a key and the state holds no modifiers, so the keysyms for a and A, which
    // share a key on common layouts, send the same event.
    event.xkey.keycode = XKeysymToKeycode(display, keysym);
    event.xkey.state = 0;
    event.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, &event);
    XFlush(display);
    // A frame must see the key down before it goes up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Reuses the press event, so the release carries the same keycode and state.
    event.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, &event);
    XFlush(display);
}

bool Xdo(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = RunAndCapture(argv, 4096);
    return result.started && result.exitCode == 0;
}

}  // namespace qvtest
