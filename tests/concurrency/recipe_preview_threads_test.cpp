// The recipe preview thread rendering while the UI thread goes on changing the library, scanning the
// Recipes folder and saving again. Built under ThreadSanitizer by scripts/test as well.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/edit/recipe_commands.h"
#include "app/engine/recipe_previews.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "project/event_presets.h"
#include "support/analysed_sound.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// USERPROFILE pointed into the test's folder while it runs, so the Recipes folder lies there.
class ContentFolderScope {
public:
    explicit ContentFolderScope(const std::string& profile) {
        if (const char* value = std::getenv("USERPROFILE")) old_ = value;
        setenv("USERPROFILE", profile.c_str(), 1);
    }
    ~ContentFolderScope() {
        if (old_) {
            setenv("USERPROFILE", old_->c_str(), 1);
        } else {
            unsetenv("USERPROFILE");
        }
    }

private:
    std::optional<std::string> old_;
};

TEST(RecipePreviewThreads, RenderReadsItsOwnLibraryWhileTheUiChangesTheLibrary) {
    qvtest::TempDir dir;
    const ContentFolderScope content(dir.File("profile"));
    ResetDocumentGlobals();
    InitSoundLibrary(gLibrary);
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Doors";
    for (int i = 0; i < 3; ++i) {
        LibraryFile row;
        const std::string stem = "DOORWood_Door Slam_0" + std::to_string(i);
        ASSERT_TRUE(qvtest::WriteAnalysedSound(dir.File(stem + ".wav"), stem, {1.0f + 0.2f * i, 0.1f * i, 4.0f}, row));
        palette.files.push_back(row);
    }
    gLibrary.palettes.push_back(palette);

    const int row = AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[row].keywords, "door slam");
    for (int save = 0; save < 3; ++save) {
        EventPreset p = MakeEventPresetFromEvent(gDoc.events[row]);
        CopyFixedText(p.name, ("Door " + std::to_string(save)).c_str());
        ASSERT_TRUE(SaveRecipe(p));
        // What the UI may do on any frame meanwhile: merge a scan, drop a palette, scan the recipes.
        for (int frame = 0; frame < 40 && recipePreviewBusy.load(); ++frame) {
            gLibrary.palettes.clear();
            gLibrary.palettes.push_back(palette);
            gLibrary.palettes[0].files[0].weight = 0.1f * static_cast<float>(frame % 10);
            ScanRecipeFolder();
        }
    }
    JoinRecipePreviewThread();
    ScanRecipeFolder();
    EXPECT_EQ(RecipeList.size(), 3u);
    for (int save = 0; save < 3; ++save) {
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("profile/Documents/Quorvane/Recipes/Door " +
                                                              std::to_string(save) + "_preview.wav")));
    }
    InitSoundLibrary(gLibrary);
    ResetDocumentGlobals();
}

}  // namespace
