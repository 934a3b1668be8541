#include "panels/events/event_layer_rows.h"

#include "app/state/theme_palette.h"

// Interim: the reserved space says the layer rows are not available yet.
void DrawEventLayerRows(int, ImVec2 topLeft, float) {
    ImGui::GetWindowDrawList()->AddText(ImVec2(topLeft.x + 28, topLeft.y + 4), PaletteColor(kPaletteDimText, 160),
                                        "Layer rows not available");
}
