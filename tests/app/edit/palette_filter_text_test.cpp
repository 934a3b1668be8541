/*
 * Pins the behaviour of the palette filter, a comma-separated text of palette names in which empty
 * text ticks every palette and "~none~" ticks none. The toggle test goes through a table: each row
 * refills one library, applies one click to the old text and compares the new text. The remaining
 * tests call the reading, labelling and writing helpers directly on small values.
 */
#include "app/edit/palette_filter_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/records/sound_library.h"

namespace {

struct PaletteEntry {
    const char* name;
    bool inProject;
    bool folderMissing;
};

// Clears the library first because the rows share it; the click index then matches the position in
// the row's own list.
void FillLibrary(SoundLibrary& library, const std::vector<PaletteEntry>& entries) {
    library.palettes.clear();
    for (const PaletteEntry& entry : entries) {
        LibraryPalette palette;
        palette.name = entry.name;
        palette.inProject = entry.inProject;
        palette.folderMissing = entry.folderMissing;
        library.palettes.push_back(std::move(palette));
    }
}

struct ToggleCase {
    const char* what;
    std::vector<PaletteEntry> palettes;
    const char* before;
    // Index into the whole palette list, unusable ones included: in the list with Off and Gone, 2
    // is B.
    int clicked;
    bool ticked;
    const char* after;
};

TEST(PaletteFilterText, TickingAPaletteGivesTheListOfTickedUsablePalettes) {
    const std::vector<PaletteEntry> abc = {{"A", true, false}, {"B", true, false}, {"C", true, false}};
    const std::vector<PaletteEntry> withUnusable = {
        {"A", true, false}, {"Off", false, false}, {"B", true, false}, {"Gone", true, true}};
    // The result is rebuilt from the usable palettes in library order. With "A,B" and C ticked,
    // all three are on, so the text collapses to "". In "a,B" the lower-case a matches nothing and
    // drops out, and ticking A gives "A,B".
    const ToggleCase cases[] = {
        {"unticking A of an empty filter", abc, "", 0, false, "B,C"},
        {"ticking the last unticked palette", abc, "A,B", 2, true, ""},
        {"ticking B of none", abc, "~none~", 1, true, "B"},
        {"unticking in a filter with blanks", abc, " A , C ", 2, false, "A"},
        {"repeated commas are skipped", abc, "A,,B", 1, false, "A"},
        {"names are matched byte for byte", abc, "a,B", 0, true, "A,B"},
        {"unusable names drop out", withUnusable, "Off,Gone,A", 2, true, ""},
        {"unusable palettes are not listed", withUnusable, "", 0, false, "B"},
        // Unticking the only ticked palette must not turn into the filter of every palette.
        {"unticking the last ticked palette", abc, "B", 1, false, "~none~"},
    };
    SoundLibrary library;
    for (const ToggleCase& c : cases) {
        FillLibrary(library, c.palettes);
        EXPECT_EQ(ToggledPaletteFilter(library, c.before, c.clicked, c.ticked), c.after) << c.what;
    }
}

TEST(PaletteFilterText, TicksAndUsability) {
    EXPECT_TRUE(PaletteFilterTicks("", "A"));
    EXPECT_FALSE(PaletteFilterTicks("~none~", "A"));
    EXPECT_TRUE(PaletteFilterTicks("B, A", "A"));
    // Empty text ticks A, yet it does not name A, so the two helpers differ here.
    EXPECT_FALSE(PaletteFilterNames("", "A"));
    // The gaps between commas are not names, even when the name asked for is empty.
    EXPECT_FALSE(PaletteFilterNames(",,", ""));
    LibraryPalette palette;
    palette.inProject = true;
    EXPECT_TRUE(IsUsablePalette(palette));
    palette.folderMissing = true;
    EXPECT_FALSE(IsUsablePalette(palette));
}

TEST(PaletteFilterText, LabelsCountFilesInThousandsFrom1000) {
    LibraryPalette palette;
    palette.name = "Foley";
    palette.files.resize(999);
    EXPECT_EQ(PaletteFilterLabel(palette), "Foley  (999)");
    palette.files.resize(2500);
    EXPECT_EQ(PaletteFilterLabel(palette), "Foley  (2.5k)");
}

TEST(PaletteFilterText, WritingKeepsToTheBufferWithoutSplittingACharacter) {
    // Seven bytes of text and the terminator.
    char filter[8];
    WritePaletteFilter(filter, sizeof filter, "Bells,Wind");
    EXPECT_STREQ(filter, "Bells,W");
    // "Ab" and two three-byte characters: a cut at 7 bytes would split the second one.
    WritePaletteFilter(filter, sizeof filter, "Ab\u20ac\u20ac");
    // 2 + 3 + 3 bytes is one more than fits, so the second character goes whole and 5 bytes
    // remain.
    EXPECT_STREQ(filter, "Ab\u20ac");
    // One byte holds the terminator alone.
    WritePaletteFilter(filter, 1, "A");
    EXPECT_STREQ(filter, "");
}

}  // namespace
