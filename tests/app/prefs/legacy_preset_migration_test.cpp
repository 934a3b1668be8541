// Moving the recipes, chains and previews of earlier releases into the user content folder.

#include "app/prefs/legacy_preset_migration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "prefs_environment.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;

// Builds the legacy folders below a temporary home, runs MigrateLegacyPresets and checks what
// arrived in the content folder and what stayed behind. Recipes and chains keep their file names,
// while a preview such as Hit.wav becomes Hit_preview.wav beside the recipes. A file already at
// the destination wins and its legacy twin stays, so a later call can still move it once the way
// is free. A legacy folder goes away when nothing is left in it. HOME has to point at the
// temporary home before the migration runs, which the constructor sees to.
class LegacyPresetMigrationTest : public qvtest::PrefsTest {
protected:
    LegacyPresetMigrationTest() { qvtest::SetVariable("HOME", Home()); }

    std::string Home() const { return dir_.File("home"); }
    std::string Presets() const { return Home() + "/Library/Preferences/QuorvanePresets"; }
    std::string GroupPresets() const { return Home() + "/Library/Preferences/QuorvaneGroupPresets"; }
    std::string Previews() const { return Home() + "/Library/Application Support/Quorvane/RecipePreviews"; }
    std::string Recipes() const { return ContentDir() + "/Recipes"; }
    std::string Chains() const { return ContentDir() + "/Chains"; }
    static void Make(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(qvtest::WriteFileBytes(path, bytes));
    }
};

TEST_F(LegacyPresetMigrationTest, MovesEverythingOnceWithoutOverwriting) {
    Make(Presets() + "/Hit.qvrecipe", "legacy hit");
    Make(Presets() + "/Old.json", "legacy old");
    // Taken exists on both sides with different bytes, so the content shows which of the two
    // survived.
    Make(Presets() + "/Taken.qvrecipe", "legacy taken");
    Make(Recipes() + "/Taken.qvrecipe", "current taken");
    Make(GroupPresets() + "/Doors.qvchain", "legacy doors");
    Make(Previews() + "/Hit.wav", "hit preview");
    Make(Previews() + "/Taken.wav", "legacy taken preview");
    Make(Recipes() + "/Taken_preview.wav", "current taken preview");
    // The migration does not move a text file, so this one alone is enough to keep the preview
    // folder in place.
    Make(Previews() + "/notes.txt", "text");

    MigrateLegacyPresets();
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Hit.qvrecipe"), "legacy hit");
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Old.json"), "legacy old");
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Taken.qvrecipe"), "current taken");
    EXPECT_EQ(ReadFileBytes(Presets() + "/Taken.qvrecipe"), "legacy taken");
    EXPECT_FALSE(fs::exists(Presets() + "/Hit.qvrecipe"));
    EXPECT_EQ(ReadFileBytes(Chains() + "/Doors.qvchain"), "legacy doors");
    // The only chain has moved out, so the emptied folder is removed in the same call.
    EXPECT_FALSE(fs::exists(GroupPresets()));
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Hit_preview.wav"), "hit preview");
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Taken_preview.wav"), "current taken preview");
    // The preview was held back by Taken_preview.wav, the name it would get at the destination,
    // not by a file called Taken.wav.
    EXPECT_TRUE(fs::exists(Previews() + "/Taken.wav"));
    EXPECT_TRUE(fs::exists(Previews() + "/notes.txt"));

    // A second start changes nothing.
    MigrateLegacyPresets();
    // Run again with the same conflict, the migration must neither overwrite the current file nor
    // drop the legacy one.
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Taken.qvrecipe"), "current taken");
    EXPECT_EQ(ReadFileBytes(Presets() + "/Taken.qvrecipe"), "legacy taken");
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Hit.qvrecipe"), "legacy hit");

    // Once the blocking files are gone, the rest moves and the legacy folders go.
    fs::remove(Recipes() + "/Taken.qvrecipe");
    fs::remove(Recipes() + "/Taken_preview.wav");
    // Has to be deleted by hand, since the folder can go only when it is empty.
    fs::remove(Previews() + "/notes.txt");
    MigrateLegacyPresets();
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Taken.qvrecipe"), "legacy taken");
    // The renaming applies on this later run too: the held-back Taken.wav arrives as
    // Taken_preview.wav.
    EXPECT_EQ(ReadFileBytes(Recipes() + "/Taken_preview.wav"), "legacy taken preview");
    EXPECT_FALSE(fs::exists(Presets()));
    EXPECT_FALSE(fs::exists(Previews()));
}

TEST_F(LegacyPresetMigrationTest, WithoutHomeOrContentFolderNothingIsTouched) {
    Make(Presets() + "/Hit.qvrecipe", "legacy hit");
    qvtest::SetVariable("HOME", std::nullopt);
    MigrateLegacyPresets();
    EXPECT_TRUE(fs::exists(Presets() + "/Hit.qvrecipe"));
    EXPECT_FALSE(fs::exists(Recipes()));

    // A relative path would be resolved against the working directory of the process, so it counts
    // as no home at all.
    qvtest::SetVariable("HOME", "relative/home");
    MigrateLegacyPresets();
    EXPECT_FALSE(fs::exists(Recipes()));
}

TEST_F(LegacyPresetMigrationTest, LinksInThePreviewFolderStay) {
    Make(dir_.File("elsewhere/secret.wav"), "not ours");
    fs::create_directories(Previews());
    // The link ends in .wav like a real preview, so its name alone would qualify it for the move
    // to Link_preview.wav.
    fs::create_symlink(dir_.File("elsewhere/secret.wav"), Previews() + "/Link.wav");
    MigrateLegacyPresets();
    EXPECT_FALSE(fs::exists(Recipes() + "/Link_preview.wav"));
    // is_symlink looks at the link itself and not at its target, so this also fails if the link
    // was replaced by a copy of the file.
    EXPECT_TRUE(fs::is_symlink(Previews() + "/Link.wav"));
}

}  // namespace
