#pragma once
// The UI's font size presets and the choice of the current fonts among the loaded ones.

#include <string>

#include "app/state/app_state.h"

// Pixel sizes at 96 dpi by preset (0..2) and slot (small, body, emphasis, title).
inline constexpr float kFontPresetSizes[kFontPresetCount][kFontSlotCount] = {
    {15, 17, 17, 21},
    {16, 18, 18, 22},
    {18, 20, 20, 26},
};

// folder + "/Fonts/" + name + ".ttf" when that file exists, else empty.
std::string FindFontFile(const std::string& folder, const std::string& name);

// Stores the preset (clamped to 0..2) and takes the four current fonts from the bold or the regular
// table; missing slots fall back to the body font. The body font becomes the UI's default font.
void ApplyFontSizePreset(AppState& app, int preset);
