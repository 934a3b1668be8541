/*
 * Pins the scale table and the snapping built on scale numbers. Intervals turns the output
 * parameters of GetScaleIntervals into a vector, which the table test compares row by row and the
 * range test expects to be empty. SnapToScale is then driven by a list of cases; its result is a
 * correction in semitones, zero where there is no scale to follow.
 */
#include "audio/dsp/scales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<int> Intervals(int type) {
    int semitones[12];
    // The callee has to overwrite this, with 0 for an unknown type, because the range built below
    // is invalid for a negative count. Twelve slots suffice for the longest row, Chromatic.
    int count = -1;
    GetScaleIntervals(type, semitones, count);
    return std::vector<int>(semitones, semitones + count);
}

TEST(Scales, TableOfNamesAndSemitones) {
    struct Row {
        int type;
        const char* name;
        std::vector<int> semitones;
    };
    const Row rows[] = {
        {0, "Off", {}},
        {1, "Major", {0, 2, 4, 5, 7, 9, 11}},
        {2, "Natural Minor", {0, 2, 3, 5, 7, 8, 10}},
        {3, "Harmonic Minor", {0, 2, 3, 5, 7, 8, 11}},
        {4, "Dorian", {0, 2, 3, 5, 7, 9, 10}},
        {5, "Mixolydian", {0, 2, 4, 5, 7, 9, 10}},
        {6, "Pentatonic", {0, 2, 4, 7, 9}},
        {7, "Minor Pentatonic", {0, 3, 5, 7, 10}},
        {8, "Blues", {0, 3, 5, 6, 7, 10}},
        {9, "Whole Tone", {0, 2, 4, 6, 8, 10}},
        {10, "Chromatic", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {11, "Maj7", {0, 4, 7, 11}},
        {12, "Min7", {0, 3, 7, 10}},
        {13, "Dom7", {0, 4, 7, 10}},
        {14, "Sus4", {0, 5, 7}},
        {15, "Sus2", {0, 2, 7}},
        {16, "Power (1-5)", {0, 7}},
    };
    // A new scale type stops the build here until its row, and this count, are added.
    static_assert(kScaleTypeCount == 17);
    for (const Row& row : rows) {
        EXPECT_EQ(std::string(ScaleTypeName(row.type)), row.name) << row.type;
        EXPECT_EQ(Intervals(row.type), row.semitones) << row.type;
    }
}

TEST(Scales, NumbersOutsideTheTableHaveNoSemitones) {
    for (int type : {17, 18, -1, -100, 1000000, INT32_MIN, INT32_MAX}) {
        EXPECT_TRUE(Intervals(type).empty()) << type;
        EXPECT_EQ(std::string(ScaleTypeName(type)), "") << type;
    }
}

// The pitch is note plus cents / 100 plus variation, taken relative to the root within the octave.
// E plus 30 cents is 64.3, class 4.3, nearest degree 4, so the correction is -0.3. On a tie the
// degree listed first wins: B in C minor pentatonic is 1 from both A# (10) and the C above (0),
// and goes up because 0 comes first.
TEST(SnapToScale, MovesToTheNearestDegree) {
    struct Case {
        const char* name;
        int note;
        float cents;
        float variation;
        int scale;
        int root;
        float expected;
    };
    const Case cases[] = {
        {"C in C major stays", 60, 0.0f, 0.0f, 1, 0, 0.0f},
        {"C# in C major goes down to C", 61, 0.0f, 0.0f, 1, 0, -1.0f},  // C (0) and D (2) both 1 away: the first wins
        {"slightly sharp E snaps back", 64, 30.0f, 0.0f, 1, 0, -0.3f},
        {"F# in C major goes down to F", 66, 0.0f, 0.0f, 1, 0, -1.0f},
        {"B in C minor pentatonic goes up to C", 71, 0.0f, 0.0f, 7, 0, 1.0f},
        {"the layer's variation shifts the pitch class", 60, 0.0f, 1.0f, 1, 0, -1.0f},
        {"root moves the scale", 62, 0.0f, 0.0f, 1, 2, 0.0f},
        {"E is the second degree of D major", 64, 0.0f, 0.0f, 1, 2, 0.0f},
        {"wrap past the octave", 59, 0.0f, 0.0f, 16, 0, 1.0f},  // B: C above is 1, G below is 4
        {"tritone from a power chord", 66, 0.0f, 0.0f, 16, 0, 1.0f},
        {"off", 61, 0.0f, 0.0f, 0, 0, 0.0f},
        {"unknown scale", 61, 0.0f, 0.0f, 42, 0, 0.0f},
        {"negative scale", 61, 0.0f, 0.0f, -3, 0, 0.0f},
        {"NaN cents", 61, std::nanf(""), 0.0f, 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(SnapToScale(c.note, c.cents, c.variation, c.scale, c.root), c.expected, 1e-4f) << c.name;
    }
}

}  // namespace
