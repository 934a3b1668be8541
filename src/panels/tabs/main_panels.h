#pragma once
// The tab panels of the main window and the event context menu; the tabs are drawn with the main window's draw list
// and the frame's layout, and their installation into the main window.

#include <imgui.h>

#include "ui/widgets/ui_layout.h"

void DrawProjectTab(ImDrawList* drawList, const UILayout& layout);

// Hands every function above and the timeline to the main window (mainWindowPanels).
void InstallMainWindowPanels();
