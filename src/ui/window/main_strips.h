#pragma once
// The video area at the left of the top row and the transport bar under the top row.

#include "ui/widgets/ui_layout.h"

// The child "##video_area" at (0, titleH), videoW x topH.
void DrawVideoArea(const UILayout& layout);

// The child "##transport" at (0, titleH + topH), displayW x transportH (ui/window/transport_bar.cpp).
void DrawTransportBar(const UILayout& layout);
