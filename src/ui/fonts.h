#pragma once
// The UI fonts: the three size presets of four slots, regular and bold, each with the icon font and
// the logo glyph merged in, and the large display font. Files come from "<exe folder>/Fonts/".

#include <string>

#include "app/app_state.h"

// Adds every font to the current UI context's atlas and fills regularFontTable, boldFontTable and
// displayFont. A slot whose base file is missing stays empty; without Roboto-Bold the bold table and
// the display font stay empty. Sizes are in UI units; glyphs are rasterised at the given scale.
void LoadUiFonts(AppState& app, const std::string& exeDir, float scale);

// Start-up font choice: loads the fonts, picks the Medium preset, says so with the scale on standard
// output and applies it; with no body font at all the UI library's own font becomes all four.
void SetUpUiFonts(AppState& app, const std::string& exeDir, float scale);
