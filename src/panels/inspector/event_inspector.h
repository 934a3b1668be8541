#pragma once
// The Events tab's inspector: the child "##inspector" at the cursor, the layout's half panel width
// wide and its top height tall.

#include "ui/widgets/ui_layout.h"

void DrawEventInspector(const UILayout& layout);
