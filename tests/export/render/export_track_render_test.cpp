#include "export/render/export_track_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/voice.h"
#include "project/layer.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kDeg;
using qvtest::kRate;

// A constant mono voice of `frames` samples at `start` seconds, placed fully at `azimuth`.
Voice PlacedVoice(float start, int frames, float azimuth, float elevation, bool handPlaced) {
    Voice voice;
    voice.start = start;
    voice.placedStart = start;
    voice.frameCount = frames;
    voice.duration = static_cast<float>(frames) / kRate;
    voice.left.assign(static_cast<size_t>(frames), 0.5f);
    voice.azimuth = azimuth;
    voice.elevation = elevation;
    voice.manualPlacement = handPlaced;
    voice.placementAmount = 1.0f;
    return voice;
}

std::unique_ptr<MixEngine> EngineWith(const Voice& voice) {
    auto engine = std::make_unique<MixEngine>();
    engine->voices.push_back(voice);
    engine->attackTimes.push_back(0.01f);
    engine->releaseTimes.push_back(0.01f);
    return engine;
}

ExportChannels Silence(const OutputFormatInfo& info, int64_t frames) {
    return ExportChannels(static_cast<size_t>(info.channelCount()),
                          std::vector<float>(static_cast<size_t>(frames), 0.0f));
}

double Energy(const std::vector<float>& channel) {
    double sum = 0.0;
    for (float s : channel) sum += static_cast<double>(s) * s;
    return sum;
}

ExportTrackSettings FullPlacement() {
    ExportTrackSettings settings;
    settings.rate = kRate;
    settings.spatialAmount = 1.0f;
    return settings;
}

// The one table serves the monitor and the exports; unknown formats are Stereo.
TEST(GetOutputFormatInfo, TableRowsAndFallback) {
    struct Row {
        int format;
        const char* name;
        uint32_t mask;
        int channels;
        bool ambix;
        bool extensible;
    };
    const Row rows[] = {{0, "Stereo", 0x3, 2, false, true},   {1, "5.1", 0x3F, 6, false, true},
                        {2, "7.1.4", 0, 12, false, false},    {3, "AmbiX", 0, 4, true, true},
                        {4, "7.1", 0x63F, 8, false, true},    {7, "Stereo", 0x3, 2, false, true},
                        {-1, "Stereo", 0x3, 2, false, true}};
    for (const Row& row : rows) {
        const OutputFormatInfo info = GetOutputFormatInfo(row.format);
        EXPECT_EQ(info.name, row.name) << row.format;
        EXPECT_EQ(info.channelMask, row.mask) << row.format;
        EXPECT_EQ(info.channelCount(), row.channels) << row.format;
        EXPECT_EQ(info.isAmbiX, row.ambix) << row.format;
        EXPECT_EQ(info.extensible, row.extensible) << row.format;
        const SpeakerLayout monitor = OutputFormatLayout(row.format);
        EXPECT_EQ(std::vector<int>(monitor.begin(), monitor.end()), info.channelOrder) << row.format;
    }
    EXPECT_EQ(GetOutputFormatInfo(2).channelOrder, qvtest::k714);
}

// One placed voice lands (at least 90% of its energy) on the channels its direction names.
TEST(RenderExportTrack, PlacedVoiceLandsOnTheNamedChannels) {
    struct Case {
        int format;
        float azimuthDegrees;
        float elevationDegrees;
        std::vector<int> channels;
    };
    const Case cases[] = {
        {kOutputStereo, 30.0f, 0.0f, {0}},      {kOutputStereo, -30.0f, 0.0f, {1}},
        {kOutput51, -110.0f, 0.0f, {5}},        {kOutput51, 0.0f, 0.0f, {2}},
        {kOutput71, 150.0f, 0.0f, {6}},         {kOutput71, -150.0f, 0.0f, {7}},
        {kOutput714, 110.0f, 0.0f, {4}},        {kOutput714, 45.0f, 90.0f, {8}},
        {kOutput714, 135.0f, 36.0f, {4, 6, 10}},
        {kOutputAmbix, 90.0f, 0.0f, {0, 1}},    {kOutputAmbix, 0.0f, 0.0f, {0, 3}},
    };
    for (const Case& c : cases) {
        const Voice voice = PlacedVoice(0.0f, 4800, c.azimuthDegrees * kDeg, c.elevationDegrees * kDeg, false);
        auto engine = EngineWith(voice);
        const OutputFormatInfo info = GetOutputFormatInfo(c.format);
        ExportChannels out = Silence(info, 4800);
        RenderExportTrack(engine->voices[0], 0, *engine, {}, info, out, 4800, FullPlacement(), nullptr, nullptr);
        double total = 0.0, named = 0.0;
        for (int k = 0; k < info.channelCount(); ++k) total += Energy(out[static_cast<size_t>(k)]);
        for (int k : c.channels) named += Energy(out[static_cast<size_t>(k)]);
        ASSERT_GT(total, 0.0) << info.name << " " << c.azimuthDegrees;
        EXPECT_GE(named / total, 0.9) << info.name << " " << c.azimuthDegrees;
    }
}

// A hand-placed mono voice into AmbiX: placed at ear level, then Z = sin(e) W and Y, X x cos(e).
TEST(RenderExportTrack, HandPlacedElevationLiftsTheAmbixEncode) {
    const float azimuth = 40.0f * kDeg;
    const Voice voice = PlacedVoice(0.0f, 4800, azimuth, 0.5f, true);
    auto engine = EngineWith(voice);
    const OutputFormatInfo info = GetOutputFormatInfo(kOutputAmbix);
    ExportChannels out = Silence(info, 4800);
    RenderExportTrack(engine->voices[0], 0, *engine, {}, info, out, 4800, FullPlacement(), nullptr, nullptr);
    const float w = out[0][2400];
    ASSERT_GT(w, 0.1f);
    EXPECT_NEAR(out[2][2400] / w, std::sin(0.5f), 1e-5f);
    EXPECT_NEAR(out[1][2400] / w, std::sin(azimuth) * std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(out[3][2400] / w, std::cos(azimuth) * std::cos(0.5f), 1e-5f);
}

// The range start moves frame 0: a voice starting 1 s before it is heard from its 48000th sample;
// one ending past the buffer is cut there, and a muted voice adds nothing.
TEST(RenderExportTrack, RangeStartSkipsWhatFallsOutside) {
    Voice voice = PlacedVoice(9.0f, 96000, 0.0f, 0.0f, true);
    voice.placementAmount = 0.0f;
    for (int i = 0; i < 96000; ++i) voice.left[static_cast<size_t>(i)] = static_cast<float>(i) / 96000.0f;
    auto engine = EngineWith(voice);
    engine->attackTimes[0] = 0.0f;
    engine->releaseTimes[0] = 0.0f;
    const OutputFormatInfo info = GetOutputFormatInfo(kOutputStereo);
    ExportChannels out = Silence(info, 24000);
    ExportTrackSettings settings = FullPlacement();
    settings.rangeStart = 10.0f;
    RenderExportTrack(engine->voices[0], 0, *engine, {}, info, out, 24000, settings, nullptr, nullptr);
    // Centred mono on L and R at equal power; sample j = 48000 + t.
    const float centre = out[0][1000] / (48000.0f + 1000.0f) * 96000.0f;
    ASSERT_GT(centre, 0.5f);
    for (int t : {0, 1000, 23999}) {
        EXPECT_NEAR(out[0][static_cast<size_t>(t)], centre * (48000.0f + t) / 96000.0f, 1e-4f) << t;
        EXPECT_FLOAT_EQ(out[0][static_cast<size_t>(t)], out[1][static_cast<size_t>(t)]) << t;
    }

    engine->voices[0].muted = true;
    ExportChannels quiet = Silence(info, 24000);
    RenderExportTrack(engine->voices[0], 0, *engine, {}, info, quiet, 24000, settings, nullptr, nullptr);
    EXPECT_EQ(Energy(quiet[0]) + Energy(quiet[1]), 0.0);
}

// The layer's own file is played with every channel by its role; an unreadable file or an invalid
// layer index falls back to the voice's own samples.
TEST(RenderExportTrack, LayerSourceByRoleOrVoiceSamples) {
    qvtest::TempDir dir;
    const std::string six = dir.File("six.wav");
    qvtest::SoundFileShape shape;
    shape.channels = 6;
    shape.frames = 4800;
    // Channel c holds (c + 1) / 10: L R C LFE Ls Rs by the count rule.
    ASSERT_TRUE(qvtest::WriteSoundFile(six, shape, [](int64_t, int c) { return (c + 1) / 10.0f; }));

    Voice voice = PlacedVoice(0.0f, 4800, 0.0f, 0.0f, true);
    voice.placementAmount = 0.0f;
    voice.layerIndex = 0;
    std::vector<Layer> layers(1);
    layers[0].filepath = six;
    layers[0].procMode = kProcRegion;
    layers[0].sourceDuration = 0.1f;
    layers[0].duration = 0.1f;
    auto engine = EngineWith(voice);
    engine->attackTimes[0] = 0.0f;
    engine->releaseTimes[0] = 0.0f;
    const OutputFormatInfo info = GetOutputFormatInfo(kOutput51);

    ExportChannels out = Silence(info, 4800);
    RenderExportTrack(engine->voices[0], 0, *engine, layers, info, out, 4800, FullPlacement(), nullptr, nullptr);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[static_cast<size_t>(k)][2400], (k + 1) / 10.0f, 1e-3f) << k;

    // The layer's band EQ applies to the file's channels as it did to the voice that was heard.
    std::vector<Layer> equalised = layers;
    equalised[0].hasEqGains = true;
    for (float& g : equalised[0].eqGains) g = 0.5f;
    ExportChannels quieter = Silence(info, 4800);
    RenderExportTrack(engine->voices[0], 0, *engine, equalised, info, quieter, 4800, FullPlacement(), nullptr, nullptr);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(quieter[static_cast<size_t>(k)][2400], (k + 1) / 20.0f, 1e-3f) << k;

    struct Fallback {
        const char* what;
        std::vector<Layer> layers;
        int layerIndex;
    };
    std::vector<Layer> missing = layers;
    missing[0].filepath = dir.File("gone.wav");
    std::vector<Layer> alloy = layers;
    alloy[0].procMode = kProcAlloy;
    std::vector<Layer> fill = layers;
    fill[0].procMode = kProcFill;  // no recorded chunks
    const Fallback fallbacks[] = {{"missing file", missing, 0}, {"alloy", alloy, 0}, {"fill", fill, 0},
                                  {"index past the list", layers, 3}, {"negative index", layers, -1}};
    for (const Fallback& f : fallbacks) {
        engine->voices[0].layerIndex = f.layerIndex;
        ExportChannels fallback = Silence(info, 4800);
        RenderExportTrack(engine->voices[0], 0, *engine, f.layers, info, fallback, 4800, FullPlacement(), nullptr,
                          nullptr);
        // The mono voice as C.
        EXPECT_NEAR(fallback[2][2400], 0.5f, 1e-3f) << f.what;
        EXPECT_EQ(Energy(fallback[0]) + Energy(fallback[3]) + Energy(fallback[4]), 0.0) << f.what;
    }
}

// An AmbiX source passes through to AmbiX output and is decoded by direction to speakers.
TEST(RenderExportTrack, AmbixSourceToAmbixAndSpeakers) {
    qvtest::TempDir dir;
    const std::string bformat = dir.File("bformat.wav");
    qvtest::SoundFileShape shape;
    shape.format = SF_FORMAT_WAVEX | SF_FORMAT_FLOAT;
    shape.channels = 4;
    shape.frames = 4800;
    shape.bFormat = true;
    // A source straight ahead: W = X = 0.4.
    ASSERT_TRUE(qvtest::WriteSoundFile(bformat, shape, [](int64_t, int c) { return c == 0 || c == 3 ? 0.4f : 0.0f; }));
    Voice voice = PlacedVoice(0.0f, 4800, 0.0f, 0.0f, true);
    voice.layerIndex = 0;
    std::vector<Layer> layers(1);
    layers[0].filepath = bformat;
    layers[0].sourceDuration = 0.1f;
    layers[0].duration = 0.1f;
    auto engine = EngineWith(voice);

    const OutputFormatInfo ambix = GetOutputFormatInfo(kOutputAmbix);
    ExportChannels out = Silence(ambix, 4800);
    RenderExportTrack(engine->voices[0], 0, *engine, layers, ambix, out, 4800, FullPlacement(), nullptr, nullptr);
    EXPECT_NEAR(out[0][2400], 0.4f, 1e-3f);
    EXPECT_NEAR(out[1][2400], 0.0f, 1e-6f);
    EXPECT_NEAR(out[3][2400], 0.4f, 1e-3f);

    const OutputFormatInfo surround = GetOutputFormatInfo(kOutput51);
    ExportChannels speakers = Silence(surround, 4800);
    RenderExportTrack(engine->voices[0], 0, *engine, layers, surround, speakers, 4800, FullPlacement(), nullptr,
                      nullptr);
    // C (0 degrees) gets W + X; the rear speakers get less; LFE none.
    EXPECT_NEAR(speakers[2][2400], 0.8f, 1e-3f);
    EXPECT_LT(speakers[4][2400], speakers[0][2400]);
    EXPECT_EQ(Energy(speakers[3]), 0.0);
}

// The diffuse send of a simple source goes to both buffers at its level; its spread reaches every
// non-LFE speaker evenly (within 1 dB) and the LFE not at all.
TEST(RenderExportTrack, DiffuseSendSpreadsEvenly) {
    Voice voice = PlacedVoice(0.0f, 48000, 0.0f, 0.0f, true);
    voice.placementAmount = 0.0f;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& s : voice.left) s = noise(random);
    auto engine = EngineWith(voice);
    ExportTrackSettings settings = FullPlacement();
    settings.spatialDiffuse = 0.8f;
    std::vector<float> dl(48000, 0.0f), dr(48000, 0.0f);
    const OutputFormatInfo info51 = GetOutputFormatInfo(kOutput51);
    ExportChannels dry = Silence(info51, 48000);
    RenderExportTrack(engine->voices[0], 0, *engine, {}, info51, dry, 48000, settings, dl.data(), dr.data());
    const float send = ComputeDiffuseSend(0.8f, voice.weight, voice.rearAmount);
    ASSERT_GT(send, 0.0f);
    EXPECT_NEAR(dl[24000], send * dry[2][24000], 1e-5f);  // the centred voice sits on C at gain 1
    EXPECT_EQ(dl, dr);

    for (int format : {kOutput51, kOutput71, kOutput714}) {
        const OutputFormatInfo info = GetOutputFormatInfo(format);
        ExportChannels out = Silence(info, 48000);
        std::vector<float> left = dl, right = dr;
        SpreadDiffuseSend(left.data(), right.data(), 48000, kRate, info, out);
        double lowest = 1e30, highest = 0.0;
        for (int k = 0; k < info.channelCount(); ++k) {
            const double e = Energy(out[static_cast<size_t>(k)]);
            if (info.channelOrder[static_cast<size_t>(k)] == kRoleLFE) {
                EXPECT_EQ(e, 0.0) << info.name;
                continue;
            }
            lowest = std::min(lowest, e);
            highest = std::max(highest, e);
        }
        ASSERT_GT(lowest, 0.0) << info.name;
        EXPECT_LT(10.0 * std::log10(highest / lowest), 1.0) << info.name;
    }

    // A 5.1 speaker receives the send at 1/sqrt(5): one DC-free impulse through an all-pass keeps its
    // energy, so the channel holds a fifth of the (high-passed) send's.
    std::vector<float> left(48000, 0.0f), right(48000, 0.0f);
    left[100] = 1.0f;
    right[100] = 1.0f;
    ExportChannels out = Silence(info51, 48000);
    SpreadDiffuseSend(left.data(), right.data(), 48000, kRate, info51, out);
    EXPECT_NEAR(Energy(out[2]) / Energy(left), 0.2, 0.01);
    EXPECT_EQ(Energy(out[3]), 0.0);
}

// The AmbiX spread puts both sends on W and the left one on +Y, the right one on -Y.
TEST(SpreadDiffuseSend, AmbixSidesAndNothingForEmptyInput) {
    const OutputFormatInfo info = GetOutputFormatInfo(kOutputAmbix);
    std::vector<float> left(4800, 0.0f), right(4800, 0.0f);
    left[10] = 1.0f;
    ExportChannels out = Silence(info, 4800);
    SpreadDiffuseSend(left.data(), right.data(), 4800, kRate, info, out);
    double wy = 0.0;
    for (size_t i = 0; i < 4800; ++i) wy += static_cast<double>(out[0][i]) * out[1][i];
    EXPECT_GT(Energy(out[0]), 0.0);
    EXPECT_GT(wy, 0.0) << "left send on +Y";
    EXPECT_NEAR(Energy(out[2]) / Energy(out[0]), std::pow(std::sin(15.0f * kDeg), 2.0f), 1e-4);

    ExportChannels none = Silence(info, 10);
    SpreadDiffuseSend(left.data(), right.data(), 0, kRate, info, none);
    ExportChannels empty;
    SpreadDiffuseSend(left.data(), right.data(), 10, kRate, info, empty);
    EXPECT_EQ(Energy(none[0]), 0.0);
}

// Only the first eight returns count, at sqrt(2 / returns), over min(count, return length) samples.
TEST(SpatialRemix, ReturnCountScaleAndLength) {
    const OutputFormatInfo ambix = GetOutputFormatInfo(kOutputAmbix);
    struct Case {
        int returns;
        float w;  // W of each sample: used returns x scale
    };
    const Case cases[] = {{5, 5.0f * std::sqrt(2.0f / 5.0f)}, {8, 8.0f * 0.5f}, {10, 8.0f * 0.5f}};
    for (const Case& c : cases) {
        std::vector<std::vector<float>> returns(static_cast<size_t>(c.returns), std::vector<float>(100, 1.0f));
        ExportChannels out = Silence(ambix, 200);
        SpatialRemix(returns, 50, ambix, out);
        EXPECT_NEAR(out[0][0], c.w, 1e-4f) << c.returns;
        EXPECT_NEAR(out[0][49], c.w, 1e-4f) << c.returns;
        EXPECT_EQ(out[0][50], 0.0f) << c.returns;
    }
    // Speakers: return 0 (22.5 degrees left, 12 up) sits between C and L of a 5.1, the first
    // return shorter than the count stops at its own end.
    const OutputFormatInfo surround = GetOutputFormatInfo(kOutput51);
    std::vector<std::vector<float>> one = {std::vector<float>(30, 1.0f)};
    ExportChannels out = Silence(surround, 100);
    SpatialRemix(one, 100, surround, out);
    EXPECT_GT(out[0][0], 0.0f);
    EXPECT_GT(out[2][0], 0.0f);
    EXPECT_EQ(out[1][0], 0.0f);
    EXPECT_EQ(out[0][30], 0.0f);
    ExportChannels untouched = Silence(surround, 10);
    SpatialRemix({}, 10, surround, untouched);
    EXPECT_EQ(Energy(untouched[0]), 0.0);
}

}  // namespace
