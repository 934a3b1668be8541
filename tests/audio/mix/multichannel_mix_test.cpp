/*
 * Checks the interleaved speaker mix, from where a voice lands to the exact bits of its samples.
 * Most tests take a playing engine from SpeakerEngine, add voices, run Mix or MixInBlocks and read
 * single samples through At, then look at the playhead, meters and counters the mix left on the
 * engine. Later tests mix BusyScene several times over and compare the runs with each other or
 * with stored prints. Spatial amount, diffuse share and the AVX2 switch live outside the engine,
 * so a test that changes them has to put them back for the next one.
 */
#include "audio/mix/multichannel_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/headphone_virtualizer.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/stereo_mix.h"
#include "audio/source/render_preferences.h"
#include "mix_fixtures.h"
#include "support/test_constants.h"

namespace {

using qvtest::AddVoice;
using qvtest::MakePlayingEngine;
using qvtest::MakeVoice;

using qvtest::kDeg;
using qvtest::kHalf;
constexpr float kToneLevel = 0.25f;

std::vector<float> Mix(MixEngine& engine, int channels, int frames) {
    // Room for at least one channel and one frame keeps the buffer from being empty, while the mix
    // still gets the counts as passed. The -7 fill shows up samples it never wrote.
    std::vector<float> out(static_cast<size_t>(std::max(channels, 1)) * std::max(frames, 1), -7.0f);
    MixMultichannelBlock(engine, out.data(), channels, frames);
    return out;
}

// `total` frames in calls of `block` frames, joined.
std::vector<float> MixInBlocks(MixEngine& engine, int channels, int total, int block) {
    std::vector<float> all;
    for (int done = 0; done < total; done += block) {
        const std::vector<float> part = Mix(engine, channels, std::min(block, total - done));
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

float At(const std::vector<float>& out, int channels, int frame, int channel) {
    // Samples are interleaved by frame: with 6 channels, channel 2 of frame 10 sits at index 62.
    return out[static_cast<size_t>(frame) * channels + channel];
}

// A steady mono voice of one second from 0, hand-placed at full amount.
Voice SteadyVoice(float azimuth, float elevation = 0.0f) {
    Voice voice = MakeVoice(0.0, qvtest::kMixRate, [](int) { return kToneLevel; });
    // MakeVoice leaves the amount at 0, which keeps a voice centred; only with an amount set does
    // the azimuth below steer it.
    voice.placementAmount = 1.0f;
    voice.azimuth = azimuth;
    voice.elevation = elevation;
    return voice;
}

std::unique_ptr<MixEngine> SpeakerEngine(int format) {
    auto engine = MakePlayingEngine();
    engine->monitorFormat.store(format);
    // Frame 4800 is 0.1 s at 48 kHz. A voice from 0 with a 0.01 s attack is at full level after
    // 480 frames, so the tests can expect steady values from the first frame on.
    engine->playhead.store(4800);  // past the fade-in
    return engine;
}

// The length of expected also sets how many channels the test asks the mix for, so each row needs
// one entry per speaker of its format.
struct SpeakerCase {
    const char* name;
    int format;
    float azimuth;
    std::vector<float> expected;  // per speaker, times kToneLevel
};

TEST(MixMultichannelBlock, PannedVoicesLandOnTheirSpeakers) {
    // Positive azimuths lie to the left. 70 degrees is midway between L at 30 and Ls at 110, so
    // both get the same share; -130 is midway between the right side and right rear speakers in
    // the same way.
    const SpeakerCase cases[] = {
        {"5.1 ahead", kOutput51, 0.0f, {0, 0, 1, 0, 0, 0}},
        {"5.1 at 70 degrees", kOutput51, 70 * kDeg, {kHalf, 0, 0, 0, kHalf, 0}},
        {"5.1 on R", kOutput51, -30 * kDeg, {0, 1, 0, 0, 0, 0}},
        {"7.1.4 at -130 degrees", kOutput714, -130 * kDeg, {0, 0, 0, 0, 0, kHalf, 0, kHalf, 0, 0, 0, 0}},
        {"7.1.4 behind", kOutput714, 180 * kDeg, {0, 0, 0, 0, 0, 0, kHalf, kHalf, 0, 0, 0, 0}},
    };
    for (const SpeakerCase& c : cases) {
        auto engine = SpeakerEngine(c.format);
        AddVoice(*engine, SteadyVoice(c.azimuth), 0.01f, 0.01f);
        const int channels = static_cast<int>(c.expected.size());
        const std::vector<float> out = Mix(*engine, channels, 256);
        // The first, a middle and the last frame together show that the gains hold still over the
        // block.
        for (int frame : {0, 100, 255}) {
            for (int ch = 0; ch < channels; ++ch) {
                EXPECT_NEAR(At(out, channels, frame, ch), kToneLevel * c.expected[ch], 1e-4f)
                    << c.name << " frame " << frame << " channel " << ch;
            }
        }
        EXPECT_EQ(engine->playhead.load(), 4800 + 256) << c.name;
        // The output meter follows the loudest speaker, so a voice split over two reads lower here
        // than one that sits on a single speaker.
        EXPECT_NEAR(engine->peakLeft.load(), kToneLevel * *std::max_element(c.expected.begin(), c.expected.end()),
                    1e-4f);
        // The bus meter reads the voice before it is spread over speakers: at 70 degrees it still
        // shows 0.25, while the output peak is only kHalf of that.
        EXPECT_NEAR(engine->busPeakLeft[0].load(), kToneLevel, 1e-4f) << c.name;
    }
}

TEST(MixMultichannelBlock, HandPlacedElevationReachesTheHeightSpeakers) {
    auto engine = SpeakerEngine(kOutput714);
    AddVoice(*engine, SteadyVoice(45 * kDeg, 60 * kDeg), 0.01f, 0.01f);
    const std::vector<float> out = Mix(*engine, 12, 64);
    // Squares are summed because panning has to keep the power, not the sum of the gains: however
    // many speakers share the voice, the root of the sum stays at the tone level.
    double power = 0.0;
    for (int ch = 0; ch < 12; ++ch) power += std::pow(At(out, 12, 10, ch), 2.0);
    EXPECT_GT(At(out, 12, 10, kRoleLtf), 0.5f * kToneLevel);
    EXPECT_NEAR(std::sqrt(power), kToneLevel, 1e-4);
}

// Multichannel sources play by role: one to one where the layout has the role, else to a fallback.
TEST(MixMultichannelBlock, ChannelVoicesPlayByRole) {
    struct Case {
        const char* name;
        int format;
        int layoutChannels;
        std::vector<int> roles;
        std::vector<std::vector<float>> expected;  // per source channel: gain per speaker
    };
    // Source channels 6 and 7 of the 7.1 case find no speaker of their own in 5.1, so they are
    // expected on channels 4 and 5 at kHalf.
    const Case cases[] = {
        {"5.1 on 7.1.4", kOutput714, 12, {0, 1, 2, 3, 4, 5},
         {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}}},
        {"7.1 on 5.1", kOutput51, 6, {0, 1, 2, 3, 4, 5, 6, 7},
         {{1, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0},
          {0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, kHalf, 0}, {0, 0, 0, 0, 0, kHalf}}},
    };
    for (const Case& c : cases) {
        // One channel at a time carries a signal, so each row is seen alone.
        for (size_t source = 0; source < c.roles.size(); ++source) {
            auto engine = SpeakerEngine(c.format);
            // The voice still holds the mono tone of SteadyVoice, aimed at C. If the mix played it
            // beside the channel data, C would carry 0.25 in the rows that expect 0 there.
            Voice voice = SteadyVoice(0.0f);
            voice.hasChannelData = true;
            voice.channelRoles = c.roles;
            voice.channelData.assign(c.roles.size(), std::vector<float>(voice.frameCount, 0.0f));
            voice.channelData[source].assign(voice.frameCount, kToneLevel);
            AddVoice(*engine, std::move(voice), 0.01f, 0.01f);
            const std::vector<float> out = Mix(*engine, c.layoutChannels, 64);
            for (int ch = 0; ch < c.layoutChannels; ++ch) {
                EXPECT_NEAR(At(out, c.layoutChannels, 20, ch), kToneLevel * c.expected[source][ch], 1e-5f)
                    << c.name << " source " << source << " speaker " << ch;
            }
        }
    }
}

// A plane wave encoded in first-order AmbiX comes out loudest on the speaker nearest its direction.
TEST(MixMultichannelBlock, AmbixPlaneWavePeaksAtItsDirection) {
    struct Case {
        float azimuth;
        int speaker;
    };
    for (const Case& c : {Case{110 * kDeg, kRoleLs}, Case{-30 * kDeg, kRoleR}, Case{150 * kDeg, kRoleLrs},
                          Case{0.0f, kRoleC}}) {
        auto engine = SpeakerEngine(kOutput714);
        Voice voice = SteadyVoice(0.0f);
        voice.hasChannelData = true;
        voice.channelsAmbix = true;
        // AmbiX orders the components W, Y, Z, X. At ear height Y is the sine and X the cosine of
        // the azimuth, and Z is 0: for 110 degrees that gives about 1, 0.94, 0 and -0.34.
        const float components[4] = {1.0f, std::sin(c.azimuth), 0.0f, std::cos(c.azimuth)};
        for (float g : components) voice.channelData.emplace_back(voice.frameCount, 0.2f * g);
        AddVoice(*engine, std::move(voice), 0.01f, 0.01f);
        const std::vector<float> out = Mix(*engine, 12, 64);
        // Starting below any level expected here lets the first channel take the lead even when it
        // is silent; on a tie the lower channel keeps it.
        int loudest = -1;
        float best = -1.0f;
        for (int ch = 0; ch < 12; ++ch) {
            if (At(out, 12, 30, ch) > best) {
                best = At(out, 12, 30, ch);
                loudest = ch;
            }
        }
        EXPECT_EQ(loudest, c.speaker) << c.azimuth / kDeg;
        // The LFE has no direction, so a decoded sound field must leave it at exactly 0, not
        // merely quiet.
        EXPECT_EQ(At(out, 12, 30, kRoleLFE), 0.0f);
    }
}

TEST(MixMultichannelBlock, ChannelCountsAndChannelMap) {
    {  // nothing at all for no channels
        auto engine = SpeakerEngine(kOutput51);
        AddVoice(*engine, SteadyVoice(0.0f), 0.01f, 0.01f);
        // With no channels the mix must touch neither the buffer nor the playhead, so the fill has
        // to survive both calls.
        std::vector<float> out(64, -7.0f);
        MixMultichannelBlock(*engine, out.data(), 0, 64);
        MixMultichannelBlock(*engine, out.data(), -3, 64);
        EXPECT_EQ(out, std::vector<float>(64, -7.0f));
        EXPECT_EQ(engine->playhead.load(), 4800);
    }
    {  // 16 device channels: the first 12 carry the layout, the others stay silent
        auto engine = SpeakerEngine(kOutput714);
        AddVoice(*engine, SteadyVoice(180 * kDeg), 0.01f, 0.01f);
        const std::vector<float> out = Mix(*engine, 16, 64);
        // The layout's channel numbers stay the same in a wider stream; only the step from frame
        // to frame grows, here to 16.
        EXPECT_NEAR(At(out, 16, 5, kRoleLrs), kToneLevel * kHalf, 1e-4f);
        for (int ch = 12; ch < 16; ++ch) EXPECT_EQ(At(out, 16, 5, ch), 0.0f) << ch;
    }
    {  // channel map: C to channel 5; an entry outside the stream keeps the speaker's own channel
        auto engine = SpeakerEngine(kOutput51);
        InitChannelDecorrelators(*engine);
        // C and Rs trade places, so channel 2 now belongs to Rs, which neither voice feeds. L asks
        // for channel 9 of a 6-channel stream and therefore stays on 0.
        engine->channelMap[kRoleC] = 5;
        engine->channelMap[kRoleRs] = 2;
        engine->channelMap[kRoleL] = 9;
        Voice centre = SteadyVoice(0.0f);
        AddVoice(*engine, std::move(centre), 0.01f, 0.01f);
        Voice left = SteadyVoice(30 * kDeg);
        // Half the level of the centre voice, so that the two can be told apart in the output.
        for (float& s : left.left) s = 0.125f;
        AddVoice(*engine, std::move(left), 0.01f, 0.01f);
        const std::vector<float> out = Mix(*engine, 6, 64);
        EXPECT_NEAR(At(out, 6, 9, 5), kToneLevel, 1e-4f);
        EXPECT_NEAR(At(out, 6, 9, 0), 0.125f, 1e-4f);
        EXPECT_EQ(At(out, 6, 9, 2), 0.0f);
    }
}

// A block longer than 4096 frames is mixed whole, as consecutive sub-blocks: the same samples as
// short blocks, with no silent stretch and the playhead advanced by the whole block.
TEST(MixMultichannelBlock, LongBlocksMixWholeInSubBlocks) {
    // 4097 is one frame past the limit, the shortest block that needs a second sub-block; 10000
    // takes 4096, 4096 and 1808 frames.
    for (int total : {4097, 6000, 10000}) {
        auto one = SpeakerEngine(kOutput51);
        auto many = SpeakerEngine(kOutput51);
        for (MixEngine* engine : {one.get(), many.get()}) {
            InitChannelDecorrelators(*engine);
            // The voice covers frames 2400 to 26400, so it sounds through even the longest run,
            // which ends at frame 14800.
            Voice voice = MakeVoice(0.05, 24000, [](int i) { return 0.3f * std::sin(i * 0.003f); });
            voice.placementAmount = 1.0f;
            voice.azimuth = 1.0f;
            voice.reverbSend = 0.5f;
            AddVoice(*engine, std::move(voice), 0.02f, 0.03f);
            engine->reverbSettings.enabled = true;
        }
        const std::vector<float> whole = Mix(*one, 6, total);
        const std::vector<float> pieces = MixInBlocks(*many, 6, total, 512);
        ASSERT_EQ(whole.size(), pieces.size());
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], pieces[i], 2e-6f) << total << " sample " << i;
        float tail = 0.0f;
        // Looks at the last 64 frames of all 6 channels. Two runs that both fell silent late would
        // match sample for sample, so the tail must be shown to carry sound.
        for (size_t i = whole.size() - 6 * 64; i < whole.size(); ++i) tail = std::max(tail, std::fabs(whole[i]));
        EXPECT_GT(tail, 1e-3f) << total;
        EXPECT_EQ(one->playhead.load(), 4800 + total);
        // The sub-blocks are an inner matter: one call counts as one block.
        EXPECT_EQ(one->blocksMixed.load(), 1u);
    }
}

// Puts the two global spatial settings back to 0 in its destructor, which also runs when a failed
// ASSERT returns from the test early.
struct DiffuseGuard {
    ~DiffuseGuard() {
        spatialDiffuse.store(0.0f);
        spatialAmount.store(0.0f);
    }
};

// The diffuse share spreads a front voice over every speaker with a direction, decorrelated; with
// spatialDiffuse at 0 it does nothing.
TEST(MixMultichannelBlock, DiffuseShareReachesEverySpeaker) {
    DiffuseGuard guard;
    for (float diffuse : {0.0f, 1.0f}) {
        spatialDiffuse.store(diffuse);
        auto engine = SpeakerEngine(kOutput714);
        InitChannelDecorrelators(*engine);
        Voice voice = MakeVoice(0.0, qvtest::kMixRate, [](int i) { return 0.3f * std::sin(i * 0.2f); });
        voice.placementAmount = 1.0f;
        voice.weight = 1.0f;
        AddVoice(*engine, std::move(voice), 0.01f, 0.01f);
        const std::vector<float> out = MixInBlocks(*engine, 12, 2048, 512);
        for (int ch = 0; ch < 12; ++ch) {
            float peak = 0.0f;
            // Only the second half is measured, so what the spread signal does while it starts up
            // has no part in the result.
            for (int f = 1024; f < 2048; ++f) peak = std::max(peak, std::fabs(At(out, 12, f, ch)));
            if (ch == kRoleC) {
                EXPECT_GT(peak, 0.1f);
            } else if (ch == kRoleLFE || diffuse == 0.0f) {
                // The LFE stays silent at either setting, and with no diffuse share so does
                // everything but C.
                EXPECT_LT(peak, 1e-9f) << diffuse << " channel " << ch;
            } else {
                EXPECT_GT(peak, 1e-3f) << "channel " << ch;
            }
        }
    }
}

TEST(MixMultichannelBlock, ExtremeParametersGiveFiniteLimitedOutput) {
    DiffuseGuard guard;
    spatialDiffuse.store(1.0f);
    spatialAmount.store(1.0f);
    const float odd[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f};
    auto engine = SpeakerEngine(kOutput714);
    InitChannelDecorrelators(*engine);
    engine->reverbSettings.enabled = true;
    for (float x : odd) {
        // The odd value enters through every seventh sample as well as through the placement
        // fields below, while the samples between stay ordinary.
        Voice voice = MakeVoice(0.0, qvtest::kMixRate, [x](int i) { return i % 7 == 0 ? x : 0.5f; });
        voice.azimuth = x;
        voice.spread = x;
        voice.elevation = x;
        voice.weight = x;
        voice.rearAmount = x;
        voice.placementAmount = x;
        // True for the positive infinity and 1e30, false for the negative values and for NaN,
        // whose comparisons fail. Both kinds of placement thus meet extreme numbers.
        voice.manualPlacement = x > 0.0f;
        voice.stereo = true;
        voice.right = voice.left;
        voice.gain = 1e6f;
        AddVoice(*engine, std::move(voice), 0.01f, 0.01f);
    }
    Voice ambix = SteadyVoice(0.0f);
    ambix.hasChannelData = true;
    ambix.channelsAmbix = true;
    ambix.channelData.assign(4, std::vector<float>(ambix.frameCount, INFINITY));
    AddVoice(*engine, std::move(ambix), 0.01f, 0.01f);
    // Several blocks are mixed because a NaN caught in state kept between blocks, such as the
    // reverb's, could surface only in a later one.
    for (int block = 0; block < 8; ++block) {
        const std::vector<float> out = Mix(*engine, 12, 512);
        for (float s : out) {
            ASSERT_TRUE(std::isfinite(s));
            ASSERT_LE(std::fabs(s), 0.891f);
        }
    }
}

TEST(MixMultichannelBlock, BinauralBedLeavesTheLimiterToTheHeadphonePath) {
    auto engine = SpeakerEngine(kOutput714);
    engine->binaural.store(true);
    // A value set beforehand shows whether the bed mix writes the meter: it has to read the same
    // afterwards.
    engine->gainReduction.store(0.25f);
    Voice loud = SteadyVoice(0.0f);
    for (float& s : loud.left) s = 4.0f;
    AddVoice(*engine, std::move(loud), 0.01f, 0.01f);
    const std::vector<float> out = Mix(*engine, 12, 128);
    // The tone of 4.0 comes through whole, far above the ceiling that the limited speaker output
    // keeps.
    EXPECT_NEAR(At(out, 12, 50, kRoleC), 4.0f, 1e-4f);
    EXPECT_EQ(engine->gainReduction.load(), 0.25f);
}

TEST(MixMultichannelBlock, GatesLikeTheStereoMix) {
    {  // a busy engine mutex: the block stays silent, is counted, and the playhead stays
        auto engine = SpeakerEngine(kOutput51);
        AddVoice(*engine, SteadyVoice(0.0f), 0.01f, 0.01f);
        engine->mutex.lock();
        std::vector<float> out;
        // The mix runs on a thread of its own because this one holds the mutex. It may not wait
        // for the lock: if it did, the join below would never return.
        std::thread audio([&] { out = Mix(*engine, 6, 256); });
        audio.join();
        engine->mutex.unlock();
        EXPECT_EQ(out, std::vector<float>(6 * 256, 0.0f));
        EXPECT_EQ(engine->blocksDropped.load(), 1u);
        // A dropped block counts as mixed too, so both counters stand at 1.
        EXPECT_EQ(engine->blocksMixed.load(), 1u);
        EXPECT_EQ(engine->playhead.load(), 4800);
    }
    {  // stopped and faded out: silent, the playhead rests
        auto engine = SpeakerEngine(kOutput51);
        AddVoice(*engine, SteadyVoice(0.0f), 0.01f, 0.01f);
        engine->playing.store(false);
        // Clearing playing alone would only begin the fade-out, as the last case here shows; the
        // gain must be 0 as well for the mix to rest. Such a block is not counted, unlike a
        // dropped one.
        engine->transportGain = 0.0f;
        EXPECT_EQ(Mix(*engine, 6, 256), std::vector<float>(6 * 256, 0.0f));
        EXPECT_EQ(engine->playhead.load(), 4800);
        EXPECT_EQ(engine->blocksMixed.load(), 0u);
    }
    {  // playing before the voices are ready: silent, but the transport runs
        auto engine = SpeakerEngine(kOutput51);
        engine->voicesReady.store(false);
        EXPECT_EQ(Mix(*engine, 6, 256), std::vector<float>(6 * 256, 0.0f));
        EXPECT_EQ(engine->playhead.load(), 4800 + 256);
    }
    {  // muted output: silence, meters at 0
        auto engine = SpeakerEngine(kOutput51);
        AddVoice(*engine, SteadyVoice(0.0f), 0.01f, 0.01f);
        engine->muted.store(true);
        EXPECT_EQ(Mix(*engine, 6, 256), std::vector<float>(6 * 256, 0.0f));
        EXPECT_EQ(engine->peakLeft.load(), 0.0f);
        EXPECT_EQ(engine->busPeakLeft[0].load(), 0.0f);
    }
    {  // stopping fades out over 6 ms
        auto engine = SpeakerEngine(kOutput51);
        AddVoice(*engine, SteadyVoice(0.0f), 0.01f, 0.01f);
        engine->playing.store(false);
        // 6 ms are 288 frames at 48 kHz. At frame 10 the fade has hardly begun, so over 0.2 of the
        // 0.25 must remain; frame 300 lies past its end and must be exactly 0.
        const std::vector<float> out = Mix(*engine, 6, 512);
        EXPECT_GT(At(out, 6, 10, kRoleC), 0.2f);
        EXPECT_EQ(At(out, 6, 300, kRoleC), 0.0f);
    }
}


// The mix keeps each voice's speaker gains between blocks and adds on wide vectors where the
// processor has them; both must give the same samples to the bit as gains worked out afresh every
// block and the baseline copy, while placements change between blocks.
std::unique_ptr<MixEngine> BusyScene(int format) {
    auto engine = SpeakerEngine(format);
    InitChannelDecorrelators(*engine);
    engine->reverbSettings.enabled = true;
    for (int k = 0; k < 24; ++k) {
        const float step = 0.01f + 0.003f * static_cast<float>(k);
        const auto wave = [step](int i) { return 0.2f * std::sin(step * static_cast<float>(i)); };
        const auto other = [step](int i) { return 0.2f * std::cos(1.3f * step * static_cast<float>(i)); };
        // Starts off the frame grid read between samples.
        const double start = 0.09 + 0.0123 * k + 0.37 / qvtest::kMixRate;
        Voice voice = k % 2 == 0 ? qvtest::MakeStereoVoice(start, 9000 + 311 * k, wave, other)
                                 : MakeVoice(start, 9000, wave);
        // The switches repeat every 2, 3, 4 or 5 voices and so meet in many combinations: voice 7
        // is mono and hand-placed and has all three gain curves on.
        voice.manualPlacement = k % 3 != 0;
        voice.placementAmount = 0.3f + 0.03f * static_cast<float>(k);
        // Spreads the voices over nearly the whole circle, from -3.0 to 2.98 radians.
        voice.azimuth = 0.26f * static_cast<float>(k) - 3.0f;
        voice.elevation = k % 4 == 0 ? 0.4f : 0.0f;
        voice.spread = 0.1f * static_cast<float>(k % 5);
        voice.reverbSend = k % 3 == 1 ? -1.0f : 0.4f;
        voice.group = k % 4;
        voice.hasIntGain = k % 2 == 1;
        for (int i = 0; i < kLayerCurvePoints; ++i) voice.intGain[i] = 0.5f + 0.5f * std::sin(0.2f * i + k);
        voice.hasFillGain = k % 5 == 2;
        for (int i = 0; i < kFillGainPoints; ++i) voice.fillGain[i] = 1.0f - 0.002f * i;
        voice.hasDeconGain = k % 4 == 3;
        for (int i = 0; i < kShortCurvePoints; ++i) voice.deconGain[i] = 0.4f + 0.6f * ((i + k) % 2);
        AddVoice(*engine, std::move(voice), 0.01f + 0.002f * k, 0.02f);
    }
    return engine;
}

struct FastPathCase {
    const char* name;
    bool avx2;       // the wide copies where the processor has them
    bool keepGains;  // the speaker gains kept between blocks
};

TEST(MixMultichannelBlock, KeptGainsAndWideVectorsMixTheSameToTheBit) {
    DiffuseGuard guard;
    spatialDiffuse.store(0.4f);
    spatialAmount.store(0.6f);
    const FastPathCase cases[] = {
        {"wide, kept", true, true}, {"baseline, kept", false, true}, {"wide, afresh", true, false}};
    for (const int format : {kOutput51, kOutput714}) {
        const int channels = format == kOutput51 ? 6 : 12;
        const auto run = [&](bool avx2, bool keepGains) {
            AllowAvx2(avx2);
            // Every run builds its scene anew, since mixing moves the playhead and the loop below
            // moves voices.
            auto engine = BusyScene(format);
            std::vector<float> all;
            for (int block = 0; block < 40; ++block) {
                if (!keepGains) {
                    // Marking the memo invalid makes the next mix work the voice's gains out
                    // again, which gives the result that kept gains are measured against.
                    for (Voice& voice : engine->voices) voice.spatialMemo.valid = false;
                }
                // True in blocks 3, 10, 17, 24, 31 and 38. Block 3 turns voice 3, widens voice 8
                // and raises voice 12, so gains kept from the block before no longer fit these
                // voices.
                if (block % 7 == 3) {  // some voices move, one changes width, one its height
                    engine->voices[static_cast<size_t>(block % 24)].azimuth += 0.3f;
                    engine->voices[static_cast<size_t>((block + 5) % 24)].spread += 0.05f;
                    engine->voices[static_cast<size_t>((block + 9) % 24)].elevation += 0.1f;
                }
                // This changes a global setting and no field of a voice, so gains kept by voice
                // must notice it as well.
                if (block == 20) spatialAmount.store(0.9f);
                const std::vector<float> part = Mix(*engine, channels, 512);
                all.insert(all.end(), part.begin(), part.end());
            }
            // Back to the starting value, or the next run would begin with 0.9 and differ from the
            // reference for that reason alone.
            spatialAmount.store(0.6f);
            AllowAvx2(true);
            return all;
        };
        // The reference uses neither shortcut; each case then turns on one or both.
        const std::vector<float> reference = run(false, false);
        float loudest = 0.0f;
        for (float v : reference) loudest = std::max(loudest, std::fabs(v));
        ASSERT_GT(loudest, 0.01f) << format;
        for (const FastPathCase& c : cases) {
            const std::vector<float> out = run(c.avx2, c.keepGains);
            ASSERT_EQ(out.size(), reference.size());
            size_t differing = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                // Bits are compared because == would let 0 and -0 pass as equal.
                differing += std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(reference[i]) ? 1 : 0;
            }
            EXPECT_EQ(differing, 0u) << c.name << ", format " << format;
        }
    }
}

// FNV-1a over the bits of every sample.
uint64_t SampleBitsPrint(const std::vector<float>& samples) {
    uint64_t hash = 14695981039346656037ull;
    for (float v : samples) {
        // Takes in a whole 32-bit sample at a time instead of single bytes, so a bytewise FNV-1a
        // would not reproduce the prints stored below. The order of the samples counts too.
        hash ^= std::bit_cast<uint32_t>(v);
        hash *= 1099511628211ull;
    }
    return hash;
}

struct LiveMixPrintCase {
    const char* name;
    int format;       // the speaker layout; kOutputStereo for the plain stereo mix
    bool headphones;  // the layout folded to two ears
    uint64_t print;   // of the samples the mix has always given
};

// The live mixes of a busy scene, with some voices muted and moving, give the very samples they
// always gave: any change to the order or the operations of the voice loop shows here.
TEST(MixMultichannelBlock, BusySceneKeepsItsSamples) {
    DiffuseGuard guard;
    spatialDiffuse.store(0.4f);
    spatialAmount.store(0.6f);
    const LiveMixPrintCase cases[] = {
        {"stereo", kOutputStereo, false, 0x174cfcc0ca041df2ull},
        {"5.1", kOutput51, false, 0xa4d9b02c46a2171bull},
        {"7.1.4", kOutput714, false, 0x1a142de9abf7467aull},
        {"headphones", kOutput714, true, 0x86987c0b9773b34ull},
    };
    for (const LiveMixPrintCase& c : cases) {
        // Both code paths are held against the same print, so neither may drift from the other.
        for (const bool avx2 : {true, false}) {
            AllowAvx2(avx2);
            auto engine = BusyScene(c.format);
            // Mutes voices 5, 11, 17 and 23. Voice 17 is also turned in block 17, so a placement
            // changes while its voice is muted.
            for (size_t k = 5; k < engine->voices.size(); k += 6) engine->voices[k].muted = true;
            if (c.headphones) {
                // The virtualizer is set up for the 7.1.4 layout, the same format the scene's
                // engine was given, before binaural switches the stereo call over to it.
                SetupHeadphoneVirtualizer(engine->virtualizer, OutputFormatLayout(kOutput714), qvtest::kMixRate);
                ResetHeadphoneVirtualizer(engine->virtualizer);
                SetupEarlyReflections(engine->reflections, qvtest::kMixRate);
                engine->binaural.store(true);
            }
            const int channels = c.format == kOutput51 ? 6 : 12;
            std::vector<float> all;
            for (int block = 0; block < 40; ++block) {
                if (block % 7 == 3) engine->voices[static_cast<size_t>(block % 24)].azimuth += 0.3f;
                if (c.format == kOutputStereo || c.headphones) {
                    const qvtest::StereoBlock part = qvtest::MixBlock(*engine, 512);
                    // Each block adds 512 left samples and then 512 right ones. The print depends
                    // on this order, so interleaving them would change it with the mix untouched.
                    all.insert(all.end(), part.left.begin(), part.left.end());
                    all.insert(all.end(), part.right.begin(), part.right.end());
                } else {
                    const std::vector<float> part = Mix(*engine, channels, 512);
                    all.insert(all.end(), part.begin(), part.end());
                }
            }
            AllowAvx2(true);
            // A silent mix has a steady print too; the level check tells that failure apart from a
            // changed sample.
            float loudest = 0.0f;
            for (float v : all) loudest = std::max(loudest, std::fabs(v));
            EXPECT_GT(loudest, 0.01f) << c.name;
            EXPECT_EQ(SampleBitsPrint(all), c.print) << c.name << (avx2 ? ", wide" : ", baseline") << " 0x" << std::hex
                                                      << SampleBitsPrint(all);
        }
    }
}

}  // namespace
