/*
 * Carries out window actions on the main window, turns SDL pointer events into one snapshot per
 * frame, and gathers dropped paths until a drop is complete. The event handlers return whether
 * they took the event; pointer events are only queued there and are applied later, when a frame
 * asks for its pointer. The window actions do nothing while there is no main window.
 */
#include "platform/window_chrome_gui.h"

#include <deque>
#include <string>
#include <vector>

#include "app/picture/file_drop.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/ui_scale.h"
#include "platform/gl_window_gui.h"

namespace {

// Paths of the drop in progress, collected per file event and emptied once handed over.
std::vector<std::string> droppedPaths;

// UI thread: the events the frames have not taken yet, and the pointer as the last frame saw it.
std::deque<SDL_Event> pointerEvents;
// Kept between frames, so a frame without new events sees the same position and held buttons.
FramePointer framePointer;

// The UI's button slot of an SDL button; -1 for buttons the UI does not take.
int ButtonSlot(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

// The pointer in client pixels of the main window; 0, 0 without one (SDL may be closed then).
void PointerInWindow(int& x, int& y) {
    x = y = 0;
    if (!mainWindow) return;
    int globalX = 0, globalY = 0, windowX = 0, windowY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    SDL_GetWindowPosition(mainWindow, &windowX, &windowY);
    // With the pointer at 1500, 700 on the desktop and the window at 1200, 400 this gives 300,
    // 300; left of or above the window it goes negative.
    x = globalX - windowX;
    y = globalY - windowY;
}

void FinishDrop() {
    int x = 0, y = 0;
    PointerInWindow(x, y);
    const bool altHeld = (SDL_GetModState() & KMOD_ALT) != 0;
    // Converts pixels to UI units: at scale 1.5, pixel 300 becomes 200. A scale not above zero
    // counts as 1, which avoids dividing by zero.
    const float scale = uiScale > 0 ? uiScale : 1.0f;
    TakeDroppedPaths(gApp, droppedPaths, altHeld, static_cast<float>(x) / scale, static_cast<float>(y) / scale);
    droppedPaths.clear();
}

}  // namespace

void ApplyMinimumWindowSize(float scale) {
    if (!mainWindow) return;
    SDL_SetWindowMinimumSize(mainWindow, static_cast<int>(960 * scale), static_cast<int>(540 * scale));
}

void MinimizeMainWindow() {
    if (mainWindow) SDL_MinimizeWindow(mainWindow);
}

void ToggleMaximizeMainWindow() {
    if (!mainWindow) return;
    if (IsMainWindowMaximized()) {
        SDL_RestoreWindow(mainWindow);
    } else {
        SDL_MaximizeWindow(mainWindow);
    }
}

bool IsMainWindowMaximized() {
    return mainWindow && (SDL_GetWindowFlags(mainWindow) & SDL_WINDOW_MAXIMIZED) != 0;
}

bool HandlePointerEvent(const SDL_Event& event) {
    // Buttons without a slot are refused here, so TakeFramePointer can index down[] with
    // ButtonSlot and never meets -1.
    const bool pointer =
        event.type == SDL_MOUSEMOTION ||
        ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) && ButtonSlot(event.button.button) >= 0) ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE);
    if (pointer) pointerEvents.push_back(event);
    return pointer;
}

// For a queued motion, left press, motion and left release, the first call stops at the press and
// the second applies the later motion and the release.
FramePointer TakeFramePointer() {
    while (!pointerEvents.empty()) {
        const SDL_Event event = pointerEvents.front();
        pointerEvents.pop_front();
        if (event.type == SDL_WINDOWEVENT) {
            // Leaving changes only this flag; the last position and held buttons stay.
            framePointer.inside = false;
            continue;
        }
        framePointer.inside = true;
        if (event.type == SDL_MOUSEMOTION) {
            framePointer.x = static_cast<float>(event.motion.x);
            framePointer.y = static_cast<float>(event.motion.y);
            continue;
        }
        framePointer.x = static_cast<float>(event.button.x);
        framePointer.y = static_cast<float>(event.button.y);
        framePointer.down[ButtonSlot(event.button.button)] = event.type == SDL_MOUSEBUTTONDOWN;
        break;  // what came after the change waits for the next frame
    }
    return framePointer;
}

bool PointerEventsPending() {
    return !pointerEvents.empty();
}

void ReleaseHeldPointer() {
    pointerEvents.clear();
    for (bool& down : framePointer.down) down = false;
}

bool HandleDropEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_DROPBEGIN:
            // Discards paths left from a drop that never reached its complete event.
            droppedPaths.clear();
            return true;
        case SDL_DROPFILE:
            if (event.drop.file) {
                droppedPaths.emplace_back(event.drop.file);
                // SDL hands over ownership of the string, so it is freed once the path is copied.
                SDL_free(event.drop.file);
            }
            return true;
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);  // dragged text is no file
            return true;
        case SDL_DROPCOMPLETE:
            // This also runs when only text was dropped, with an empty path list.
            FinishDrop();
            return true;
        default:
            return false;
    }
}
