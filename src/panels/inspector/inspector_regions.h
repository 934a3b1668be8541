#pragma once
// The regions of the single-event inspector that the body hands on: the curve plots, the recipe
// button, the Clip file panel with its replace button, the Bed file list with its add button and
// the draw-mode button. Each takes the event index (valid) and draws at the cursor or into the
// rectangle it is given. UI thread, inside the inspector's child.

#include <imgui.h>

#include "panels/inspector/inspector_metrics.h"

// The WEIGHT and INTENSITY plots (INTENSITY alone for a Bed) filling [min, max].
void DrawInspectorCurves(int eventIndex, ImVec2 min, ImVec2 max);
// The Clip's file name and information, from the cursor; returns the height used.
float DrawClipFilePanel(int eventIndex, const InspectorMetrics& metrics);
// The Bed's file list from the cursor, over the upper half of the space down to bottom (the VOLUME
// plot takes the rest); returns the height used.
float DrawBedFileList(int eventIndex, const InspectorMetrics& metrics, float bottom);
// The tool row's buttons of those regions, button x button at the cursor.
void DrawRecipeButton(int eventIndex, const InspectorMetrics& metrics);
void DrawClipReplaceButton(int eventIndex, const InspectorMetrics& metrics);
void DrawBedAddButton(int eventIndex, const InspectorMetrics& metrics);
void DrawDrawModeButton(int eventIndex, const InspectorMetrics& metrics);
