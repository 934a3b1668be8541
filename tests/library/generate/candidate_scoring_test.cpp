/*
 * Pins the arithmetic behind a candidate's score with values worked out by hand. IdealRow builds a
 * sound that fits its target, and the score table varies the sound, length, shape, terms and
 * chosen sources around it, so its results can be followed from 75, the score of the plain case.
 * Further tests cover busy bands, damaged fields, the factor for recently used sounds, and helpers
 * for hardness, channel format, similarity, sound features and the weight curve. Each test makes
 * its own sounds and events, so they can run in any order.
 */
#include "library/generate/candidate_scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "audio/render/band_overlap.h"
#include "library/analysis/generation_curves.h"
#include "library/analysis/sound_features.h"

namespace {

// Passed together with 0 chosen sources. The count alone is enough to switch the contrast off: an
// average of 0.9 with 0 sources still scores 75.
constexpr float kNoHardness = -1.0f;

// A 4 s sound that fits a target weight perfectly: its band shape is the target's (largest band
// 1), its band centre the target's mapping, and its texture neutral (no crest, flux, rise time or
// zero crossings, centroid in the middle). Scored alone it earns round numbers.
LibraryFile IdealRow(float targetWeight) {
    LibraryFile file = InitLibraryFile();
    file.name = "Metal_Hit";
    file.path = "/lib/Impacts/metal_hit.wav";
    // This word is in the tags but not in the name or path, so the table can tell a tag match (100
    // / 3) from a name match (50).
    file.tags = "clang";
    float bands[5];
    BrightnessToBandWeights(targetWeight, bands);
    float largest = 0.0f;
    for (float b : bands) largest = std::max(largest, b);
    for (int b = 0; b < 5; ++b) file.bandEnergy[b] = bands[b] / largest;
    // A target weight of 0.5 maps to 0.8 x 0.5 + 0.1 = 0.5. An amount added to bandCentre later is
    // therefore the distance from the target.
    file.bandCentre = 0.8f * targetWeight + 0.1f;
    file.duration = 4.0f;
    file.temporalCentroid = 0.5f;
    file.crestDb = 0.0f;
    file.riseTime = 0.0f;
    file.spectralFlux = 0.0f;
    file.zeroCrossRate = 0.0f;
    return file;
}

std::vector<KeywordTerm> Terms(std::initializer_list<KeywordTerm> terms) { return terms; }

TEST(CandidateScoringTest, ScoreCandidateTable) {
    const LibraryFile ideal = IdealRow(0.5f);
    LibraryFile shortFile = ideal;
    shortFile.duration = 0.5f;
    LibraryFile twoSeconds = ideal;
    twoSeconds.duration = 2.0f;
    LibraryFile offBy01 = ideal;
    offBy01.bandCentre += 0.1f;
    LibraryFile offBy045 = ideal;
    offBy045.bandCentre += 0.45f;
    LibraryFile offBy03 = ideal;
    offBy03.bandCentre += 0.3f;
    // The factor for a centre 0.1 away, where W = 0.6: 0.7746 x 0.99 + 0.01 = 0.7769, so that case
    // expects 59 x 0.7769 = 45.83.
    const float w06 = std::sqrt(0.6f) * 0.99f + 0.01f;
    const struct {
        const char* what;
        // Refers to the named copies above, which therefore have to live as long as the table.
        const LibraryFile& file;
        float length;
        int shape;
        // The number in a term is its kind: 0 may match, 1 must match and 2 must not, or the score
        // is 0. At 0.3 away the cut with terms is 0.1 x 0.9 + 0.1 = 0.19; one matching word of two
        // lifts it to 0.9 x 0.5 = 0.45.
        std::vector<KeywordTerm> terms;
        float intensity;
        float hardness;
        // Two sources of the same hardness cost 30 %, 75 x 0.7 = 52.5, but a single one leaves 75.
        // With one source and an average 0.4 away the score rises to 84.6.
        int chosen;
        // Empty means the keyword score is worked out from the row's name and tags. A value
        // replaces that: 0 counts as no match and keeps 15 %, and a negative one rejects the row.
        std::optional<float> pool;
        // For a length of 1 the plain 75 is C = 67.5 plus 7.5 for the shape; bloom and contour add
        // 10 instead, fill 13 and scatter nothing. With terms, 30 takes the place of 50, so the
        // base falls to 55 and the keyword score comes on top: 55 + 50 = 105 for a name match, 55
        // x 0.15 = 8.25 for none.
        float expected;
    } cases[] = {
        // C = 50 (keywords, bands, brightness) + 7.5 (length 1 of 4 s) + 10 (soft texture).
        {"other shape", ideal, 1.0f, kShapeClip, {}, 0.0f, kNoHardness, 0, {}, 75.0f},
        {"spot, long source", ideal, 1.0f, kShapeSpot, {}, 0.0f, kNoHardness, 0, {}, 72.5f},
        {"spot, source twice as long", ideal, 2.0f, kShapeSpot, {}, 0.0f, kNoHardness, 0, {}, 80.0f},
        {"spot, source as long", twoSeconds, 2.0f, kShapeSpot, {}, 0.0f, kNoHardness, 0, {}, 90.0f},
        {"bloom", ideal, 1.0f, kShapeBloom, {}, 0.0f, kNoHardness, 0, {}, 77.5f},
        {"contour", ideal, 1.0f, kShapeContour, {}, 0.0f, kNoHardness, 0, {}, 77.5f},
        // 0.5 s for 2 s: (50 + 7.5 x 0.25) x 0.25 + 10 + 10.
        {"bloom, short source", shortFile, 2.0f, kShapeBloom, {}, 0.0f, kNoHardness, 0, {}, 32.96875f},
        {"fill", ideal, 1.0f, kShapeFill, {}, 0.0f, kNoHardness, 0, {}, 80.5f},
        {"scatter", ideal, 1.0f, kShapeScatter, {}, 0.0f, kNoHardness, 0, {}, 67.5f},
        {"hard texture", ideal, 1.0f, kShapeClip, {}, 1.0f, kNoHardness, 0, {}, 68.0f},
        {"level above 1 is 1", ideal, 1.0f, kShapeClip, {}, 7.0f, kNoHardness, 0, {}, 68.0f},
        // Terms: g = 30, f = 0.1; the keyword score is a bonus, the pool's as a computed one.
        {"pool score", ideal, 1.0f, kShapeClip, Terms({{"metal", 0}}), 0.0f, kNoHardness, 0, 50.0f, 105.0f},
        {"name match", ideal, 1.0f, kShapeClip, Terms({{"metal", 0}}), 0.0f, kNoHardness, 0, {}, 105.0f},
        {"tag match", ideal, 1.0f, kShapeClip, Terms({{"clang", 0}}), 0.0f, kNoHardness, 0, {}, 55.0f + 100.0f / 3.0f},
        {"no term matches: 15 %", ideal, 1.0f, kShapeClip, Terms({{"wood", 0}}), 0.0f, kNoHardness, 0, {}, 8.25f},
        {"pool score 0: 15 %", ideal, 1.0f, kShapeClip, Terms({{"wood", 0}}), 0.0f, kNoHardness, 0, 0.0f, 8.25f},
        {"required missing", ideal, 1.0f, kShapeClip, Terms({{"wood", 1}}), 0.0f, kNoHardness, 0, {}, 0.0f},
        {"excluded present", ideal, 1.0f, kShapeClip, Terms({{"metal", 2}}), 0.0f, kNoHardness, 0, {}, 0.0f},
        {"pool rejects", ideal, 1.0f, kShapeClip, Terms({{"metal", 0}}), 0.0f, kNoHardness, 0, -1.0f, 0.0f},
        {"brightness 0.45 away", offBy045, 1.0f, kShapeClip, {}, 0.0f, kNoHardness, 0, {}, 0.0f},
        // 0.3 away with terms: W = 0.1, C = 1.5 + bonus + 0.9 + 6, R = C + 25; the cut would be 0.19
        // but the words hold it at 0.9 x their share.
        {"all the words, 0.3 away", offBy03, 1.0f, kShapeClip, Terms({{"metal", 0}}), 0.0f, kNoHardness, 0, 50.0f,
         0.9f * 83.4f},
        {"half the words, 0.3 away", offBy03, 1.0f, kShapeClip, Terms({{"metal", 0}, {"wood", 0}}), 0.0f, kNoHardness,
         0, {}, 0.45f * 58.4f},
        {"no words, 0.3 away", offBy03, 1.0f, kShapeClip, Terms({{"wood", 0}}), 0.0f, kNoHardness, 0, {},
         0.15f * 0.19f * 33.4f},
        // W = 0.6: C = 15 + 9 + 10, + 25 as before, times sqrt(0.6) x 0.99 + 0.01.
        {"brightness 0.1 away", offBy01, 1.0f, kShapeClip, {}, 0.0f, kNoHardness, 0, {}, 59.0f * w06},
        // Hardness 0.5 against 0.5 over two sources: no contrast, 70 %.
        {"no contrast", ideal, 1.0f, kShapeClip, {}, 0.0f, 0.5f, 2, {}, 52.5f},
        {"one alike source", ideal, 1.0f, kShapeClip, {}, 0.0f, 0.5f, 1, {}, 75.0f},
        {"contrast", ideal, 1.0f, kShapeClip, {}, 0.0f, 0.9f, 1, {}, 84.6f},
        {"no chosen sources", ideal, 1.0f, kShapeClip, {}, 0.0f, 0.9f, 0, {}, 75.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ScoreCandidate(c.file, 0.5f, c.length, c.shape, c.terms, c.intensity, nullptr,
                                   c.hardness, c.chosen, c.pool),
                    c.expected, 1e-3f)
            << c.what;
    }
}

TEST(CandidateScoringTest, OccupiedBands) {
    const LibraryFile ideal = IdealRow(0.5f);
    const float lowBusy[5] = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float freeRoom = 0.0f;
    for (int b = 1; b < 5; ++b) freeRoom += ideal.bandEnergy[b];
    const float clash = ideal.bandEnergy[0] * 1.5f;  // q = 1 in band 0: (2 x 0.5)^2 x 1.5
    // The busy bands act on the 50 only; the 25 for length, texture and shape is added afterwards.
    // Both effects are capped, so the 50 moves between 40 and 65 and the score between 65 and 90.
    const float expected = std::max(1.0f, 50.0f + 15.0f * std::min(1.0f, 2.0f * freeRoom) -
                                              10.0f * std::min(1.0f, clash)) + 25.0f;
    EXPECT_NEAR(ScoreCandidate(ideal, 0.5f, 1.0f, kShapeClip, {}, 0.0f, lowBusy, kNoHardness, 0, {}),
                expected, 1e-3f);
    const float quiet[5] = {0.01f, 0.0f, 0.0f, 0.0f, 0.0f};  // largest 0.01: ignored
    // The same 75 as with no band use at all: a nearly silent mix neither earns free room nor
    // costs a clash.
    EXPECT_NEAR(ScoreCandidate(ideal, 0.5f, 1.0f, kShapeClip, {}, 0.0f, quiet, kNoHardness, 0, {}),
                75.0f, 1e-3f);
}

TEST(CandidateScoringTest, DamagedRowsScoreZeroNotNaN) {
    LibraryFile file = IdealRow(0.5f);
    file.bandCentre = std::numeric_limits<float>::quiet_NaN();
    // Exactly 0 matters here, since a NaN compares false with everything and could not be put in
    // order with other scores.
    EXPECT_EQ(ScoreCandidate(file, 0.5f, 1.0f, kShapeSpot, {}, 0.0f, nullptr, kNoHardness, 0, {}), 0.0f);
    file = IdealRow(0.5f);
    // Source and target are both 0 s long, where a plain ratio would be 0 / 0. Only a finite
    // result is asked for, not a certain value.
    file.duration = 0.0f;
    const float zeroLength = ScoreCandidate(file, 0.5f, 0.0f, kShapeSpot, {}, 0.0f, nullptr, kNoHardness, 0, {});
    EXPECT_TRUE(std::isfinite(zeroLength));
}

// Group 0 stands for no group, so two sounds that both have 0 are not taken for parts of the same
// one.
UsedSource Used(const char* path, float start, std::uint64_t group = 0) {
    UsedSource used;
    used.path = path;
    used.start = start;
    used.groupHash = group;
    return used;
}

TEST(CandidateScoringTest, RecentUse) {
    LibraryFile file = InitLibraryFile();
    file.path = "/a.wav";
    const std::vector<UsedSource> none;
    const struct {
        const char* what;
        // A use in the event gives 0 whatever its distance, here 40 s, and whatever the run holds.
        std::vector<UsedSource> event;
        std::vector<UsedSource> run;
        std::uint64_t group;
        // The run cases follow one pattern: 0.75 for one use, 0.5 for two or three, 0.3 for four.
        // Where the nearest use is up to 10 s away this is multiplied by distance / 20: one use at
        // 2 s gives 0.75 x 0.1 = 0.075, and two with the nearer at 4 s give 0.5 x 0.2 = 0.1. At 12
        // s and beyond it stands as it is.
        float expected;
    } cases[] = {
        {"in the event", {Used("/a.wav", 50.0f)}, {}, 0, 0.0f},
        {"in the event, run says fine", {Used("/a.wav", 50.0f)}, {Used("/b.wav", 0.0f)}, 0, 0.0f},
        {"same multi-mono group in the event", {Used("/b.wav", 0.0f, 7)}, {}, 7, 0.0f},
        {"group 0 never matches", {Used("/b.wav", 0.0f, 0)}, {}, 0, 1.0f},
        {"empty run", {}, {}, 0, 1.0f},
        {"run without the file", {}, {Used("/b.wav", 10.0f)}, 0, 1.0f},
        {"once, 20 s away", {}, {Used("/a.wav", 30.0f)}, 0, 0.75f},
        {"twice, nearer 4 s", {}, {Used("/a.wav", 14.0f), Used("/a.wav", 40.0f)}, 0, 0.1f},
        {"once, 2 s", {}, {Used("/a.wav", 8.0f)}, 0, 0.075f},
        {"once, 10 s", {}, {Used("/a.wav", 0.0f)}, 0, 0.375f},
        {"three times, 12 s", {}, {Used("/a.wav", 22.0f), Used("/a.wav", 40.0f), Used("/a.wav", 50.0f)}, 0, 0.5f},
        {"four times, far", {}, {Used("/a.wav", 40.0f), Used("/a.wav", 40.0f), Used("/a.wav", 50.0f), Used("/a.wav", 60.0f)}, 0, 0.3f},
    };
    for (const auto& c : cases) {
        // Distances are measured from 10 in both directions, so a use at 30 is 20 s away and one
        // at 8 is 2 s away.
        EXPECT_FLOAT_EQ(ScoreAgainstRecent(file, c.event, c.run, 10.0f, c.group), c.expected) << c.what;
    }
}

TEST(CandidateScoringTest, HardnessAndFormat) {
    LibraryFile file = InitLibraryFile();
    EXPECT_FLOAT_EQ(ComputeHardnessScore(file), 0.5f);
    file.harmonicRatio = 1.0f;
    file.pitchConfidence = 0.6f;
    EXPECT_FLOAT_EQ(ComputeHardnessScore(file), 0.05f);
    // The same row is changed step by step and keeps what was set before, so the harmonic part has
    // to be taken back before the noisy fields are raised.
    file.harmonicRatio = 0.0f;
    file.pitchConfidence = 0.5f;  // not above 0.5
    file.flatness = 1.0f;
    file.zeroCrossRate = 3.0f;    // limited to 1
    EXPECT_FLOAT_EQ(ComputeHardnessScore(file), 0.95f);
    // Flatness is not limited by itself, or this would stay at 0.95; the total stops at 1.
    file.flatness = 5.0f;
    EXPECT_FLOAT_EQ(ComputeHardnessScore(file), 1.0f);

    Event event;
    const struct {
        // A negative override leaves the choice to the channel count, where 2 gives true and 1 or
        // 0 false. An override of 0 gives false even for two channels, and 1 or 5 gives true.
        int override_;
        int channels;
        bool stereo;
    } cases[] = {{0, 2, false}, {1, 1, true}, {-1, 1, false}, {-1, 2, true}, {5, 6, true}, {-1, 0, false}};
    for (const auto& c : cases) {
        // The table keeps the override as an int because a streamed int8_t would show up as a
        // character in the failure message.
        event.fmtOverride = static_cast<int8_t>(c.override_);
        EXPECT_EQ(FormatOverrideApplies(event, c.channels), c.stereo) << c.override_ << " " << c.channels;
    }
}

TEST(CandidateScoringTest, CosineSimilarity) {
    const float a[3] = {1.0f, 2.0f, 3.0f};
    const float b[3] = {-1.0f, 0.5f, 0.0f};  // orthogonal to a
    const float neg[3] = {-1.0f, -2.0f, -3.0f};
    const float zero[3] = {};
    const float tiny[3] = {1e-5f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(CosineSimilarity(a, a, 3), 1.0f);
    EXPECT_FLOAT_EQ(CosineSimilarity(a, b, 3), 0.0f);
    // The cosine itself is -1; negative results are raised to 0.
    EXPECT_FLOAT_EQ(CosineSimilarity(a, neg, 3), 0.0f);
    // Both lengths are 0, so without a guard this would divide 0 by 0.
    EXPECT_FLOAT_EQ(CosineSimilarity(zero, zero, 3), 0.0f);
    EXPECT_FLOAT_EQ(CosineSimilarity(a, tiny, 3), 0.0f);  // sum of squares below 1e-8
    // With a count of 0 or less no element is read, and even identical inputs give 0.
    EXPECT_FLOAT_EQ(CosineSimilarity(a, a, 0), 0.0f);
    EXPECT_FLOAT_EQ(CosineSimilarity(a, a, -2), 0.0f);
    const float c[2] = {1.0f, 0.0f};
    const float d[2] = {1.0f, 1.0f};
    // The dot product is 1 and the lengths are 1 and sqrt(2), which gives 1 / 1.4142 = 0.7071.
    EXPECT_NEAR(CosineSimilarity(c, d, 2), std::sqrt(0.5f), 1e-6f);
}

TEST(CandidateScoringTest, SoundFeatures) {
    LibraryFile file = InitLibraryFile();
    file.bandEnergy[0] = 1.0f;
    file.bandEnergy[2] = 1.0f;
    file.weight = 0.3f;
    file.highRatio = 0.2f;
    file.zeroCrossRate = 0.1f;
    file.flatness = 0.4f;
    file.harmonicRatio = 0.6f;
    file.crestDb = 10.0f;
    file.peakToRmsDb = 30.0f;
    file.temporalCentroid = 0.7f;
    file.spectralFlux = 0.05f;
    const SoundFeatures f = ExtractSoundFeatures(file);
    // The order of these values is part of what is checked. Bands become shares of their sum, 1 /
    // 2 = 0.5, and the two dB fields are divided by 20 with no upper limit, so 30 dB gives 1.5.
    // The other fields pass unchanged.
    const float expected[kSoundFeatureCount] = {0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.3f, 0.2f,
                                                0.1f, 0.4f, 0.6f, 0.5f, 1.5f, 0.7f, 0.05f};
    for (int i = 0; i < kSoundFeatureCount; ++i) EXPECT_FLOAT_EQ(f.values[i], expected[i]) << i;
    // The sum of 0.009 is above 0 but still counts as silence: each band gets an even 1 / 5
    // instead of shares of 0.56 and 0.44 drawn from next to nothing.
    file.bandEnergy[0] = 0.005f;
    file.bandEnergy[2] = 0.004f;
    const SoundFeatures silent = ExtractSoundFeatures(file);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(silent.values[i], 0.2f);
}

TEST(CandidateScoringTest, WeightCurveSamples) {
    Event event;
    for (int i = 0; i < kCurvePoints; ++i) event.weight[i] = float(i) / 255.0f * 0.5f;
    // Lifts the last point off the straight line, where it would be 0.5, so a lookup that stops
    // one point short is noticed.
    event.weight[255] = 0.9f;
    event.weightOffset = 0.0f;
    const struct {
        float x;
        float offset;
        // Positions between points are interpolated: 254.5 / 255 lies halfway between point 254
        // (0.498) and point 255 (0.9), giving 0.699. The offset is added afterwards and the sum
        // limited to 0..1, so 0.9 + 0.3 gives 1.
        float expected;
    } cases[] = {
        {0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.9f},          // the last point
        {1.0f, 0.3f, 1.0f},          // plus the offset, limited
        {0.0f, -0.2f, 0.0f},
        {0.5f, 0.0f, 0.25f},
        {0.5f, 0.1f, 0.35f},
        {254.5f / 255.0f, 0.0f, (254.0f / 255.0f * 0.5f + 0.9f) / 2.0f},
        {-3.0f, 0.0f, 0.0f},         // outside 0..1: the nearest end
        {4.0f, 0.0f, 0.9f},
    };
    for (const auto& c : cases) {
        event.weightOffset = c.offset;
        EXPECT_NEAR(SampleWeightCurve(event, c.x), c.expected, 1e-5f) << c.x << " " << c.offset;
    }
}

}  // namespace
