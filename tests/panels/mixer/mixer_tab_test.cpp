// The Mixer tab alone in a full-screen main window on the headless harness: strips of a small bus
// layout, driven with the pointer. Every edit here changes engine values or preferences; a fader
// gesture is one undo step, the other controls take no snapshot.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/engine/reverb_controls.h"
#include "app/frame/timeline_commands.h"
#include "app/prefs/preferences_read.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "foundation/fixed_text.h"
#include "panels/mixer/mixer_tab.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"

namespace {

ImVec2 MidPoint(ImVec2 min, ImVec2 max) { return ImVec2(0.5f * (min.x + max.x), 0.5f * (min.y + max.y)); }

class MixerTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* value = std::getenv("APPDATA")) savedAppData_ = value;
        setenv("APPDATA", folders_.File("appdata").c_str(), 1);
        InitAppState(gApp);
        InitProjectDocument(gDoc);
        InitMixEngine(gEngine);
        ResetThemePalette();
        ResetMixerTabState();
        UndoStack.clear();
        RedoStack.clear();
        spatialAmount.store(0.0f);
        spatialDiffuse.store(0.0f);
        shownVideo.loaded = false;
        gDoc.trackLayout.busCount = 3;
        LoadPrefs();  // no file yet: defaults, and SavePrefs may write from now on
        Open(1280, 1000);
    }
    void TearDown() override {
        ui_.reset();
        InitAppState(gApp);
        InitProjectDocument(gDoc);
        InitMixEngine(gEngine);
        ResetMixerTabState();
        UndoStack.clear();
        spatialAmount.store(0.0f);
        spatialDiffuse.store(0.0f);
        if (savedAppData_) {
            setenv("APPDATA", savedAppData_->c_str(), 1);
        } else {
            unsetenv("APPDATA");
        }
    }

    void Open(float width, float height) {
        ui_.reset();
        ui_.emplace(width, height, 17);
        Frames(2);
    }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) ui_->FrameTab(DrawMixerTab);
    }
    void MoveTo(ImVec2 at) {
        ui_->MoveMouse(at.x, at.y);
        Frames();
    }
    void Press(ImVec2 at) {
        MoveTo(at);
        ui_->SetMouseButton(0, true);
        Frames();
    }
    void Release() {
        ui_->SetMouseButton(0, false);
        Frames();
    }
    void Click(ImVec2 at) {
        Press(at);
        Release();
        ui_->SetDeltaTime(0.5f);  // so that the next click is not the second half of a double-click
        Frames();
        ui_->SetDeltaTime(1.0f / 60);
    }
    void DoubleClick(ImVec2 at) {
        Press(at);
        Release();
        Press(at);
        Release();
        Frames();
    }
    void Drag(ImVec2 from, ImVec2 to) {
        Press(from);
        for (int step = 1; step <= 5; ++step) {
            const float f = static_cast<float>(step) / 5;
            MoveTo(ImVec2(from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)));
        }
        Release();
    }
    const MixerStripPlace& Strip(int index) const {
        for (const MixerStripPlace& place : LastMixerFrame().strips) {
            if (place.index == index) return place;
        }
        ADD_FAILURE() << "no strip " << index;
        static const MixerStripPlace none;
        return none;
    }
    std::string SavedPrefs() const { return qvtest::ReadFileBytes(GetPrefsPath()); }

    qvtest::TempDir folders_;
    std::optional<std::string> savedAppData_;
    std::optional<qvtest::UiHarness> ui_;
};

bool HasLine(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos || text.rfind(line + "\n", 0) == 0;
}

TEST_F(MixerTabTest, FaderDragsAndResetsWriteTheGainEachGestureOneUndoStep) {
    const MixerStripPlace bus = Strip(1);
    const float travel = bus.faderMax.y - bus.faderMin.y;
    const float x = 0.5f * (bus.faderMin.x + bus.faderMax.x);
    // Cap at unity (80 % of the travel); dragging it down by a fifth of the travel lands on -15 dB.
    EXPECT_NEAR(bus.capY, bus.faderMax.y - 0.8f * travel, 0.5f);
    Drag(ImVec2(x, bus.capY), ImVec2(x, bus.capY + 0.2f * travel));
    EXPECT_NEAR(20 * std::log10(gEngine.groupGain[1].load()), -15.0f, 0.2f);
    EXPECT_EQ(gEngine.groupGain[0].load(), 1.0f);

    // Down past the bottom: silence.
    Drag(ImVec2(x, Strip(1).capY), ImVec2(x, bus.faderMax.y + 80));
    EXPECT_EQ(gEngine.groupGain[1].load(), 0.0f);
    // A press that does not move leaves the gain alone; a double-click resets to 0 dB and its drag
    // does not move it.
    gEngine.groupGain[1].store(2.0f);
    Frames();
    Click(ImVec2(x, Strip(1).capY));
    EXPECT_EQ(gEngine.groupGain[1].load(), 2.0f);
    Press(ImVec2(x, bus.faderMin.y + 0.5f * travel));
    Release();
    Press(ImVec2(x, bus.faderMin.y + 0.5f * travel));
    MoveTo(ImVec2(x, bus.faderMin.y + 0.7f * travel));
    EXPECT_EQ(gEngine.groupGain[1].load(), 1.0f);
    Release();
    EXPECT_EQ(gEngine.groupGain[1].load(), 1.0f);

    // The master's fader goes up to 1.5.
    const MixerStripPlace master = Strip(kMasterStripIndex);
    const float masterX = 0.5f * (master.faderMin.x + master.faderMax.x);
    Drag(ImVec2(masterX, master.capY), ImVec2(masterX, master.faderMin.y - 50));
    EXPECT_NEAR(gEngine.masterGain.load(), 1.5f, 1e-4f);

    // Two drags, the reset and the master's drag: four steps; the still press and the drag of the
    // double-click none. The faders are part of the project file: a move marks it changed.
    EXPECT_EQ(UndoStack.size(), 4u);
    EXPECT_TRUE(gApp.projectDirty);
}

// Ctrl+Z after a fader move takes back the move, and says so, not an older edit made elsewhere.
TEST_F(MixerTabTest, UndoTakesBackTheFaderNotAnEarlierEditAndNamesEachStep) {
    gEngine.groupGain[1].store(0.5f);
    PushUndoSnapshot("Revert to Source");  // an edit made on another tab before
    Frames();
    const MixerStripPlace bus = Strip(1);
    const float travel = bus.faderMax.y - bus.faderMin.y;
    const float x = 0.5f * (bus.faderMin.x + bus.faderMax.x);
    Drag(ImVec2(x, bus.capY), ImVec2(x, bus.capY - 0.2f * travel));
    const float moved = gEngine.groupGain[1].load();
    EXPECT_GT(moved, 0.5f);
    ASSERT_EQ(UndoStack.size(), 2u);

    const std::string fader = "Fader " + std::string(FixedTextView(gDoc.trackLayout.buses[1].name));
    UndoCommand();
    EXPECT_EQ(gEngine.groupGain[1].load(), 0.5f);
    EXPECT_EQ(gApp.statusToast.text, "Undo: " + fader);
    EXPECT_EQ(UndoStack.size(), 1u);  // the revert is still there
    RedoCommand();
    EXPECT_EQ(gEngine.groupGain[1].load(), moved);
    EXPECT_EQ(gApp.statusToast.text, "Redo: " + fader);
    UndoCommand();
    UndoCommand();
    EXPECT_EQ(gApp.statusToast.text, "Undo: Revert to Source");
    EXPECT_EQ(gEngine.groupGain[1].load(), 0.5f);
}

TEST_F(MixerTabTest, MuteSoloAndSendControlsWriteTheEngineFlags) {
    Click(Strip(2).mute);
    Click(Strip(0).solo);
    Click(Strip(kMasterStripIndex).mute);
    EXPECT_TRUE(gEngine.busMute[2].load());
    EXPECT_TRUE(gEngine.busSolo[0].load());
    EXPECT_FALSE(gEngine.busMute[0].load());
    EXPECT_TRUE(gEngine.masterMute.load());
    EXPECT_LT(Strip(kMasterStripIndex).solo.x, 0.0f);  // the master has no solo

    const MixerStripPlace bus = Strip(2);
    const float y = 0.5f * (bus.sendMin.y + bus.sendMax.y);
    Drag(ImVec2(bus.sendMin.x + 2, y), ImVec2(bus.sendMin.x + 0.75f * (bus.sendMax.x - bus.sendMin.x), y));
    EXPECT_NEAR(gEngine.reverbSettings.groupSends[2], 0.75f, 0.01f);
    Drag(ImVec2(bus.sendMin.x + 2, y), ImVec2(bus.sendMax.x + 200, y));
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[2], 1.0f);

    // With the reverb off the send bars do not take drags.
    gEngine.reverbSettings.enabled = false;
    Frames();
    Drag(ImVec2(bus.sendMin.x + 2, y), ImVec2(bus.sendMin.x + 10, y));
    EXPECT_FLOAT_EQ(gEngine.reverbSettings.groupSends[2], 1.0f);

    Click(LastMixerFrame().deconToggle);
    EXPECT_TRUE(gEngine.deconBypassRequested.load());
    Click(LastMixerFrame().deconToggle);
    EXPECT_FALSE(gEngine.deconBypassRequested.load());
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_FALSE(gApp.projectDirty);
}

TEST_F(MixerTabTest, PlacementControlsMarkTheProjectAndSaveThePreferences) {
    spatialAmount.store(0.6f);
    spatialDiffuse.store(1.0f);
    Frames();
    Click(LastMixerFrame().placementBypass);
    EXPECT_EQ(spatialAmount.load(), 0.0f);
    EXPECT_EQ(spatialDiffuse.load(), 0.0f);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_TRUE(HasLine(SavedPrefs(), "spatialAmount=0.0000")) << SavedPrefs();
    Click(LastMixerFrame().placementBypass);
    EXPECT_FLOAT_EQ(spatialAmount.load(), 0.6f);
    EXPECT_FLOAT_EQ(spatialDiffuse.load(), 1.0f);
    EXPECT_TRUE(HasLine(SavedPrefs(), "spatialAmount=0.6000")) << SavedPrefs();

    Click(LastMixerFrame().diffuseToggle);
    EXPECT_EQ(spatialDiffuse.load(), 0.0f);
    EXPECT_TRUE(HasLine(SavedPrefs(), "spatialDiffuse=0.0000")) << SavedPrefs();

    // The amount drag saves once, at its release.
    const ImVec2 min = LastMixerFrame().placementMin, max = LastMixerFrame().placementMax;
    const float y = 0.5f * (min.y + max.y);
    Press(ImVec2(min.x + 1, y));
    MoveTo(ImVec2(min.x + 0.25f * (max.x - min.x), y));
    EXPECT_NEAR(spatialAmount.load(), 0.25f, 0.02f);
    EXPECT_TRUE(HasLine(SavedPrefs(), "spatialAmount=0.6000")) << "saved before the release";
    Release();
    const float dragged = spatialAmount.load();
    spatialAmount.store(0.9f);
    PrefsReadState state;
    ReadPrefsText(SavedPrefs(), state);
    EXPECT_FLOAT_EQ(spatialAmount.load(), std::round(dragged * 1e4f) / 1e4f);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(MixerTabTest, TheSpaceMacroAndKnobsEditTheReverbOnlyWhileItIsOn) {
    ReverbSettings& reverb = gEngine.reverbSettings;
    reverb.macro = 0.5f;
    Frames();
    const MixerFrame& frame = LastMixerFrame();
    const float width = frame.spaceMax.x - frame.spaceMin.x;
    const ImVec2 picture = MidPoint(frame.spaceMin, frame.spaceMax);
    Drag(picture, ImVec2(picture.x + 0.2f * width, picture.y));  // macro += 0.1
    EXPECT_NEAR(reverb.macro, 0.6f, 0.01f);
    EXPECT_NEAR(reverb.size, 0.6f + 0.15f * (reverb.macro - 0.5f) * 4, 1e-4f);

    const ImVec2 size = LastMixerFrame().knobs[0];
    Drag(size, ImVec2(size.x, size.y - 50));  // 50 px up: a fifth of the range
    EXPECT_NEAR(reverb.size, 0.6f + 0.15f * (reverb.macro - 0.5f) * 4 + 0.2f, 0.01f);
    DoubleClick(LastMixerFrame().knobs[3]);
    EXPECT_FLOAT_EQ(reverb.preDelay, 0.015f);

    // Off: the power button still works, nothing else reacts.
    Click(LastMixerFrame().reverbPower);
    EXPECT_FALSE(reverb.enabled);
    const ReverbSettings before = reverb;
    Drag(picture, ImVec2(picture.x + 0.3f * width, picture.y));
    Drag(LastMixerFrame().knobs[1], ImVec2(LastMixerFrame().knobs[1].x, LastMixerFrame().knobs[1].y - 60));
    DoubleClick(LastMixerFrame().knobs[0]);
    EXPECT_EQ(reverb.macro, before.macro);
    EXPECT_EQ(reverb.decay, before.decay);
    EXPECT_EQ(reverb.size, before.size);
    Click(LastMixerFrame().reverbPower);
    EXPECT_TRUE(reverb.enabled);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_FALSE(gApp.projectDirty);
}

TEST_F(MixerTabTest, RefStripIsDimmedWithoutAPictureAndDrivesThePicturesGainWithOne) {
    EXPECT_FALSE(Strip(kRefStripIndex).enabled);
    EXPECT_LT(Strip(kRefStripIndex).mute.x, 0.0f);
    shownVideo.loaded = true;
    Frames();
    const MixerStripPlace ref = Strip(kRefStripIndex);
    ASSERT_TRUE(ref.enabled);
    Click(ref.mute);
    EXPECT_TRUE(gEngine.refMute.load());
    // A drag while muted changes refGain; the unity strip's cap starts at the top of its track.
    const float x = 0.5f * (ref.faderMin.x + ref.faderMax.x);
    Drag(ImVec2(x, ref.capY), ImVec2(x, ref.capY + 0.5f * (ref.faderMax.y - ref.faderMin.y)));
    EXPECT_LT(gEngine.refGain.load(), 0.2f);
    EXPECT_GT(gEngine.refGain.load(), 0.0f);
    shownVideo.loaded = false;
}

TEST_F(MixerTabTest, ManyBussesScrollWhileRefAndMasterStayPut) {
    gDoc.trackLayout.busCount = 16;
    Frames();
    const MixerFrame& frame = LastMixerFrame();
    ASSERT_TRUE(frame.row.scrolling);
    ASSERT_GT(frame.row.overflow, 0.0f);
    const float refX = Strip(kRefStripIndex).min.x, masterX = Strip(kMasterStripIndex).min.x;
    const float bus0 = Strip(0).min.x;
    MoveTo(MidPoint(frame.busAreaMin, frame.busAreaMax));
    ImGui::GetIO().MouseWheel = -2;
    Frames();
    ImGui::GetIO().MouseWheel = 0;
    Frames();
    EXPECT_FLOAT_EQ(LastMixerFrame().row.offset, 2 * LastMixerFrame().row.stride);
    EXPECT_FLOAT_EQ(Strip(0).min.x, bus0 - 2 * LastMixerFrame().row.stride);
    EXPECT_FLOAT_EQ(Strip(kRefStripIndex).min.x, refX);
    EXPECT_FLOAT_EQ(Strip(kMasterStripIndex).min.x, masterX);

    // The scroll bar's right end shows the last busses.
    const ImVec2 trackMin = LastMixerFrame().scrollMin, trackMax = LastMixerFrame().scrollMax;
    Drag(ImVec2(trackMin.x + 10, 0.5f * (trackMin.y + trackMax.y)), ImVec2(trackMax.x + 100, trackMin.y + 4));
    EXPECT_FLOAT_EQ(LastMixerFrame().row.offset, LastMixerFrame().row.overflow);
}

TEST_F(MixerTabTest, AnEmptyBusListStillDrawsRefAndMaster) {
    gDoc.trackLayout.busCount = 0;
    Frames();
    ASSERT_EQ(LastMixerFrame().strips.size(), 2u);
    EXPECT_EQ(LastMixerFrame().strips[0].index, kRefStripIndex);
    EXPECT_EQ(LastMixerFrame().strips[1].index, kMasterStripIndex);
    Click(Strip(kMasterStripIndex).mute);
    EXPECT_TRUE(gEngine.masterMute.load());
}

}  // namespace
