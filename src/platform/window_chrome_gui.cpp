#include "platform/window_chrome_gui.h"

#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/file_drop.h"
#include "app/globals.h"
#include "app/ui_scale.h"
#include "platform/gl_window_gui.h"

namespace {

std::vector<std::string> droppedPaths;

// The pointer in client pixels of the main window.
void PointerInWindow(int& x, int& y) {
    int globalX = 0, globalY = 0, windowX = 0, windowY = 0;
    SDL_GetGlobalMouseState(&globalX, &globalY);
    if (mainWindow) SDL_GetWindowPosition(mainWindow, &windowX, &windowY);
    x = globalX - windowX;
    y = globalY - windowY;
}

void FinishDrop() {
    int x = 0, y = 0;
    PointerInWindow(x, y);
    const bool altHeld = (SDL_GetModState() & KMOD_ALT) != 0;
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

bool PointerInMainWindow(float& x, float& y) {
    if (!mainWindow || SDL_GetMouseFocus() != mainWindow) return false;
    int px = 0, py = 0;
    SDL_GetMouseState(&px, &py);
    x = static_cast<float>(px);
    y = static_cast<float>(py);
    return true;
}

bool HandleDropEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_DROPBEGIN:
            droppedPaths.clear();
            return true;
        case SDL_DROPFILE:
            if (event.drop.file) {
                droppedPaths.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            return true;
        case SDL_DROPTEXT:
            SDL_free(event.drop.file);  // dragged text is no file
            return true;
        case SDL_DROPCOMPLETE:
            FinishDrop();
            return true;
        default:
            return false;
    }
}
