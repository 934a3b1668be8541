#pragma once
// The layer rows of the event list's expanded event, drawn in the space the list reserves for them
// right below the event's row. The rows read and write the layers under a try-lock of the
// document's layers mutex and draw nothing in a frame where it is held (a build or a sound change
// runs). A click that changes a layer's sound is collected and started as a busy task after the
// last row.

#include <imgui.h>

#include <string>
#include <vector>

// The height of one layer row at the font size.
float EventLayerRowHeight(float fontSize);

// Draws the rows of the event's layers from topLeft (screen units), width wide.
void DrawEventLayerRows(int eventIndex, ImVec2 topLeft, float width);

// Where the last call drew each row's controls ("bk", "fw", "mute", "name", "lm", "vol", "up",
// "dn"), in screen units. For tests.
struct LayerRowControlPlace {
    int layer = -1;
    std::string id;
    ImVec2 min;
    ImVec2 max;
};
const std::vector<LayerRowControlPlace>& LastLayerRowControls();
