// Grouping the project's sounds by recipe and naming the groups and the new palette.

#include "app/edit/save_palette_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "foundation/fixed_text.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

Event RecipeEvent(const char* recipe) {
    Event event;
    CopyFixedText(event.presetName, recipe);
    return event;
}

// The event index is stored unchecked, which lets a test build a layer whose event does not exist.
Layer SourceLayer(int eventIndex, const std::string& path) {
    Layer layer;
    layer.eventIdx = eventIndex;
    layer.filepath = path;
    return layer;
}

using Groups = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Joins the parallel name and files vectors into pairs, so one comparison covers names, files and
// order. On the way it checks that the stored counts match the file lists and that new groups
// start checked.
Groups Listed(const SavePaletteGroups& groups) {
    Groups listed;
    for (std::size_t g = 0; g < groups.name.size(); ++g) {
        listed.emplace_back(groups.name[g], groups.files[g]);
        EXPECT_EQ(groups.count[g], static_cast<int>(groups.files[g].size()));
        EXPECT_TRUE(groups.checked[g]);
    }
    return listed;
}

TEST(SavePaletteGroupsTest, GroupsSoundsByTheRecipeOfTheirFirstUse) {
    ProjectDocumentFields document;
    // Events 0 and 3 share a recipe and must merge into one group, while event 1 has none and
    // supplies the unassigned sounds.
    document.events = {RecipeEvent("Door"), RecipeEvent(""), RecipeEvent("Steps"), RecipeEvent("Door")};
    document.events[2].pinned = true;
    CopyFixedText(document.events[2].pinnedFile, "/s/Boot_Hard.wav");
    // Event 2 has no layers, so its sounds come from its pins alone. door_b.wav is also used by a
    // layer of event 0 and therefore stays with "Door", its first use.
    document.events[2].pinnedFiles = {"/s/Boot_Soft.wav", "/s/door_b.wav"};
    document.events[3].pinnedFiles = {"/s/Glass_Break_01.wav"};
    // door_a.wav returns under event 1 but is already listed in "Door". Index 7 lies past the four
    // events, so orphan.wav counts as unassigned.
    document.layers = {SourceLayer(0, "/s/door_a.wav"), SourceLayer(0, "/s/door_b.wav"),
                       SourceLayer(1, "/s/GlassShatter.wav"), SourceLayer(1, "/s/door_a.wav"),
                       SourceLayer(3, "/s/placeholder.wav"), SourceLayer(7, "/s/orphan.wav")};
    // A placeholder layer is no real sound: its path must not show up in the "Door" group of event
    // 3.
    document.layers[4].placeholder = true;
    // An alloy path counts as a sound of its layer's event, so door_mid.wav joins "Door"; the
    // empty path beside it adds nothing.
    document.layers[1].alloyMid.filepath = "/s/door_mid.wav";
    document.layers[1].alloyEnv.filepath = "";

    SavePaletteGroups groups;
    // The expected groups follow the events: "Door" from event 0, the unassigned sounds from event
    // 1, "Steps" from event 2. Glass_Break_01.wav stays in "Door" because the recipe decides, not
    // the file name.
    CollectSavePaletteGroups(groups, document);
    // Unassigned holds GlassShatter and orphan.wav: glass counts once, shatter once.
    const Groups expected = {
        {"Door", {"/s/door_a.wav", "/s/door_b.wav", "/s/door_mid.wav", "/s/Glass_Break_01.wav"}},
        {"glass, shatter", {"/s/GlassShatter.wav", "/s/orphan.wav"}},
        {"Steps", {"/s/Boot_Hard.wav", "/s/Boot_Soft.wav"}},
    };
    EXPECT_EQ(Listed(groups), expected);
}

TEST(SavePaletteGroupsTest, NamesUnassignedSoundsByTheirMostFrequentCategoryWords) {
    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> names;  // any of these
    };
    // Words are compared without case and ranked by count. In the first case glass occurs twice,
    // break and shatter once each, so either order of the tied two is accepted. BigBoom splits
    // where a capital follows a small letter, which gives boom three hits and big one.
    const Case cases[] = {
        {{"/a/Glass_Break_01.wav", "/a/GlassShatter.wav"}, {"glass, break, shatter", "glass, shatter, break"}},
        {{"/a/WOOD-crack (3).wav", "/b/wood[snap].aif", "/c/wood.wav"}, {"wood, crack, snap"}},
        {{"/a/Take_01.wav", "/a/12_34.wav"}, {"Project Sounds"}},               // no category word
        {{"/folder.with.door/Take.wav"}, {"Project Sounds"}},                    // only the file name counts
        {{"/a/x_Door2Door_y.wav"}, {"Project Sounds"}},                         // "door2door" is one word
        {{"/a/BigBoom_Boom_boom.wav"}, {"boom, big"}},
        {{"/a/AIRlock.wav"}, {"Project Sounds"}},                                // "AIRlock" is one word
    };
    for (const Case& c : cases) {
        const std::string name = NameGroupByContent(c.files);
        EXPECT_NE(std::find(c.names.begin(), c.names.end(), name), c.names.end()) << c.files[0] << ": " << name;
    }
}

TEST(SavePaletteGroupsTest, BaseNameComesFromTheCheckedRecipeGroups) {
    struct Case {
        std::vector<std::string> names;
        std::vector<bool> checked;
        std::string expected;
    };
    // One or two checked recipe groups are named in full; with more, the first is named and the
    // rest counted. In the third case Rain is unchecked, so Door, Steps and Wind give "Door + 2
    // more". "Unassigned" never enters the name.
    const Case cases[] = {
        {{"Door"}, {true}, "Door"},
        {{"Door", "Steps"}, {true, true}, "Door + Steps"},
        {{"Door", "Steps", "Rain", "Wind"}, {true, true, false, true}, "Door + 2 more"},
        {{"Unassigned", "Door"}, {true, true}, "Door"},
        {{"Unassigned"}, {true}, ""},
        {{"Door", "Steps"}, {false, false}, ""},
    };
    for (const Case& c : cases) {
        SavePaletteGroups groups;
        groups.name = c.names;
        groups.checked = c.checked;
        groups.files.resize(c.names.size());
        // With a count of 1 per group, the file total equals the number of checked groups,
        // "Unassigned" included. The file lists stay empty, so the total must come from the count
        // field.
        groups.count.assign(c.names.size(), 1);
        EXPECT_EQ(SavePaletteBaseName(groups), c.expected);
        int checked = 0;
        for (bool on : c.checked) checked += on ? 1 : 0;
        EXPECT_EQ(CheckedGroupFileCount(groups), checked);
    }
}

TEST(SavePaletteGroupsTest, SavingNamesThePaletteSafelyAndPutsItsCardIntoRename) {
    qvtest::TempDir folder;
    const std::string a = folder.File("Door_a.wav");
    const std::string b = folder.File("Door_b.wav");
    ASSERT_TRUE(qvtest::WriteSeededTone(a, 1));
    ASSERT_TRUE(qvtest::WriteSeededTone(b, 2));
    SoundLibrary library;
    library.dataFolder = folder.File("data");
    AppState app;
    SavePaletteGroups groups;
    groups.name = {"Doors/Hinges", "Steps"};
    // gone.wav is never written to disk. It sits in the unchecked second group at first, so the
    // first save sees one usable file.
    groups.files = {{a}, {b, folder.File("gone.wav")}};
    groups.count = {1, 2};
    groups.checked = {true, false};
    std::string message;
    // The recipe's slash would lead the library file out of its folder: it is cleaned.
    EXPECT_EQ(SaveCheckedGroupsAsPalette(app, library, groups, "", message), 1);
    ASSERT_EQ(library.palettes.size(), 1u);
    EXPECT_EQ(library.palettes[0].name, "Doors_Hinges");
    EXPECT_EQ(message, "Doors_Hinges: 1 files");
    // The rename field opens on index 0, the position of the palette just added, and starts with
    // its cleaned name.
    EXPECT_EQ(app.libraryRenameIndex, 0);
    EXPECT_STREQ(app.libraryRenameText, "Doors_Hinges");
    EXPECT_TRUE(app.libraryRenameFocus);

    // Nothing usable: no palette, no rename.
    app.libraryRenameIndex = -1;
    // The checked group now holds nothing but the absent file. The earlier palette must survive,
    // and the rename index, set back to -1 above, must stay there.
    groups.checked = {false, true};
    groups.files[1] = {folder.File("gone.wav")};
    EXPECT_EQ(SaveCheckedGroupsAsPalette(app, library, groups, "", message), 0);
    EXPECT_EQ(message, "No valid audio files found.");
    EXPECT_EQ(library.palettes.size(), 1u);
    EXPECT_EQ(app.libraryRenameIndex, -1);
}

}  // namespace
