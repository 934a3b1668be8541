#pragma once
// The Project tab: the track layout editor with its layouts menu, the timeline settings, the
// project description and the musical scale, in one scrolling child. UI thread only; the edits
// themselves are app/edit/track_layout_commands.h and app/edit/project_settings_commands.h.

#include <imgui.h>

#include <string>

#include "ui/widgets/ui_layout.h"

// Draws the tab over the tab panel for one frame.
void DrawProjectTab(ImDrawList* drawList, const UILayout& layout);

// The sections of the tab at the cursor, width wide.
void DrawProjectSettings(float width, float fontSize);

// A 6 px gap, a 1 px line across width, a 6 px gap.
void DrawSectionDivider(float width);

// Where the last frame drew the item with that key (a widget label such as "Sample Rate##s", or
// "<label>@<bus index>" for the controls of a bus row); false when it drew none. For tests and tools
// that click through the tab.
bool FindProjectTabItem(const std::string& key, ImVec2& min, ImVec2& max);
