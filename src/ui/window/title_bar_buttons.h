#pragma once
// The controls of the program's own title bar: the menu button at the left and the minimise,
// maximise and close buttons at the right. Both draw into the current UI window (the title bar,
// which starts at the window's top-left corner) and leave behind what the window's hit test needs.

// Draws the menu button at x (UI units), moves x past it and returns the new x. The main menu opens
// at the button's lower-left corner (titleBar.menuPopupX/Y); a click asks for it
// (titleBar.menuPopupRequested).
float DrawTitleBarMenuButton(float& x, float height);

// Draws the three 46-unit caption buttons at the right end of the current window and stores their
// pixel rectangles. A button acts on release over the button it was pressed on.
void DrawTitleBarButtons(float height);
