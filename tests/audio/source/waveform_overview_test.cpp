/*
 * Tests waveform overviews in two forms: those loaded from sound files into a cache keyed by path,
 * and those built in place into the arrays of a Voice. The file tests write small WAVs of constant
 * level, load them and look the result up by path, so each expected point follows from simple
 * arithmetic. The voice tests fill sample buffers, run the builder and check its bins, first by
 * hand-worked values and finally against a plain reference loop. The cache outlives a test, so the
 * fixture clears it on both sides.
 */
#include "audio/source/waveform_overview.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "audio/render/voice.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Writes a float WAV of `frames` frames whose every sample of channel c is values[c].
bool WriteConstantWav(const std::string& path, int rate, int frames, const std::vector<float>& values) {
    qvtest::SoundFileShape shape;
    shape.rate = rate;
    shape.channels = static_cast<int>(values.size());
    shape.frames = frames;
    // One value per channel: the size of values sets the channel count, so {0.5f, -0.25f} writes a
    // stereo file.
    return qvtest::WriteSoundFile(path, shape, [&values](std::int64_t, int c) { return values[static_cast<size_t>(c)]; });
}

class WaveformOverviewFiles : public ::testing::Test {
protected:
    // Entries persist between tests under their path, so each test starts from an empty cache and
    // leaves none behind.
    void SetUp() override { ClearWaveformOverviews(); }
    void TearDown() override { ClearWaveformOverviews(); }
    qvtest::TempDir dir_;
};

TEST_F(WaveformOverviewFiles, PointsPerSecondWithinTheLimits) {
    struct Case {
        const char* name;
        int rate;
        int frames;
        size_t points;
    };
    // The points follow 200 per second, held between 64 and 16000: 0.2 s would give 40 and is
    // raised to 64, 100 s would give 20000 and is cut to 16000.
    const Case cases[] = {
        {"0.2 s gets the minimum of 64", 48000, 9600, 64},
        {"30 s gets 6000", 1000, 30000, 6000},
        {"100 s is capped at 16000", 1000, 100000, 16000},
        {"2.5 s gets 500", 8000, 20000, 500},
    };
    for (const Case& c : cases) {
        // The case name becomes the file name, so each case has a path and thus a cache entry of
        // its own.
        const std::string path = dir_.File(std::string(c.name) + ".wav");
        ASSERT_TRUE(WriteConstantWav(path, c.rate, c.frames, {0.5f}));
        LoadWaveformOverview(path);
        const auto overview = FindWaveformOverview(path);
        ASSERT_TRUE(overview) << c.name;
        EXPECT_EQ(overview->peak.size(), c.points) << c.name;
        EXPECT_EQ(overview->rms.size(), c.points) << c.name;
        EXPECT_FLOAT_EQ(overview->duration, static_cast<float>(c.frames) / c.rate) << c.name;
        EXPECT_EQ(overview->sampleRate, c.rate) << c.name;
        // Frames per point = frames / points (integer division); the points past them stay 0.
        const size_t perPoint = static_cast<size_t>(c.frames) / c.points;
        // Rounds up, so a last partly filled point counts. 100000 frames over 16000 points gives 6
        // frames per point and 16667 filled, more than there are points, so the whole array is
        // expected at 0.5.
        const size_t filled = (static_cast<size_t>(c.frames) + perPoint - 1) / perPoint;
        for (size_t i = 0; i < c.points; ++i) {
            const float expected = i < filled ? 0.5f : 0.0f;
            ASSERT_FLOAT_EQ(overview->peak[i], expected) << c.name << " point " << i;
            ASSERT_FLOAT_EQ(overview->rms[i], expected) << c.name << " point " << i;
        }
    }
}

TEST_F(WaveformOverviewFiles, ShortFileFillsOnePointPerFrame) {
    const std::string path = dir_.File("short.wav");
    // 50 frames are fewer than the minimum of 64 points, so the integer division gives 0 frames
    // per point and one frame must be used instead: 50 points filled, 14 left at 0. The negative
    // level shows that peaks are magnitudes.
    ASSERT_TRUE(WriteConstantWav(path, 1000, 50, {-0.25f}));
    LoadWaveformOverview(path);
    const auto overview = FindWaveformOverview(path);
    ASSERT_TRUE(overview);
    ASSERT_EQ(overview->peak.size(), 64u);
    for (size_t i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(overview->peak[i], i < 50 ? 0.25f : 0.0f) << i;
}

TEST_F(WaveformOverviewFiles, PeakOverChannelsAndRmsOfAllSamples) {
    const std::string path = dir_.File("stereo.wav");
    ASSERT_TRUE(WriteConstantWav(path, 8000, 8000, {0.5f, -0.25f}));
    LoadWaveformOverview(path);
    const auto overview = FindWaveformOverview(path);
    ASSERT_TRUE(overview);
    EXPECT_FLOAT_EQ(overview->peak[10], 0.5f);
    // The mean runs over the samples of both channels, (0.25 + 0.0625) / 2, giving about 0.395. A
    // voice's overview differs: it takes the louder channel of each frame, which would give 0.5
    // here.
    EXPECT_FLOAT_EQ(overview->rms[10], std::sqrt((0.25f + 0.0625f) / 2.0f));
}

TEST_F(WaveformOverviewFiles, CachedOnceByTheExactPath) {
    const std::string path = dir_.File("cached.wav");
    ASSERT_TRUE(WriteConstantWav(path, 8000, 8000, {0.5f}));
    LoadWaveformOverview(path);
    const auto first = FindWaveformOverview(path);
    ASSERT_TRUE(first);
    // The file changes, but the entry is never refreshed.
    ASSERT_TRUE(WriteConstantWav(path, 8000, 4000, {0.1f}));
    LoadWaveformOverview(path);
    EXPECT_EQ(FindWaveformOverview(path), first);
    EXPECT_FLOAT_EQ(FindWaveformOverview(path)->peak[0], 0.5f);
    // Another spelling of the same file is another entry, read from the file as it is now.
    const std::string other = dir_.path().string() + "//cached.wav";
    // Looking up does not load: the doubled slash reaches the same file but is a different key, so
    // nothing is found until that spelling is loaded itself.
    EXPECT_FALSE(FindWaveformOverview(other));
    LoadWaveformOverview(other);
    ASSERT_TRUE(FindWaveformOverview(other));
    EXPECT_FLOAT_EQ(FindWaveformOverview(other)->peak[0], 0.1f);
    ClearWaveformOverviews();
    EXPECT_FALSE(FindWaveformOverview(path));
    EXPECT_FALSE(FindWaveformOverview(other));
}

TEST_F(WaveformOverviewFiles, UnreadableFilesAreNotCached) {
    const std::string missing = dir_.File("later.wav");
    const std::string notAudio = dir_.File("text.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(notAudio, "not a sound file"));
    const std::string empty = dir_.File("empty.wav");
    // A WAV with a header but no frames: it can be written, yet there is nothing to draw from it.
    ASSERT_TRUE(WriteConstantWav(empty, 8000, 0, {0.5f}));
    for (const std::string& path : {missing, notAudio, empty, std::string()}) {
        LoadWaveformOverview(path);
        EXPECT_FALSE(FindWaveformOverview(path)) << path;
    }
    // The next call tries again.
    ASSERT_TRUE(WriteConstantWav(missing, 8000, 800, {0.5f}));
    LoadWaveformOverview(missing);
    EXPECT_TRUE(FindWaveformOverview(missing));
}

TEST(BuildWaveformOverview, PeakAndRmsOfTheLouderChannel) {
    auto voice = std::make_unique<Voice>();
    voice->frameCount = 4096;
    voice->left.resize(4096);
    // 4096 frames over 2048 bins is two frames per bin, one at 1 and one at 0, hence a peak of 1
    // and an RMS of sqrt(1/2) in each bin.
    for (int i = 0; i < 4096; ++i) voice->left[i] = (i % 2 == 0) ? 1.0f : 0.0f;
    BuildWaveformOverview(*voice);
    for (int i = 0; i < kOverviewPoints; ++i) {
        ASSERT_FLOAT_EQ(voice->peakOverview[i], 1.0f) << i;
        ASSERT_FLOAT_EQ(voice->rmsOverview[i], std::sqrt(0.5f)) << i;
    }

    voice->stereo = true;
    voice->left.assign(4096, 0.2f);
    // At two frames per bin, the 2048 right samples cover bins 0 to 1023. There the louder right
    // channel alone sets both values; from bin 1024 on only the left's 0.2 remains.
    voice->right.assign(2048, -0.6f);  // shorter than the voice: the rest reads left alone
    BuildWaveformOverview(*voice);
    EXPECT_FLOAT_EQ(voice->peakOverview[0], 0.6f);
    EXPECT_FLOAT_EQ(voice->rmsOverview[1023], 0.6f);
    EXPECT_FLOAT_EQ(voice->peakOverview[1024], 0.2f);
    EXPECT_FLOAT_EQ(voice->rmsOverview[2047], 0.2f);
    EXPECT_FLOAT_EQ(voice->overviewPeak, 0.6f);  // the largest bin, which the gain steps read
}

TEST(BuildWaveformOverview, ShortVoiceLeavesBinsEmpty) {
    auto voice = std::make_unique<Voice>();
    // With about 0.49 frames per bin many bins span no whole frame. Bins 0 and 1 both run from 0
    // to 0 and stay empty; bin 2 runs from 0 to 1 and takes frame 0.
    voice->frameCount = 1000;
    voice->left.assign(1000, 0.5f);
    BuildWaveformOverview(*voice);
    int filled = 0;
    for (int i = 0; i < kOverviewPoints; ++i) {
        if (voice->peakOverview[i] > 0.0f) {
            ++filled;
            EXPECT_FLOAT_EQ(voice->rmsOverview[i], 0.5f);
        } else {
            EXPECT_EQ(voice->rmsOverview[i], 0.0f);
        }
    }
    EXPECT_EQ(filled, 1000);  // every frame in exactly one bin
}

TEST(BuildWaveformOverview, DefinedForEmptyEvictedAndNonFiniteVoices) {
    auto voice = std::make_unique<Voice>();
    // Stale non-zero values, so the test sees whether an empty voice really resets the bins and
    // the overall peak.
    std::fill(std::begin(voice->peakOverview), std::end(voice->peakOverview), 3.0f);
    voice->overviewPeak = 3.0f;
    voice->frameCount = 0;
    BuildWaveformOverview(*voice);
    for (float p : voice->peakOverview) ASSERT_EQ(p, 0.0f);
    EXPECT_EQ(voice->overviewPeak, 0.0f);

    voice->frameCount = 48000;  // evicted: the frame count stays, the samples are gone
    voice->left.clear();
    BuildWaveformOverview(*voice);
    for (float p : voice->peakOverview) ASSERT_EQ(p, 0.0f);

    voice->frameCount = 3;
    voice->left = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.5f};
    BuildWaveformOverview(*voice);
    for (int i = 0; i < kOverviewPoints; ++i) {
        ASSERT_TRUE(std::isfinite(voice->peakOverview[i]));
        ASSERT_TRUE(std::isfinite(voice->rmsOverview[i]));
    }
}

// One bin after the other, every frame of a bin summed in order: what the overview must match bit
// for bit, however it spreads the work.
void PlainOverview(const Voice& voice, std::vector<float>& peaks, std::vector<float>& rms) {
    peaks.assign(kOverviewPoints, 0.0f);
    rms.assign(kOverviewPoints, 0.0f);
    if (voice.frameCount < 1) return;
    // A NaN or infinite sample counts as silence, but still counts as a frame in the mean.
    const auto magnitude = [](float x) { return std::isfinite(x) ? std::fabs(x) : 0.0f; };
    const int64_t leftFrames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
    // Needs no clamp to the frame count, because the loop below already ends at the left channel's
    // last sample.
    const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
    // The bin edges depend on float rounding, so the type and the order of operations matter for
    // an exact match. 97511 frames give a step of about 47.61: bin 0 takes frames 0 to 46, bin 1
    // frames 47 to 94.
    const float step = static_cast<float>(voice.frameCount) / kOverviewPoints;
    for (int i = 0; i < kOverviewPoints; ++i) {
        const int64_t first = static_cast<int64_t>(i * step);
        // The same expression as the next bin's first frame, so bins neither overlap nor leave
        // gaps.
        const int64_t end = std::min<int64_t>(leftFrames, static_cast<int64_t>((i + 1) * step));
        float peak = 0.0f;
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t k = first; k < end; ++k) {
            float m = magnitude(voice.left[static_cast<size_t>(k)]);
            if (k < rightFrames) m = std::max(m, magnitude(voice.right[static_cast<size_t>(k)]));
            peak = std::max(peak, m);
            sum += static_cast<double>(m) * m;
            ++count;
        }
        peaks[static_cast<size_t>(i)] = peak;
        // A bin without frames gets 0 instead of dividing 0 by 0. With 41111 left samples in a
        // 50000-frame voice, that is each bin from 1684 on.
        rms[static_cast<size_t>(i)] = count > 0 ? static_cast<float>(std::sqrt(sum / count)) : 0.0f;
    }
}

TEST(BuildWaveformOverview, MatchesTheBinByBinSumsBitForBit) {
    struct Case {
        const char* name;
        int64_t frameCount;
        size_t left;
        size_t right;  // 0: mono
    };
    // The frame count sets the bin width while left and right set how many samples exist, so the
    // cases vary them separately.
    const Case cases[] = {
        {"mono, whole bins", 2048 * 40, 2048 * 40, 0},
        {"mono, uneven bins", 97511, 97511, 0},
        {"stereo, uneven bins", 100003, 100003, 100003},
        {"stereo, right shorter", 60001, 60001, 31234},
        {"left shorter than the voice", 50000, 41111, 0},
        {"stereo, left shorter than the voice and the right", 50000, 41111, 45000},
        {"fewer frames than bins", 1999, 1999, 1999},
        {"a few frames more than bins", 2051, 2051, 0},
    };
    // A fixed seed and unsigned wrap-around repeat the same samples on each run.
    uint32_t state = 12345u;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits scale to the range from -1 up to but not including 1, which a float
        // holds exactly.
        return static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0);
    };
    for (const Case& c : cases) {
        auto voice = std::make_unique<Voice>();
        voice->frameCount = c.frameCount;
        voice->stereo = c.right > 0;
        voice->left.resize(c.left);
        voice->right.resize(c.right);
        // Levels over several decades, so that the order of the additions shows in the last bits.
        for (size_t k = 0; k < c.left; ++k) voice->left[k] = noise() * std::pow(10.0f, -3.0f * std::fabs(noise()));
        for (size_t k = 0; k < c.right; ++k) voice->right[k] = noise() * std::pow(10.0f, -3.0f * std::fabs(noise()));
        // Non-finite samples go in before the reference runs, so both sides must treat them alike.
        // The size checks skip the empty right channel of the mono cases.
        if (c.left > 10) voice->left[7] = std::numeric_limits<float>::quiet_NaN();
        if (c.right > 10) voice->right[3] = -std::numeric_limits<float>::infinity();
        std::vector<float> peaks, rms;
        PlainOverview(*voice, peaks, rms);
        // The wide-vector copy and the baseline one alike.
        for (const bool avx2 : {true, false}) {
            AllowAvx2(avx2);
            BuildWaveformOverview(*voice);
            for (int i = 0; i < kOverviewPoints; ++i) {
                // Exact equality on purpose: EXPECT_FLOAT_EQ would accept a few units in the last
                // place and hide a changed summation order.
                ASSERT_EQ(voice->peakOverview[i], peaks[static_cast<size_t>(i)]) << c.name << " bin " << i << " avx2 " << avx2;
                ASSERT_EQ(voice->rmsOverview[i], rms[static_cast<size_t>(i)]) << c.name << " bin " << i << " avx2 " << avx2;
            }
        }
        // The setting is not part of the voice, so it is put back to allowed after the baseline
        // pass.
        AllowAvx2(true);
    }
}

}  // namespace
