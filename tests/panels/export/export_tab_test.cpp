/*
 * Draws the export tab frame by frame in a test UI and checks what it shows and what its clicks do
 * to the global document, engine and application state. Before a test the fixture resets those
 * globals and draws two frames; the test then changes a global or sends mouse input, draws again,
 * and reads the items, labels and tooltip recorded for the last frame. Click positions come from
 * the same record, so a frame has to be drawn after a change before anything is looked up. Two
 * tests start real exports, which run on a background thread while frames keep being drawn until
 * the outcome shows.
 */
#include "panels/export/export_tab.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/pending_work.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_folders.h"
#include "app/prefs/preferences_write.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "support/delivery_session.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"

namespace {

// Picks up a finished export after the tab in the same frame, so a test sees the outcome just by
// drawing on.
void DrawExportTabInMainWindow() {
    qvtest::DrawTabInMainWindow(DrawExportTab);
    TakeExportCompletion();
}

// The pointer goes into the last frame's record, so use it before drawing again. Null means the
// tab drew no item with that id, which some tests check for on purpose.
const ExportTabItem* FindExportItem(const std::string& id) {
    for (const ExportTabItem& item : LastExportTabFrame().items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// Starts from one layer, ready voices and a save dialog, so the Export button is enabled until a
// test takes one of these away.
class ExportTabTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are read before they are changed, so that TearDown can put them back.
        if (const char* value = std::getenv("USERPROFILE")) savedProfile_ = value;
        if (const char* value = std::getenv("APPDATA")) savedAppData_ = value;
        // Points the profile at the temporary folder and drops APPDATA, so lookups of these
        // variables do not lead to the real user's folders.
        setenv("USERPROFILE", folders_.File("profile").c_str(), 1);
        unsetenv("APPDATA");
        ResetDocumentGlobals();
        ResetThemePalette();
        gDoc.layers.resize(1);
        gEngine.voicesReady.store(true);
        // Reads typedPath_ when the dialog is asked for, so a test may set the path at any time
        // before it clicks Export.
        gApp.exportSaveDialog = [this] { return typedPath_; };
        ui_.emplace(1280, 1080, 17);
        // Fills the frame record, so a test can look items up straight away.
        Frames(2);
    }
    void TearDown() override {
        // The export thread is joined first, because the globals it may still be using are reset
        // below.
        JoinExportThread(gApp.exportJob);
        ui_.reset();
        ResetDocumentGlobals();
        // An empty optional means the variable was not set at all. It is then unset again, since
        // an empty value would be a different state.
        if (savedProfile_) {
            setenv("USERPROFILE", savedProfile_->c_str(), 1);
        } else {
            unsetenv("USERPROFILE");
        }
        // Needs no else branch: SetUp has already unset the variable.
        if (savedAppData_) setenv("APPDATA", savedAppData_->c_str(), 1);
    }

    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) ui_->Frame(DrawExportTabInMainWindow);
    }
    // A missing item fails the test but still yields a point, because a gtest ASSERT cannot leave
    // a function that returns a value. An item from x 100 to 300 gives x 200.
    ImVec2 Centre(const std::string& id) const {
        const ExportTabItem* item = FindExportItem(id);
        EXPECT_NE(item, nullptr) << id;
        if (!item) return ImVec2(1, 1);
        return ImVec2(0.5f * (item->min.x + item->max.x), 0.5f * (item->min.y + item->max.y));
    }
    // A missing item is reported here as a failure, so expecting false does not pass quietly for a
    // row that was never drawn.
    bool Enabled(const std::string& id) const {
        const ExportTabItem* item = FindExportItem(id);
        EXPECT_NE(item, nullptr) << id;
        return item && item->enabled;
    }
    // The tooltip shown while the mouse rests on the item.
    std::string HoverTip(const std::string& id) {
        const ImVec2 at = Centre(id);
        ui_->MoveMouse(at.x, at.y);
        Frames(2);
        // Copied before the mouse is parked near the corner, because the frame drawn there
        // replaces the record and must show no tooltip from this item.
        const std::string tip = LastExportTabFrame().tooltip;
        ui_->MoveMouse(2, 2);
        Frames();
        return tip;
    }
    // One frame with the mouse at rest lets ImGui see the item as hovered before the press. The
    // frame after the click records what the click changed.
    void Click(const std::string& id) {
        const ImVec2 at = Centre(id);
        ui_->MoveMouse(at.x, at.y);
        Frames();
        ui_->Click(at.x, at.y, DrawExportTabInMainWindow);
        Frames();
    }
    // Opens the combo and clicks its item `index`: the index-th distinct item met hovering down the
    // open popup.
    bool ChooseComboItem(const std::string& combo, int index) {
        Click(combo);
        // No open popup means the combo did not open, for example because it is disabled.
        if (GImGui->OpenPopupStack.empty() || !GImGui->OpenPopupStack.back().Window) return false;
        ImGuiWindow* popup = GImGui->OpenPopupStack.back().Window;
        const float x = popup->Pos.x + 0.5f * popup->Size.x;
        ImGuiID last = 0;
        // Starts at -1 so that the first item met counts as index 0; for index 1 the second
        // distinct item is clicked.
        int met = -1;
        // The step of 3 pixels has to stay smaller than an item's height, or an item could be
        // passed over and the count would be off.
        for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y; y += 3) {
            ui_->MoveMouse(x, y);
            Frames();
            const ImGuiID hovered = GImGui->HoveredId;
            // Zero is a gap between items, and a repeated id is the same item met again by the
            // next step. Because a gap leaves `last` as it was, an item is not counted twice
            // across one.
            if (hovered == 0 || hovered == last) continue;
            last = hovered;
            if (++met == index) {
                ui_->Click(x, y, DrawExportTabInMainWindow);
                Frames();
                return true;
            }
        }
        // The popup holds no more than `index` items.
        return false;
    }

    // Frames at 60 per second until `until` holds; false when it never did within `frames`.
    bool FramesUntil(const std::function<bool()>& until, int frames = 2000) {
        // UI time passes by the frames drawn, not by the real clock: 2000 frames are about 33
        // seconds of it.
        for (int frame = 0; frame < frames; ++frame) {
            if (until()) return true;
            ui_->SetDeltaTime(1.0f / 60);
            gApp.uiClock += 1.0 / 60;
            Frames();
            // Gives the export thread real time to work; without the pause the frames could run
            // out before the export ends.
            if (gApp.exportJob.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The last frame drawn may have been the one that made it true.
        return until();
    }

    qvtest::TempDir folders_;
    std::optional<std::string> savedProfile_;
    std::optional<std::string> savedAppData_;
    // Optional, so that it can be built after the globals are reset and destroyed before they are
    // reset again.
    std::optional<qvtest::UiHarness> ui_;
    std::string typedPath_;
};

// Only AAF is on by default. The WAV rows are still drawn, but disabled, and the button's label
// names just the chosen format.
TEST_F(ExportTabTest, TheDefaultsShowAnAafExportWithItsRowsAndTheWavRowsDisabled) {
    EXPECT_TRUE(Enabled("AAF Session"));
    EXPECT_TRUE(Enabled("##aaftracklayout"));
    EXPECT_TRUE(Enabled("##aafchannelmode"));
    EXPECT_FALSE(Enabled("##hdl"));  // under "Full source"
    EXPECT_TRUE(Enabled("Full source"));
    EXPECT_TRUE(Enabled("Clip gain"));
    EXPECT_TRUE(Enabled("Markers"));
    EXPECT_TRUE(Enabled("WAV Bounce"));
    for (const char* id : {"Mix", "Stems", "Tracks", "Clips", "##wavlayout", "##wavlufs"}) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled("Wet stem"));
    EXPECT_TRUE(Enabled("Export"));
    EXPECT_EQ(LastExportTabFrame().buttonLabel, " Export AAF");
    EXPECT_EQ(LastExportTabFrame().channelLine, "");
    EXPECT_FALSE(LastExportTabFrame().workAreaMark);
    EXPECT_EQ(HoverTip("##hdl"), "Handle length (each side)");  // shown while disabled
    EXPECT_EQ(HoverTip("Export"), "");                           // an enabled button explains nothing
}

// Each case breaks the state in which the button works, so the tooltip can be tied to one cause.
// The restore at the end of the loop covers what the cases touch; a new case that changes
// something else has to undo it there too.
TEST_F(ExportTabTest, EachDisablingConditionDisablesTheButtonWithItsTooltip) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        const char* tooltip;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"an export runs", [] { gApp.exportJob.running.store(true); }, "Export in progress…", " Exporting…"},
        {"an empty project", [] { gDoc.layers.clear(); }, "Build the timeline first", " Export AAF"},
        {"no save dialog", [] { gApp.exportSaveDialog = nullptr; }, "Build the timeline first", " Export AAF"},
        {"no format", [] { gApp.exportSwitches.exportFormatAAF = false; }, "Select at least one format", " Export"},
        {"WAV without a kind",
         [] {
             // Turning the mixdown off leaves the WAV format with no kind of output chosen.
             gApp.exportSwitches.exportFormatWAV = true;
             gApp.exportSwitches.exportWavMixdown = false;
         },
         "Select at least one WAV output type", " Export AAF + WAV"},
        {"WAV before the cache",
         [] {
             gApp.exportSwitches.exportFormatWAV = true;
             gEngine.voicesReady.store(false);
         },
         "Waiting for audio cache…", " Export AAF + WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        Frames();
        EXPECT_FALSE(Enabled("Export"));
        EXPECT_EQ(LastExportTabFrame().buttonLabel, c.label);
        EXPECT_EQ(HoverTip("Export"), c.tooltip);
        // Restore the defaults for the next case.
        gApp.exportJob.running.store(false);
        // Puts a layer back after the case that clears them.
        gDoc.layers.resize(1);
        gApp.exportSaveDialog = [this] { return typedPath_; };
        gApp.exportSwitches.exportFormatAAF = true;
        gApp.exportSwitches.exportFormatWAV = false;
        gApp.exportSwitches.exportWavMixdown = true;
        gEngine.voicesReady.store(true);
        Frames();
        // Shows that the restore worked, so the next case does not start from a button that is
        // already disabled.
        EXPECT_TRUE(Enabled("Export"));
    }
}

// With both reverb and formats off the reverb tooltip wins, so the reverb is tested first.
// Declared slots change the tooltip's wording but not whether the box is enabled. Each case sets
// all four inputs, so nothing needs restoring in between.
TEST_F(ExportTabTest, TheWetStemBoxFollowsTheReverbAndTheFormats) {
    struct Case {
        const char* name;
        bool reverb;
        bool aaf;
        bool wav;
        int declaredSlots;
        bool enabled;
        const char* tooltip;
    };
    const Case cases[] = {
        {"reverb off", false, true, false, 0, false, "Enable reverb in the Mixer tab first"},
        {"reverb off and no format", false, false, false, 0, false, "Enable reverb in the Mixer tab first"},
        {"no format", true, false, false, 0, false, "Select a format above first"},
        {"declared busses", true, false, true, 2, true, "Wet reverb as its own track,\nadded after your declared busses"},
        {"nothing declared", true, true, false, 0, true, "Wet reverb as its own track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gEngine.reverbSettings.enabled = c.reverb;
        gApp.exportSwitches.exportFormatAAF = c.aaf;
        gApp.exportSwitches.exportFormatWAV = c.wav;
        gDoc.trackLayout.buses[1].slotCount = c.declaredSlots;
        Frames();
        EXPECT_EQ(Enabled("Wet stem"), c.enabled);
        EXPECT_EQ(HoverTip("Wet stem"), c.tooltip);
    }
}

TEST_F(ExportTabTest, TheLayoutShowsItsChannelLineAndTheWorkAreaItsMark) {
    const std::pair<int, const char*> layouts[] = {
        {0, ""},
        {1, "Channels: L R C LFE Ls Rs"},
        {2, "Channels: L R C LFE Ls Rs Lrs Rrs Ltf Rtf Ltr Rtr"},
        {3, "Channels: W Y Z X (ACN / SN3D)"},
    };
    for (const auto& [layout, line] : layouts) {
        gApp.exportWavLayout = layout;
        Frames();
        EXPECT_EQ(LastExportTabFrame().channelLine, line) << layout;
    }
    // Equal ends mean no work area: 10 to 10 shows no mark, 10 to 12 does.
    gApp.workAreaIn = gApp.workAreaOut = 10;
    Frames();
    EXPECT_FALSE(LastExportTabFrame().workAreaMark);
    gApp.workAreaOut = 12;
    Frames();
    EXPECT_TRUE(LastExportTabFrame().workAreaMark);
}

TEST_F(ExportTabTest, OnlyTheLoudnessTargetSavesThePreferencesAtOnce) {
    gApp.prefsLoaded = true;
    // The two WAV combos are disabled while the WAV format is off and could not be opened.
    gApp.exportSwitches.exportFormatWAV = true;
    Frames();
    Click("Markers");
    EXPECT_TRUE(gApp.exportSwitches.exportAAFMarkers);
    ASSERT_TRUE(ChooseComboItem("##wavlayout", 1));
    EXPECT_EQ(gApp.exportWavLayout, 1);
    ASSERT_TRUE(ChooseComboItem("##aaftracklayout", 0));
    EXPECT_FALSE(gApp.exportAAFMultichannelTracks);
    EXPECT_EQ(gApp.deliverySummary.hash, -1);
    // Empty contents show that the three changes so far wrote no preferences.
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrefsPath()), "");

    ASSERT_TRUE(ChooseComboItem("##wavlufs", 2));
    EXPECT_EQ(gApp.exportWavLUFSIndex, 2);
    // Read with no save call in the test, so the choice itself must have written the file.
    const std::string saved = qvtest::ReadFileBytes(GetPrefsPath());
    EXPECT_NE(saved.find("exportWavLUFSIndex"), std::string::npos);
}

TEST_F(ExportTabTest, WhileAnExportRunsTheSettingsAreInertAndTheResultToastComesOnce) {
    // Only the flag is set, with no thread behind it, so the running state holds still while the
    // rows are checked.
    gApp.exportJob.running.store(true);
    Frames();
    for (const char* id : {"AAF Session", "##aaftracklayout", "Clip gain", "WAV Bounce", "Wet stem", "Export"}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    // A real click on a disabled box, which must leave the switch as it was.
    Click("Markers");
    EXPECT_FALSE(gApp.exportSwitches.exportAAFMarkers);
    gApp.exportJob.running.store(false);
    Frames();

    // A real export through the button, into a folder that cannot be written: it fails, and the
    // footer's toast says so once it has ended.
    typedPath_ = qvtest::PutFile(folders_, "blocker", "not a folder") + "/Reel";
    int shown = 0;
    // The typed path runs through the plain file "blocker", so nothing can be created below it.
    Click("Export");
    // The export may already have failed within the frames Click draws, so either state is
    // accepted.
    EXPECT_TRUE(gApp.exportJob.running.load() || gApp.statusToast.text == "Export failed");
    // Stops at the first toast. That it does not come a second time is shown by the loop further
    // down.
    for (int frame = 0; frame < 2000 && shown == 0; ++frame) {
        ui_->SetDeltaTime(1.0f / 60);
        gApp.uiClock += 1.0 / 60;
        Frames();
        if (!gApp.statusToast.text.empty()) ++shown;
        if (gApp.exportJob.running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(gApp.statusToast.text, "Export failed");
    // Clears the toast, then draws 60 frames, one second of UI time, in which a repeated result
    // would show up.
    gApp.statusToast = StatusToast();
    for (int frame = 0; frame < 60; ++frame) {
        gApp.uiClock += 1.0 / 60;
        Frames();
    }
    EXPECT_TRUE(gApp.statusToast.text.empty());
    EXPECT_TRUE(Enabled("Export"));
}

// An export through the button into a folder holding a file of its mixdown's name: the tab shows the
// question in place of its options, nothing is written before the answer, and each answer clicked
// there does what it says. Quitting while the question is shown ends the export with nothing
// written, instead of waiting for an answer no one can give.
TEST_F(ExportTabTest, TheReplaceQuestionIsAnsweredInTheTab) {
    struct Case {
        const char* answer;  // the button clicked; null: the program quits instead
        std::vector<std::string> entries;  // of the export folder afterwards
        bool oldKept;
        std::string toast;
    };
    const std::string out = folders_.File("Out");
    const std::string complete = "Export complete - in " + ShortFolderText(out);
    // Entries are in sorted order, where a space comes before a dot: "Reel 2.wav" stands before
    // "Reel.qvprints.json". Keep both numbers the sound file, while the prints file keeps the
    // plain name.
    const Case cases[] = {
        {"Replace", {"Reel.qvprints.json", "Reel.wav"}, false, complete},
        {"Keep both", {"Reel 2.wav", "Reel.qvprints.json", "Reel.wav"}, true, complete},
        {"Cancel", {"Reel.wav"}, true, "Export cancelled - nothing was written"},
        {nullptr, {"Reel.wav"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "quit");
        // A fresh folder for each case, so files left by the previous answer are not counted.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        ASSERT_TRUE(qvtest::WriteFileBytes(out + "/Reel.wav", "another program's sound"));
        qvtest::BuildMixdownSessionInGlobals();
        typedPath_ = out + "/Reel";
        Frames();
        Click("Export");
        ASSERT_TRUE(FramesUntil([] { return FindExportItem("Replace") != nullptr; }));
        EXPECT_TRUE(FindExportItem("Keep both") && FindExportItem("Cancel"));
        EXPECT_EQ(FindExportItem("##wavlayout"), nullptr) << "the question stands in place of the options";
        EXPECT_EQ(qvtest::ReadFileBytes(out + "/Reel.wav"), "another program's sound") << "nothing written yet";
        if (c.answer) {
            Click(c.answer);
            EXPECT_TRUE(FramesUntil([] { return !gApp.statusToast.text.empty(); }));
            EXPECT_EQ(gApp.statusToast.text, c.toast);
        } else {
            // The window's close: the background threads are joined before the program ends.
            bool quit = false;
            // Stands in for the real quit, so the test sees the request without the process
            // ending.
            gApp.titleBar.quitApp = [&quit] { quit = true; };
            gApp.quitRequested = true;
            // Handles the close here without drawing a frame. The status is read right after it,
            // so the waiting export must have ended by the time this returns.
            TakeCloseRequest();
            EXPECT_TRUE(quit);
            EXPECT_EQ(ExportStatusText(gApp.exportJob), "Export cancelled - nothing was written");
            // The lambda refers to the local `quit`, so it must be gone before this block ends.
            gApp.titleBar.quitApp = nullptr;
            EXPECT_TRUE(FramesUntil([] { return !gApp.exportJob.running.load(); }));
        }
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(out)) entries.push_back(entry.path().filename());
        // A directory is listed in no particular order.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        // Compares two truths: for Replace the old bytes must be gone, for the other cases they
        // must still be there.
        EXPECT_EQ(qvtest::ReadFileBytes(out + "/Reel.wav") == "another program's sound", c.oldKept);
        // A toast left over would end the next case's wait at once.
        gApp.statusToast = StatusToast();
        // The job must have ended before the next case deletes the folder.
        EXPECT_TRUE(FramesUntil([] { return !gApp.exportJob.running.load(); }));
    }
}

}  // namespace
