/*
 * Tests that the engine's voices stay matched to the document after events are removed, layers are
 * repacked or an undo restores them. Each test fills the global document and engine by hand, calls
 * one of the matching functions and checks indices, intensity links, fade lists, work buffers or
 * gains. Voices refer to events by index and to layers by id, with layerIndex derived from the id.
 * The globals are shared by all the tests, so the fixture resets them around each one.
 */
#include "audio/mix/voice_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "audio/mix/layer_render.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/render_limits.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

class VoiceMapsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

    // The fade times encode the event index, idx for attack and idx + 0.5 for release, so the
    // lists show later which entries survived. A linked voice always points at event 0's
    // intensity, whatever its index, so a correct link afterwards must have been made anew.
    static void AddVoice(int eventIdx, bool linked) {
        Voice voice;
        voice.eventIdx = eventIdx;
        voice.eventIntensity = linked ? gDoc.events[0].intensity : nullptr;
        gEngine.voices.push_back(voice);
        gEngine.attackTimes.push_back(static_cast<float>(eventIdx));
        gEngine.releaseTimes.push_back(static_cast<float>(eventIdx) + 0.5f);
    }
};

TEST_F(VoiceMapsTest, RemovedEventsLoseTheirVoicesAndLaterOnesMoveDown) {
    // The document is already shortened when the voices are dropped, so old event 2 is now event
    // 1.
    gDoc.events.resize(2);  // events 1 and 3 of four were removed
    AddVoice(0, true);
    AddVoice(1, true);
    AddVoice(2, true);
    AddVoice(3, false);
    AddVoice(-1, false);  // not tied to an event
    AddVoice(9, true);    // outside the old list: kept as it was, link dropped
    // Six voices now have five attack times; the one missing belongs to the voice of event 9.
    gEngine.attackTimes.pop_back();  // a fade list one short
    {
        // The function is called with the engine mutex already held, so the caller takes it here.
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        // Takes the removed indices as they were in the old list, here in falling order, and the
        // old count of four, which tells index 9 from a real event.
        DropVoicesOfRemovedEvents(gEngine, {3, 1}, 4, gDoc.events);
    }
    ASSERT_EQ(gEngine.voices.size(), 4u);
    EXPECT_EQ(gEngine.voices[0].eventIdx, 0);
    EXPECT_EQ(gEngine.voices[1].eventIdx, 1);
    EXPECT_EQ(gEngine.voices[2].eventIdx, -1);
    EXPECT_EQ(gEngine.voices[3].eventIdx, 9);
    // The voice of old event 2 is linked to the event's new place, not to the address it held
    // before.
    EXPECT_EQ(gEngine.voices[1].eventIntensity, gDoc.events[1].intensity);
    EXPECT_EQ(gEngine.voices[3].eventIntensity, nullptr);
    // Entries 1 and 3 went with their voices. The short list has nothing for the last voice and is
    // not padded, while the release list below keeps its 9.5.
    EXPECT_EQ(gEngine.attackTimes, (std::vector<float>{0.0f, 2.0f, -1.0f}));
    EXPECT_EQ(gEngine.releaseTimes, (std::vector<float>{0.5f, 2.5f, -0.5f, 9.5f}));
    EXPECT_EQ(gEngine.voiceCount.load(), 4);
}

TEST_F(VoiceMapsTest, VoicesFindTheirLayersById) {
    gDoc.layers.resize(3);
    Voice found;
    found.layerId = gDoc.layers[2].id;
    // The index 1 is within the three layers, but the id matches none of them. The id decides, so
    // the stale index must turn into -1.
    Voice gone;
    gone.layerId = -5;
    gone.layerIndex = 1;
    gEngine.voices = {found, gone};
    RebindVoicesToLayers();
    EXPECT_EQ(gEngine.voices[0].layerIndex, 2);
    EXPECT_EQ(gEngine.voices[1].layerIndex, -1);
}

TEST_F(VoiceMapsTest, ARepackAndAnEngineResetClearTheMixWorkBuffers) {
    std::vector<std::vector<float>*> buffers = {
        &gEngine.reverbSendL,   &gEngine.reverbSendR, &gEngine.reverbReturnL, &gEngine.reverbReturnR,
        &gEngine.reverbOutputs, &gEngine.speakerBuffers};
    // Overwrites the buffers at their present size, so the check sees whether old sound is wiped.
    const auto fillAll = [&] {
        for (std::vector<float>* buffer : buffers) std::fill(buffer->begin(), buffer->end(), 0.25f);
    };
    const auto expectCleared = [&](const char* after) {
        for (size_t i = 0; i < buffers.size(); ++i) {
            // An empty buffer would pass the count below without showing anything.
            ASSERT_FALSE(buffers[i]->empty()) << after << " buffer " << i;
            EXPECT_EQ(std::count(buffers[i]->begin(), buffers[i]->end(), 0.0f),
                      static_cast<std::ptrdiff_t>(buffers[i]->size()))
                << after << " buffer " << i;
        }
    };
    gDoc.layers.resize(1);
    Voice voice;
    voice.layerId = gDoc.layers[0].id;
    gEngine.voices = {voice};
    fillAll();
    RemapVoicesAfterRepack(gEngine, gDoc.layers);
    expectCleared("repack");
    fillAll();
    ResetEngine(gEngine, 48000, 0);
    expectCleared("reset");
}

// The refresh after an undo gives a voice the layer fields a render gives it, the duration clamped
// as a render clamps it: a damaged length in a restored layer never reaches the mix.
TEST_F(VoiceMapsTest, UndoRefreshTakesTheLayerFieldsAsARenderDoes) {
    struct Case {
        float duration;
        float expected;
    };
    // Covers a length kept as it is, one below zero, one that is not a number and one above the
    // limit. Plain comparisons with NaN are false, so it needs its own case.
    const Case cases[] = {
        {2.5f, 2.5f},
        {-1.0f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {kMaxProjectSeconds * 4.0f, kMaxProjectSeconds},
    };
    for (const Case& c : cases) {
        // Without a reset in each round the voice of the previous case would remain and the size
        // check below would fail.
        ResetDocumentGlobals();
        gDoc.events.resize(2);
        gDoc.events[1].gain = 0.5f;
        gDoc.events[1].muted = true;
        gDoc.layers.resize(1);
        Layer& layer = gDoc.layers[0];
        layer.startTime = 4.0f;
        layer.deconOffset = 0.25f;
        layer.duration = c.duration;
        layer.eventIdx = 1;
        layer.group = 3;
        layer.layerGain = 0.5f;
        layer.userVolume = 1.5f;
        layer.weight = 0.9f;
        Voice voice;
        voice.layerId = layer.id;
        gEngine.voices.push_back(voice);
        RefreshVoicesAfterUndo(gEngine, gDoc.layers, gDoc.events);

        ASSERT_EQ(gEngine.voices.size(), 1u);
        const Voice& refreshed = gEngine.voices[0];
        EXPECT_EQ(refreshed.duration, c.expected) << c.duration;
        // The start includes deconOffset, 4.0 + 0.25, while placedStart keeps the layer's own 4.0.
        EXPECT_FLOAT_EQ(refreshed.start, 4.25f);
        EXPECT_FLOAT_EQ(refreshed.placedStart, 4.0f);
        EXPECT_EQ(refreshed.eventIdx, 1);
        EXPECT_EQ(refreshed.group, 3);
        // layerGain * userVolume is 0.5 * 1.5 = 0.75, then scaled by the weight. The event's gain
        // is not included; it stays apart in eventGain.
        EXPECT_FLOAT_EQ(refreshed.gain, 0.75f * WeightFactor(0.9f));
        EXPECT_FLOAT_EQ(refreshed.baseGain, refreshed.gain);
        EXPECT_FLOAT_EQ(refreshed.eventGain, 0.5f);
        EXPECT_TRUE(refreshed.muted);
    }
}

}  // namespace
