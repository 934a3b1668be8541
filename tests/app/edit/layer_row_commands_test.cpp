#include "app/edit/layer_row_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "project/project_document.h"
#include "support/document_globals.h"

namespace {

// Events: 0 Spot with layers 0 ("/s/live0.wav") and 1 ("/s/other.wav"), 1 Spot with layer 2
// ("/s/other.wav"). One voice per layer.
class LayerRowCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        gDoc.events.resize(2);
        const int owners[] = {0, 0, 1};
        const char* files[] = {"/s/live0.wav", "/s/other.wav", "/s/other.wav"};
        for (int i = 0; i < 3; ++i) {
            Layer layer;
            layer.eventIdx = owners[i];
            layer.filepath = files[i];
            layer.name = "live";
            layer.duration = 1;
            gDoc.layers.push_back(layer);
            Voice voice;
            voice.eventIdx = owners[i];
            voice.layerId = layer.id;
            voice.layerIndex = i;
            gEngine.voices.push_back(voice);
        }
    }
    void TearDown() override { ResetDocumentGlobals(); }

    // `count` former sounds named "h0" .. with offsets 0, 1, ...; the cursor on the live sound.
    static void GiveHistory(Layer& layer, int count) {
        layer.soundHistory.clear();
        for (int i = 0; i < count; ++i) {
            SoundHistoryEntry entry;
            entry.name = "h" + std::to_string(i);
            entry.filepath = "/s/h" + std::to_string(i) + ".wav";
            entry.sourceOffset = static_cast<float>(i);
            layer.soundHistory.push_back(entry);
        }
        layer.historyCursor = -1;
    }
};

TEST_F(LayerRowCommands, HistoryStepsWalkTheFormerSounds) {
    struct Case {
        int history;
        std::vector<char> steps;  // 'b' back, 'f' forward
        std::string name;         // the layer's sound afterwards
        int cursor;
        int count;
    };
    const Case cases[] = {
        {5, {'b'}, "h4", 4, 6},            // the live sound is saved as entry 5
        {5, {'b', 'f'}, "live", 5, 6},     // forward brings the former live sound back
        {5, {'b', 'b', 'b'}, "h2", 2, 6},
        {5, {'b', 'f', 'f'}, "live", 5, 6},  // no step past the newest entry
        {20, {'b'}, "h19", 18, 20},          // full: the oldest goes, the newest older one is applied
        {0, {'b'}, "live", -1, 1},           // nothing older than the live sound
        {0, {'f'}, "live", -1, 0},
    };
    for (const Case& c : cases) {
        Layer& layer = gDoc.layers[0];
        layer.name = "live";
        layer.muted = true;
        GiveHistory(layer, c.history);
        for (char step : c.steps) {
            gApp.busyTask.done.store(false);
            if (step == 'b') StepLayerSoundBack(0, 0.0f); else StepLayerSoundForward(0, 0.0f);
            EXPECT_TRUE(gApp.busyTask.done.load());
        }
        const std::string what = std::to_string(c.history) + " entries, " + std::to_string(c.steps.size()) + " steps";
        EXPECT_EQ(layer.name, c.name) << what;
        EXPECT_EQ(layer.historyCursor, c.cursor) << what;
        EXPECT_EQ(static_cast<int>(layer.soundHistory.size()), c.count) << what;
        if (c.cursor >= 0) {
            EXPECT_EQ(layer.filepath, layer.soundHistory[c.cursor].filepath) << what;
            EXPECT_FALSE(layer.muted) << what;
        }
    }
    // An index out of range changes nothing and still ends the task.
    gApp.busyTask.done.store(false);
    StepLayerSoundBack(7, 0.0f);
    EXPECT_TRUE(gApp.busyTask.done.load());
}

TEST_F(LayerRowCommands, DislikeHidesTheFileEverywhereAndRestores) {
    ToggleLayerDislike(1);
    EXPECT_EQ(gDoc.bannedFiles, std::vector<std::string>{"/s/other.wav"});
    EXPECT_TRUE(gDoc.layers[1].muted);
    EXPECT_TRUE(gDoc.layers[2].muted);
    EXPECT_TRUE(gEngine.voices[1].muted);
    EXPECT_TRUE(gEngine.voices[2].muted);
    EXPECT_FALSE(gEngine.voices[0].muted);
    EXPECT_EQ(UndoStack.size(), 1u);
    // A banned layer cannot be unmuted by its mute button.
    ToggleLayerMute(1);
    EXPECT_TRUE(gDoc.layers[1].muted);
    EXPECT_EQ(UndoStack.size(), 1u);
    ToggleLayerDislike(1);
    EXPECT_TRUE(gDoc.bannedFiles.empty());
    EXPECT_FALSE(gDoc.layers[1].muted);
    EXPECT_FALSE(gEngine.voices[1].muted);
    EXPECT_EQ(UndoStack.size(), 2u);
}

TEST_F(LayerRowCommands, LikeUnbansUnmutesAndPins) {
    ToggleLayerDislike(1);
    ToggleLayerLike(1);
    EXPECT_TRUE(gDoc.bannedFiles.empty());
    EXPECT_FALSE(gDoc.layers[1].muted);
    EXPECT_EQ(gDoc.events[0].pinnedFiles, std::vector<std::string>{"/s/other.wav"});
    EXPECT_TRUE(gDoc.events[0].pinned);
    // Disliking a liked sound unpins it first; liking again undoes the pin only.
    ToggleLayerDislike(1);
    EXPECT_TRUE(gDoc.events[0].pinnedFiles.empty());
    ToggleLayerDislike(1);
    ToggleLayerLike(1);
    ToggleLayerLike(1);
    EXPECT_TRUE(gDoc.events[0].pinnedFiles.empty());
    EXPECT_EQ(UndoStack.size(), 6u);
}

TEST_F(LayerRowCommands, MuteAndVolumeReachTheVoices) {
    ToggleLayerMute(0);
    EXPECT_TRUE(gDoc.layers[0].muted);
    EXPECT_TRUE(gEngine.voices[0].muted);
    EXPECT_EQ(UndoStack.size(), 1u);

    struct Case {
        float dB;
        float volume;
        float shown;
    };
    const Case cases[] = {{0, 1, 0}, {-6.0206f, 0.5f, -6.0206f}, {12, 1.9952623f, 6}, {-90, 0.0630957f, -24}};
    for (const Case& c : cases) {
        SetLayerVolumeDb(0, c.dB);
        EXPECT_NEAR(gDoc.layers[0].userVolume, c.volume, 1e-4) << c.dB;
        EXPECT_NEAR(LayerVolumeDb(gDoc.layers[0]), c.shown, 1e-3) << c.dB;
        EXPECT_NEAR(gEngine.voices[0].gain, gDoc.layers[0].layerGain * c.volume, 1e-4) << c.dB;
    }
    EXPECT_EQ(UndoStack.size(), 1u);  // the drag takes no undo step
    gDoc.layers[0].userVolume = 0;
    EXPECT_FLOAT_EQ(LayerVolumeDb(gDoc.layers[0]), -60);
}

// The export reads the Voices without a lock: while it runs, the layer's volume fader changes neither
// the layer nor its voices and says why, as a posted command would.
TEST_F(LayerRowCommands, VolumeWaitsForARunningExport) {
    const float before = gDoc.layers[0].userVolume;
    const float voiceBefore = gEngine.voices[0].gain;
    gApp.exportJob.running.store(true);
    SetLayerVolumeDb(0, -12);
    gApp.exportJob.running.store(false);
    EXPECT_FLOAT_EQ(gDoc.layers[0].userVolume, before);
    EXPECT_FLOAT_EQ(gEngine.voices[0].gain, voiceBefore);
    EXPECT_EQ(gApp.statusToast.text, "Editing resumes when the export finishes");
    SetLayerVolumeDb(0, -12);
    EXPECT_NEAR(gDoc.layers[0].userVolume, std::pow(10.0f, -12 / 20.0f), 1e-5);
}

TEST_F(LayerRowCommands, FoldingChoicesToggle) {
    ToggleLayerNeverFold(0);
    EXPECT_EQ(gDoc.layers[0].foldPin, kFoldPinNever);
    ToggleLayerNeverFold(0);
    EXPECT_EQ(gDoc.layers[0].foldPin, kFoldPinNone);
    ToggleLayerFoldTarget(0, 1);
    EXPECT_EQ(gDoc.layers[0].foldPin, kFoldPinTarget);
    EXPECT_EQ(gDoc.layers[0].foldTarget, gDoc.layers[1].id);
    EXPECT_EQ(gApp.deliverySummary.hash, -1);
    EXPECT_TRUE(gApp.projectDirty);
    ToggleLayerFoldTarget(0, 1);
    EXPECT_EQ(gDoc.layers[0].foldPin, kFoldPinNone);
    EXPECT_EQ(gDoc.layers[0].foldTarget, -1);
    // Never fold clears a fold target.
    ToggleLayerFoldTarget(0, 1);
    ToggleLayerNeverFold(0);
    EXPECT_EQ(gDoc.layers[0].foldTarget, -1);
    EXPECT_EQ(UndoStack.size(), 6u);
}

TEST_F(LayerRowCommands, AuditionNeedsAVoiceAndTogglesOff) {
    gDoc.layers[1].startTime = 3.5f;
    ToggleLayerAudition(1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), 1);
    EXPECT_EQ(gApp.auditionLayer, 1);
    EXPECT_TRUE(gEngine.playing.load());
    EXPECT_FLOAT_EQ(static_cast<float>(gApp.playhead), 3.5f);
    ToggleLayerAudition(1);
    EXPECT_EQ(gEngine.isolatedVoice.load(), -1);
    EXPECT_EQ(gApp.auditionLayer, -1);
    EXPECT_EQ(gApp.lastAuditionLayer, 1);
    gEngine.voices.pop_back();
    ToggleLayerAudition(2);  // no voice yet: nothing happens
    EXPECT_EQ(gApp.auditionLayer, -1);
}

}  // namespace
