/*
 * Runs two word counters over short texts and compares the counts with expected tables.
 * SplitFileNameWords lower-cases words and also remembers how each was written, while
 * SplitSummaryWords sorts words into those found in a given vocabulary and the rest, leaving out
 * stop words. Both add to a context the caller supplies, so a fresh context gives the counts of
 * one text and a reused one gives running totals.
 */
#include "library/records/library_word_split.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

using Counts = std::map<std::string, int>;

// Copies into an ordered map so that counts compare with the literal tables and print in key order
// when a case fails.
Counts Sorted(const std::unordered_map<std::string, int>& counts) {
    return Counts(counts.begin(), counts.end());
}

Counts FileNameWords(const std::string& text) {
    FileNameWordCounts context;
    SplitFileNameWords(context, text.data(), text.size());
    return Sorted(context.counts);
}

// Door_SlamHeavy_01.wav shows the rules together: the underscore and the dot separate, the step
// from m to H splits SlamHeavy, and 01 goes because it is all digits. In iPhone the same case step
// leaves a lone i, which is dropped as a single letter.
TEST(SplitFileNameWordsTest, SplitsTheWaySoundFilesAreNamed) {
    const std::string thirty(30, 'a');
    const std::string thirtyOne(31, 'b');
    const struct Case {
        std::string text;
        Counts words;
    } cases[] = {
        {"Door_SlamHeavy_01.wav", {{"door", 1}, {"slam", 1}, {"heavy", 1}, {"wav", 1}}},
        {"a_b c-d", {}},                                   // single letters are dropped
        {thirty + "_" + thirtyOne, {{thirty, 1}}},         // 30 bytes count, 31 do not
        {"Rock'n'Roll&Co", {{"rock'n'roll&co", 1}}},       // only the listed bytes split
        {"x2 2x 007 1999", {{"x2", 1}, {"2x", 1}}},        // all-digit words are dropped
        {"(Big)[Hit];Crash,Boom/Wood\\Glass.Fx", {{"big", 1}, {"hit", 1}, {"crash", 1}, {"boom", 1},
                                                   {"wood", 1}, {"glass", 1}, {"fx", 1}}},
        {"SUVEngine iPhone", {{"suvengine", 1}, {"phone", 1}}},  // a case change needs lower then upper
        {"door DOOR Door", {{"door", 3}}},
        {"__..--", {}},
        {"", {}},
        {"Ünïcode_Ok", {{"Ünïcode", 1}, {"ok", 1}}},  // only ASCII letters are lower-cased
    };
    for (const Case& c : cases) EXPECT_EQ(FileNameWords(c.text), c.words) << c.text;
}

TEST(SplitFileNameWordsTest, RemembersEachWrittenFormAndStopsAtTheLength) {
    FileNameWordCounts context;
    const char text[] = "Door_SlamHeavy_01.wav SLAM slam";
    SplitFileNameWords(context, text, std::strlen(text));
    // Slam, SLAM and slam share one lower-case key, so its count of 3 equals the sum over the
    // three spellings below.
    EXPECT_EQ(context.counts["slam"], 3);
    EXPECT_EQ(Sorted(context.spellings["slam"]), (Counts{{"SLAM", 1}, {"Slam", 1}, {"slam", 1}}));
    EXPECT_EQ(Sorted(context.spellings["door"]), (Counts{{"Door", 1}}));

    // The length bounds the walk; a NUL inside it is a separator.
    FileNameWordCounts partial;
    const char withNul[] = "Wind\0Rain";
    // Nine bytes are Wind, the NUL and Rain; strlen would have stopped at four.
    SplitFileNameWords(partial, withNul, 9);
    EXPECT_EQ(Sorted(partial.counts), (Counts{{"wind", 1}, {"rain", 1}}));
    FileNameWordCounts cut;
    // Six bytes end the walk inside Howl, so the unfinished ho still counts as a word.
    SplitFileNameWords(cut, "WindHowl", 6);
    EXPECT_EQ(Sorted(cut.counts), (Counts{{"wind", 1}, {"ho", 1}}));
    // A null text adds nothing even with a length of 4, so the two words from before remain.
    SplitFileNameWords(cut, nullptr, 4);
    EXPECT_EQ(cut.counts.size(), 2u);
}

TEST(SplitSummaryWordsTest, CountsMeaningfulWordsApartByVocabulary) {
    const std::unordered_set<std::string> vocabulary = {"glass", "door", "break"};
    const struct Case {
        std::string text;
        Counts ucs;
        Counts other;
    } cases[] = {
        {"GlassBreak 24bit", {{"glass", 1}, {"break", 1}}, {}},
        {"mono stereo Stereo SFX the Final", {}, {}},            // stop words, any case
        {"ox go it Big", {}, {{"big", 1}}},                      // two-letter words never count
        {"Door_door-DOOR.Wood", {{"door", 3}}, {{"wood", 1}}},
        {"rock'n'roll", {}, {{"rock", 1}, {"roll", 1}}},         // every non-alphanumeric byte ends a word
        {"UFOLanding", {}, {{"ufolanding", 1}}},                 // upper after upper does not split
        {"x24 B2B Abc", {}, {{"abc", 1}}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        // A new context for each case, since counts would otherwise carry over from the previous
        // text.
        SummaryWordCounts context;
        SplitSummaryWords(context, c.text, vocabulary);
        EXPECT_EQ(Sorted(context.ucsWords), c.ucs) << c.text;
        EXPECT_EQ(Sorted(context.otherWords), c.other) << c.text;
    }
}

TEST(SplitSummaryWordsTest, CountsAddUpOverTexts) {
    SummaryWordCounts context;
    SplitSummaryWords(context, "Metal Hit", {});
    // The case step from l to H splits metalHit, so both texts yield metal and hit. With an empty
    // vocabulary every counted word lands in otherWords.
    SplitSummaryWords(context, "metalHit", {});
    EXPECT_EQ(Sorted(context.otherWords), (Counts{{"metal", 2}, {"hit", 2}}));
    // Pins the size of the stop-word list, so adding or removing a word means changing this number
    // too.
    EXPECT_EQ(SummaryStopWords().size(), 26u);
}

}  // namespace
