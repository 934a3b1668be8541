#pragma once
// The UI library's style made from the theme palette, and the palette's drawing helpers.

#include <imgui.h>

#include <cstdint>

#include "app/state/theme_palette.h"

// Writes the UI library's sizes and colours from the current palette; every style value it does not
// name keeps what it held. Called first thing in every frame, so a palette change shows on the next.
void ApplyThemeStyle();

// An unfilled rectangle in ColorWithAlpha(rgb, alpha), corner rounding 5, line thickness 1.4.
void DrawRoundedOutline(ImDrawList* drawList, ImVec2 min, ImVec2 max, uint32_t rgb, int alpha);
