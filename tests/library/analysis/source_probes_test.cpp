#include "library/analysis/source_probes.h"
#include "library/analysis/source_region_probes.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/source/render_preferences.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kRate;
constexpr float kHop = 512.0f / kRate;  // seconds between segment windows

LibraryFile PathRow(const std::string& path) {
    LibraryFile row = InitLibraryFile();
    row.path = path;
    return row;
}

// A mono signal built piece by piece: silence, noise, tones and ramps at given seconds.
struct Signal {
    explicit Signal(float seconds, int rate = kRate) : rate(rate), samples(Frames(seconds), 0.0f) {}
    std::size_t Frames(float seconds) const { return static_cast<std::size_t>(std::lround(seconds * rate)); }
    Signal& Noise(float from, float to, float amplitude, std::uint32_t seed = 7) {
        const std::vector<float> noise = qvtest::Noise(static_cast<int>(Frames(to) - Frames(from)), seed, amplitude);
        for (std::size_t i = 0; i < noise.size(); ++i) samples[Frames(from) + i] = noise[i];
        return *this;
    }
    Signal& Tone(float from, float to, double hz, double amplitude) {
        const std::vector<float> tone = qvtest::Sine(static_cast<int>(Frames(to) - Frames(from)), hz, rate, amplitude);
        for (std::size_t i = 0; i < tone.size(); ++i) samples[Frames(from) + i] = tone[i];
        return *this;
    }
    // Multiplies [from, to) by a straight line from `begin` to `end`.
    Signal& Ramp(float from, float to, float begin, float end) {
        const std::size_t a = Frames(from);
        const std::size_t b = Frames(to);
        for (std::size_t i = a; i < b; ++i) {
            samples[i] *= begin + (end - begin) * static_cast<float>(i - a) / static_cast<float>(b - a);
        }
        return *this;
    }
    Signal& Click(float at, float value = 1.0f) {
        samples[Frames(at)] = value;
        return *this;
    }
    int rate;
    std::vector<float> samples;
};

class SourceProbesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSourceProbeCaches();
        channelOrderFallback.store(0);
    }
    void TearDown() override { ClearSourceProbeCaches(); }

    // Writes the signal on every channel of a float WAV; `lfe` (when given) holds other material.
    std::string Write(const std::string& name, const Signal& signal, int channels = 1, std::vector<int> map = {},
                      int lfeChannel = -1, const std::vector<float>* lfe = nullptr) {
        qvtest::SoundFileShape shape;
        shape.format = (map.empty() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX) | SF_FORMAT_FLOAT;
        shape.rate = signal.rate;
        shape.channels = channels;
        shape.frames = static_cast<std::int64_t>(signal.samples.size());
        shape.channelMap = std::move(map);
        const std::string path = dir_.File(name);
        EXPECT_TRUE(qvtest::WriteSoundFile(path, shape, [&](std::int64_t frame, int channel) {
            if (channel == lfeChannel && lfe != nullptr) return (*lfe)[static_cast<std::size_t>(frame)];
            return signal.samples[static_cast<std::size_t>(frame)];
        }));
        return path;
    }

    qvtest::TempDir dir_;
};

// Every field equal.
void ExpectSameSegments(const std::vector<SourceSegment>& got, const std::vector<SourceSegment>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].end, want[i].end) << i;
        EXPECT_EQ(got[i].peak, want[i].peak) << i;
    }
}

void ExpectSegments(const std::vector<SourceSegment>& got, const std::vector<SourceSegment>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].start, want[i].start) << i;
        EXPECT_FLOAT_EQ(got[i].end, want[i].end) << i;
    }
}

TEST_F(SourceProbesTest, SegmentsRunFromTheFirstLoudWindowToTheFirstQuietOne) {
    // A quiet second, one second of noise, a quiet second.
    const std::string path = Write("burst.wav", Signal(3.0f).Noise(1.0f, 2.0f, 0.5f));
    const std::vector<SourceSegment> segments = DetectSourceSegments(PathRow(path), 3.0f, 0.05f);
    // Window 92 covers samples 47104..48127, the first to reach the noise at 48000; window 188 starts
    // at 96256, the first after the noise ends at 96000.
    ExpectSegments(segments, {{92 * kHop, 188 * kHop, 0.0f}});
    EXPECT_NEAR(segments[0].peak, 1.0f / 3.0f, 0.05f);  // uniform noise scaled to peak 1
    EXPECT_TRUE(IsSourceSegmentCached(path));
}

TEST_F(SourceProbesTest, SegmentsLoudToTheEndEndAtTheDurationPassedIn) {
    const std::string path = Write("tail.wav", Signal(2.0f).Noise(0.5f, 2.0f, 0.5f).Noise(0.2f, 0.3f, 0.5f, 9));
    // The 0.1 s burst at 0.2 s lasts more than 0.05 s; the last run reaches the final window.
    ExpectSegments(DetectSourceSegments(PathRow(path), 2.5f, 0.05f),
                   {{17 * kHop, 29 * kHop, 0.0f}, {45 * kHop, 2.5f, 0.0f}});
}

TEST_F(SourceProbesTest, ShortRunsDoNotCountAndTheThresholdHalvesForQuietFiles) {
    const struct Case {
        const char* name;
        Signal signal;
        float fileDuration;
        float minLength;
        std::vector<SourceSegment> want;
    } cases[] = {
        // One full-scale click: no run of 4 windows at any threshold, so the whole file.
        {"click.wav", Signal(1.0f).Click(0.5f), 1.0f, 0.05f, {{0.0f, 1.0f, 0.0f}}},
        // With no minimum length the click's two windows count.
        {"click-any.wav", Signal(1.0f).Click(0.5f), 1.0f, 0.0f, {{45 * kHop, 47 * kHop, 0.0f}}},
        // Noise about 61 dB below the click (window energy near 9e-7): found once the threshold has
        // halved below it, as one run over the whole file.
        {"quiet.wav", Signal(1.0f).Noise(0.0f, 1.0f, 0.00163f).Click(0.5f), 1.0f, 0.05f, {{0.0f, 1.0f, 0.0f}}},
        // Shorter than one window: one window, too short for 0.05 s, so the whole file.
        {"short.wav", Signal(500.0f / kRate).Noise(0.0f, 500.0f / kRate, 0.5f), 0.0104f, 0.05f,
         {{0.0f, 0.0104f, 0.0f}}},
        // 0.5 s holds (24000 - 1024) / 512 = 44 windows: sound reaching window 40 leaves a last run of
        // 4 windows (enough), sound reaching only window 41 leaves 3 (too short).
        {"half-40.wav", Signal(0.5f).Noise(21400.0f / kRate, 0.5f, 0.5f), 0.5f, 0.05f, {{40 * kHop, 0.5f, 0.0f}}},
        {"half-41.wav", Signal(0.5f).Noise(22000.0f / kRate, 0.5f, 0.5f), 0.5f, 0.05f, {{0.0f, 0.5f, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSegments(DetectSourceSegments(PathRow(Write(c.name, c.signal)), c.fileDuration, c.minLength), c.want);
    }
    // The whole-file segment of a lone click carries the energy of the click's window.
    const std::vector<SourceSegment> click = DetectSourceSegments(PathRow(dir_.File("click.wav")), 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(click[0].peak, 1.0f / 1024.0f);
}

TEST_F(SourceProbesTest, A51FileLeavesItsLfeOutAndMatchesTheMonoFile) {
    const Signal signal = Signal(2.0f).Noise(0.6f, 1.3f, 0.5f);
    const std::vector<float> rumble = qvtest::Sine(2 * kRate, 40.0, kRate, 0.9);
    const std::vector<SourceSegment> mono = DetectSourceSegments(PathRow(Write("mono.wav", signal)), 2.0f, 0.05f);
    ASSERT_EQ(mono.size(), 1u);
    const std::vector<int> map51 = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                    SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    const struct Case {
        const char* name;
        std::vector<int> map;
    } cases[] = {{"mapped51.wav", map51}, {"unmapped51.wav", {}}};  // no map: L R C LFE Ls Rs by count
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SourceSegment> surround =
            DetectSourceSegments(PathRow(Write(c.name, signal, 6, c.map, 3, &rumble)), 2.0f, 0.05f);
        ExpectSegments(surround, mono);
        EXPECT_NEAR(surround[0].peak, mono[0].peak, 1e-5f);
    }
}

TEST_F(SourceProbesTest, SilenceAndUnreadableFilesGiveNothingAndStayOutOfTheCache) {
    const std::string silence = Write("silence.wav", Signal(1.0f));
    const std::string empty = Write("empty.wav", Signal(0.0f));
    const std::string text = dir_.File("notes.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(text, "not audio at all"));
    for (const std::string& path : {silence, empty, text, dir_.File("missing.wav")}) {
        SCOPED_TRACE(path);
        for (int round = 0; round < 2; ++round) {  // asked again, the file is read again
            EXPECT_TRUE(DetectSourceSegments(PathRow(path), 1.0f, 0.05f).empty());
            EXPECT_FALSE(IsSourceSegmentCached(path));
            const std::vector<float> envelope = ComputeSourceEnvelope(PathRow(path), 20.0f);
            EXPECT_EQ(envelope, path == silence ? std::vector<float>(20, 0.0f) : std::vector<float>{});
            EXPECT_FALSE(IsSourceEnvelopeCached(path));
        }
        EXPECT_EQ(FindPeakOffset(PathRow(path), 0.0f, 1.0f), 0.0f);
        EXPECT_EQ(FindOnsetOffset(PathRow(path), 0.0f, 1.0f), 0.0f);
        EXPECT_EQ(ChooseFadeIn(PathRow(path), 0.0f, 1.0f), 0.02f);
        EXPECT_EQ(ChooseFadeIn(PathRow(path), 0.0f, 0.01f), 0.005f);
        // A silent tail wants the shortest fade; a tail that cannot be read the default one.
        EXPECT_EQ(ChooseFadeOut(PathRow(path), 0.0f, 1.0f, 0.2f), path == silence ? 0.01f : 0.05f);
        // A tail under 20 ms gives 0.01 for any file that opens, an empty one too.
        const bool opens = path == silence || path == empty;
        EXPECT_EQ(ChooseFadeOut(PathRow(path), 0.0f, 1.0f, 0.99f), opens ? 0.01f : 0.05f);
    }
}

TEST_F(SourceProbesTest, EnvelopeIsTheRmsOfTheMeanAbsoluteLevelPerBin) {
    // Stereo at opposite signs: the mean absolute level is 0.5 in the first half, 0.25 after it.
    Signal signal(1.03f);
    for (std::size_t i = 0; i < signal.samples.size(); ++i) {
        signal.samples[i] = i < signal.samples.size() / 2 ? 0.5f : 0.25f;
    }
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    shape.channels = 2;
    shape.frames = static_cast<std::int64_t>(signal.samples.size());
    const std::string path = dir_.File("steps.wav");
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [&](std::int64_t f, int c) {
        const float x = signal.samples[static_cast<std::size_t>(f)];
        return c == 0 ? x : -x;
    }));
    const std::vector<float> envelope = ComputeSourceEnvelope(PathRow(path), 20.0f);
    ASSERT_EQ(envelope.size(), 20u);  // truncate(20 x 1.03)
    EXPECT_FLOAT_EQ(envelope.front(), 0.5f);
    EXPECT_FLOAT_EQ(envelope.back(), 0.25f);
    EXPECT_TRUE(IsSourceEnvelopeCached(path));
    // A bin rate too low for one bin still gives one.
    ClearSourceProbeCaches();
    const std::vector<float> single = ComputeSourceEnvelope(PathRow(path), 0.1f);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_NEAR(single[0], std::sqrt(0.5f * 0.25f + 0.5f * 0.0625f), 1e-3f);
}

TEST_F(SourceProbesTest, PeakAndOnsetAreTimesInsideTheRegion) {
    const std::string path =
        Write("hits.wav", Signal(1.0f).Noise(0.35f, 0.6f, 0.3f).Click(0.3f, -0.9f).Click(0.5f, 0.95f));
    const struct Case {
        float start;
        float length;
        float peak;
        float onset;
    } cases[] = {
        {0.1f, 0.8f, 0.4f, 0.2f},    // the louder click at 0.5 s; the first 2 ms window at a fifth of
                                     // the loudest holds the click at 0.3 s
        {0.32f, 0.1f, -1.0f, 0.03f}, // noise from 0.35 s, on the 2 ms grid of the region (its
                                     // loudest sample lies anywhere)
        {-1.0f, 0.45f, 0.3f, 0.3f},  // a start before the file is its beginning
        {2.0f, 1.0f, 0.0f, 0.0f},    // a region after the end holds nothing
        {0.0f, 0.2f, 0.0f, 0.0f},    // a silent region
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        if (c.peak >= 0.0f) {
            EXPECT_NEAR(FindPeakOffset(PathRow(path), c.start, c.length), c.peak, 1.0f / kRate);
        }
        EXPECT_NEAR(FindOnsetOffset(PathRow(path), c.start, c.length), c.onset, 1e-4f);
    }
    // Fewer than two 96-frame windows: the peak time instead.
    const float shortLength = 190.0f / kRate;
    EXPECT_FLOAT_EQ(FindOnsetOffset(PathRow(path), 0.499f, shortLength), FindPeakOffset(PathRow(path), 0.499f, shortLength));
    EXPECT_NEAR(FindOnsetOffset(PathRow(path), 0.499f, shortLength), 0.001f, 1.0f / kRate);
}

// The peak of a mono region is its first frame of the largest magnitude, NaN never counting: what
// one plain scan over the region's frames finds, wherever the ties and the read blocks fall.
TEST_F(SourceProbesTest, PeakOffsetIsTheFirstLoudestFrameOfAPlainScan) {
    Signal signal(3.0f);
    std::uint32_t state = 99u;
    for (float& sample : signal.samples) {
        state = state * 1664525u + 1013904223u;
        sample = 0.1f * static_cast<float>(static_cast<int>(state >> 29) - 4);  // -0.4 .. 0.3, many ties
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t frame : {65000u, 70000u, 140000u}) signal.samples[frame] = 0.9f;
    signal.samples[100000] = -0.9f;  // as loud as the others
    for (std::size_t frame : {10u, 64999u, 65001u, 120000u}) signal.samples[frame] = nan;
    for (std::size_t frame = 2000; frame < 2010; ++frame) signal.samples[frame] = nan;
    signal.samples[143000] = std::numeric_limits<float>::infinity();
    const std::string path = Write("ties.wav", signal);

    const auto plainScan = [&](float start, float length) {
        const std::int64_t frames = static_cast<std::int64_t>(signal.samples.size());
        const std::int64_t first = std::clamp<std::int64_t>(SecondsToFrames(kRate, start), 0, frames);
        const std::int64_t count = std::clamp<std::int64_t>(SecondsToFrames(kRate, length), 0, frames - first);
        float loudest = -1.0f;
        std::int64_t loudestIndex = 0;
        for (std::int64_t i = 0; i < count; ++i) {
            const float magnitude = std::fabs(signal.samples[static_cast<std::size_t>(first + i)]);
            if (magnitude > loudest) {
                loudest = magnitude;
                loudestIndex = i;
            }
        }
        return static_cast<float>(loudestIndex) / static_cast<float>(kRate);
    };
    const struct {
        float start;
        float length;
    } regions[] = {
        {0.0f, 3.0f},       {0.0f, 0.00002f},   {0.0f, 0.0001f},  {2000.0f / kRate, 10.0f / kRate},
        {2000.0f / kRate, 13.0f / kRate}, {1.2f, 0.3f}, {1.3f, 1.6f},  {1.36f, 0.8f},
        {65001.0f / kRate, 1.0f},         {2.6f, 0.2f}, {2.8f, 0.5f},  {0.5f, 0.00013f},
        {1.0f, 1.7f},       {3.0f, 1.0f},   {0.0f, 2.9f},  {0.1f, 2.0f},
    };
    for (const auto& region : regions) {
        SCOPED_TRACE(testing::Message() << "from " << region.start << " for " << region.length);
        EXPECT_EQ(FindPeakOffset(PathRow(path), region.start, region.length), plainScan(region.start, region.length));
        SharedSourceFile shared{path};
        EXPECT_EQ(FindPeakOffset(shared, region.start, region.length), plainScan(region.start, region.length));
    }
}

TEST_F(SourceProbesTest, BlockEnergiesAreThoseOfAPlainScan) {
    // 3.2 s of noise with damaged samples, read in stretches longer than one read of the file.
    Signal signal(3.2f);
    signal.Noise(0.0f, 3.2f, 0.8f, 21u);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    signal.samples[70001] = nan;
    signal.samples[90000] = std::numeric_limits<float>::infinity();
    const std::int64_t total = static_cast<std::int64_t>(signal.samples.size());
    const struct {
        int channels;
        std::int64_t first;
        std::int64_t count;
        std::int64_t blockFrames;
    } reads[] = {
        {1, 0, total, 96},       {1, 1000, 150000, 240}, {1, 5, 100, 240},   {1, 0, 70000, 7},
        {1, 100, total, 240},    {1, 0, 1919, 240},      {2, 0, 100000, 240}, {2, 333, 80000, 96},
        {3, 17, 50000, 1},       {1, total - 10, 500, 4},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(testing::Message() << read.channels << " channels from " << read.first << " for " << read.count
                                        << " in blocks of " << read.blockFrames);
        const std::string path = Write("energies" + std::to_string(read.channels) + ".wav", signal, read.channels);
        SourceFile source;
        ASSERT_TRUE(OpenSourceFile(path, source));
        const BlockEnergies got = ReadBlockEnergies(source, read.first, read.count, read.blockFrames);

        const std::int64_t frames = std::min(read.count, total - read.first);
        const std::size_t blocks = static_cast<std::size_t>((read.count + read.blockFrames - 1) / read.blockFrames);
        std::vector<double> sums(blocks, 0.0);
        std::vector<std::int64_t> samples(blocks, 0);
        for (std::int64_t i = 0; i < frames; ++i) {
            double frame = 0.0;
            for (int c = 0; c < read.channels; ++c) {
                const float x = signal.samples[static_cast<std::size_t>(read.first + i)];
                frame += static_cast<double>(x) * x;
            }
            const std::size_t block = static_cast<std::size_t>(i / read.blockFrames);
            sums[block] += frame;
            samples[block] += read.channels;
        }
        EXPECT_EQ(got.framesRead, frames);
        ASSERT_EQ(got.sumSquares.size(), blocks);
        ASSERT_EQ(got.samples, samples);
        for (std::size_t b = 0; b < blocks; ++b) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(got.sumSquares[b]), std::bit_cast<std::uint64_t>(sums[b])) << "block " << b;
        }
    }
}

TEST_F(SourceProbesTest, FadeInFollowsTheAttack) {
    const std::string hard = Write("hard.wav", Signal(2.0f).Noise(0.0f, 2.0f, 0.8f));
    const std::string swell =
        Write("swell.wav", Signal(2.0f).Tone(0.0f, 2.0f, 1000.0, 0.8).Ramp(0.0f, 1.0f, 0.0f, 1.0f));
    const std::string late = Write("late.wav", Signal(2.0f).Noise(0.3f, 2.0f, 0.8f).Ramp(0.3f, 2.0f, 0.0f, 1.0f));
    // A hard start at the very beginning: 0.7 x its rise, within 0.008..0.06.
    EXPECT_FLOAT_EQ(ChooseFadeIn(PathRow(hard), 0.0f, 1.0f), 0.008f);
    EXPECT_FLOAT_EQ(ChooseFadeIn(PathRow(hard), 0.5f, 0.5f), 0.008f);
    // A tone that swells over one second: onset at 0.15 s, rise 0.65 s: 0.15 + 0.4 x 0.65.
    EXPECT_NEAR(ChooseFadeIn(PathRow(swell), 0.0f, 2.0f), 0.41f, 0.006f);
    // The swell read for one second only: onset near 0.3 + 0.1 s, rise near 0.38 s, above 45% of it.
    EXPECT_FLOAT_EQ(ChooseFadeIn(PathRow(late), 0.0f, 1.0f), 0.45f);
    // Just over 10 ms is measured; a start 15 ms in is no longer sharp and gets the 30 ms floor.
    EXPECT_FLOAT_EQ(ChooseFadeIn(PathRow(hard), 0.0f, 0.0101f), 0.008f);
    const std::string gap = Write("gap.wav", Signal(1.0f).Noise(0.015f, 1.0f, 0.8f));
    EXPECT_FLOAT_EQ(ChooseFadeIn(PathRow(gap), 0.0f, 1.0f), 0.03f);
}

TEST_F(SourceProbesTest, FadeOutFollowsTheTail) {
    Signal decay(2.0f);
    decay.Noise(0.0f, 2.0f, 0.8f);
    for (std::size_t i = 0; i < decay.samples.size(); ++i) {
        decay.samples[i] *= std::exp(-static_cast<float>(i) / kRate / 0.03f);
    }
    const std::string died = Write("died.wav", decay);
    const std::string sustained = Write("sustained.wav", Signal(2.0f).Noise(0.0f, 2.0f, 0.8f));
    const std::string fading = Write("fading.wav", Signal(2.0f).Noise(0.0f, 2.0f, 0.8f).Ramp(0.0f, 1.0f, 1.0f, 0.1f));
    const std::string longTone = Write("long.wav", Signal(12.0f, 8000).Noise(0.0f, 12.0f, 0.8f));

    // Died away by about 70 ms (a tenth of the start): 0.7 x the quiet rest + 0.02.
    const float diedFade = ChooseFadeOut(PathRow(died), 0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(diedFade, 0.7f * (1.0f - 0.075f) + 0.02f, 0.01f);
    EXPECT_LE(diedFade, 0.85f);
    // Still loud at the end: 0.7 x the tail.
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(sustained), 0.0f, 1.0f, 0.2f), 0.56f);
    // Ends near a tenth of its loudest: half the tail.
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(fading), 0.0f, 1.0f, 0.0f), 0.5f);
    // Never above 3 s: 10 s of loud tail.
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(longTone), 0.0f, 11.0f, 1.0f), 3.0f);
    // A sync point within 20 ms of the end, and a tail that lies past the file.
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(sustained), 0.0f, 1.0f, 0.985f), 0.01f);
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(sustained), 2.5f, 1.0f, 0.0f), 0.05f);
    // A short loud tail: never below 0.02 s and never above 85% of the tail.
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(sustained), 0.0f, 1.0f, 0.978f), 0.02f);
    EXPECT_FLOAT_EQ(ChooseFadeOut(PathRow(sustained), 0.0f, 1.0f, 0.9f), 0.085f);
}

TEST_F(SourceProbesTest, SecondProbeIsServedFromTheCacheUntilTheFileChanges) {
    namespace fs = std::filesystem;
    const std::string path = Write("changing.wav", Signal(3.0f).Noise(1.0f, 2.0f, 0.5f));
    const std::vector<SourceSegment> first = DetectSourceSegments(PathRow(path), 3.0f, 0.05f);
    const std::vector<float> envelope = ComputeSourceEnvelope(PathRow(path), 20.0f);
    ASSERT_EQ(first.size(), 1u);
    const fs::file_time_type written = fs::last_write_time(path);

    // Other sound of the same size with the old time: the cache still answers, so nothing was read.
    Write("changing.wav", Signal(3.0f).Noise(0.2f, 0.8f, 0.5f));
    fs::last_write_time(path, written);
    ExpectSegments(DetectSourceSegments(PathRow(path), 3.0f, 0.05f), first);
    EXPECT_EQ(ComputeSourceEnvelope(PathRow(path), 20.0f), envelope);

    // Only the time differs, by a millisecond: read afresh.
    fs::last_write_time(path, written + std::chrono::milliseconds(1));
    const std::vector<SourceSegment> second = DetectSourceSegments(PathRow(path), 3.0f, 0.05f);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_LT(second[0].start, 0.2f);
    EXPECT_NE(ComputeSourceEnvelope(PathRow(path), 20.0f), envelope);

    // Only the size differs.
    Write("changing.wav", Signal(4.0f).Noise(3.0f, 4.0f, 0.5f));
    fs::last_write_time(path, written + std::chrono::milliseconds(1));
    EXPECT_GT(DetectSourceSegments(PathRow(path), 4.0f, 0.05f).at(0).start, 2.9f);

    // Other arguments are not answered with the entry of the first ones.
    EXPECT_EQ(DetectSourceSegments(PathRow(path), 4.0f, 2.0f).at(0).start, 0.0f);

    // Gone: nothing, and the entry goes with it.
    fs::remove(path);
    EXPECT_TRUE(DetectSourceSegments(PathRow(path), 4.0f, 0.05f).empty());
    EXPECT_TRUE(ComputeSourceEnvelope(PathRow(path), 20.0f).empty());
    EXPECT_FALSE(IsSourceSegmentCached(path));
    EXPECT_FALSE(IsSourceEnvelopeCached(path));
}

// The probes of a region fit share one handle; in any order, each must answer what a probe that
// opens the file itself answers, for files that are rewound and for those opened again.
TEST_F(SourceProbesTest, ProbesSharingOneHandleAnswerAsProbesThatOpenTheFile) {
    const Signal signal = Signal(3.0f).Noise(0.4f, 1.2f, 0.4f, 3).Tone(1.5f, 2.6f, 440.0, 0.6).Ramp(1.5f, 2.6f, 0.1f, 1.0f);
    struct Format {
        const char* name;
        int format;
        int channels;
    };
    const Format formats[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1},
        {"pcm16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        qvtest::SoundFileShape shape;
        shape.format = format.format;
        shape.channels = format.channels;
        shape.frames = static_cast<std::int64_t>(signal.samples.size());
        const std::string path = dir_.File(format.name);
        ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [&](std::int64_t frame, int) {
            return signal.samples[static_cast<std::size_t>(frame)];
        }));
        const LibraryFile row = PathRow(path);
        const std::vector<SourceSegment> segments = DetectSourceSegments(row, 3.0f, 0.05f);
        const std::vector<float> envelope = ComputeSourceEnvelope(row, 20.0f);
        ClearSourceProbeCaches();

        // Reads from the start follow reads further in, so a handle left where a probe ended shows.
        SharedSourceFile shared{path};
        EXPECT_EQ(FindPeakOffset(shared, 1.4f, 1.3f), FindPeakOffset(row, 1.4f, 1.3f));
        ExpectSameSegments(DetectSourceSegments(row, 3.0f, 0.05f, shared), segments);
        EXPECT_EQ(ChooseFadeOut(shared, 1.5f, 1.2f, 0.3f), ChooseFadeOut(row, 1.5f, 1.2f, 0.3f));
        EXPECT_EQ(FindPeakOffset(shared, 0.0f, 1.0f), FindPeakOffset(row, 0.0f, 1.0f));
        EXPECT_EQ(ComputeSourceEnvelope(row, 20.0f, shared), envelope);
        EXPECT_EQ(FindOnsetOffset(shared, 0.0f, 2.0f), FindOnsetOffset(row, 0.0f, 2.0f));
        EXPECT_EQ(ChooseFadeIn(shared, 0.0f, 1.5f), ChooseFadeIn(row, 0.0f, 1.5f));
        EXPECT_EQ(FindOnsetOffset(shared, 1.45f, 0.002f), FindOnsetOffset(row, 1.45f, 0.002f));
        EXPECT_EQ(ChooseFadeIn(shared, 1.4f, 1.0f), ChooseFadeIn(row, 1.4f, 1.0f));
        EXPECT_EQ(ChooseFadeOut(shared, 0.0f, 1.0f, 0.99f), ChooseFadeOut(row, 0.0f, 1.0f, 0.99f));
        EXPECT_EQ(ChooseFadeOut(shared, 0.0f, 2.0f, 0.5f), ChooseFadeOut(row, 0.0f, 2.0f, 0.5f));
    }

    // A file that does not open answers as unreadable through the shared handle too.
    SharedSourceFile missing{dir_.File("missing.wav")};
    const LibraryFile missingRow = PathRow(missing.path);
    EXPECT_EQ(FindPeakOffset(missing, 0.0f, 1.0f), FindPeakOffset(missingRow, 0.0f, 1.0f));
    EXPECT_EQ(ChooseFadeIn(missing, 0.0f, 1.0f), ChooseFadeIn(missingRow, 0.0f, 1.0f));
    EXPECT_EQ(ChooseFadeOut(missing, 0.0f, 1.0f, 0.99f), ChooseFadeOut(missingRow, 0.0f, 1.0f, 0.99f));
    EXPECT_TRUE(DetectSourceSegments(missingRow, 1.0f, 0.05f, missing).empty());
}

TEST_F(SourceProbesTest, FramesHeldInMemoryProbeAsTheHandleReads) {
    // Noise rising out of silence and dying away, with a damaged sample, in every plain format and in
    // a file cut short in its data; every probe in turn, from the start, in the middle, over the end
    // and past it, through a file holding its frames and one reading its handle.
    Signal signal(2.4f);
    signal.Noise(0.3f, 2.0f, 0.7f, 5u).Ramp(0.3f, 0.9f, 0.0f, 1.0f).Ramp(1.2f, 2.0f, 1.0f, 0.05f);
    signal.samples[50000] = std::numeric_limits<float>::infinity();
    struct Format {
        const char* name;
        int format;
        int channels;
    };
    const Format formats[] = {
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},     {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1},  {"pcm32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 3},
        {"double.w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 2},   {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
    };
    std::vector<std::string> paths;
    for (const Format& format : formats) {
        qvtest::SoundFileShape shape;
        shape.format = format.format;
        shape.channels = format.channels;
        shape.frames = static_cast<std::int64_t>(signal.samples.size());
        paths.push_back(dir_.File(format.name));
        ASSERT_TRUE(qvtest::WriteSoundFile(paths.back(), shape, [&](std::int64_t frame, int channel) {
            return signal.samples[static_cast<std::size_t>(frame)] * (channel == 1 ? -0.5f : 1.0f);
        }));
    }
    const std::string whole = qvtest::ReadFileBytes(paths[1]);
    paths.push_back(qvtest::PutFile(dir_, "cut.wav", whole.substr(0, whole.size() / 2 + 3)));

    const struct {
        float start;
        float length;
        float sync;
    } regions[] = {
        {0.0f, 2.4f, 0.5f},  {0.0f, 0.4f, 0.39f}, {0.25f, 1.0f, 0.1f}, {1.1f, 2.0f, 0.6f},
        {1.9f, 0.3f, 0.0f},  {2.3f, 1.0f, 0.05f}, {2.4f, 0.5f, 0.0f},  {3.0f, 1.0f, 0.2f},
        {-1.0f, 1.5f, 0.3f}, {0.7f, 0.0001f, 0.0f}, {0.5f, 0.004f, 0.0f},
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        SharedSourceFile held{path};
        SharedSourceFile read{path};
        read.holdFrames = false;
        const LibraryFile row = PathRow(path);
        for (const auto& r : regions) {
            SCOPED_TRACE(testing::Message() << "from " << r.start << " for " << r.length);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(FindPeakOffset(held, r.start, r.length)),
                      std::bit_cast<std::uint32_t>(FindPeakOffset(read, r.start, r.length)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(FindOnsetOffset(held, r.start, r.length)),
                      std::bit_cast<std::uint32_t>(FindOnsetOffset(read, r.start, r.length)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(ChooseFadeIn(held, r.start, r.length)),
                      std::bit_cast<std::uint32_t>(ChooseFadeIn(read, r.start, r.length)));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(ChooseFadeOut(held, r.start, r.length, r.sync)),
                      std::bit_cast<std::uint32_t>(ChooseFadeOut(read, r.start, r.length, r.sync)));
        }
        ClearSourceProbeCaches();
        const std::vector<float> heldEnvelope = ComputeSourceEnvelope(row, 20.0f, held);
        ClearSourceProbeCaches();
        EXPECT_EQ(heldEnvelope, ComputeSourceEnvelope(row, 20.0f, read));
        ClearSourceProbeCaches();
        const std::vector<SourceSegment> heldSegments = DetectSourceSegments(row, 2.4f, 0.05f, held);
        ClearSourceProbeCaches();
        const std::vector<SourceSegment> readSegments = DetectSourceSegments(row, 2.4f, 0.05f, read);
        ExpectSameSegments(heldSegments, readSegments);
        // Raw reads from before the start, at the end and past it, in blocks of the handle's size.
        SourceFile* heldFile = UseSharedSourceFile(held);
        SourceFile* readFile = UseSharedSourceFile(read);
        ASSERT_TRUE(heldFile != nullptr && readFile != nullptr);
        EXPECT_TRUE(heldFile->framesHeld);
        EXPECT_FALSE(readFile->framesHeld);
        const std::int64_t frames = readFile->info.frames;
        for (const std::int64_t first : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{1234}, frames - 7, frames,
                                         frames + 1}) {
            SCOPED_TRACE(first);
            std::vector<int> heldBlocks, readBlocks;
            std::vector<float> heldSamples, readSamples;
            const auto into = [](std::vector<int>& blocks, std::vector<float>& samples, int channels) {
                return [&blocks, &samples, channels](const float* f, int n) {
                    blocks.push_back(n);
                    samples.insert(samples.end(), f, f + n * channels);
                };
            };
            const int channels = readFile->info.channels;
            EXPECT_EQ(ReadFrameBlocks(*heldFile, first, 70000, into(heldBlocks, heldSamples, channels)),
                      ReadFrameBlocks(*readFile, first, 70000, into(readBlocks, readSamples, channels)));
            EXPECT_EQ(heldBlocks, readBlocks);
            ASSERT_EQ(heldSamples.size(), readSamples.size());
            if (!heldSamples.empty()) {
                EXPECT_EQ(std::memcmp(heldSamples.data(), readSamples.data(), heldSamples.size() * sizeof(float)), 0);
            }
            UseSharedSourceFile(read);
        }
    }
}

TEST_F(SourceProbesTest, ClearEmptiesBothCaches) {
    const std::string path = Write("clear.wav", Signal(1.0f).Noise(0.2f, 0.8f, 0.5f));
    DetectSourceSegments(PathRow(path), 1.0f, 0.05f);
    ComputeSourceEnvelope(PathRow(path), 20.0f);
    ASSERT_TRUE(IsSourceSegmentCached(path) && IsSourceEnvelopeCached(path));
    ClearSourceProbeCaches();
    EXPECT_FALSE(IsSourceSegmentCached(path) || IsSourceEnvelopeCached(path));
}

}  // namespace
