#pragma once
// The tab panels of the main window and the timeline, each drawn with the main window's draw list
// and the frame's layout, and their installation into the main window.

#include <imgui.h>

#include "ui/ui_layout.h"

void DrawEventsTab(ImDrawList* drawList, const UILayout& layout);
void DrawTraceTab(ImDrawList* drawList, const UILayout& layout);
void DrawLibraryTab(ImDrawList* drawList, const UILayout& layout);
void DrawMixerTab(ImDrawList* drawList, const UILayout& layout);
void DrawExportTab(ImDrawList* drawList, const UILayout& layout);
void DrawSettingsTab(ImDrawList* drawList, const UILayout& layout);
void DrawProjectTab(ImDrawList* drawList, const UILayout& layout);
void DrawTimeline(ImDrawList* drawList, const UILayout& layout);

// Hands every function above to the main window (mainWindowPanels).
void InstallMainWindowPanels();
