// The file of one variation: what it renders (span, bus gain, mono fold), how it is levelled, what it
// carries (depth, bext description, iXML) and what it refuses (no voice, over an hour, a write cut
// short, which leaves no file).

#include "export/wav/variation_wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/source/render_preferences.h"
#include "export/wav/bext_provenance.h"
#include "support/riff_walker.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;

// A stereo voice of event `eventIdx` holding `left` and `right` levels for `seconds` from `start`.
Voice FlatVoice(int eventIdx, float start, float seconds, float left, float right) {
    Voice voice;
    const int frames = static_cast<int>(seconds * kRate);
    voice.left.assign(static_cast<size_t>(frames), left);
    voice.right.assign(static_cast<size_t>(frames), right);
    voice.stereo = true;
    voice.frameCount = frames;
    voice.start = start;
    voice.placedStart = start;
    voice.duration = seconds;
    voice.eventIdx = eventIdx;
    return voice;
}

class VariationWavTest : public testing::Test {
protected:
    void SetUp() override {
        savedSpatial_ = spatialAmount.load();
        spatialAmount.store(0.0f);  // a stereo voice then keeps its channels apart
        engine_ = std::make_unique<MixEngine>();
        SetEngineSampleRate(*engine_, kRate);
        engine_->voicesReady.store(true);
        ClearBextProvenance();
    }
    void TearDown() override { spatialAmount.store(savedSpatial_); }

    bool Write(const std::string& path, int channels, int bitDepth, float peakDb, bool normalise,
               const std::string* description = nullptr, const std::string* ixml = nullptr) {
        ReverbSettings reverb;
        return WriteVariationWav(*engine_, {0}, path, channels, bitDepth, false, reverb, peakDb, normalise,
                                 description, ixml);
    }

    static float Peak(const std::vector<float>& samples) {
        float peak = 0.0f;
        for (const float s : samples) peak = std::max(peak, std::fabs(s));
        return peak;
    }

    std::unique_ptr<MixEngine> engine_;
    qvtest::TempDir dir_;
    float savedSpatial_ = 0.0f;
};

TEST_F(VariationWavTest, PeakIsTurnedDownOrNormalisedToTheTarget) {
    const struct {
        float level;
        bool normalise;
        float expectedPeak;
    } cases[] = {
        {0.5f, false, 0.5f},     // below the target: unchanged
        {1.2f, false, 0.891f},   // above it: turned down to -1 dBFS
        {0.5f, true, 0.891f},    // normalised: raised to -1 dBFS
    };
    for (const auto& c : cases) {
        engine_->voices = {FlatVoice(0, 1.0f, 0.5f, c.level, c.level * 0.5f)};
        const std::string path = dir_.File("peak.wav");
        ASSERT_TRUE(Write(path, 2, 24, -1.0f, c.normalise));
        const qvtest::ReadBack file = qvtest::ReadWavFile(path);
        ASSERT_TRUE(file.opened);
        ASSERT_EQ(file.channels, 2);
        EXPECT_NEAR(Peak(file.samples[0]), c.expectedPeak, 2e-3f) << c.level;
        EXPECT_NEAR(Peak(file.samples[1]), c.expectedPeak * 0.5f, 2e-3f) << c.level;
        // The span's frames plus one, from the first voice start.
        EXPECT_EQ(file.samples[0].size(), static_cast<size_t>(0.5 * kRate + 1));
    }
}

TEST_F(VariationWavTest, MonoIsTheAverageAndTheBusGainApplies) {
    engine_->voices = {FlatVoice(0, 0.0f, 0.5f, 0.4f, 0.2f), FlatVoice(1, 0.0f, 0.5f, 0.9f, 0.9f)};
    engine_->voices[0].group = 2;
    engine_->groupGain[2].store(0.5f);
    const std::string path = dir_.File("mono.wav");
    ASSERT_TRUE(Write(path, 1, 16, 0.0f, false));
    const qvtest::ReadBack file = qvtest::ReadWavFile(path);
    ASSERT_TRUE(file.opened);
    ASSERT_EQ(file.channels, 1);
    EXPECT_EQ(file.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    // (0.4 + 0.2) / 2 at half gain; the other event's voice is not part of the variation.
    EXPECT_NEAR(file.samples[0][static_cast<size_t>(kRate / 4)], 0.15f, 1e-4f);
}

TEST_F(VariationWavTest, DescriptionGoesIntoBextAndIXMLIntoItsChunk) {
    engine_->voices = {FlatVoice(0, 0.0f, 0.2f, 0.3f, 0.3f)};
    const std::string description = "Quorvane variation, DOORWood, Slam Heavy";
    const std::string ixml = "<?xml version=\"1.0\"?>\n<BWFXML>\n</BWFXML>\n";
    const std::string path = dir_.File("meta.wav");
    ASSERT_TRUE(Write(path, 2, 24, -1.0f, true, &description, &ixml));
    const qvtest::RiffFile riff = qvtest::WalkRiff(path);
    ASSERT_TRUE(riff.valid);
    const qvtest::RiffChunk* bext = riff.Find("bext");
    ASSERT_NE(bext, nullptr);
    EXPECT_EQ(bext->body.substr(0, description.size()), description);
    EXPECT_EQ(qvtest::BodyLE16(bext->body, 346), 1);  // version 1, as every file the program writes
    const qvtest::RiffChunk* chunk = riff.Find("iXML");
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->body.substr(0, ixml.size()), ixml);

    const std::string bare = dir_.File("bare.wav");
    ASSERT_TRUE(Write(bare, 2, 24, -1.0f, true));
    EXPECT_EQ(qvtest::WalkRiff(bare).Find("bext"), nullptr);
}

TEST_F(VariationWavTest, NothingToRenderOrTooLongWritesNothing) {
    const std::string path = dir_.File("none.wav");
    engine_->voices = {FlatVoice(1, 0.0f, 0.2f, 0.3f, 0.3f)};  // another event's
    EXPECT_FALSE(Write(path, 2, 24, -1.0f, true));
    engine_->voices = {FlatVoice(0, 0.0f, 0.2f, 0.3f, 0.3f)};
    engine_->voices[0].muted = true;
    EXPECT_FALSE(Write(path, 2, 24, -1.0f, true));
    // A voice that claims more than an hour.
    engine_->voices = {FlatVoice(0, 0.0f, 0.2f, 0.3f, 0.3f)};
    engine_->voices[0].duration = 3601.0f;
    EXPECT_FALSE(Write(path, 2, 24, -1.0f, true));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A file cut short would pass for a whole take: it is deleted.
TEST_F(VariationWavTest, WriteCutShortLeavesNoFile) {
    engine_->voices = {FlatVoice(0, 0.0f, 2.0f, 0.3f, 0.3f)};
    const std::string path = dir_.File("short.wav");
    bool written = true;
    testing::internal::CaptureStdout();
    {
        qvtest::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        written = Write(path, 2, 24, -1.0f, true);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A take of several of the render's blocks with a reverb tail, made block by block, is the whole
// take rendered at once: every voice over the span, the reverb's return added, levelled by the peak
// of it all, its tail cut after its last frame at or above the floor; a voice's NaN is silence.
TEST_F(VariationWavTest, ALongTakeWithATailIsTheWholeTakeRenderedAtOnce) {
    for (bool normalise : {true, false}) {
        SCOPED_TRACE(normalise ? "normalised" : "turned down");
        engine_->voices = {FlatVoice(0, 0.3f, 2.0f, 0.6f, -0.3f), FlatVoice(0, 1.2f, 2.1f, 0.5f, 0.7f)};
        for (std::size_t k = 0; k < engine_->voices[1].left.size(); ++k) {
            engine_->voices[1].left[k] *= std::sin(0.01f * static_cast<float>(k));
        }
        engine_->voices[0].left[70000] = std::nanf("");
        engine_->voices[1].reverbSend = 0.8f;
        engine_->attackTimes = {0.2f, 0.4f};
        engine_->releaseTimes = {0.6f, 0.3f};
        ReverbSettings reverb;
        reverb.decay = 0.1f;
        const std::string path = dir_.File("tail.wav");
        ASSERT_TRUE(WriteVariationWav(*engine_, {0}, path, 2, 24, true, reverb, -1.0f, normalise, nullptr, nullptr));

        const double start = 0.3, end = 3.3;
        const double tail = VariationReverbTailSeconds(reverb.decay);
        const std::size_t span = static_cast<std::size_t>(std::ceil(kRate * (end - start)) + 1.0);
        std::size_t frames = static_cast<std::size_t>(std::ceil(kRate * (tail + end - start)) + 1.0);
        std::vector<float> left(frames), right(frames), wetLeft, wetRight;
        for (std::size_t v = 0; v < engine_->voices.size(); ++v) {
            RenderVoiceStereo(engine_->voices[v], static_cast<int>(v), *engine_, left.data(), right.data(),
                              static_cast<int64_t>(frames), kRate, 1.0f, static_cast<float>(start));
        }
        ASSERT_TRUE(RenderReverbOffline(*engine_, reverb, kRate, tail + (end - start), start, wetLeft, wetRight,
                                        nullptr));
        float peak = 0.0f;
        for (std::size_t i = 0; i < frames; ++i) {
            if (i < wetLeft.size()) {
                left[i] += wetLeft[i];
                right[i] += wetRight[i];
            }
            if (!std::isfinite(left[i])) left[i] = 0.0f;
            if (!std::isfinite(right[i])) right[i] = 0.0f;
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        const float target = std::pow(10.0f, -1.0f / 20.0f);
        const float gain = normalise ? target / peak : std::min(1.0f, target / peak);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] *= gain;
            right[i] *= gain;
        }
        while (frames > span && std::fabs(left[frames - 1]) < 3e-4f && std::fabs(right[frames - 1]) < 3e-4f) --frames;
        ASSERT_LT(frames, left.size()) << "the tail is cut";
        ASSERT_GT(frames, span) << "some of the tail stays";

        const qvtest::ReadBack file = qvtest::ReadWavFile(path);
        ASSERT_TRUE(file.opened);
        ASSERT_EQ(file.samples[0].size(), frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const float l = std::clamp(left[i], -target, target), r = std::clamp(right[i], -target, target);
            ASSERT_EQ(file.samples[0][i], std::min(std::nearbyint(l * 8388608.0f), 8388607.0f) / 8388608.0f) << i;
            ASSERT_EQ(file.samples[1][i], std::min(std::nearbyint(r * 8388608.0f), 8388607.0f) / 8388608.0f) << i;
        }
    }
}

TEST(VariationWavFigures, TailAndDescriptionCut) {
    EXPECT_NEAR(VariationReverbTailSeconds(0.5f), 5.765, 1e-9);
    const std::string shortText(255, 'x');
    EXPECT_EQ(CutVariationDescription(shortText), shortText);
    // The last ", " that ends within the first 257 characters starts at 240.
    std::string text(300, 'y');
    text.replace(100, 2, ", ");
    text.replace(240, 2, ", ");
    text.replace(260, 2, ", ");
    EXPECT_EQ(CutVariationDescription(text), text.substr(0, 240));
    // A separator before character 33 does not count: cut at 255.
    std::string early(300, 'z');
    early.replace(20, 2, ", ");
    EXPECT_EQ(CutVariationDescription(early).size(), 255u);
    // A separator ending at character 257 counts, one ending at 258 does not; for a text of exactly
    // 256 characters the end is 256.
    std::string late(300, 'v');
    late.replace(100, 2, ", ");
    late.replace(255, 2, ", ");
    EXPECT_EQ(CutVariationDescription(late), late.substr(0, 255));
    late.replace(255, 2, "vv");
    late.replace(256, 2, ", ");
    EXPECT_EQ(CutVariationDescription(late), late.substr(0, 100));
    std::string edge(256, 'w');
    edge.replace(200, 2, ", ");
    edge.replace(254, 2, ", ");
    EXPECT_EQ(CutVariationDescription(edge), edge.substr(0, 254));
}

}  // namespace
