#pragma once
// The video area at the left of the top row.

#include "ui/widgets/ui_layout.h"

// The child "##video_area" at (0, titleH), videoW x topH.
void DrawVideoArea(const UILayout& layout);
