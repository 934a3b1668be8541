#pragma once
// The main window's own chrome, as the window system sees it: caption-button actions, the minimum
// size, and files dropped onto the window.
//
// Drops arrive from SDL as a begin event, one event per path and a complete event; the paths are
// collected and sorted into the application state at the complete event. SDL reports nothing while
// a drag only hovers, so the drag-kind flags stay clear and the drop point is the pointer's position
// when the drop completes.

#include <SDL.h>

// Minimum window size: 960 x 540 UI units in pixels.
void ApplyMinimumWindowSize(float scale);

void MinimizeMainWindow();
void ToggleMaximizeMainWindow();  // restores a maximised window, else maximises it
bool IsMainWindowMaximized();

// The pointer in window pixels while it is over the main window (or held captured by it), from SDL's
// own motion events; false otherwise. The UI library's back-end asks X for a global position that
// SDL refreshes only on raw input events, which synthetic and some real pointers never send.
bool PointerInMainWindow(float& x, float& y);

// Takes the drop events; true when the event was one of them.
bool HandleDropEvent(const SDL_Event& event);
