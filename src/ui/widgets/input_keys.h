#pragma once
// Keyboard and mouse state through the UI library's input, kept in one place so the frame code does
// not depend on the library's key interface.

#include <imgui.h>

// True on the frame the named key went down, and on its key repeats.
bool KeyPressedWithRepeat(ImGuiKey key);

// Lets go of everything the UI holds: the active widget, pressed mouse buttons and keys, the keys
// still queued for the window, and the keyboard focus, so that input given while the UI did not
// listen (a dialog's) does not act afterwards.
void ReleaseHeldInput();
