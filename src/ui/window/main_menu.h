#pragma once
// The main menu on screen. The window has no menu bar of its own (its caption is the UI's), so the
// menu is a popup of the UI library drawn from the menu model (app/frame/main_menu.h), opened by the title
// bar's menu button or by a press and release of Alt alone. A chosen item goes through
// RouteWindowCommand, as the accelerators' commands do.

#include <SDL.h>

// Opens the menu when the title bar asked for it, and draws it while it is open. Once per frame,
// after the main window.
void DrawMainMenu();

// The window loop's look at a message before the UI sees it: an accelerator key posts its command
// and is kept from the UI (true); Alt pressed and released alone asks for the menu.
bool HandleMenuKeyEvent(const SDL_Event& event);
