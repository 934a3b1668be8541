#include "audio/mix/voice_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

class VoiceMapsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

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
    gDoc.events.resize(2);  // events 1 and 3 of four were removed
    AddVoice(0, true);
    AddVoice(1, true);
    AddVoice(2, true);
    AddVoice(3, false);
    AddVoice(-1, false);  // not tied to an event
    AddVoice(9, true);    // outside the old list: kept as it was, link dropped
    gEngine.attackTimes.pop_back();  // a fade list one short
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        DropVoicesOfRemovedEvents(gEngine, {3, 1}, 4, gDoc.events);
    }
    ASSERT_EQ(gEngine.voices.size(), 4u);
    EXPECT_EQ(gEngine.voices[0].eventIdx, 0);
    EXPECT_EQ(gEngine.voices[1].eventIdx, 1);
    EXPECT_EQ(gEngine.voices[2].eventIdx, -1);
    EXPECT_EQ(gEngine.voices[3].eventIdx, 9);
    EXPECT_EQ(gEngine.voices[1].eventIntensity, gDoc.events[1].intensity);
    EXPECT_EQ(gEngine.voices[3].eventIntensity, nullptr);
    EXPECT_EQ(gEngine.attackTimes, (std::vector<float>{0.0f, 2.0f, -1.0f}));
    EXPECT_EQ(gEngine.releaseTimes, (std::vector<float>{0.5f, 2.5f, -0.5f, 9.5f}));
    EXPECT_EQ(gEngine.voiceCount.load(), 4);
}

TEST_F(VoiceMapsTest, VoicesFindTheirLayersById) {
    gDoc.layers.resize(3);
    Voice found;
    found.layerId = gDoc.layers[2].id;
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
        &gEngine.reverbSendL,    &gEngine.reverbSendR, &gEngine.reverbReturnL,  &gEngine.reverbReturnR,
        &gEngine.reverbOutputs,  &gEngine.diffuseL,    &gEngine.diffuseR,       &gEngine.speakerBuffers,
        &gEngine.stereoScratchL, &gEngine.stereoScratchR, &gEngine.multichannelBuffer};
    gEngine.multichannelBuffer.assign(12 * 4096, 0.0f);
    const auto fillAll = [&] {
        for (std::vector<float>* buffer : buffers) std::fill(buffer->begin(), buffer->end(), 0.25f);
    };
    const auto expectCleared = [&](const char* after) {
        for (size_t i = 0; i < buffers.size(); ++i) {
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

}  // namespace
