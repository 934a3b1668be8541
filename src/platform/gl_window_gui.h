#pragma once
// The main window and its OpenGL context: a borderless SDL window whose caption the UI draws, with
// a hit test that gives the window system the resize edges and the draggable caption band.

#include <SDL.h>

// Starts SDL's video. False, with the reason on standard error, when there is no display.
bool InitWindowSystem();

struct CustomTitleBar;

// Creates the hidden borderless OpenGL window "Quorvane" of width x height pixels. Its hit test
// reads the caption band from titleBar, which outlives the window; without one the whole window
// is client area.
bool CreateMainWindow(int width, int height, const CustomTitleBar* titleBar = nullptr);

// Horizontal DPI of the display that holds the main window; 0 when the system does not tell.
float MainWindowDpi();

// Creates an OpenGL 3.3 core context on the main window, with vertical sync when available.
bool CreateDeviceGL();
void CleanupDeviceGL();

// The quit hook: hides the window and posts the quit that ends the main loop.
void DestroyMainWindow();

// True once DestroyMainWindow has posted the quit.
bool QuitPosted();

// Destroys the window at shut-down.
void ReleaseMainWindow();
