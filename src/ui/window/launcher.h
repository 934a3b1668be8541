#pragma once
// The launcher, a modal card over the main window with the recent projects, New and Open, and the
// about card with the logo, the version and a link to the legal documents. Both are drawn at the
// end of the main window's frame, above everything else. UI thread.

#include <cstdint>

// The launcher while launcherOpen is set and launcherDismissed is not. Every way of closing it
// clears the first and sets the second.
void DrawLauncher(float displayW, float displayH);

// The about overlay while aboutOpen is set; a click anywhere closes it.
void DrawAboutOverlay(float displayW, float displayH);

// A text link centred in the width left on the current line, one font size high, underlined while
// hovered; true when clicked.
bool DrawLinkButton(const char* label, uint32_t colour, uint32_t hoverColour);
