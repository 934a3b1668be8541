#pragma once
// The accelerator table of the main window: eleven keys that act whatever the UI's state, also while
// a text field has the keyboard. The window loop looks each key press up here before the UI sees it
// and posts the command; a key found here is not given to the UI.

#include <SDL.h>

// The command of a key press with exactly these modifiers (Ctrl, Shift and Alt must match the table,
// either side's key counts), or 0 when the press is no accelerator.
int AcceleratorCommand(SDL_Keycode key, Uint16 modifiers);
