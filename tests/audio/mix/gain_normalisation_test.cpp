// Normalising the engine's voice gains per event and against the timeline's estimated peak.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/mix/gain_normalisation.h"
#include "audio/mix/mix_engine.h"

namespace {

Voice MakeVoice(int eventIdx, float start, float duration, float gain, float peak = 0.1f) {
    Voice voice;
    voice.eventIdx = eventIdx;
    voice.start = start;
    voice.duration = duration;
    voice.gain = voice.baseGain = gain;
    std::fill(std::begin(voice.peakOverview), std::end(voice.peakOverview), peak);
    voice.overviewPeak = peak;
    return voice;
}

class GainNormalisationTest : public ::testing::Test {
protected:
    void SetUp() override { engine_ = std::make_unique<MixEngine>(); }
    std::unique_ptr<MixEngine> engine_;
};

TEST_F(GainNormalisationTest, EventsAreHeldToUnitPower) {
    MixEngine& engine = *engine_;
    engine.voices = {MakeVoice(0, 0, 1, 0.8f), MakeVoice(0, 0, 1, 0.8f), MakeVoice(1, 5, 1, 0.5f),
                     MakeVoice(0, 0, 1, 0.4f), MakeVoice(-1, 9, 1, 3.0f)};
    engine.voices[3].muted = true;  // scaled with its event, but adds no power
    const int generation = engine.voiceMapGeneration.load();
    NormalizeVoiceGains(engine, false);
    EXPECT_NEAR(engine.voices[0].gain, 0.8f / std::sqrt(1.28f), 1e-5f);  // about 0.7071
    EXPECT_NEAR(engine.voices[1].gain, 0.7071f, 1e-4f);
    EXPECT_FLOAT_EQ(engine.voices[2].gain, 0.5f);
    EXPECT_NEAR(engine.voices[3].gain, 0.4f / std::sqrt(1.28f), 1e-5f);
    EXPECT_FLOAT_EQ(engine.voices[4].gain, 3.0f);  // no event: left alone
    EXPECT_TRUE(engine.voicesReady.load());
    EXPECT_EQ(engine.voiceMapGeneration.load(), generation + 1);

    // Without fromBase the gains build on themselves; with it they start again from baseGain.
    engine.voices[2].gain = 0.1f;
    NormalizeVoiceGains(engine, false);
    EXPECT_FLOAT_EQ(engine.voices[2].gain, 0.1f);
    NormalizeVoiceGains(engine, true);
    EXPECT_FLOAT_EQ(engine.voices[2].gain, 0.5f);
}

TEST_F(GainNormalisationTest, TheTimelinePeakStaysUnderTheLimit) {
    const struct {
        const char* name;
        float masterGain;
        float peak;         // each voice's overview peak
        float expectScale;  // on every gain
    } cases[] = {
        // Three overlapping voices of gain 1 and peak 0.5 sum to 1.5 against 0.7.
        {"over the limit", 1.0f, 0.5f, 0.7f / 1.5f},
        {"under it", 1.0f, 0.2f, 1.0f},
        // masterGain 0.05 counts as 0.1: the limit is 7.
        {"low master gain", 0.05f, 0.5f, 1.0f},
        {"a silent voice counts as 0.001", 1.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        MixEngine& engine = *engine_;
        engine.masterGain.store(c.masterGain);
        engine.voices = {MakeVoice(0, 0, 2, 1, c.peak), MakeVoice(1, 0.5f, 2, 1, c.peak),
                         MakeVoice(2, 1, 2, 1, c.peak), MakeVoice(3, 10, 1, 1, c.peak)};
        NormalizeVoiceGains(engine, true);
        for (const Voice& voice : engine.voices) EXPECT_NEAR(voice.gain, c.expectScale, 1e-5f) << c.name;
    }
}

TEST_F(GainNormalisationTest, MutedVoicesAndBusGainsShapeThePeak) {
    MixEngine& engine = *engine_;
    engine.voices = {MakeVoice(0, 0, 2, 1, 0.5f), MakeVoice(1, 0, 2, 1, 0.5f), MakeVoice(2, 0, 2, 1, 0.5f)};
    engine.voices[2].muted = true;
    engine.voices[1].group = 40;  // clamped to the last bus
    engine.groupGain[kEngineBusses - 1].store(0.5f);
    NormalizeVoiceGains(engine, true);
    // 0.5 + 0.25 = 0.75 against 0.7.
    EXPECT_NEAR(engine.voices[0].gain, 0.7f / 0.75f, 1e-5f);
    EXPECT_NEAR(engine.voices[2].gain, 0.7f / 0.75f, 1e-5f);
}

}  // namespace
