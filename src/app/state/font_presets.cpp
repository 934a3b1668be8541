/*
 * Builds font file paths and picks the current fonts from the tables in AppState.
 */
#include "app/state/font_presets.h"

#include "foundation/path_parts.h"

std::string FindFontFile(const std::string& folder, const std::string& name) {
    std::string path = folder + "/Fonts/" + name + ".ttf";
    return IsRegularFilePath(path) ? path : std::string();
}

void ApplyFontSizePreset(AppState& app, int preset) {
    if (preset < 0) preset = 0;
    if (preset > kFontPresetCount - 1) preset = kFontPresetCount - 1;
    app.fontSizePreset = preset;
    ImFont* const* entry = app.boldFonts ? app.boldFontTable[preset] : app.regularFontTable[preset];

    // Saved before fontBody can change: an empty small slot takes the old body font, while empty
    // emphasis and title slots take the new one.
    ImFont* const previousBody = app.fontBody;
    app.fontSmall = entry[0] ? entry[0] : previousBody;
    if (entry[1]) app.fontBody = entry[1];
    app.fontEmphasis = entry[2] ? entry[2] : app.fontBody;
    app.fontTitle = entry[3] ? entry[3] : app.fontBody;
    if (app.setUiDefaultFont) app.setUiDefaultFont(app.fontBody);
}
