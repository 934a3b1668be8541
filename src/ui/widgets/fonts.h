#pragma once
// The UI fonts: three size presets of four slots, regular and bold, each with the icon font merged
// in, and the large display font. Files come from "<exe folder>/Fonts/".
//
// Only the current preset's fonts are rasterised at start-up (on software GL the whole set kept the
// window black for many seconds); another preset is added, and the atlas rebuilt, before the first
// frame that needs it. Every atlas build goes through BuildUiFontAtlas, which also points the code
// points no font has (the program's own icons, the arrow) at their stand-ins in the icon font.

#include <string>

#include "app/state/app_state.h"

// A code point the program draws that neither the text nor the icon font has, and the icon font's
// glyph drawn for it.
struct IconStandIn {
    unsigned shown;
    unsigned drawnAs;
};
extern const IconStandIn kIconStandIns[];
extern const int kIconStandInCount;

// Adds the given preset's regular and bold fonts (and, the first time, the display font) to the
// current UI context's atlas and marks the preset loaded; a preset already loaded is left alone. A
// slot whose base file is missing stays empty; without Roboto-Bold the bold table and the display
// font stay empty. Sizes are in UI units; glyphs are rasterised at the given scale.
void LoadUiFontPreset(AppState& app, const std::string& exeDir, float scale, int preset);

// Every preset (tests and tools; the program loads presets as it needs them).
void LoadUiFonts(AppState& app, const std::string& exeDir, float scale);

// Builds the atlas and points the icon stand-ins; false when the UI library could not build it.
bool BuildUiFontAtlas();

// Start-up font choice: loads the Medium preset, says so with the scale on standard output, builds
// the atlas and applies the preset; with no body font at all the UI library's own font becomes all
// four.
void SetUpUiFonts(AppState& app, const std::string& exeDir, float scale);

// True when the current preset's fonts are not in the atlas yet: they are added and the atlas is
// rebuilt (the caller then renews the font texture), and the preset is applied again. Call between
// frames only.
bool LoadCurrentFontPresetIfMissing(AppState& app);
