/*
 * Checks the state kept around the mixing: the defaults of an engine and a voice, and what is lost
 * or kept when they are initialised, reset or evicted. InitMixEngine brings an edited engine back
 * to its defaults, while ResetEngine clears the rendered voices and leaves the mixer's settings
 * alone. The last tests cover the pointers from voices into the document's events, which
 * UnlockEngine brings up to date after the events were changed under LockEngine. They work on the
 * globals gEngine and gDoc, so their fixture resets both sides of each test.
 */
#include "audio/mix/mix_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

TEST(MixEngine, FreshEngineHasItsDefaults) {
    auto engine = std::make_unique<MixEngine>();
    EXPECT_EQ(engine->sampleRate, 48000);
    EXPECT_TRUE(engine->voices.empty());
    EXPECT_FLOAT_EQ(engine->masterGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(engine->monitorGain.load(), 1.0f);
    EXPECT_FLOAT_EQ(engine->refGain.load(), 1.0f);
    for (int i = 0; i < kEngineBusses; ++i) {
        EXPECT_FLOAT_EQ(engine->groupGain[i].load(), 1.0f) << i;
        EXPECT_FALSE(engine->busMute[i].load()) << i;
        EXPECT_FALSE(engine->busSolo[i].load()) << i;
    }
    EXPECT_FALSE(engine->muted.load());
    // Voices are counted from 0, so -1 isolates none of them.
    EXPECT_EQ(engine->isolatedVoice.load(), -1);
    EXPECT_FLOAT_EQ(engine->evictionWindow, 30.0f);
    EXPECT_FLOAT_EQ(engine->limiterThreshold, 0.85f);
    // The first three busses have targets of their own; the rest share -24.
    EXPECT_FLOAT_EQ(engine->busTargetLUFS[0], -48.0f);
    EXPECT_FLOAT_EQ(engine->busTargetLUFS[1], -16.0f);
    EXPECT_FLOAT_EQ(engine->busTargetLUFS[2], -25.0f);
    for (int i = 3; i < kEngineBusses; ++i) EXPECT_FLOAT_EQ(engine->busTargetLUFS[i], -24.0f);
    EXPECT_EQ(engine->recipePreviewRate.load(), 48000);
    EXPECT_EQ(engine->virtualSpeakerCount.load(), 12);
    EXPECT_EQ(engine->testNoise.requestedChannel.load(), -1);
    EXPECT_EQ(engine->testNoise.seed, 0x1234567u);
    EXPECT_FLOAT_EQ(engine->decorrelatorsA[11].coefficients[3], 0.6f);
    EXPECT_FLOAT_EQ(engine->lowFilters[1].b0, 1.0f);
    // The scratch buffer already has the size of a mix block in a new engine, before any init or
    // reset.
    EXPECT_EQ(engine->stereoScratchL.size(), static_cast<size_t>(kMixBlockFrames));

    const ReverbSettings& reverb = engine->reverbSettings;
    EXPECT_FLOAT_EQ(reverb.size, 0.5f);
    EXPECT_FLOAT_EQ(reverb.decay, 0.5f);
    EXPECT_FLOAT_EQ(reverb.damping, 0.3f);
    EXPECT_FLOAT_EQ(reverb.preDelay, 0.015f);
    EXPECT_FLOAT_EQ(reverb.diffusion, 0.7f);
    EXPECT_FLOAT_EQ(reverb.modulation, 0.5f);
    EXPECT_TRUE(reverb.enabled);
    EXPECT_FLOAT_EQ(reverb.groupSends[15], 0.2f);
    EXPECT_FLOAT_EQ(reverb.macro, 0.65f);
}

TEST(MixEngine, VoiceDefaults) {
    auto voice = std::make_unique<Voice>();
    EXPECT_FLOAT_EQ(voice->gain, 1.0f);
    EXPECT_FLOAT_EQ(voice->loudness, -1000.0f);
    // No real sample peak is negative, so -1 cannot be mistaken for a measured one. In the same
    // way, an event or layer index of -1 names no entry.
    EXPECT_FLOAT_EQ(voice->samplePeak, -1.0f);
    EXPECT_FLOAT_EQ(voice->weight, 0.5f);
    EXPECT_FLOAT_EQ(voice->placementAmount, 1.0f);
    EXPECT_FLOAT_EQ(voice->reverbSend, -1.0f);
    EXPECT_EQ(voice->eventIdx, -1);
    EXPECT_EQ(voice->layerIndex, -1);
    EXPECT_EQ(voice->eventIntensity, nullptr);
    EXPECT_FALSE(voice->evicted);
}

TEST(MixEngine, InitRebuildsAnEditedEngine) {
    auto engine = std::make_unique<MixEngine>();
    engine->voices.resize(2);
    engine->masterGain = 0.3f;
    engine->busSolo[4] = true;
    // The sample rate is changed too, because initialising must bring it back to 48000, whereas a
    // reset takes the rate from its caller.
    engine->sampleRate = 96000;
    engine->blocksDropped = 7;
    InitMixEngine(*engine);
    EXPECT_TRUE(engine->voices.empty());
    EXPECT_FLOAT_EQ(engine->masterGain.load(), 1.0f);
    EXPECT_FALSE(engine->busSolo[4].load());
    EXPECT_EQ(engine->sampleRate, 48000);
    EXPECT_EQ(engine->blocksDropped.load(), 0u);
}

TEST(MixEngine, ResetEmptiesTheVoicesAndKeepsTheMixer) {
    auto engine = std::make_unique<MixEngine>();
    engine->voices.resize(3);
    engine->attackTimes = {0.1f, 0.1f, 0.1f};
    engine->releaseTimes = {0.2f, 0.2f, 0.2f};
    engine->missingSources = {"gone.wav"};
    engine->previewActive = true;
    engine->previewVoices.resize(1);
    engine->hiddenByPreview = {1, 0, 1};
    engine->voicesReady = true;
    engine->voiceCount = 3;
    engine->voicesRendered = 3;
    // The limiter's envelope belongs to the audio just played, so a reset has to clear it. The
    // gain, mute, solo and playhead set below must survive.
    engine->limiterEnvelope = 0.7f;
    engine->groupGain[3] = 0.5f;
    engine->busMute[2] = true;
    engine->busSolo[5] = true;
    engine->playhead = 12345;

    // An expected count of 0 makes the reset reserve the default number of voices.
    ResetEngine(*engine, 44100, 0);

    EXPECT_TRUE(engine->voices.empty());
    EXPECT_GE(engine->voices.capacity(), static_cast<size_t>(kDefaultReservedVoices));
    EXPECT_TRUE(engine->attackTimes.empty());
    EXPECT_TRUE(engine->releaseTimes.empty());
    EXPECT_TRUE(engine->missingSources.empty());
    EXPECT_FALSE(engine->previewActive);
    EXPECT_TRUE(engine->previewVoices.empty());
    EXPECT_TRUE(engine->hiddenByPreview.empty());
    EXPECT_FALSE(engine->voicesReady.load());
    EXPECT_EQ(engine->voiceCount.load(), 0);
    EXPECT_EQ(engine->voicesRendered.load(), 0);
    EXPECT_EQ(engine->sampleRate, 44100);
    // The coefficients depend on the sample rate, so a reset must work them out again. The 2 ms
    // attack spans 88.2 samples at 44100, giving 1 - exp(-1 / 88.2), about 0.0113. The release
    // does the same with 200 ms, or 8820 samples.
    EXPECT_FLOAT_EQ(engine->limiterAttack, static_cast<float>(1.0 - std::exp(-1.0 / (44100 * 0.002))));
    EXPECT_FLOAT_EQ(engine->limiterRelease, static_cast<float>(1.0 - std::exp(-1.0 / (44100 * 0.2))));
    EXPECT_FLOAT_EQ(engine->limiterEnvelope, 0.0f);
    EXPECT_FLOAT_EQ(engine->groupGain[3].load(), 0.5f);
    EXPECT_TRUE(engine->busMute[2].load());
    EXPECT_TRUE(engine->busSolo[5].load());
    EXPECT_EQ(engine->playhead.load(), 12345);
}

TEST(MixEngine, ResetReservesTheExpectedVoices) {
    // Zero and negative counts fall back to 256, while a small positive count such as 1 is taken
    // as it stands. The check is for at least that capacity, because a vector may reserve more
    // than asked.
    const struct {
        int expected;
        size_t reserved;
    } cases[] = {{-5, 256}, {0, 256}, {1, 1}, {600, 600}};
    for (const auto& c : cases) {
        auto engine = std::make_unique<MixEngine>();
        ResetEngine(*engine, 48000, c.expected);
        EXPECT_GE(engine->voices.capacity(), c.reserved) << c.expected;
    }
}

TEST(MixEngine, EvictionFreesOnlyTheSamples) {
    MixEngine& engine = gEngine;
    Voice voice;
    voice.left.assign(1000, 0.5f);
    voice.right.assign(1000, 0.5f);
    voice.channelData.assign(6, std::vector<float>(1000, 0.25f));
    voice.channelRoles = {0, 1, 2, 3, 4, 5};
    voice.hasChannelData = true;
    voice.frameCount = 1000;
    voice.duration = 0.5f;
    voice.peakOverview[10] = 0.9f;
    voice.hasIntGain = true;
    voice.intGain[3] = 0.4f;

    EvictVoiceAudio(engine, voice);

    EXPECT_TRUE(voice.evicted);
    EXPECT_FALSE(voice.hasChannelData);
    EXPECT_TRUE(voice.left.empty());
    // Clearing a vector empties it but keeps its memory, so the size alone would not show that the
    // samples were freed. The capacity has to be 0 as well.
    EXPECT_EQ(voice.left.capacity(), 0u);
    EXPECT_EQ(voice.right.capacity(), 0u);
    EXPECT_TRUE(voice.channelData.empty());
    EXPECT_EQ(voice.channelData.capacity(), 0u);
    // The roles, length, overview and curves stay, so an evicted voice can still be described
    // without its samples.
    EXPECT_EQ(voice.channelRoles.size(), 6u);
    EXPECT_EQ(voice.frameCount, 1000);
    EXPECT_FLOAT_EQ(voice.duration, 0.5f);
    EXPECT_FLOAT_EQ(voice.peakOverview[10], 0.9f);
    EXPECT_TRUE(voice.hasIntGain);
    EXPECT_FLOAT_EQ(voice.intGain[3], 0.4f);
}

// Resets the shared document globals before and after each test, so links set up here neither meet
// old events nor leave pointers behind. LinkedVoice needs the event to exist already, since it
// stores the address of that event's intensity curve.
class EngineLinkTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

    static Voice LinkedVoice(int eventIdx) {
        Voice voice;
        voice.eventIdx = eventIdx;
        voice.eventIntensity = gDoc.events[eventIdx].intensity;
        voice.eventIntensityCount = kCurvePoints;
        return voice;
    }
};

TEST_F(EngineLinkTest, UnlockPointsFillVoicesAtTheirMovedEvents) {
    gDoc.events.resize(2);
    gDoc.events[0].shape = kShapeFill;
    gDoc.events[1].shape = kShapeBed;
    // Dropping spare capacity makes the later emplace_back reallocate, which moves the events and
    // leaves the stored addresses out of date.
    gDoc.events.shrink_to_fit();
    gEngine.voices.push_back(LinkedVoice(0));
    gEngine.voices.push_back(LinkedVoice(1));
    Voice unlinked;
    // This voice names an event but has no link. Unlocking must not give it one merely because the
    // index is valid.
    unlinked.eventIdx = 1;
    gEngine.voices.push_back(unlinked);

    LockEngine();
    gDoc.events.emplace_back();  // grows past capacity: the events move
    UnlockEngine();

    EXPECT_EQ(gEngine.voices[0].eventIntensity, gDoc.events[0].intensity);
    EXPECT_EQ(gEngine.voices[1].eventIntensity, gDoc.events[1].intensity);
    // The missing link stays missing, so the update concerns only voices that were linked before.
    EXPECT_EQ(gEngine.voices[2].eventIntensity, nullptr);
}

TEST_F(EngineLinkTest, UnlockDropsLinksOfVoicesWhoseEventIsGone) {
    gDoc.events.resize(3);
    gEngine.voices.push_back(LinkedVoice(2));
    gEngine.voices.push_back(LinkedVoice(0));
    // Preview voices hold the same kind of pointer in a list of their own, so the unlock has to go
    // through that list too.
    gEngine.previewVoices.push_back(LinkedVoice(2));

    LockEngine();
    // Event 2 no longer exists, so its voices must end with a null link or they would point into
    // freed memory. Event 0 still has a counterpart, but at a new address, so its voice is pointed
    // there.
    gDoc.events = std::vector<Event>(1);  // a new, shorter list; the old one is freed
    UnlockEngine();

    EXPECT_EQ(gEngine.voices[0].eventIntensity, nullptr);
    EXPECT_EQ(gEngine.previewVoices[0].eventIntensity, nullptr);
    EXPECT_EQ(gEngine.voices[1].eventIntensity, gDoc.events[0].intensity);
}

}  // namespace
