/*
 * Renders single layers through RenderLayer and checks both ends of the call: the voice appended
 * to the engine and the fields written back into the layer. Most tests write a small sound file
 * into a temporary directory, point a layer at it and compare the voice with values worked out
 * from the signal. Later renders into the same engine add further voices, so some tests read
 * earlier ones by index or replace the engine to start empty. The cases run from timing, gain and
 * pitch to unusable sources, extreme durations, file ids and repeatability.
 */
#include "audio/mix/layer_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/layer_fixtures.h"
#include "audio/source/sound_fixtures.h"
#include "foundation/file_identity.h"
#include "project/event.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"
#include "support/test_signals.h"

namespace {

using qvtest::LastVoice;
using qvtest::RenderAlone;

using qvtest::kRate;

using qvtest::Rms;

// GoogleTest builds a new fixture object for each test, so neither voices nor files carry over
// from one test to the next.
class LayerRenderTest : public ::testing::Test {
protected:
    std::unique_ptr<MixEngine> engine = qvtest::NewQuietEngine();
    qvtest::TempDir dir;
};

TEST_F(LayerRenderTest, RegionLayerBecomesAVoiceWithItsTimingLinksAndFades) {
    const std::string path = qvtest::WriteSineSource(dir.File("tone.wav"), 1.0, 220.0, 0.25f);
    // Event 0 keeps its defaults while event 1 is muted and has its own send and gain. Reading the
    // wrong event would therefore change the muted, reverbSend and eventGain results below.
    Event events[2];
    events[1].muted = true;
    events[1].reverbSend = 0.4f;
    const float gains[2] = {1.0f, 0.6f};
    Layer layer = qvtest::RegionLayer(path, 0.5f);
    layer.sourceOffset = 0.25f;
    layer.startTime = 2.0f;
    layer.deconOffset = 0.25f;
    layer.audioSyncOffset = 0.1f;
    layer.transient = true;
    layer.eventIdx = 1;
    layer.group = 3;
    layer.track = 5;
    layer.fadeIn = 0.02f;
    layer.fadeOut = 0.3f;
    layer.weight = 1.4f;
    for (int k = 0; k < kBandCount; ++k) layer.bandEnergy[k] = 0.1f * (k + 1);

    RenderLayer(*engine, layer, 7, kRate, gains, 2, events, 0, 0, false);

    ASSERT_EQ(engine->voices.size(), 1u);
    const Voice& voice = LastVoice(*engine);
    // The deconfliction offset moves the start, 2.0 + 0.25 = 2.25 s, while placedStart keeps the
    // layer's own 2.0 s. The sync offset is carried separately and is not added to either.
    EXPECT_FLOAT_EQ(voice.start, 2.25f);
    EXPECT_FLOAT_EQ(voice.placedStart, 2.0f);
    EXPECT_FLOAT_EQ(voice.syncOffset, 0.1f);
    EXPECT_TRUE(voice.transient);
    EXPECT_FLOAT_EQ(voice.duration, 0.5f);
    // 0.5 s at 48000 frames per second gives 24000 frames.
    EXPECT_EQ(voice.frameCount, 24000);
    EXPECT_FALSE(voice.stereo);
    EXPECT_EQ(voice.eventIdx, 1);
    EXPECT_EQ(voice.layerIndex, 7);
    EXPECT_EQ(voice.layerId, layer.id);
    // The layer's weight of 1.4 is clamped to 1.0 on its way into the voice.
    EXPECT_FLOAT_EQ(voice.weight, 1.0f);
    EXPECT_FLOAT_EQ(voice.bandEnergy[4], 0.5f);
    EXPECT_EQ(voice.group, 3);
    EXPECT_EQ(voice.track, 5);
    EXPECT_TRUE(voice.muted) << "the event is muted";
    EXPECT_FLOAT_EQ(voice.eventGain, 0.6f);
    EXPECT_FLOAT_EQ(voice.reverbSend, 0.4f);
    EXPECT_EQ(voice.placementSeed, ComputePlacementSeed("", path, 0.25f));
    // The region starts 0.25 s into the file.
    EXPECT_NEAR(voice.left[100], qvtest::Sine(220.0, 0.25, kRate, 12000 + 100), 1e-6);
    EXPECT_EQ(engine->attackTimes, std::vector<float>{0.02f});
    EXPECT_EQ(engine->releaseTimes, std::vector<float>{0.3f});
    EXPECT_EQ(engine->voiceCount.load(), 1);
    EXPECT_TRUE(engine->missingSources.empty());
    EXPECT_FALSE(layer.placeholder);
    EXPECT_FALSE(layer.sourceMissing);
}

TEST_F(LayerRenderTest, PlacementSeedHashesTheIdOrPathAndTheOffsetInMilliseconds) {
    // FNV-1a 32 of "a" then the bytes 0xE8 0x03 0 0 (1000 ms).
    uint32_t expected = 0x811C9DC5u;
    for (unsigned char byte : {static_cast<unsigned char>('a'), static_cast<unsigned char>(0xE8),
                               static_cast<unsigned char>(0x03), static_cast<unsigned char>(0),
                               static_cast<unsigned char>(0)}) {
        // Each byte is XORed in before the multiplication, which is the FNV-1a order. The product
        // wraps modulo 2^32, as unsigned arithmetic does, and the hash relies on that.
        expected = (expected ^ byte) * 16777619u;
    }
    // A non-empty id replaces the path in the hash, so "/ignored.wav" has no effect here. With an
    // empty id the path is hashed instead, and the same text "a" gives the same seed.
    EXPECT_EQ(ComputePlacementSeed("a", "/ignored.wav", 1.0f), expected);
    EXPECT_EQ(ComputePlacementSeed("", "a", 1.0f), expected);
    // One millisecond more (1001 instead of 1000) is enough to change the seed.
    EXPECT_NE(ComputePlacementSeed("", "a", 1.001f), expected);
    // Converting NaN to an integer is undefined in C++, so an offset that is not a number needs
    // handling before it becomes milliseconds. The seed must still come out non-zero.
    EXPECT_NE(ComputePlacementSeed("", "a", std::numeric_limits<float>::quiet_NaN()), 0u);
}

TEST_F(LayerRenderTest, StaticGainFollowsWeightLayerGainVolumeAndTheOverviewPeak) {
    // The weight factor is 1.0 up to 0.7, falls in a straight line to 0.7 at weight 0.85 and stays
    // there: 0.775 is halfway, so 0.85. Layer gain and user volume multiply, 0.5 * 1.5 = 0.75. A
    // peak of 0.8 is brought down to 0.5 by 0.5 / 0.8 = 0.625, but a quiet peak of 0.25 is not
    // raised. The last case combines the weight and peak factors.
    const struct {
        float weight, layerGain, userVolume, amplitude, gain;
    } cases[] = {
        {0.5f, 1.0f, 1.0f, 0.25f, 1.0f},    {0.7f, 1.0f, 1.0f, 0.25f, 1.0f},
        {0.775f, 1.0f, 1.0f, 0.25f, 0.85f}, {0.85f, 1.0f, 1.0f, 0.25f, 0.7f},
        {1.0f, 1.0f, 1.0f, 0.25f, 0.7f},    {0.5f, 0.5f, 1.5f, 0.25f, 0.75f},
        {0.5f, 1.0f, 1.0f, 0.8f, 0.625f},   {0.85f, 1.0f, 1.0f, 0.8f, 0.7f * 0.625f},
    };
    for (const auto& c : cases) {
        // 1 kHz at 48 kHz hits its peak exactly, so the overview's peak is the amplitude.
        const std::string path = qvtest::WriteSineSource(dir.File(std::to_string(c.amplitude) + ".wav"), 0.5,
                                                         1000.0, c.amplitude);
        Layer layer = qvtest::RegionLayer(path, 0.5f);
        layer.weight = c.weight;
        layer.layerGain = c.layerGain;
        layer.userVolume = c.userVolume;
        const Voice& voice = RenderAlone(*engine, layer);
        EXPECT_NEAR(voice.gain, c.gain, 1e-5) << c.weight << " " << c.amplitude;
        EXPECT_EQ(voice.baseGain, voice.gain);
        EXPECT_FLOAT_EQ(voice.loudnessGain, 1.0f) << "normalisation is off";
    }
}

TEST_F(LayerRenderTest, UnreadableSourcesBecomeSilentPlaceholdersAndAreReported) {
    const std::string garbage = dir.File("garbage.wav");
    // The text starts with the RIFF tag but holds no audio, so the file exists and still fails to
    // decode.
    ASSERT_TRUE(qvtest::WriteFileBytes(garbage, "RIFF this is not audio at all"));
    // A source with zero frames can be written but has nothing to play, so it has to be treated
    // like a missing one.
    const std::string empty = qvtest::WriteSource(dir.File("empty.wav"), 0, 1, [](std::int64_t, int) { return 0.f; });
    ASSERT_FALSE(empty.empty());
    const std::string absent = dir.File("absent.wav");
    for (const std::string& path : {absent, garbage, empty}) {
        for (int mode : {kProcRegion, kProcFill, kProcClip, kProcAlloy}) {
            // A new engine for each combination lets missingSources start empty, so exactly one
            // name is expected after the first render.
            engine = qvtest::NewQuietEngine();
            Layer layer = qvtest::RegionLayer(path, 0.75f);
            layer.procMode = mode;
            const Voice& voice = RenderAlone(*engine, layer);
            const std::string name = std::filesystem::path(path).filename().string();
            // The silent voice keeps the layer's length, 0.75 s * 48000 = 36000 frames, so the
            // layer still takes up its time in the mix.
            EXPECT_EQ(voice.frameCount, 36000) << name << " mode " << mode;
            EXPECT_EQ(voice.left.size(), 36000u);
            EXPECT_FALSE(voice.stereo);
            EXPECT_FLOAT_EQ(voice.left[1000], 0.0f);
            EXPECT_EQ(engine->missingSources, std::vector<std::string>{name});
            EXPECT_TRUE(layer.sourceMissing);
            EXPECT_TRUE(layer.placeholder);

            // A placeholder stays silent without reading its file again.
            RenderAlone(*engine, layer);
            EXPECT_EQ(engine->missingSources.size(), 1u);
            // sourceMissing describes the latest render, which did not look for the file, so it is
            // cleared. placeholder is the lasting mark and stays set.
            EXPECT_FALSE(layer.sourceMissing);
            EXPECT_TRUE(layer.placeholder);
        }
    }
    // The refresh after an open remembers no failure.
    Layer layer = qvtest::RegionLayer(absent, 0.75f);
    // The final true asks for a refresh. The failure is reported through sourceMissing, but
    // placeholder stays false, so the layer is not turned silent for later renders.
    RenderLayer(*engine, layer, 0, kRate, nullptr, 0, nullptr, 0, 0, true);
    EXPECT_TRUE(layer.sourceMissing);
    EXPECT_FALSE(layer.placeholder);
}

TEST_F(LayerRenderTest, LayersWithoutAFileRenderOnlyAsPlaceholders) {
    Layer layer;
    layer.duration = 0.3f;
    // With neither a path nor the placeholder mark there is nothing to render. No voice is added,
    // and no attack time either, which keeps the two lists the same length.
    RenderLayer(*engine, layer, 0, kRate, nullptr, 0, nullptr, 0, 0, false);
    EXPECT_TRUE(engine->voices.empty());
    EXPECT_TRUE(engine->attackTimes.empty());

    layer.placeholder = true;
    EXPECT_EQ(RenderAlone(*engine, layer).frameCount, 14400);
    layer.duration = 0.0f;
    // A placeholder has at least one frame, even when its duration is zero.
    EXPECT_EQ(RenderAlone(*engine, layer).frameCount, 1);
    EXPECT_TRUE(engine->missingSources.empty());
    // Only the two placeholder renders count; the first call added nothing.
    EXPECT_EQ(engine->voiceCount.load(), 2);
}

TEST_F(LayerRenderTest, DurationsThatAreNotFiniteNegativeOrAbsurdAreClampedBeforeAllocating) {
    constexpr int kLowRate = 100;  // keeps the six-hour limit small: 2,160,000 frames
    const std::string tone = qvtest::WriteSineSource(dir.File("low.wav"), 1.0, 10.0, 0.25f, kLowRate);
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and negative durations, minus infinity included, fall to the minimum, while huge and
    // infinite ones stop at the six-hour limit. Unclamped, 1e12 s at 100 frames per second would
    // be 1e14 frames, far beyond an int, and converting such a float to int is undefined.
    const struct {
        float duration;
        int frames;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 1}, {-2.0f, 1}, {1e12f, 2160000}, {inf, 2160000}, {-inf, 1}};
    for (const auto& c : cases) {
        for (int mode : {kProcRegion, kProcFill}) {
            Layer placeholder;
            placeholder.placeholder = true;
            placeholder.procMode = mode;
            placeholder.duration = c.duration;
            EXPECT_EQ(RenderAlone(*engine, placeholder, kLowRate).frameCount, c.frames) << c.duration;
            // This layer reaches the silent voice by failing to find its file, not by being marked
            // beforehand. Both routes have to apply the same limits.
            Layer missing = qvtest::RegionLayer(dir.File("nothing.wav"), 1.0f);
            missing.procMode = mode;
            missing.duration = c.duration;
            EXPECT_EQ(RenderAlone(*engine, missing, kLowRate).frameCount, c.frames) << c.duration;
        }
        Layer fill = qvtest::FillLayer(tone, 0.0f, 1.0f);
        fill.duration = c.duration;
        // Looping lets the one-second tone fill the whole six hours in the long cases.
        fill.fillLoop = true;
        const Voice& voice = RenderAlone(*engine, fill, kLowRate);
        // The one-frame minimum belongs to silent voices. A fill with a readable source and no
        // usable duration gives zero frames, so the table's 1 becomes 0 here.
        EXPECT_EQ(voice.frameCount, std::max(0, c.frames == 1 ? 0 : c.frames)) << c.duration;
        // An empty result from a readable file is not a failed source, so the layer is not marked.
        EXPECT_FALSE(fill.placeholder);
    }
}

TEST_F(LayerRenderTest, StereoSourcesFollowTheChannelFormat) {
    // Each channel holds its own constant, so one sample shows which channel it came from and how
    // the two were mixed.
    const std::string path = qvtest::WriteSource(dir.File("pair.wav"), 9600, 2, [](std::int64_t, int c) {
        return c == 0 ? 0.2f : 0.4f;
    });
    Layer layer = qvtest::RegionLayer(path, 0.2f);
    layer.fmt = kFormatStereo;
    const Voice& stereo = RenderAlone(*engine, layer);
    ASSERT_TRUE(stereo.stereo);
    EXPECT_FLOAT_EQ(stereo.left[10], 0.2f);
    EXPECT_FLOAT_EQ(stereo.right[10], 0.4f);
    EXPECT_FALSE(stereo.hasChannelData) << "two channels need no per-channel render";

    layer.fmt = kFormatMono;
    const Voice& mono = RenderAlone(*engine, layer);
    EXPECT_FALSE(mono.stereo);
    EXPECT_TRUE(mono.right.empty());
    // The mono fold averages the channels, (0.2 + 0.4) / 2 = 0.3, where a plain sum would give
    // 0.6.
    EXPECT_FLOAT_EQ(mono.left[10], 0.3f);
}

TEST_F(LayerRenderTest, MultichannelSourcesKeepEveryChannelAtTheVoiceLength) {
    qvtest::SoundFileShape shape;
    shape.channels = 6;
    shape.frames = 4 * kRate;
    const std::string six = dir.File("six.wav");
    // Every channel is a constant that depends only on its number. Cutting or resampling leaves
    // that value unchanged, so a swapped or lost channel shows up at any frame away from the ends.
    ASSERT_TRUE(qvtest::WriteSoundFile(six, shape, [](std::int64_t, int c) { return qvtest::ChannelMark(c); }));
    qvtest::SoundFileShape bformat;
    bformat.channels = 4;
    bformat.frames = kRate;
    bformat.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    // The channel map labels the four channels as B-format components. The ambisonic case below
    // expects channelsAmbix to be set for this file.
    bformat.channelMap = {SF_CHANNEL_MAP_AMBISONIC_B_W, SF_CHANNEL_MAP_AMBISONIC_B_X, SF_CHANNEL_MAP_AMBISONIC_B_Y,
                          SF_CHANNEL_MAP_AMBISONIC_B_Z};
    const std::string quad = dir.File("quad.caf");
    ASSERT_TRUE(qvtest::WriteSoundFile(quad, bformat, [](std::int64_t, int c) { return qvtest::ChannelMark(c); }));

    // Half a second is 24000 frames, and an octave up halves that to 12000. The per-channel
    // buffers must follow the pitch shift just as the voice does, or they would run at a different
    // length from it.
    const struct {
        const char* name;
        std::string path;
        int mode;
        float pitchShift;
        int frames;
        bool ambix;
        std::size_t channels;
    } cases[] = {
        {"region", six, kProcRegion, 0.0f, 24000, false, 6},
        {"region an octave up", six, kProcRegion, 12.0f, 12000, false, 6},
        {"fill cut from a long source", six, kProcFill, 0.0f, 24000, false, 6},
        {"clip", six, kProcClip, 0.0f, 24000, false, 6},
        {"ambisonic region", quad, kProcRegion, 0.0f, 24000, true, 4},
    };
    for (const auto& c : cases) {
        Layer layer = c.mode == kProcFill ? qvtest::FillLayer(c.path, 0.0f, 0.5f) : qvtest::RegionLayer(c.path, 0.5f);
        layer.procMode = c.mode;
        layer.pitchShift = c.pitchShift;
        const Voice& voice = RenderAlone(*engine, layer);
        ASSERT_TRUE(voice.hasChannelData) << c.name;
        EXPECT_EQ(voice.frameCount, c.frames) << c.name;
        EXPECT_EQ(voice.channelsAmbix, c.ambix) << c.name;
        ASSERT_EQ(voice.channelData.size(), c.channels) << c.name;
        for (std::size_t k = 0; k < c.channels; ++k) {
            ASSERT_EQ(voice.channelData[k].size(), static_cast<std::size_t>(c.frames)) << c.name;
            EXPECT_NEAR(voice.channelData[k][c.frames / 2], qvtest::ChannelMark(static_cast<int>(k)), 1e-5)
                << c.name << " channel " << k;
        }
        if (c.ambix) {
            // Ambisonic components are not speaker feeds, so they get no speaker roles. The
            // six-channel file gets one role per channel, in file order.
            EXPECT_TRUE(voice.channelRoles.empty());
        } else {
            EXPECT_EQ(voice.channelRoles, (std::vector<int>{kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}));
        }
    }
    Layer placeholder = qvtest::RegionLayer(six, 0.5f);
    // The file itself is readable here. The mark alone has to keep its channels from being loaded.
    placeholder.placeholder = true;
    EXPECT_FALSE(RenderAlone(*engine, placeholder).hasChannelData) << "placeholders load no channels";
}

TEST_F(LayerRenderTest, VarispeedChangesPitchAndLengthTogether) {
    const std::string path = qvtest::WriteSineSource(dir.File("tone.wav"), 1.0, 300.0, 0.25f);
    // The length is 48000 / 2^(shift / 12): +12 gives 24000, -12 gives 96000 and +7 gives 48000 /
    // 1.4983 = 32036. A shift of 0.005 would give about 47986 by that formula, but the expected
    // 48000 shows that so small a shift leaves the audio at its own length.
    const struct {
        float shift;
        int frames;
    } cases[] = {{12.0f, 24000}, {-12.0f, 96000}, {0.005f, 48000}, {7.0f, 32036}};
    for (const auto& c : cases) {
        Layer layer = qvtest::RegionLayer(path, 1.0f);
        layer.pitchShift = c.shift;
        const Voice& voice = RenderAlone(*engine, layer);
        EXPECT_EQ(voice.frameCount, c.frames) << c.shift;
        EXPECT_EQ(voice.left.size(), static_cast<std::size_t>(c.frames));
        EXPECT_FLOAT_EQ(voice.duration, static_cast<float>(c.frames) / kRate);
        EXPECT_FLOAT_EQ(layer.pitchShift, c.shift) << "no scale: the shift is used as stored";
    }
    // Up an octave the tone crosses zero twice as often.
    const auto crossings = [](const Voice& voice) {
        int count = 0;
        for (int i = 1; i < voice.frameCount; ++i) count += (voice.left[i - 1] < 0.0f) != (voice.left[i] < 0.0f);
        return count;
    };
    // Voice 0 is the octave up and voice 2 the practically unshifted tone. 600 Hz for half a
    // second and 300 Hz for one second both cross zero about 600 times, so the totals match
    // although the rates differ.
    EXPECT_NEAR(crossings(engine->voices[0]), crossings(engine->voices[2]), 2);
}

TEST_F(LayerRenderTest, DetectedPitchSnapsToTheScaleUnlessTheEventOrRefreshSaysOtherwise) {
    // 452 Hz is A4 (MIDI 69) and about 46.6 cents sharp.
    const std::string path = qvtest::WriteSineSource(dir.File("a4.wav"), 1.0, 452.0, 0.3f);
    // The shift is the variation plus the snap from the varied pitch to the nearest scale note.
    // 452 Hz is note 69.466, so in C major the snap is -0.466 to A. With a variation of 1.0 the
    // pitch is 70.466 and B (71) is nearer than A, so the snap is +0.534 and the total 1.534. For
    // sus4 on C, G at 67 is 2.466 away and the next C at 72 is 2.534, so G wins.
    const struct {
        const char* name;
        int scaleType, scaleRoot;
        float pitchVarShift;
        int tuneOverride;
        bool refresh;
        float storedShift;
        float expectedShift;
        bool analysed;
    } cases[] = {
        {"major on C pulls A down to A", 1, 0, 0.0f, 0, false, 5.0f, -0.466f, true},
        {"the variation counts before the snap", 1, 0, 1.0f, 0, false, 0.0f, 1.534f, true},
        {"sus4 has no A: down to G", 14, 0, 0.0f, 0, false, 0.0f, -2.466f, true},
        {"a root of D moves the degrees", 14, 2, 0.0f, 0, false, 0.0f, -0.466f, true},
        {"the event forces tuning off", 1, 0, 0.5f, 2, false, 0.0f, 0.5f, true},
        {"no scale", 0, 0, 0.5f, 0, false, 3.0f, 3.0f, false},
        {"refresh keeps the stored shift", 1, 0, 0.0f, 0, true, 3.0f, 3.0f, false},
    };
    for (const auto& c : cases) {
        Event event;
        event.scaleTuneOverride = c.tuneOverride;
        Layer layer = qvtest::RegionLayer(path, 1.0f);
        layer.eventIdx = 0;
        layer.pitchVarShift = c.pitchVarShift;
        layer.pitchShift = c.storedShift;
        // One event is passed, so the layer's event index 0 is in range and its tuning override
        // can take effect.
        RenderLayer(*engine, layer, 0, kRate, nullptr, 1, &event, c.scaleType, c.scaleRoot, c.refresh);
        EXPECT_NEAR(layer.pitchShift, c.expectedShift, 0.05) << c.name;
        // The note is that of the source before any shift, hence 69 in every analysed case, even
        // when the event turns tuning off. Without analysis it stays at -1.
        EXPECT_EQ(layer.detectedNote, c.analysed ? 69 : -1) << c.name;
        if (!c.analysed) continue;
        EXPECT_NEAR(layer.detectedPitch, 452.0f, 2.0f) << c.name;
        EXPECT_NEAR(layer.detectedCents, 46.6f, 5.0f) << c.name;
        EXPECT_GT(layer.pitchConfidence, 0.25f) << c.name;
        // scaleSnap holds the snap without the variation. With tuning forced off the whole shift
        // is variation, so the snap is 0.
        EXPECT_NEAR(layer.scaleSnap, c.expectedShift - c.pitchVarShift, 0.05) << c.name;
        const int frames = static_cast<int>(kRate / std::exp2(layer.pitchShift / 12.0) + 0.5);
        EXPECT_NEAR(LastVoice(*engine).frameCount, frames, 1) << c.name;
    }
    // 128 frames or fewer are not analysed.
    Layer shortLayer = qvtest::RegionLayer(path, 128.0f / kRate);
    RenderLayer(*engine, shortLayer, 0, kRate, nullptr, 0, nullptr, 1, 0, false);
    EXPECT_EQ(shortLayer.detectedNote, -1);
}

TEST_F(LayerRenderTest, BandGainsApplyUnlessTheDeconflictionBypassIsRequested) {
    const std::string path = qvtest::WriteSineSource(dir.File("low.wav"), 1.0, 60.0, 0.25f);
    Layer layer = qvtest::RegionLayer(path, 1.0f);
    layer.hasEqGains = true;
    layer.eqGains[0] = 0.1f;
    // The RMS of a sine is its amplitude over the square root of two, here about 0.177.
    const float plain = 0.25f / std::sqrt(2.0f);
    // Only the middle half second is measured, which keeps the start and end of the filtered audio
    // out of the level.
    EXPECT_LT(Rms(RenderAlone(*engine, layer).left, 12000, 36000), 0.3f * plain);
    // The request sits on the engine and takes effect at the next render. The layer keeps its band
    // gains, yet the level returns to that of the plain tone.
    engine->deconBypassRequested = true;
    EXPECT_NEAR(Rms(RenderAlone(*engine, layer).left, 12000, 36000), plain, 1e-3);
}

TEST_F(LayerRenderTest, CurvesAndTheEventIntensityLinkAreCopiedByModeAndShape) {
    const std::string path = qvtest::WriteNoiseSource(dir.File("bed.wav"), 4.0, 3);
    Event events[3];
    events[0].shape = kShapeFill;
    events[0].duration = 6.0f;
    events[0].intensityScale = 0.8f;
    events[1].shape = kShapeBed;
    events[2].shape = kShapeSpot;
    // Only a fill layer of a Fill or Bed event is linked to the event's intensity. Index 5 is past
    // the three events passed in, and must count as having no event instead of being read.
    const struct {
        const char* name;
        int eventIdx;
        int mode;
        bool linked, bed;
    } cases[] = {
        {"fill of a Fill event", 0, kProcFill, true, false}, {"fill of a Bed event", 1, kProcFill, true, true},
        {"fill of a Spot event", 2, kProcFill, false, false}, {"region of a Fill event", 0, kProcRegion, false, false},
        {"fill without an event", 5, kProcFill, false, false},
    };
    for (const auto& c : cases) {
        Layer layer = qvtest::FillLayer(path, 0.0f, 1.0f);
        layer.procMode = c.mode;
        layer.eventIdx = c.eventIdx;
        layer.hasIntGain = true;
        // One distinctive value is set in each curve, so the checks on the voice show that the
        // contents were carried over and not just the flags.
        layer.intGain.Edit()[255] = 0.5f;
        layer.hasFillGain = true;
        layer.fillGain.Edit()[127] = 0.25f;
        layer.hasDeconGain = true;
        layer.deconGain.Edit()[31] = 0.75f;
        RenderLayer(*engine, layer, 0, kRate, nullptr, 3, events, 0, 0, false);
        const Voice& voice = LastVoice(*engine);
        // The link is the address of the event's own curve, not a copy, so the events have to
        // outlive the voice or the link has to be updated when they move.
        EXPECT_EQ(voice.eventIntensity, c.linked ? events[c.eventIdx].intensity : nullptr) << c.name;
        EXPECT_EQ(voice.eventIntensityCount, c.linked ? kCurvePoints : 0) << c.name;
        EXPECT_EQ(voice.eventIsBed, c.bed) << c.name;
        if (c.linked) {
            EXPECT_FLOAT_EQ(voice.intensityScale, events[c.eventIdx].intensityScale) << c.name;
        }
        EXPECT_TRUE(voice.hasIntGain && voice.hasFillGain && voice.hasDeconGain) << c.name;
        EXPECT_FLOAT_EQ(voice.intGain[255], 0.5f);
        EXPECT_FLOAT_EQ(voice.fillGain[127], 0.25f);
        EXPECT_FLOAT_EQ(voice.deconGain[31], 0.75f);
        // The fill curve spans the event's duration, 6 s for event 0, whatever the layer's mode.
        // Without an event it spans the layer's own 1.0 s.
        EXPECT_FLOAT_EQ(voice.fillGainSpan, c.eventIdx < 3 ? events[c.eventIdx].duration : 1.0f) << c.name;
    }
    Layer bare = qvtest::RegionLayer(path, 1.0f);
    const Voice& voice = RenderAlone(*engine, bare);
    EXPECT_FALSE(voice.hasIntGain || voice.hasFillGain || voice.hasDeconGain);
}

TEST_F(LayerRenderTest, FileIdsResolveToTheRegistrysCurrentPath) {
    const std::string moved = qvtest::WriteSineSource(dir.File("moved.wav"), 0.5, 220.0, 0.25f);
    const FileRef ref = GetFileId(moved);
    ASSERT_FALSE(ref.id.empty());
    // The stored path leads nowhere, so only the file id can find the audio. The render then
    // writes the path it found back into the layer.
    Layer layer = qvtest::RegionLayer(dir.File("old place.wav"), 0.5f);
    layer.fileId = ref.id;
    EXPECT_EQ(RenderAlone(*engine, layer).frameCount, 24000);
    EXPECT_EQ(layer.filepath, moved);
    EXPECT_FALSE(layer.sourceMissing);
    EXPECT_EQ(LastVoice(*engine).placementSeed, ComputePlacementSeed(ref.id, "", 0.0f)) << "the id seeds placement";

    // An id whose file is gone leaves a layer whose own file is there playing that file, unmarked; a
    // layer whose own file is gone too is marked.
    const std::string gone = qvtest::WriteSineSource(dir.File("gone.wav"), 0.5, 330.0, 0.25f);
    // The id has to be taken while the file still exists; the file is removed further down.
    const FileRef goneRef = GetFileId(gone);
    const std::string kept = qvtest::WriteSineSource(dir.File("kept.wav"), 0.5, 220.0, 0.5f);
    std::filesystem::remove(gone);
    {
        // The registry is changed under its mutex, and the enclosing block releases it before the
        // renders below resolve ids.
        std::lock_guard<std::mutex> lock(GetFileIdRegistry().mutex);
        RaiseFileIdGeneration(GetFileIdRegistry());
    }
    Layer stale = qvtest::RegionLayer(kept, 0.5f);
    stale.fileId = goneRef.id;
    const Voice& voice = RenderAlone(*engine, stale);
    EXPECT_FALSE(stale.sourceMissing);
    EXPECT_FALSE(stale.placeholder);
    EXPECT_EQ(stale.filepath, kept);
    // Sample 12 tells the files apart: the kept one (220 Hz, 0.5) is at about 0.169, while the
    // removed one (330 Hz, 0.25) would be at about 0.124.
    EXPECT_NEAR(voice.left[12], 0.5f * std::sin(2.0 * 3.141592653589793 * 220.0 * 12 / kRate), 1e-6);
    Layer lost = qvtest::RegionLayer(dir.File("also gone.wav"), 0.5f);
    lost.fileId = goneRef.id;
    RenderAlone(*engine, lost);
    EXPECT_TRUE(lost.sourceMissing);
}

TEST_F(LayerRenderTest, RenderingUnchangedLayersAgainGivesTheSameAudio) {
    const std::string path = qvtest::WriteNoiseSource(dir.File("texture.wav"), 3.0, 11);
    for (int mode : {kProcRegion, kProcFill}) {
        Layer first = qvtest::FillLayer(path, 0.5f, 2.5f);
        first.procMode = mode;
        // The fill lasts 7 s but its source only 3 s, so it cannot be one straight read. That
        // makes the repeat check meaningful for how a fill is put together.
        first.duration = mode == kProcFill ? 7.0f : 2.5f;
        // The copy is made before the first render, because rendering writes results such as
        // fillChunks into the layer. Both renders must start from the same input.
        Layer second = first;
        const std::vector<float> a = RenderAlone(*engine, first).left;
        // A second engine makes sure the result depends on the layer and not on what an earlier
        // render left in the engine.
        auto other = qvtest::NewQuietEngine();
        const std::vector<float> b = RenderAlone(*other, second).left;
        EXPECT_EQ(a, b) << mode;
        EXPECT_EQ(first.fillChunks.size(), second.fillChunks.size());
    }
}

}  // namespace
