/*
 * Checks small helpers for display: initials made from a name, text shortened to a width, and
 * curves that map levels to the range 0 to 1. The text helpers count UTF-8 characters as units, so
 * a cut may drop a character but not split it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/display_curves.h"
#include "foundation/short_text.h"

namespace {

std::string Initials(const char* name, std::size_t size = 8) {
    // The filler makes leftover characters visible if the terminator is missing or misplaced. The
    // size passed in must not exceed these 8 bytes.
    char out[8] = "xxxxxxx";
    MakeInitials(name, out, size);
    return out;
}

TEST(MakeInitials, TakesFirstLettersOfTheWordsOrTheStartOfOneWord) {
    struct Case {
        const char* name;
        const char* initials;
    } cases[] = {
        {"kick drum", "KD"},
        {"metal door slam hard", "MDH"},
        {"snare", "sna"},
        {"Sn", "Sn"},
        {"--", "?"},
        {"", "?"},
        {"wind_low-rumble\tdeep", "WLD"},
        {"a b c d e f g h i j", "ABH"},  // only the first 8 words count
        {"\xC3\xA9t\xC3\xA9 chaud", "\xC3\xA9" "C"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // three characters, five bytes
    };
    // With three or more words the first two and the last supply the letters, so "metal door slam
    // hard" skips "slam". A single word gives its first three characters with their case kept.
    for (const Case& c : cases) EXPECT_EQ(Initials(c.name), c.initials) << c.name;
}

TEST(MakeInitials, RespectsTheRoomAndNullArguments) {
    // The size includes the terminator: 2 leaves room for one letter.
    EXPECT_EQ(Initials("kick drum", 2), "K");
    EXPECT_EQ(Initials("\xC3\xA9t\xC3\xA9", 3), "\xC3\xA9");  // a cut never splits a character
    EXPECT_EQ(Initials("\xC3\xA9t\xC3\xA9", 2), "");
    // A null name gives empty text, unlike an empty name, which gives "?".
    EXPECT_EQ(Initials(nullptr), "");
    char untouched[2] = "z";
    MakeInitials("kick", untouched, 0);
    EXPECT_STREQ(untouched, "z");
    MakeInitials("kick", nullptr, 4);  // nothing happens
}

// One unit per byte, so widths are byte counts.
float ByteWidth(const std::string& text) { return static_cast<float>(text.size()); }

TEST(ShortenTextToWidth, KeepsWhatFitsAndCutsWholeCharacters) {
    EXPECT_EQ(ShortenTextToWidth("", 0, ByteWidth), "");
    EXPECT_EQ(ShortenTextToWidth("footsteps", 9, ByteWidth), "footsteps");
    // The dots take 3 of the 8 units, which leaves 5 for the text.
    EXPECT_EQ(ShortenTextToWidth("footsteps", 8, ByteWidth), "foots...");
    EXPECT_EQ(ShortenTextToWidth("footsteps", 2, ByteWidth), "...");  // narrower than "..."
    // "caf\xC3\xA9s" is 6 bytes; at 7 the cut would leave "caf\xC3" + "...": the whole é goes.
    EXPECT_EQ(ShortenTextToWidth("caf\xC3\xA9 noir", 7, ByteWidth), "caf...");
    EXPECT_EQ(ShortenTextToWidth("caf\xC3\xA9 noir", 8, ByteWidth), "caf\xC3\xA9...");
}

// The scale is linear in decibels: 0.5 is about -6.02 dB, and (48 - 6.02) / 48 gives 0.875. The
// amplitude 0.0039 is just below -48 dB and clamps to 0, while 0.004 is just above it. NaN counts
// as silence.
TEST(DisplayCurves, MeterPositionSpansMinus48To0Decibels) {
    EXPECT_FLOAT_EQ(MeterPositionFromAmplitude(1.0f), 1.0f);
    EXPECT_NEAR(MeterPositionFromAmplitude(0.5f), 0.875f, 0.001f);
    EXPECT_EQ(MeterPositionFromAmplitude(0.0039f), 0.0f);
    EXPECT_NEAR(MeterPositionFromAmplitude(0.004f), 0.0009f, 0.0002f);
    EXPECT_GT(MeterPositionFromAmplitude(0.004f), 0.0f);
    EXPECT_EQ(MeterPositionFromAmplitude(2.0f), 1.0f);
    EXPECT_EQ(MeterPositionFromAmplitude(std::nanf("")), 0.0f);
}

// Half the reference shows as 0.607, higher than a linear scale would put it. A reference of 0 and
// a negative level both give 0, and a level above the reference stops at 1.
TEST(DisplayCurves, LevelToDisplayCompressesTheRatio) {
    EXPECT_EQ(LevelToDisplay(1.0f, 0.0f), 0.0f);
    EXPECT_EQ(LevelToDisplay(2.0f, 1.0f), 1.0f);
    EXPECT_NEAR(LevelToDisplay(0.5f, 1.0f), 0.607f, 0.001f);
    EXPECT_EQ(LevelToDisplay(-1.0f, 1.0f), 0.0f);
}

}  // namespace
