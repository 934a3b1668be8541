/*
 * Renders fills of a wanted length from generated source files and checks both the audio and the
 * list of source chunks that each render records in its voice. Depending on the material, a fill
 * is one window, a chain of segments or a loop, and its joins are crossfaded and marked. The
 * recorded chunks are the contract: given back to the renderer, directly or after a trip through
 * the layer's JSON, they must reproduce the first render sample for sample. That is why audio is
 * compared with plain equality here and not with a tolerance.
 */
#include "audio/render/fill_render.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/mix/layer_fixtures.h"
#include "audio/mix/layer_render.h"
#include "audio/render/fill_splice.h"
#include "audio/render/voice.h"
#include "audio/source/source_cache.h"
#include "project/layer_json.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::kRate;

// Only the first fillChunkCount entries of the voice's storage are in use, so the copy stops
// there. The result no longer depends on the voice and can be placed in a Layer as it is.
std::vector<FillChunk> ChunksOf(const Voice& voice) {
    return std::vector<FillChunk>(voice.fillChunks, voice.fillChunks + voice.fillChunkCount);
}

bool SameChunks(const std::vector<FillChunk>& a, const std::vector<FillChunk>& b) {
    // Comparing the sizes first keeps the index into b in range. Order counts: the same chunks in
    // another sequence are a different fill.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].crossfade != b[i].crossfade) return false;
    }
    return true;
}

// A crossfade lies over the end of the audio before it, so each chunk adds only its length minus
// its crossfade. Two chunks of 96000 frames with a 12000 crossfade on the second give 96000 +
// 84000 = 180000 frames.
int64_t ChunkFrames(const std::vector<FillChunk>& chunks) {
    int64_t frames = 0;
    for (const FillChunk& chunk : chunks) frames += int64_t{chunk.length} - chunk.crossfade;
    return frames;
}

// Each chunk that enters with a crossfade has a marker at the crossfade's centre, as long as that lies
// inside the fill.
void ExpectMarkersAtTheChunkJoins(const Voice& voice, int frames) {
    // w is the end of the audio laid down so far. The next chunk starts its crossfade earlier, at
    // w minus the crossfade, so the centre is half a crossfade before w: with w at 96000 and a
    // crossfade of 12000 it is 90000. Markers store that as a fraction of the fill's length.
    int64_t w = 0;
    int marker = 0;
    for (const FillChunk& chunk : ChunksOf(voice)) {
        const int64_t centre = w - chunk.crossfade / 2;
        if (chunk.crossfade > 0 && centre > 0 && centre < frames) {
            // Stops before reading past the recorded markers. A failed ASSERT leaves only this
            // helper; the calling test carries on.
            ASSERT_LT(marker, voice.spliceCount);
            EXPECT_FLOAT_EQ(voice.splicePos[marker], static_cast<float>(static_cast<double>(centre) / frames));
            EXPECT_FLOAT_EQ(voice.spliceFade[marker], static_cast<float>(static_cast<double>(chunk.crossfade) / frames));
            ++marker;
        }
        w += chunk.length - chunk.crossfade;
    }
    // Catches surplus markers that belong to no join.
    EXPECT_EQ(marker, voice.spliceCount);
}

// Holds the temporary directory for the generated sources and the helpers that write, load and
// rebuild them. Googletest makes a new fixture object for each test, so no test relies on files
// written by another.
class FillRenderTest : public ::testing::Test {
protected:
    // Noise at one level throughout, so the whole source is active.
    std::string FlatNoise(const std::string& name, double seconds, unsigned seed) {
        const int frames = static_cast<int>(seconds * kRate);
        // The same seed and length give the same samples, which lets a test write one sound under
        // two paths.
        const std::vector<float> noise = qvtest::Noise(frames, seed, 0.5f);
        return qvtest::WriteSource(dir.File(name), frames, 1,
                                   [&](std::int64_t i, int) { return noise[static_cast<std::size_t>(i)]; });
    }

    std::vector<float> Source(const std::string& path, float offset = 0.0f) {
        std::vector<float> left, right;
        int rate = 0;
        bool stereo = false;
        // A function that returns a value cannot use ASSERT, so a failed load is recorded here and
        // the caller still gets whatever left holds.
        EXPECT_TRUE(LoadSourceCached(path, CurrentSourceRegionRequest(path, offset, 600.0f, kRate, false), left, right,
                                     rate, stereo));
        return left;
    }

    // The fill rebuilt from the chunks the voice recorded.
    std::unique_ptr<Voice> Rebuild(const std::string& path, float offset, const Voice& voice, float seconds) {
        // Neither the lane nor the loop choice of the first render is passed on. The recorded
        // starts, lengths and crossfades have to be enough to bring back the same audio.
        Layer layer = qvtest::FillLayer(path, offset, seconds);
        layer.fillChunks = ChunksOf(voice);
        auto rebuilt = std::make_unique<Voice>();
        EXPECT_TRUE(RenderFillChunks(layer, kRate, *rebuilt, nullptr, nullptr, false, seconds));
        return rebuilt;
    }

    qvtest::TempDir dir;
};

TEST_F(FillRenderTest, PlentyOfMaterialGivesOneWindowAndOneChunk) {
    const std::string path = FlatNoise("long.wav", 4.0, 1);
    const std::vector<float> source = Source(path);
    auto voice = std::make_unique<Voice>();
    ASSERT_TRUE(RenderFillLayerAudio(path, 0.0f, 1.0f, kRate, false, *voice, 0, false));
    ASSERT_EQ(voice->frameCount, kRate);
    ASSERT_EQ(voice->fillChunkCount, 1);
    const FillChunk chunk = voice->fillChunks[0];
    EXPECT_EQ(chunk.length, kRate);
    EXPECT_EQ(chunk.crossfade, 0);
    EXPECT_GE(chunk.start, 0);
    // The source has 4 s and the fill takes 1 s, so a window that fits starts no later than 3 s
    // in.
    EXPECT_LT(chunk.start, 3 * kRate);
    EXPECT_EQ(voice->spliceCount, 0);
    // With a single chunk the fill is a plain copy of the source from chunk.start on, with no fade
    // or gain applied.
    EXPECT_TRUE(std::equal(voice->left.begin(), voice->left.end(), source.begin() + chunk.start));

    // A fill of no length is a success, not an error: it has no frames, yet it still records one
    // chunk, of length 0.
    auto empty = std::make_unique<Voice>();
    ASSERT_TRUE(RenderFillLayerAudio(path, 0.0f, 0.0f, kRate, false, *empty, 0, false));
    EXPECT_EQ(empty->frameCount, 0);
    EXPECT_TRUE(empty->left.empty());
    ASSERT_EQ(empty->fillChunkCount, 1);
    EXPECT_EQ(empty->fillChunks[0].length, 0);

    // A source that cannot be loaded gives false and must leave the voice as it was; the 7 is
    // there to show any write.
    auto untouched = std::make_unique<Voice>();
    untouched->frameCount = 7;
    EXPECT_FALSE(RenderFillLayerAudio(dir.File("none.wav"), 0.0f, 1.0f, kRate, false, *untouched, 0, false));
    EXPECT_EQ(untouched->frameCount, 7);
}

TEST_F(FillRenderTest, LoopsCrossfadeByLengthAndRebuildFromTheirChunksExactly) {
    const struct {
        double sourceSeconds;
        bool loop;
        float target;
        int crossfade;
    } cases[] = {
        {2.0, true, 5.3f, 12000},   // K/8 = 12000 reaches the quarter second
        {1.0, true, 3.1f, 12000},   // a quarter second, under K/3
        {0.2, false, 1.0f, 960},    // too short to chain: 20 ms at most
        {0.2, true, 0.7f, 960},     // too short for a long loop crossfade
    };
    for (const auto& c : cases) {
        // The two rows of 0.2 s share a file name. That does no harm, since the same length and
        // seed write the same samples again.
        const std::string path = FlatNoise(std::to_string(c.sourceSeconds) + ".wav", c.sourceSeconds, 2);
        const int span = static_cast<int>(c.sourceSeconds * kRate);
        auto voice = std::make_unique<Voice>();
        ASSERT_TRUE(RenderFillLayerAudio(path, 0.0f, c.target, kRate, false, *voice, 0, c.loop));
        const int target = static_cast<int>(kRate * c.target);
        ASSERT_EQ(voice->frameCount, target);
        const std::vector<FillChunk> chunks = ChunksOf(*voice);
        ASSERT_GE(chunks.size(), 2u);
        EXPECT_EQ(chunks[0].start, 0);
        // The first pass plays the whole source from its start; every later chunk goes back to
        // frame 0 and fades in over the end of the one before.
        EXPECT_EQ(chunks[0].length, span);
        EXPECT_EQ(chunks[0].crossfade, 0);
        for (std::size_t i = 1; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].start, 0);
            // The last chunk may be shorter than the usual crossfade, and a crossfade cannot be
            // longer than its chunk.
            EXPECT_EQ(chunks[i].crossfade, std::min(c.crossfade, chunks[i].length)) << c.sourceSeconds << " chunk " << i;
        }
        // The min above would also accept a short second chunk, so this insists that the first
        // join has the full crossfade.
        EXPECT_EQ(chunks[1].crossfade, c.crossfade);
        ExpectMarkersAtTheChunkJoins(*voice, target);
        // Works out the first marker from the row's own numbers instead of the recorded chunks.
        // For the 2 s source it is 96000 - 12000 + 6000 = 90000 frames into the fill.
        EXPECT_FLOAT_EQ(voice->splicePos[0],
                        static_cast<float>(static_cast<double>(span - c.crossfade + c.crossfade / 2) / target));

        const auto rebuilt = Rebuild(path, 0.0f, *voice, c.target);
        EXPECT_EQ(rebuilt->left, voice->left) << c.sourceSeconds;
        EXPECT_EQ(rebuilt->spliceCount, voice->spliceCount);
        EXPECT_FLOAT_EQ(rebuilt->splicePos[0], voice->splicePos[0]);
    }
}

TEST_F(FillRenderTest, QuietHeadsAndTailsAreTrimmedUnlessLittleWouldRemain) {
    const std::vector<float> noise = qvtest::Noise(4 * kRate, 5, 0.5f);
    // from and to are captured by value because they are gone once burst returns; noise outlives
    // all the samplers and is captured by reference.
    const auto burst = [&](std::int64_t from, std::int64_t to) {
        return [&noise, from, to](std::int64_t i, int) { return i >= from && i < to ? noise[i] : 0.0f; };
    };
    // The first row allows 2400 frames, 50 ms, of silence on either side of the burst. The other
    // two accept a window anywhere in the file.
    const struct {
        const char* name;
        std::function<float(std::int64_t, int)> sample;
        int first, last;  // where the window may lie
    } cases[] = {
        {"two seconds between silences", burst(kRate, 3 * kRate), kRate - 2400, 3 * kRate + 2400},
        {"silence is not trimmed", [](std::int64_t, int) { return 0.0f; }, 0, 4 * kRate},
        {"a short burst is used with the silence", burst(2 * kRate, 2 * kRate + 14400), 0, 4 * kRate},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = std::to_string(index++) + ".wav";
        const std::string path = qvtest::WriteSource(dir.File(name), 4 * kRate, 1, c.sample);
        auto voice = std::make_unique<Voice>();
        ASSERT_TRUE(RenderFillLayerAudio(path, 0.0f, 0.5f, kRate, false, *voice, 0, false));
        // In the last row this count carries the check. The burst is 14400 frames and the fill
        // 24000, so one window can only cover it if the surrounding silence is still available.
        ASSERT_EQ(voice->fillChunkCount, 1) << c.name;
        EXPECT_GE(voice->fillChunks[0].start, c.first) << c.name;
        EXPECT_LE(voice->fillChunks[0].start + voice->fillChunks[0].length, c.last) << c.name;
    }
}

TEST_F(FillRenderTest, ChainedSegmentsFillTheTargetAndRecordTheirJoins) {
    const std::string path = qvtest::WriteNoiseSource(dir.File("swell.wav"), 3.0, 7);
    // Each target is longer than the 3 s source, so no single window can do and at least one join
    // is needed.
    for (float target : {4.0f, 10.0f, 21.5f}) {
        auto voice = std::make_unique<Voice>();
        ASSERT_TRUE(RenderFillLayerAudio(path, 0.0f, target, kRate, false, *voice, 0, false));
        const int frames = static_cast<int>(kRate * target);
        ASSERT_EQ(voice->frameCount, frames);
        const std::vector<FillChunk> chunks = ChunksOf(*voice);
        ASSERT_GE(chunks.size(), 2u) << target;
        EXPECT_EQ(chunks[0].crossfade, 0);
        // Overlaps counted once, the chunks must give the exact frame count, with no frame missing
        // or left over: 192000 for the 4 s target.
        EXPECT_EQ(ChunkFrames(chunks), frames) << "the chunks add up to the fill";
        for (const FillChunk& chunk : chunks) {
            EXPECT_GE(chunk.start, 0);
            // A chunk may not reach past the 144000 frames of the source.
            EXPECT_LE(chunk.start + chunk.length, 3 * kRate);
            EXPECT_LE(chunk.crossfade, chunk.length);
        }
        ExpectMarkersAtTheChunkJoins(*voice, frames);
        EXPECT_EQ(Rebuild(path, 0.0f, *voice, target)->left, voice->left) << target;
    }
}

TEST_F(FillRenderTest, TheSameInputsGiveTheSameFillAndLanesStartApart) {
    const std::string path = FlatNoise("flat.wav", 3.0, 9);
    // The length and the loop flag are fixed here, so any difference between two results comes
    // from the path or the lane.
    const auto render = [&](const std::string& source, int lane) {
        auto voice = std::make_unique<Voice>();
        EXPECT_TRUE(RenderFillLayerAudio(source, 0.0f, 10.0f, kRate, false, *voice, lane, false));
        return voice;
    };
    const auto a = render(path, 0), b = render(path, 0), laneOne = render(path, 1);
    EXPECT_TRUE(SameChunks(ChunksOf(*a), ChunksOf(*b)));
    EXPECT_EQ(a->left, b->left);
    // Three seconds of source for ten of fill: segments of 2.25 s at least, so the second lane may
    // start a quarter (0.75 s) in.
    EXPECT_EQ(a->fillChunks[0].start, 0);
    EXPECT_EQ(laneOne->fillChunks[0].start, 36000);
    EXPECT_FALSE(SameChunks(ChunksOf(*a), ChunksOf(*laneOne)));

    const std::string copy = FlatNoise("copy.wav", 3.0, 9);  // same sound, another path, another seed
    EXPECT_FALSE(SameChunks(ChunksOf(*a), ChunksOf(*render(copy, 0))));
}

TEST_F(FillRenderTest, AFillWithASourceOffsetSoundsTheSameRebuiltFromItsSavedChunks) {
    // The offset moves the region; chunk starts count from it.
    const std::string path = qvtest::WriteNoiseSource(dir.File("offset.wav"), 6.0, 13);
    for (const bool loop : {false, true}) {
        auto engine = qvtest::NewQuietEngine();
        // Starting 1.5 s into a 6 s source leaves 4.5 s for 8 s of fill, so the material has to be
        // used more than once.
        Layer layer = qvtest::FillLayer(path, 1.5f, 8.0f);
        layer.fillLoop = loop;
        // This first call, with false as its last argument, chooses the chunks and stores them in
        // the layer. The later calls pass true and work from the chunks the layer already has.
        RenderLayer(*engine, layer, 0, kRate, nullptr, 0, nullptr, 0, 0, false);
        ASSERT_FALSE(layer.fillChunks.empty());
        // Copied now, because the later renders change the engine's voices.
        const std::vector<float> first = engine->voices.back().left;

        // Save and reopen: the layer goes through its file object.
        const std::string text =
            qvtest::WriteJsonObjectText([&](JsonWriter& writer) { WriteProjectLayerJson(writer, layer, {}); });
        Layer reopened;
        ParseProjectLayerJson(reopened, qvtest::ParseJsonText(text), dir.path().string());
        // Checked before any audio, so that a chunk damaged on the way through JSON is not
        // mistaken for a rendering difference.
        ASSERT_TRUE(SameChunks(reopened.fillChunks, layer.fillChunks));
        // Without this the second render could lean on source audio kept from the first; a
        // reopened project has to load it anew.
        ClearSourceCache();
        RenderLayer(*engine, reopened, 0, kRate, nullptr, 0, nullptr, 0, 0, true);
        EXPECT_EQ(engine->voices.back().left, first) << "loop " << loop;

        // The rebuild really reads the chunks: moving one moves the audio.
        reopened.fillChunks[0].start += 1;
        RenderLayer(*engine, reopened, 0, kRate, nullptr, 0, nullptr, 0, 0, true);
        EXPECT_NE(engine->voices.back().left, first);
    }
}

}  // namespace
