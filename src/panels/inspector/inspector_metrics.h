#pragma once
// The inspector's sizes, from the layout and the font: the child's size, the pad around its
// contents, the inner width, the spacing between controls and the icon button side.

#include "ui/widgets/style_scopes.h"
#include "ui/widgets/ui_layout.h"

struct InspectorMetrics {
    float width = 0;       // the child: half the tab panel wide
    float height = 0;      // and the top row tall
    float pad = 0;         // max(0.6 font size, 10)
    float innerWidth = 0;  // width - 2 pad
    float spacing = 0;     // 0.6 pad
    float button = 0;      // the frame height: every icon button is button x button
};

// Reads the frame height of the current style and font. UI thread, inside a frame.
InspectorMetrics ComputeInspectorMetrics(const UILayout& layout);

// The style of the inspector's value fields (rounding 3, the frame colours); their text primary
// while the field was hovered in the last frame, else secondary.
StyleScope InspectorFieldStyle(bool hovered);
