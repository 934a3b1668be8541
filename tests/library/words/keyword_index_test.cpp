/*
 * Checks how RebuildKeywordIndex turns the rows of a library's palettes into a sorted list of
 * lower-case words, each with a count and a display spelling. The tests add rows through SetRows,
 * rebuild, and then read library.keywordIndex, through Words for content and order or through Find
 * for one entry. Adding rows does not update the index, so the rebuild has to come between the
 * two.
 */
#include "library/words/keyword_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/records/library_records.h"
#include "text_rows.h"

namespace {

// The pointer leads into library.keywordIndex, so it must not be kept across a rebuild. It is null
// when no entry has exactly this word, and the comparison is case-sensitive, so callers pass lower
// case.
const KeywordSuggestion* Find(const SoundLibrary& library, const std::string& word) {
    for (const KeywordSuggestion& s : library.keywordIndex) {
        if (s.word == word) return &s;
    }
    return nullptr;
}

std::vector<std::string> Words(const SoundLibrary& library) {
    std::vector<std::string> words;
    for (const KeywordSuggestion& s : library.keywordIndex) words.push_back(s.word);
    return words;
}

// Appends a new palette and leaves the earlier ones alone. The name comes from the current palette
// count, giving P0, then P1, so names stay distinct within a library.
void SetRows(SoundLibrary& library, std::vector<LibraryFile> rows, bool inProject = true) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "P" + std::to_string(library.palettes.size());
    palette.files = std::move(rows);
    palette.inProject = inProject;
    library.palettes.push_back(std::move(palette));
}

TEST(KeywordIndexTest, NamesSplitAtSeparatorsAndCaseChanges) {
    SoundLibrary library;
    SetRows(library, {TextRow("Door_Slam_01", ""), TextRow("LaserZap", "")});
    RebuildKeywordIndex(library);
    // The digits of "Door_Slam_01" give no word, while "LaserZap" is cut before the capital Z.
    EXPECT_EQ(Words(library), (std::vector<std::string>{"door", "laser", "slam", "zap"}));
    ASSERT_NE(Find(library, "laser"), nullptr);
    EXPECT_EQ(Find(library, "laser")->spelling, "Laser");
    EXPECT_EQ(Find(library, "laser")->count, 1);
    EXPECT_EQ(Find(library, "zap")->spelling, "Zap");
    EXPECT_EQ(Find(library, "zap")->count, 1);
    EXPECT_FALSE(library.keywordIndexDirty);
}

TEST(KeywordIndexTest, PathGivesFileNameAndTwoParentFolders) {
    const struct {
        const char* path;
        std::vector<std::string> words;
    } cases[] = {
        {"C:/Lib/Impacts/Metal/hit.wav", {"hit", "impacts", "metal", "wav"}},
        {"Metal/hit.wav", {"hit", "wav"}},          // the first component has no "/" before it
        {"hit.wav", {}},                             // no "/" at all: nothing from the path
        {"/Ab/Cd//ef.wav", {"cd", "ef", "wav"}},    // the empty component counts as one of the three
        {"/tail/", {"tail"}},                      // the empty file name gives nothing
    };
    for (const auto& c : cases) {
        SoundLibrary library;
        // The empty name leaves the path as the only source of words. In the first case the last
        // three components are Impacts, Metal and hit.wav, so Lib is too far up to count.
        SetRows(library, {TextRow("", c.path)});
        RebuildKeywordIndex(library);
        EXPECT_EQ(Words(library), c.words) << c.path;
    }
}

TEST(KeywordIndexTest, CountsSpellingsOverEveryFieldAndSortsByteWise) {
    SoundLibrary library;
    SetRows(library, {TextRow("Whoosh", "", "WHOOSH whoosh big", "whoosh ab"),
                      TextRow("abc", "", "", ""),
                      TextRow("x", "", "Big", "")});
    RebuildKeywordIndex(library);
    // The one-letter name "x" gives no entry, while two letters, as in "ab", are enough.
    EXPECT_EQ(Words(library), (std::vector<std::string>{"ab", "abc", "big", "whoosh"}));
    const KeywordSuggestion* whoosh = Find(library, "whoosh");
    ASSERT_NE(whoosh, nullptr);
    // The name gives one, the description two and the tags one, so words are counted by occurrence
    // and not once per row.
    EXPECT_EQ(whoosh->count, 4);
    EXPECT_EQ(whoosh->spelling, "whoosh");  // two of four
    // Two spellings once each: the byte-wise smaller stays.
    EXPECT_EQ(Find(library, "big")->spelling, "Big");
    EXPECT_EQ(Find(library, "big")->count, 2);
}

TEST(KeywordIndexTest, PalettesOutOfTheProjectGiveNothingAndRebuildReplaces) {
    SoundLibrary library;
    SetRows(library, {TextRow("Glass", "")}, false);
    // The planted entry and the raised flag let the two checks after the rebuild show that old
    // entries are dropped and the flag is cleared even when no row contributes.
    library.keywordIndex.push_back({"stale", "stale", 9});
    library.keywordIndexDirty = true;
    RebuildKeywordIndex(library);
    EXPECT_TRUE(library.keywordIndex.empty());
    EXPECT_FALSE(library.keywordIndexDirty);
    library.palettes[0].folderMissing = true;  // a missing folder still counts
    library.palettes[0].inProject = true;
    // The dirty flag is still false here, so this also shows that the rebuild does its work
    // whatever the flag says.
    RebuildKeywordIndex(library);
    EXPECT_EQ(Words(library), (std::vector<std::string>{"glass"}));
}

}  // namespace
