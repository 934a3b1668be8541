#pragma once
// The layer rows of the event list's expanded event, drawn in the space the list reserves for them
// right below the event's row.

#include <imgui.h>

// Draws the rows of the event's layers from topLeft (screen units), width wide.
void DrawEventLayerRows(int eventIndex, ImVec2 topLeft, float width);
