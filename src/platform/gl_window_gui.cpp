#include "platform/gl_window_gui.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/state/globals.h"
#include "app/state/title_bar.h"
#include "app/state/ui_scale.h"
#include "platform/window_hit_test.h"

SDL_Window* mainWindow = nullptr;
void* glContext = nullptr;

namespace {

bool quitPosted = false;

// The title bar comes through the hit test's user data; the UI thread writes it between frames.
SDL_HitTestResult HitTestMainWindow(SDL_Window* window, const SDL_Point* point, void* data) {
    const auto* bar = static_cast<const CustomTitleBar*>(data);
    if (bar == nullptr || !bar->enabled) return SDL_HITTEST_NORMAL;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const bool maximised = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    switch (WindowHitAt(point->x, point->y, width, height, uiScale, maximised, *bar)) {
        case WindowHit::Caption: return SDL_HITTEST_DRAGGABLE;
        case WindowHit::ResizeTop: return SDL_HITTEST_RESIZE_TOP;
        case WindowHit::ResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
        case WindowHit::ResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
        case WindowHit::ResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
        case WindowHit::ResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
        case WindowHit::ResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
        case WindowHit::ResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
        case WindowHit::ResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
        case WindowHit::Client: break;
    }
    return SDL_HITTEST_NORMAL;
}

int NoteLoadedLibrary(dl_phdr_info* info, size_t, void* names) {
    if (info->dlpi_name && info->dlpi_name[0] == '/') static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
    return 0;
}

// Takes a reference to every loaded library that is never given back, so no later unload can
// take one out of the process.
void KeepLoadedLibraries() {
    std::vector<std::string> names;
    dl_iterate_phdr(NoteLoadedLibrary, &names);  // opened after the walk: it holds the loader's lock
    for (const std::string& name : names) dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

constexpr char kNoDisplay[] = "[UI] No display available: set DISPLAY or WAYLAND_DISPLAY\n";

// An X display or a Wayland compositor is named, or Wayland's default socket is there.
bool DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = SDL_getenv(name);
        if (value && value[0] != '\0') return true;
    }
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    const std::string socket = std::string(runtime) + "/wayland-0";
    return access(socket.c_str(), F_OK) == 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Foreign leaks, listed with their counts at exit like every suppressed leak:
// - Without a session bus and without dbus-launch, the desktop-bus library that SDL_Init loads fails
//   to start one and keeps the error text it read from the launcher. The library has neither frame
//   pointers nor names for its inner functions, so the leak's stack ends in it, unnamed: the library
//   is the one name the check can match.
// - The JACK client library keeps the records of its ports when its server goes away under it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:jack_client_handle_port_connection\n"
           "leak:jack_port_new\n";
}
#endif

bool InitWindowSystem() {
    // Asked without any display, SDL's Wayland probe complains about the runtime folder before
    // SDL fails; the user is told what is really missing instead, and first.
    if (!SDL_getenv("SDL_VIDEODRIVER") && !DisplayNamed()) {
        std::fputs(kNoDisplay, stderr);
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "[UI] No display available: %s\n", SDL_GetError());
        return false;
    }
    // Without a display SDL falls back to drivers that draw nowhere; only take them when asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (headless && !SDL_getenv("SDL_VIDEODRIVER")) {
        std::fputs(kNoDisplay, stderr);
        SDL_Quit();
        return false;
    }
    return true;
}

bool CreateMainWindow(int width, int height, const CustomTitleBar* titleBar) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    mainWindow = SDL_CreateWindow("Quorvane", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, flags);
    if (!mainWindow) {
        std::fprintf(stderr, "[UI] Could not create the window: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetWindowHitTest(mainWindow, HitTestMainWindow, const_cast<CustomTitleBar*>(titleBar));
    return true;
}

float MainWindowDpi() {
    if (!mainWindow) return 0;
    const int display = SDL_GetWindowDisplayIndex(mainWindow);
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (display < 0 || SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0) return 0;
    return horizontal;
}

bool CreateDeviceGL() {
    glContext = SDL_GL_CreateContext(mainWindow);
    if (!glContext) {
        std::fprintf(stderr, "[UI] Could not create an OpenGL 3.3 context: %s\n", SDL_GetError());
        return false;
    }
    SDL_GL_MakeCurrent(mainWindow, glContext);
    SDL_GL_SetSwapInterval(1);
    return true;
}

void CleanupDeviceGL() {
    if (glContext) SDL_GL_DeleteContext(glContext);
    glContext = nullptr;
}

void DestroyMainWindow() {
    if (!mainWindow) return;
    // The frame that calls this still draws into the window; it is destroyed after the loop.
    SDL_HideWindow(mainWindow);
    quitPosted = true;
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;  // ends an idle wait at once
    SDL_PushEvent(&wake);
}

bool QuitPosted() {
    return quitPosted;
}

void ReleaseMainWindow() {
    if (mainWindow) SDL_DestroyWindow(mainWindow);
    mainWindow = nullptr;
    // Closing SDL closes the display connection and with it the GL driver's screen, which ends the
    // driver's threads (the software driver keeps two per CPU); left running, the leak check at exit
    // has to stop and scan them. SDL would also unload the GL driver and the desktop-bus library,
    // stranding the data they still hold: every library loaded now stays until the process ends.
    KeepLoadedLibraries();
    SDL_Quit();
}
