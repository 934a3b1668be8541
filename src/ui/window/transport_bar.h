#pragma once
// The transport bar under the timeline: build, transport, monitor and material controls.

#include "ui/widgets/ui_layout.h"

// The child "##transport" at (0, titleH + topH), displayW x transportH.
void DrawTransportBar(const UILayout& layout);
