#pragma once
// The tab panels of the main window and the event context menu; the tabs are drawn with the main window's draw list
// and the frame's layout, and their installation into the main window.

#include <imgui.h>

#include "ui/widgets/ui_layout.h"

void DrawTraceTab(ImDrawList* drawList, const UILayout& layout);
void DrawExportTab(ImDrawList* drawList, const UILayout& layout);

// Draws the event context popup with that id while it is open, acting on the selected events; true
// when an entry replaced or removed events or layers this frame.
bool DrawEventContextMenu(const char* popupId);

// Hands every function above and the timeline to the main window (mainWindowPanels).
void InstallMainWindowPanels();
