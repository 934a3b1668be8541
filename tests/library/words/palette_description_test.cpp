/*
 * Checks the texts that DescribeLibrary derives from a palette's rows, along with the helpers for
 * counts, channel layouts, word ranking and name order. Each palette is built in memory:
 * PaletteRow makes one row, Rows and Join assemble lists and PaletteOf wraps them. DescribeLibrary
 * then fills summary, keywordSummary and detailText in place. The expectations compare whole
 * strings, so a change to wording, separators or part order shows up in several tests at once. The
 * channel order setting is global state, which the layout test changes and puts back.
 */
#include "library/words/palette_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "audio/source/render_preferences.h"
#include "library/words/palette_topics.h"

namespace {

// The defaults give a mono row of medium length, and the fields not set here keep what
// InitLibraryFile gives them. The name is also read as topic text, so tests that want no topics
// use a one-letter name such as "x", too short to count as a word.
LibraryFile PaletteRow(const std::string& name, float duration = 1.0f, int channels = 1) {
    LibraryFile row = InitLibraryFile();
    row.path = "/sfx/" + name + ".wav";
    row.name = name;
    row.duration = duration;
    row.channels = channels;
    return row;
}

// Takes the rows by value and moves them in, so a caller passing a named vector keeps its own
// copy.
LibraryPalette PaletteOf(std::vector<LibraryFile> rows) {
    LibraryPalette palette = InitLibraryPalette();
    palette.files = std::move(rows);
    return palette;
}

// The rows are identical, path included. Expectations such as "999 files" therefore rely on rows
// being counted one by one, not by distinct path.
std::vector<LibraryFile> Rows(std::size_t count, const std::string& name, float duration = 1.0f) {
    return std::vector<LibraryFile>(count, PaletteRow(name, duration));
}

// The rows of a keep their positions and those of b follow. Tests that later edit files by index
// depend on this order.
std::vector<LibraryFile> Join(std::vector<LibraryFile> a, const std::vector<LibraryFile>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PaletteDescriptionTest, APaletteWithoutRowsHasNoTexts) {
    LibraryPalette palette = InitLibraryPalette();
    // The stale texts show that an empty palette has its three texts cleared; an early return that
    // left them alone would fail here.
    palette.summary = "old";
    palette.keywordSummary = "old";
    palette.detailText = "old";
    DescribeLibrary(palette);
    EXPECT_EQ(palette.summary, "");
    EXPECT_EQ(palette.keywordSummary, "");
    EXPECT_EQ(palette.detailText, "");
}

TEST(PaletteDescriptionTest, FileCountsCarryThousandsSeparators) {
    // 999 and 1000 sit on either side of the first separator. 1001 and 20000001 check that inner
    // groups keep their zeros: without padding the latter would read "20,0,1".
    const struct Case {
        std::size_t n;
        const char* text;
    } cases[] = {{0, "0"},       {999, "999"},           {1000, "1,000"},          {1001, "1,001"},
                 {999999, "999,999"}, {1000000, "1,000,000"}, {1234567, "1,234,567"}, {20000001, "20,000,001"}};
    for (const Case& c : cases) EXPECT_EQ(FormatFileCount(c.n), c.text);

    for (const std::size_t n : {999u, 1000u}) {
        // Silent rows of one length class that is below every share: nothing but the count and length.
        LibraryPalette palette = PaletteOf(Rows(n, "x", 1.0f));
        DescribeLibrary(palette);
        EXPECT_EQ(palette.summary, FormatFileCount(n) + " files, mostly medium");
    }
}

TEST(PaletteDescriptionTest, SpectralBalanceNamesTheStrongestBandAndOneDistantStrongBand) {
    // The bands run from sub-heavy through low-end, mid-range and bright to airy. A band at 0.7 of
    // the largest still counts as strong: in the second case low-end leads with 1.0, mid-range at
    // 0.9 is skipped as its neighbour, and bright at 0.7 is named. When all five are strong, as
    // with 0.71 as the lowest, the text is "balanced". All zeros give no spectral part.
    const struct Case {
        float bands[5];
        const char* expected;
    } cases[] = {
        {{0.8f, 1.0f, 0.9f, 0.75f, 0.71f}, "2 files, balanced, mostly medium"},
        {{0.1f, 1.0f, 0.9f, 0.7f, 0.1f}, "2 files, low-end and bright, mostly medium"},
        {{0.1f, 1.0f, 0.9f, 0.2f, 0.1f}, "2 files, low-end, mostly medium"},  // mid-range is adjacent
        {{1.0f, 1.0f, 0.0f, 0.0f, 0.0f}, "2 files, sub-heavy, mostly medium"},  // first of equal largest
        {{0.0f, 0.0f, 0.0f, 0.1f, 1.0f}, "2 files, airy, mostly medium"},
        {{0.7f, 0.0f, 0.0f, 0.0f, 1.0f}, "2 files, airy and sub-heavy, mostly medium"},
        {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, "2 files, mostly medium"},
    };
    for (const Case& c : cases) {
        LibraryPalette palette = PaletteOf(Rows(2, "x"));
        // The averages are what count: the second row carries twice the first row's bands.
        for (int b = 0; b < 5; ++b) {
            // A case value of 0.9 is stored as 0.6 and 1.2, whose mean is 0.9 again, so the table
            // can state averages directly.
            palette.files[0].bandEnergy[b] = c.bands[b] * 2.0f / 3.0f;
            palette.files[1].bandEnergy[b] = c.bands[b] * 4.0f / 3.0f;
        }
        DescribeLibrary(palette);
        EXPECT_EQ(palette.summary, c.expected);
    }
}

TEST(PaletteDescriptionTest, LengthProfileNamesTheLargestClassesInOrder) {
    // "mostly" appears when the largest class holds 66 of 100 rows but not at 65. A second class
    // is listed at 30 but left out at exactly 25. The larger class comes first, whatever its place
    // in the class order.
    const struct Case {
        std::size_t transient, medium, sustained;
        const char* expected;
    } cases[] = {
        {70, 0, 30, "100 files, mostly transient, sustained"},
        {66, 34, 0, "100 files, mostly transient, medium"},
        {65, 35, 0, "100 files, transient, medium"},
        {50, 0, 50, "100 files, transient, sustained"},  // equal counts keep the class order
        {0, 25, 75, "100 files, mostly sustained"},        // 25% is not above a quarter
        {10, 10, 80, "100 files, mostly sustained"},
    };
    for (const Case& c : cases) {
        // 0.49 and 0.5 lie on either side of the border between transient and medium; 3.0 already
        // counts as sustained.
        const auto shortAndMedium = Join(Rows(c.transient, "x", 0.49f), Rows(c.medium, "x", 0.5f));
        LibraryPalette palette = PaletteOf(Join(shortAndMedium, Rows(c.sustained, "x", 3.0f)));
        DescribeLibrary(palette);
        EXPECT_EQ(palette.summary, c.expected);
    }
}

TEST(PaletteDescriptionTest, TopicsComeFromUcsNamesAndWords) {
    // UCS CatIDs at the start of names count for their category, shown in singular title case.
    LibraryPalette palette = PaletteOf({PaletteRow("DOORWood_1"), PaletteRow("doorwood-2"), PaletteRow("DSGNMisc_3"), PaletteRow("DSGNMisc_4"),
                                        PaletteRow("GLASBrk_5")});
    // Door comes from two rows whose CatID matches without regard to case. The two DSGNMisc rows
    // add their word but no "Designed" topic, and GLASBrk, found once, stays below the minimum of
    // two.
    DescribeLibrary(palette);
    EXPECT_EQ(palette.keywordSummary, "Door, Doorwood, Dsgnmisc");
    EXPECT_EQ(palette.summary, "5 files, mostly medium, Door, Doorwood, Dsgnmisc");

    // Words of the UCS vocabulary take the place of all other words; equal words are listed once.
    palette = PaletteOf({PaletteRow("Door slam creak"), PaletteRow("DOOR SLAM zorblax"), PaletteRow("zorblax")});
    // Descriptions count together with names: creak reaches two rows through this text. The word
    // zorblax occurs more often than creak but is dropped, since vocabulary words are present.
    palette.files[2].description = "creak, zorblax";
    DescribeLibrary(palette);
    EXPECT_EQ(palette.keywordSummary, "Creak, Door, Slam");

    // Without them, the other words; stop words, short words and words with digits never count.
    palette = PaletteOf({PaletteRow("zorblax mono the 24bit ab"), PaletteRow("Zorblax Stereo THE 24bit ab")});
    DescribeLibrary(palette);
    EXPECT_EQ(palette.keywordSummary, "Zorblax");
}

TEST(PaletteDescriptionTest, TopicMinimumsGrowWithThePalette) {
    // 40 files: a category or a word needs 2.
    LibraryPalette small = PaletteOf(Join(Join(Rows(2, "GLASBrk_a"), Rows(1, "DOORWood_b")), Rows(37, "x")));
    // Indexes 0 and 1 are the GLASBrk rows and 2 is the DOORWood row. So qwyjibo reaches the
    // minimum of two, while zorblax and the door category stop at one. Categories are listed ahead
    // of words.
    small.files[0].description = "qwyjibo";
    small.files[1].description = "qwyjibo";
    small.files[2].description = "zorblax";
    DescribeLibrary(small);
    EXPECT_EQ(small.keywordSummary, "Glass, Glasbrk, Qwyjibo");

    // 1000 files: 50 for a category, 40 for a word.
    LibraryPalette large =
        PaletteOf(Join(Join(Rows(50, "GLASBrk"), Rows(49, "DOORWood")), Rows(901, "x")));
    // The first 99 rows carry CatIDs, so the offsets 100 and 200 put the two words on separate "x"
    // rows. With 49 rows, DOORWood misses the category minimum of 50 but passes the word minimum
    // of 40, which is why Doorwood is listed without Door. At 39 rows, zorblax falls one short.
    for (std::size_t i = 0; i < 40; ++i) large.files[100 + i].description = "qwyjibo";
    for (std::size_t i = 0; i < 39; ++i) large.files[200 + i].description = "zorblax";
    DescribeLibrary(large);
    EXPECT_EQ(large.keywordSummary, "Glass, Glasbrk, Doorwood, Qwyjibo");
}

TEST(PaletteDescriptionTest, TheTopicListHoldsAtMostSix) {
    std::vector<LibraryFile> rows;
    // Five rows each make the three categories tie, and the expected list has them in alphabetical
    // order, not in the order added here.
    for (const char* id : {"GLASBrk", "DOORWood", "WATRDrip"}) rows.insert(rows.end(), 5, PaletteRow(id));
    const char* words[] = {"zapa", "zapb", "zapc", "zapd", "zape", "zapf"};
    for (std::size_t w = 0; w < std::size(words); ++w) {
        // The words get 10, 9, 8, 7, 6 and 5 rows. Although zapa outnumbers every category, the
        // categories take the first three places and the words fill the other three, so the list
        // ends at zapc.
        for (std::size_t k = 0; k < 10 - w; ++k) rows.push_back(PaletteRow(words[w]));
    }
    LibraryPalette palette = PaletteOf(rows);
    DescribeLibrary(palette);
    const std::string& list = palette.keywordSummary;
    EXPECT_EQ(list, "Door, Glass, Water, Zapa, Zapb, Zapc");
}

TEST(PaletteDescriptionTest, ChannelLayoutsAreCountedByClass) {
    LibraryPalette palette = PaletteOf({});
    for (int i = 0; i < 5; ++i) palette.files.push_back(PaletteRow("m", 1.0f, 1));
    palette.files.push_back(PaletteRow("s", 1.0f, 2));
    palette.files.push_back(PaletteRow("seven", 1.0f, 7));
    palette.files.push_back(PaletteRow("seven", 1.0f, 7));
    // Seven channels have no layout of their own and fall into "multi", as the two last rows show.
    CountChannelLayouts(palette);
    EXPECT_EQ(palette.detailText, "5 mono, 1 stereo, 2 multi");

    // With a layoutClass of -1 the channel count decides. Otherwise the stored class can overrule
    // the count, so two channels with class 0 read as mono. Seven channels stay "multi" even with
    // class 0, and a row with zero channels counts as mono.
    const struct Case {
        int channels;
        int layoutClass;
        const char* expected;
    } cases[] = {
        {16, -1, "1 ambisonic"}, {9, -1, "1 ambisonic"}, {6, -1, "1 5.1"},  {3, -1, "1 LCR"},
        {4, -1, "1 quad"},       {8, -1, "1 7.1"},       {12, -1, "1 7.1.4"}, {0, -1, "1 mono"},
        {2, 0, "1 mono"},        {6, 7, "1 7.1"},        {1, 10, "1 ambisonic"}, {7, 0, "1 multi"},
    };
    for (const Case& c : cases) {
        LibraryPalette one = PaletteOf({PaletteRow("x", 1.0f, c.channels)});
        one.files[0].layoutClass = c.layoutClass;
        CountChannelLayouts(one);
        EXPECT_EQ(one.detailText, c.expected) << c.channels << " " << c.layoutClass;
    }

    // Ten channels are 7.1.2 in the default order and have no layout in the film order.
    LibraryPalette ten = PaletteOf({PaletteRow("x", 1.0f, 10)});
    CountChannelLayouts(ten);
    EXPECT_EQ(ten.detailText, "1 7.1.2");
    // The fallback order is shared by the whole process, so it is saved and restored around the
    // one call that needs the film order. Leaving it at 1 would change how later tests read
    // ten-channel rows.
    const int saved = channelOrderFallback.load();
    channelOrderFallback.store(1);
    CountChannelLayouts(ten);
    channelOrderFallback.store(saved);
    EXPECT_EQ(ten.detailText, "1 multi");

    // DescribeLibrary writes the same text.
    palette.detailText.clear();
    // The text was cleared just before, so what is compared below can only have been written by
    // this call.
    DescribeLibrary(palette);
    EXPECT_EQ(palette.detailText, "5 mono, 1 stereo, 2 multi");
}

TEST(PaletteDescriptionTest, TopWordCountsAreHighestFirst) {
    // b and d tie at 5 and an unordered_map has no fixed iteration order, so the test checks the
    // counts of the first two places but names no word until c in third.
    const std::unordered_map<std::string, int> counts = {{"a", 1}, {"b", 5}, {"c", 3}, {"d", 5}, {"e", 2}};
    const std::vector<WordCount> top = TopWordCounts(counts, 3);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].count, 5);
    EXPECT_EQ(top[1].count, 5);
    EXPECT_EQ(top[2].word, "c");
    // Asking for more words than exist returns all of them without padding.
    EXPECT_EQ(TopWordCounts(counts, 10).size(), 5u);
    EXPECT_TRUE(TopWordCounts(counts, 0).empty());
    EXPECT_TRUE(TopWordCounts({}, 3).empty());
}

TEST(PaletteDescriptionTest, PalettesAreListedByNameWithoutCase) {
    std::vector<LibraryPalette> palettes(6, InitLibraryPalette());
    // Sorted without case, drums comes before Drums2 because it is a prefix of it. The empty name
    // comes first, and "Ähre" follows the ASCII names since its first UTF-8 byte is above theirs.
    const char* names[] = {"Drums2", "drums", "Door", "b", "", "Ähre"};
    for (std::size_t i = 0; i < palettes.size(); ++i) palettes[i].name = names[i];
    std::vector<std::size_t> order(palettes.size() + 1);  // one index past the list
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return ComparePaletteNames(palettes, a, b); });
    // Index 6 has no palette and must sort last without being read from the list.
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 3, 2, 1, 0, 5, 6}));
    // std::sort requires a strict order, so an entry must not compare as less than itself.
    EXPECT_FALSE(ComparePaletteNames(palettes, 1, 1));
}

}  // namespace
