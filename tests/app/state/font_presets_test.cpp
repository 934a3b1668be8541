/*
 * Checks the font size table, the search for font files and ApplyFontSizePreset, which fills the
 * four named fonts of AppState from a table indexed by preset and slot. That call clamps the
 * preset, lets boldFonts choose the table, puts the body font in place of missing ones and passes
 * the body to setUiDefaultFont. The fonts are only distinct addresses to compare, so no font has
 * to be loaded.
 */
#include "app/state/font_presets.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/temp_dir.h"

namespace {

// Distinct stand-ins for fonts; never dereferenced.
ImFont* Fake(int n) {
    // Static storage gives the same address for the same number on each call. The number must stay
    // within 0 to 63.
    static char slots[64];
    return reinterpret_cast<ImFont*>(&slots[n]);
}

TEST(FontPresets, SizeTableMatchesThePresets) {
    EXPECT_EQ(kFontPresetSizes[0][0], 15);
    EXPECT_EQ(kFontPresetSizes[1][1], 18);
    EXPECT_EQ(kFontPresetSizes[1][3], 22);
    EXPECT_EQ(kFontPresetSizes[2][3], 26);
}

TEST(FontPresets, FindsOnlyFontsThatExist) {
    qvtest::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Fonts");
    // One byte of content is enough, because the search looks for the file and does not parse it.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("Fonts/Roboto-Regular.ttf"), "x"));
    EXPECT_EQ(FindFontFile(dir.path().string(), "Roboto-Regular"), dir.File("Fonts/Roboto-Regular.ttf"));
    EXPECT_EQ(FindFontFile(dir.path().string(), "Roboto-Bold"), "");
    std::filesystem::create_directory(dir.path() / "Fonts" / "qv_logo.ttf");
    EXPECT_EQ(FindFontFile(dir.path().string(), "qv_logo"), "");  // a folder is no font
}

TEST(FontPresets, PicksTheTableEntryAndMakesBodyTheDefault) {
    const auto app = std::make_unique<AppState>();
    for (int p = 0; p < 3; ++p) {
        for (int s = 0; s < 4; ++s) {
            // The numbers tell table, preset and slot apart: regular fonts are 0 to 11 and bold
            // ones 20 to 31, so the bold body of preset 2 is 20 + 2 * 4 + 1 = 29.
            app->regularFontTable[p][s] = Fake(p * 4 + s);
            app->boldFontTable[p][s] = Fake(20 + p * 4 + s);
        }
    }
    ImFont* defaultFont = nullptr;
    app->setUiDefaultFont = [&](ImFont* font) { defaultFont = font; };

    ApplyFontSizePreset(*app, 2);
    EXPECT_EQ(app->fontSizePreset, 2);
    EXPECT_EQ(app->fontSmall, Fake(28));
    EXPECT_EQ(app->fontBody, Fake(29));
    EXPECT_EQ(app->fontEmphasis, Fake(30));
    EXPECT_EQ(app->fontTitle, Fake(31));
    EXPECT_EQ(defaultFont, Fake(29));

    app->boldFonts = false;
    // Preset 7 is held to 2, and the regular table then gives 2 * 4 + 1 = 9 for the body.
    ApplyFontSizePreset(*app, 7);
    EXPECT_EQ(app->fontSizePreset, 2);
    EXPECT_EQ(app->fontBody, Fake(9));
    ApplyFontSizePreset(*app, -3);
    EXPECT_EQ(app->fontSizePreset, 0);
    EXPECT_EQ(app->fontSmall, Fake(0));
    EXPECT_EQ(defaultFont, Fake(1));
}

TEST(FontPresets, MissingSlotsFallBackToTheBodyFont) {
    const auto app = std::make_unique<AppState>();
    app->fontBody = Fake(50);  // the body in effect before the call
    app->boldFonts = false;

    // Only the regular slots 0 and 1 were loaded (no Roboto-Medium).
    app->regularFontTable[1][0] = Fake(1);
    app->regularFontTable[1][1] = Fake(2);
    ApplyFontSizePreset(*app, 1);
    EXPECT_EQ(app->fontSmall, Fake(1));
    EXPECT_EQ(app->fontBody, Fake(2));
    // Falls back to the body just picked, not to Fake(50) from before the call.
    EXPECT_EQ(app->fontEmphasis, Fake(2));
    EXPECT_EQ(app->fontTitle, Fake(2));

    // Nothing loaded for the bold preset: small takes the previous body, body stays.
    app->boldFonts = true;
    ApplyFontSizePreset(*app, 1);
    // Small does not keep its own earlier font, Fake(1).
    EXPECT_EQ(app->fontSmall, Fake(2));
    EXPECT_EQ(app->fontBody, Fake(2));
    EXPECT_EQ(app->fontEmphasis, Fake(2));

    // From an empty start with no fonts at all every slot stays empty.
    const auto bare = std::make_unique<AppState>();
    // No default font hook is set on this state, so the call has to cope with an empty one.
    ApplyFontSizePreset(*bare, 1);
    EXPECT_EQ(bare->fontSmall, nullptr);
    EXPECT_EQ(bare->fontBody, nullptr);
    EXPECT_EQ(bare->fontTitle, nullptr);
}

}  // namespace
