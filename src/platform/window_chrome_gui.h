#pragma once
// The main window's own chrome, as the window system sees it: caption-button actions, the minimum
// size, the pointer as the frames see it, and files dropped onto the window.
//
// The pointer reaches the UI through a queue of SDL's motion, button and leave events, not through
// the state at frame time: a frame can take longer than a click, and a press and a release that
// both came before one frame would otherwise land wherever the pointer is when the frame runs,
// on a caption button other than the one pressed. Each frame takes the queued events up to and
// including the first button change, so every press and release reaches the UI in a frame of its
// own, at the position where it happened; a widget then acts only when press and release hit it.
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

// The pointer as one frame sees it, in window pixels. The positions come from SDL's own events: the
// UI library's back-end asks X for a global position that SDL refreshes only on raw input events,
// which synthetic and some real pointers never send.
struct FramePointer {
    bool inside = false;  // over the main window, or held captured by it
    float x = 0, y = 0;
    bool down[3] = {};    // left, right, middle
};

// Queues the pointer's motion, button and window-leave events; true when the event was one of them.
bool HandlePointerEvent(const SDL_Event& event);

// The pointer for the next frame: the queued events up to and including the first button change.
FramePointer TakeFramePointer();

// True while queued events wait for a frame.
bool PointerEventsPending();

// Lets go of the held buttons and drops the queued events.
void ReleaseHeldPointer();

// Takes the drop events; true when the event was one of them.
bool HandleDropEvent(const SDL_Event& event);
