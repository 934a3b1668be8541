#pragma once
// The main loop and the frame renderer. While anything is active the loop renders continuously;
// otherwise it waits up to 50 ms for input and then renders a frame in any case.

#include <SDL.h>

// Frames are drawn only while `mainLoopRunning` (app/state/globals.h) is set: from just before the first
// pass of the loop until it ends.

// Something on screen can change without input: playback, a busy task, a toast, text entry, ...
bool IsFrameActive();

// Hands one window message to the UI and turns close requests into quitRequested. True once the
// quit is posted: the loop ends without taking more messages.
bool HandleWindowMessage(const SDL_Event& event);

// Runs passes until the quit hook has posted the quit.
void RunMainLoop();

// The window system's input for the next frame, before the UI library's new frame: the back-end's
// part, the pointer's queued events (platform/window_chrome_gui.h) and the scale to UI units.
void PrepareFrameInput();

// Renders and presents one frame; a nested call, or one outside the loop, does nothing.
void RenderFrame();

// Shows the window's background colour at once, before the UI is set up.
void PresentBackgroundFrame();
