/*
 * Checks how chunks cut from a source are laid one after another into a voice, each overlapping
 * the one before by its own crossfade. The source is a ramp, so an output value tells which frame
 * it was read from. Three tests render a layer through RenderFillChunks and look at the voice's
 * samples, two of them also at its record of chunks. The last test fills that record by hand and
 * has SpliceSourceSegments repeat the cuts on a six-channel file, with ReplayFillChunks giving the
 * expected result.
 */
#include "audio/render/fill_splice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/mix/layer_fixtures.h"
#include "audio/render/voice.h"
#include "audio/source/sound_fixtures.h"
#include "audio/source/source_loaders.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// Sample i of the ramp source: distinct everywhere, so every read shows where it came from.
float Ramp(std::int64_t i) { return static_cast<float>(i % 100000) / 100000.0f; }

std::vector<float> RampSource(int frames) {
    std::vector<float> source(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) source[static_cast<std::size_t>(i)] = Ramp(i);
    return source;
}

// Passing no right channel renders mono, since the stereo flag is taken from that pointer. The
// result is checked with EXPECT because an ASSERT returns without a value, which a function that
// returns the voice can't do.
std::unique_ptr<Voice> Splice(const std::vector<FillChunk>& chunks, float seconds, const std::vector<float>& left,
                              const std::vector<float>* right = nullptr) {
    Layer layer;
    layer.procMode = kProcFill;
    layer.duration = seconds;
    layer.fillChunks = chunks;
    auto voice = std::make_unique<Voice>();
    EXPECT_TRUE(RenderFillChunks(layer, kRate, *voice, &left, right, right != nullptr, -1.0f));
    return voice;
}

TEST(FillSpliceTest, ChunksEnterWithAnEqualPowerCrossfadeAndRecordTheirJoin) {
    const std::vector<float> source = RampSource(3 * kRate);
    // A chunk reads as source start, length, crossfade. The second one moves back by its crossfade
    // to 48000 - 4800 = 43200 and ends at 91200, so the last 4800 of the 96000 frames stay silent.
    const auto voice = Splice({{0, 48000, 0}, {24000, 48000, 4800}}, 2.0f, source, &source);
    const int n = 96000;
    ASSERT_EQ(voice->frameCount, n);
    ASSERT_TRUE(voice->stereo);
    EXPECT_EQ(voice->left[100], Ramp(100));
    for (int k = 0; k < 4800; k += 600) {
        // The second chunk starts at 43200 over the end of the first.
        const float expected = EqualPowerSplice(Ramp(24000 + k), Ramp(43200 + k), k, 4800);
        EXPECT_FLOAT_EQ(voice->left[43200 + k], expected) << k;
        EXPECT_FLOAT_EQ(voice->right[43200 + k], expected) << k;
    }
    EXPECT_EQ(voice->left[48000], Ramp(28800));
    EXPECT_EQ(voice->left[91199], Ramp(71999));
    EXPECT_EQ(voice->left[91200], 0.0f) << "past the last chunk";
    // Two chunks make one join, as the first has nothing to fade from. It is recorded by the
    // middle of the crossfade, 45600 / 96000 = 0.475 of the voice, and by its length, 4800 / 96000
    // = 0.05.
    ASSERT_EQ(voice->spliceCount, 1);
    EXPECT_FLOAT_EQ(voice->splicePos[0], static_cast<float>((48000.0 - 2400.0) / n));
    EXPECT_FLOAT_EQ(voice->spliceFade[0], static_cast<float>(4800.0 / n));
    EXPECT_EQ(voice->fillChunkCount, 2);
    // A crossfade of 1 frame starts from silence: sin(0) x source + cos(0) x what is there.
    EXPECT_FLOAT_EQ(EqualPowerSplice(0.5f, 0.25f, 0, 1), 0.25f);
}

TEST(FillSpliceTest, AChunkListBeyondTheSourceOrTheOutputLeavesSilenceNotAnError) {
    const std::vector<float> source = RampSource(1000);
    // Source and output both hold 1000 frames. In the first case the second chunk finds only
    // frames 900 to 999, which fill output 500 to 599. In the last case the chunk would run from
    // -400 to -300, so none of it lands in the output.
    const struct {
        const char* name;
        std::vector<FillChunk> chunks;
        int silentFrom;  // first frame left silent
    } cases[] = {
        {"past the source end", {{0, 500, 0}, {900, 400, 0}}, 600},
        {"a start beyond the source", {{0, 300, 0}, {5000, 300, 0}}, 300},
        {"a negative start", {{-200, 300, 0}}, 300},
        {"longer than the output", {{0, 1000, 0}, {0, 1000, 500}}, 1000},
        {"a crossfade before the output start", {{0, 100, 400}}, 0},
    };
    for (const auto& c : cases) {
        const auto voice = Splice(c.chunks, 1000.0f / kRate, source);
        ASSERT_EQ(voice->frameCount, 1000) << c.name;
        for (int i = c.silentFrom; i < 1000; ++i) ASSERT_EQ(voice->left[i], 0.0f) << c.name << " frame " << i;
    }
    const auto early = Splice({{-200, 300, 0}}, 1000.0f / kRate, source);
    EXPECT_EQ(early->left[199], 0.0f) << "frames before the source stay silent";
    EXPECT_EQ(early->left[200], Ramp(0));
    EXPECT_EQ(early->left[299], Ramp(99));
}

TEST(FillSpliceTest, TheSixtySixthChunkIsRenderedButNotRecorded) {
    const std::vector<float> source = RampSource(10000);
    std::vector<FillChunk> chunks;
    // The chunk at index 65 starts at source frame 650 and output frame 65 x 100 = 6500. Reading
    // it at both ends shows that it sounds, although the record stops after index 64.
    for (int i = 0; i < 66; ++i) chunks.push_back({i * 10, 100, 0});
    const auto voice = Splice(chunks, 6600.0f / kRate, source);
    EXPECT_EQ(voice->fillChunkCount, 65);
    EXPECT_EQ(voice->fillChunks[64].start, 640);
    EXPECT_EQ(voice->left[6500], Ramp(650));
    EXPECT_EQ(voice->left[6599], Ramp(749));
}

TEST(FillSpliceTest, MultichannelSplicesReplayTheVoicesChunksOnEveryChannel) {
    qvtest::TempDir dir;
    const std::string six = qvtest::WriteSource(dir.File("six.wav"), 2 * kRate, 6, [](std::int64_t i, int c) {
        return (c + 1) * Ramp(i);
    });
    const std::string pair =
        qvtest::WriteSource(dir.File("pair.wav"), kRate, 2, [](std::int64_t i, int) { return Ramp(i); });
    auto engine = qvtest::NewQuietEngine();
    Layer layer = qvtest::FillLayer(six, 0.5f, 0.5f);
    auto voice = std::make_unique<Voice>();
    voice->frameCount = 24000;
    std::vector<std::vector<float>> channels;
    std::vector<int> roles;
    EXPECT_FALSE(SpliceSourceSegments(*engine, layer, *voice, kRate, channels, roles)) << "no chunks";

    // Chunk starts count from the region, which begins at file frame 24000. The chunks land at
    // output 0, 10000 and 21000, so the third would end at 25000 and is cut off at the voice's
    // 24000 frames.
    const FillChunk chunks[] = {{0, 12000, 0}, {6000, 12000, 2000}, {30000, 4000, 1000}};
    for (const FillChunk& chunk : chunks) voice->fillChunks[voice->fillChunkCount++] = chunk;
    ASSERT_TRUE(SpliceSourceSegments(*engine, layer, *voice, kRate, channels, roles));
    EXPECT_EQ(roles.size(), 6u);
    ASSERT_EQ(channels.size(), 6u);
    for (int c = 0; c < 6; ++c) {
        std::vector<float> region(static_cast<std::size_t>(kRate));
        for (int i = 0; i < kRate; ++i) region[static_cast<std::size_t>(i)] = (c + 1) * Ramp(24000 + i);
        std::vector<float> expected(24000, 0.0f);
        ReplayFillChunks(chunks, region, expected);
        EXPECT_EQ(channels[static_cast<std::size_t>(c)], expected) << "channel " << c;
    }

    // The length before an octave up: twice the voice's frames.
    layer.pitchShift = 12.0f;
    ASSERT_TRUE(SpliceSourceSegments(*engine, layer, *voice, kRate, channels, roles));
    EXPECT_EQ(channels[0].size(), 48000u);

    layer.filepath = pair;
    EXPECT_FALSE(SpliceSourceSegments(*engine, layer, *voice, kRate, channels, roles)) << "not multichannel";
}

}  // namespace
