/*
 * Checks how the UI fonts are loaded from the Fonts folder beside the executable, by copying in a
 * different set of files for each test. SetUpUiFonts fills the tables for the start-up preset and
 * picks the current fonts from them, while LoadUiFonts fills the tables for every preset. The
 * tables are indexed by preset, then by size slot, and an empty slot means that its file was
 * missing or unreadable. Glyphs can be looked up only after the atlas is built.
 */
#include "ui/widgets/fonts.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state/font_presets.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A UI context of its own for each test, with a fresh executable folder to fill with fonts.
class UiFontsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        app_ = std::make_unique<AppState>();
        // Stands in for the application's hook, so the tests can see in FontDefault which font was
        // chosen.
        app_->setUiDefaultFont = [](ImFont* font) { ImGui::GetIO().FontDefault = font; };
        fs::create_directory(exeDir_.path() / "Fonts");
    }
    // The context owns the atlas and its fonts, so the font pointers still held in app_ must not
    // be used after this.
    void TearDown() override { ImGui::DestroyContext(); }

    // A name missing from the source folder makes copy_file throw, which fails the test instead of
    // quietly leaving out a font.
    void CopyFonts(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            fs::copy_file(fs::path(QV_FONTS_DIR) / (name + ".ttf"), exeDir_.path() / "Fonts" / (name + ".ttf"));
        }
    }
    std::string ExeDir() const { return exeDir_.path().string(); }

    qvtest::TempDir exeDir_;
    std::unique_ptr<AppState> app_;
};

TEST_F(UiFontsTest, StartUpLoadsTheMediumPresetWithIconsMergedAndOthersWhenChosen) {
    CopyFonts({"Roboto-Regular", "Roboto-Medium", "Roboto-Bold", "fa-solid-900"});
    // Google Test allows one capture of stdout at a time, so each capture has to be fetched before
    // the next begins.
    testing::internal::CaptureStdout();
    SetUpUiFonts(*app_, ExeDir(), 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UI] uiScale=1.00, autoFontPreset=Medium\n");

    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        // These are assertions because the checks further down go through the pointers.
        ASSERT_NE(app_->regularFontTable[1][slot], nullptr);
        ASSERT_NE(app_->boldFontTable[1][slot], nullptr);
        // The other presets wait until they are chosen: building them all kept the window black.
        EXPECT_EQ(app_->regularFontTable[0][slot], nullptr);
        EXPECT_EQ(app_->boldFontTable[2][slot], nullptr);
    }
    ASSERT_NE(app_->displayFont, nullptr);
    EXPECT_EQ(app_->autoFontPreset, 1);
    EXPECT_EQ(app_->fontSizePreset, 1);
    EXPECT_EQ(app_->fontBody, app_->boldFontTable[1][1]);  // bold fonts are on at start-up
    EXPECT_EQ(app_->fontTitle, app_->boldFontTable[1][3]);
    EXPECT_EQ(ImGui::GetIO().FontDefault, app_->fontBody);
    // The atlas is built, with the icon font merged into every text font.
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_EQ(app_->displayFont->FontSize, 42.0f);
    // The lookup without fallback returns null for a missing glyph, where the ordinary one would
    // hand back a substitute and hide the gap.
    EXPECT_NE(app_->fontBody->FindGlyphNoFallback(0xF04B), nullptr);
    EXPECT_NE(app_->regularFontTable[1][0]->FindGlyphNoFallback(0xF04B), nullptr);
    // The large display font is the exception: it gets no icons.
    EXPECT_EQ(app_->displayFont->FindGlyphNoFallback(0xF04B), nullptr);
    // False means that the current preset was already there and nothing was rebuilt.
    EXPECT_FALSE(LoadCurrentFontPresetIfMissing(*app_));

    // Preferences choose the large preset: until its fonts are in, the current ones stay.
    ApplyFontSizePreset(*app_, 2);
    // The choice is noted, but the slots of preset 2 are still empty, so the body font stays on
    // preset 1 until the load below fills them and switches over.
    EXPECT_EQ(app_->fontBody, app_->boldFontTable[1][1]);
    EXPECT_TRUE(LoadCurrentFontPresetIfMissing(*app_));
    ASSERT_NE(app_->boldFontTable[2][1], nullptr);
    EXPECT_EQ(app_->fontBody, app_->boldFontTable[2][1]);
    EXPECT_EQ(app_->fontTitle, app_->boldFontTable[2][3]);
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    EXPECT_EQ(app_->regularFontTable[2][3]->FontSize, 26.0f);
    EXPECT_NE(app_->boldFontTable[2][0]->FindGlyphNoFallback(0x2026), nullptr);
    // The logo stand-in holds in the fonts built before and after the rebuild.
    EXPECT_NE(app_->boldFontTable[1][1]->FindGlyphNoFallback(0xE400), nullptr);
    EXPECT_NE(app_->boldFontTable[2][1]->FindGlyphNoFallback(0xE400), nullptr);
    EXPECT_FALSE(LoadCurrentFontPresetIfMissing(*app_));
}

TEST_F(UiFontsTest, FontsAreRasterisedAtTheDisplayScaleAndLaidOutInUiUnits) {
    CopyFonts({"Roboto-Regular", "Roboto-Medium"});
    LoadUiFonts(*app_, ExeDir(), 1.5f);
    ImFont* body = app_->regularFontTable[1][1];
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    // The 18 unit body font is rasterised at 18 x 1.5 = 27 pixels, and its Scale brings the layout
    // size back to 18, so text is sharp without growing.
    EXPECT_EQ(body->FontSize, 27.0f);
    EXPECT_FLOAT_EQ(body->FontSize * body->Scale, 18.0f);
}

TEST_F(UiFontsTest, MissingMediumLeavesItsSlotsEmpty) {
    CopyFonts({"Roboto-Regular", "Roboto-Bold"});
    LoadUiFonts(*app_, ExeDir(), 1.0f);
    // Slots 0 and 1 of the regular table come from Roboto-Regular, slots 2 and 3 from
    // Roboto-Medium. A missing file empties its own slots and leaves the others filled, in each
    // preset.
    for (int preset = 0; preset < kFontPresetCount; ++preset) {
        EXPECT_NE(app_->regularFontTable[preset][0], nullptr);
        EXPECT_NE(app_->regularFontTable[preset][1], nullptr);
        EXPECT_EQ(app_->regularFontTable[preset][2], nullptr);
        EXPECT_EQ(app_->regularFontTable[preset][3], nullptr);
        EXPECT_NE(app_->boldFontTable[preset][2], nullptr);
    }
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
}

TEST_F(UiFontsTest, WithoutBoldTheStartUpFontsAreTheLibraryDefault) {
    CopyFonts({"Roboto-Regular", "Roboto-Medium"});
    testing::internal::CaptureStdout();
    SetUpUiFonts(*app_, ExeDir(), 1.0f);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(app_->regularFontTable[1][1], nullptr);
    EXPECT_EQ(app_->boldFontTable[1][1], nullptr);
    EXPECT_EQ(app_->displayFont, nullptr);
    ASSERT_NE(app_->fontBody, nullptr);
    // Bold is on at start-up, and without it the current fonts go to the library's default rather
    // than to the regular fonts, although those did load.
    EXPECT_NE(app_->fontBody, app_->regularFontTable[1][1]);
    EXPECT_EQ(app_->fontSmall, app_->fontBody);
    EXPECT_EQ(app_->fontEmphasis, app_->fontBody);
    EXPECT_EQ(app_->fontTitle, app_->fontBody);
    EXPECT_EQ(ImGui::GetIO().FontDefault, app_->fontBody);
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
}

TEST_F(UiFontsTest, WithoutTheIconFontTheTextFontsStayAndItSaysSoOnce) {
    CopyFonts({"Roboto-Regular", "Roboto-Medium", "Roboto-Bold"});
    testing::internal::CaptureStdout();
    SetUpUiFonts(*app_, ExeDir(), 1.0f);
    // The whole output is compared, so a second notice, for instance one per font, would fail
    // here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[UI] uiScale=1.00, autoFontPreset=Medium\n"
              "[UI] Icon font Fonts/fa-solid-900.ttf not found: icons show as question marks (scripts/setup installs it)\n");
    EXPECT_EQ(app_->fontBody, app_->boldFontTable[1][1]);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    EXPECT_EQ(app_->fontBody->FindGlyphNoFallback(0xF04B), nullptr);
}

TEST_F(UiFontsTest, NoFontsOrBrokenFontFilesFallBackWithoutStopping) {
    // One file has contents that are not a font and the other is empty, two different ways for
    // loading to fail.
    ASSERT_TRUE(qvtest::WriteFileBytes(exeDir_.File("Fonts/Roboto-Regular.ttf"), "not a font, just text"));
    ASSERT_TRUE(qvtest::WriteFileBytes(exeDir_.File("Fonts/Roboto-Bold.ttf"), ""));
    testing::internal::CaptureStdout();
    SetUpUiFonts(*app_, ExeDir(), 1.0f);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app_->regularFontTable[1][1], nullptr);
    EXPECT_EQ(app_->boldFontTable[1][1], nullptr);
    ASSERT_NE(app_->fontBody, nullptr);
    EXPECT_EQ(app_->fontTitle, app_->fontBody);
    // Only the default font is in the atlas: the failed files left no entry behind that could
    // spoil the build.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
}

}  // namespace
