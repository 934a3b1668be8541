// Every tab of the main window at 1280 x 720 with the program's own fonts and panels, over a small
// project (events, an open inspector, four busses, a scanned palette): no two texts drawn in a frame
// overlap, as the draw lists show them (ui/window/text_fit.h).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "library/records/sound_library.h"
#include "panels/export/export_tab.h"
#include "panels/tabs/main_panels.h"
#include "project/project_document.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"
#include "ui/widgets/fonts.h"
#include "ui/window/main_tabs.h"
#include "ui/window/text_fit.h"

namespace {

// The pairs of different texts that overlap, the first few of them reported.
int Collisions(const std::vector<DrawnText>& texts) {
    const auto pairs = MeetingTexts(texts);
    for (std::size_t k = 0; k < pairs.size() && k < 8; ++k) {
        ADD_FAILURE() << DescribeDrawnText(texts[pairs[k].first]) << "\n  meets "
                      << DescribeDrawnText(texts[pairs[k].second]);
    }
    return static_cast<int>(pairs.size());
}

class TabsFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"APPDATA", "USERPROFILE"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
        }
        setenv("APPDATA", folders_.File("appdata").c_str(), 1);
        setenv("USERPROFILE", folders_.File("profile").c_str(), 1);
        InitAppState(gApp);
        gApp.launcherDismissed = true;
        InitProjectDocument(gDoc);
        InitSoundLibrary(gLibrary);
        InitMixEngine(gEngine);
        ResetThemePalette();
        ui_.emplace(1280, 720, 17);
        InstallMainWindowPanels();
        gApp.titleBar.leftInset = 12;
        gApp.titleBar.rightReserve = 142;
        gApp.setUiDefaultFont = [](ImFont* font) { ImGui::GetIO().FontDefault = font; };
        testing::internal::CaptureStdout();
        SetUpUiFonts(gApp, std::filesystem::path(QV_FONTS_DIR).parent_path().string(), 1.0f);
        testing::internal::GetCapturedStdout();
        Frames(2);
        FillProject();
        Frames(2);
    }
    void TearDown() override {
        ui_.reset();
        InitAppState(gApp);
        InitProjectDocument(gDoc);
        InitSoundLibrary(gLibrary);
        InitMixEngine(gEngine);
        ResetThemePalette();
        mainWindowPanels = MainWindowPanels();
        unsetenv("APPDATA");
        unsetenv("USERPROFILE");
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

    // Events of each kind, the first one selected (its inspector open), four busses and a palette.
    static void FillProject() {
        gDoc.totalDuration = 60;
        gDoc.fps = 25;
        const int spot = AddEventCommand(2.0f, kShapeSpot, 0.5f);
        AddEventCommand(6.0f, kShapeBloom, 0.5f);
        AddEventCommand(12.0f, kShapeFill, 0.5f);
        CopyFixedText(gDoc.events[static_cast<std::size_t>(spot)].keywords, "glass breaks");
        gApp.selectedEvents = {spot};
        gApp.selectedEvent = spot;
        gDoc.trackLayout.busCount = std::max(gDoc.trackLayout.busCount, 4);
        LibraryPalette palette;
        palette.folder = "/sounds/UCS Glass";
        palette.name = "UCS Glass";
        for (int i = 0; i < 6; ++i) {
            LibraryFile file;
            file.path = "/sounds/UCS Glass/GLASBrk_Shatter_0" + std::to_string(i) + ".wav";
            file.name = "GLASBrk_Shatter_0" + std::to_string(i);
            for (int b = 0; b < 5; ++b) file.bandEnergy[b] = 0.2f * static_cast<float>(b + 1);
            palette.files.push_back(file);
        }
        gLibrary.palettes.push_back(palette);
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) ui_->FrameDrawUI();
    }

    qvtest::TempDir folders_;
    std::optional<qvtest::UiHarness> ui_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(TabsFitTest, NoTwoTextsOfAnyTabOverlapAt1280x720) {
    ASSERT_NE(gApp.fontBody, nullptr);
    const char* names[] = {"Events", "Trace", "Library", "Mixer", "Export", "Settings", "Project"};
    for (int tab = 0; tab < 7; ++tab) {
        SCOPED_TRACE(names[tab]);
        gApp.activeTab = tab;
        Frames(3);
        const std::vector<DrawnText> runs = DrawnTexts();
        EXPECT_GT(runs.size(), 10u);
        EXPECT_EQ(Collisions(runs), 0);
    }
}

// The check itself: two labels drawn over each other meet, and so do a label and one drawn a little
// into it; the letters of one word whose outlines overlap ("kf", "k,") are one text.
TEST_F(TabsFitTest, TextsDrawnIntoEachOtherMeetAndOneWordIsOneText) {
    struct Case {
        const char* first;
        float secondX;  // where the second text starts, after the first one's start; below 0 none
        const char* second;
        std::size_t meetings;
    };
    const Case cases[] = {
        {"Workflow", -1, "", 0},
        {"Door, Wood, Break, Creak, Gust, Knock", -1, "", 0},
        {"0 dB", 0, "-6 dB", 1},
        {"Normalize", 30, "-12.0", 1},
        {"Normalize", 400, "-12.0", 0},
    };
    ui_->FrameInWindow([] {});  // a new window shows from its second frame
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ui_->FrameInWindow([&] {
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 at(ImGui::GetCursorScreenPos().x + 20, ImGui::GetCursorScreenPos().y + 20);
            draw->AddText(at, IM_COL32_WHITE, c.first);
            if (c.secondX >= 0) draw->AddText(ImVec2(at.x + c.secondX, at.y + 2), IM_COL32_WHITE, c.second);
        });
        std::vector<DrawnText> texts;
        for (const DrawnText& text : DrawnTexts()) {
            if (text.window.find("Test") == 0) texts.push_back(text);
        }
        EXPECT_EQ(texts.size(), c.secondX >= 0 ? 2u : 1u);
        EXPECT_EQ(MeetingTexts(texts).size(), c.meetings);
    }
}

// The Export tab's options, with both formats on and each WAV layout (7.1.4 has the longest channel
// line): every one of them in view in the short panel of 1280 x 720, none hidden below a scroll, and
// no two texts overlapping.
TEST_F(TabsFitTest, EveryExportOptionIsInViewAt1280x720) {
    gApp.activeTab = 4;
    gApp.exportSwitches.exportFormatAAF = true;
    gApp.exportSwitches.exportFormatWAV = true;
    for (int layout = 0; layout < 4; ++layout) {
        SCOPED_TRACE(layout);
        gApp.exportWavLayout = layout;
        Frames(3);
        const ImGuiWindow* options = nullptr;
        for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window->WasActive && std::string(window->Name).find("##exp_content") != std::string::npos) options = window;
        }
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(options->ScrollMax.y, 0.0f);
        const ImRect view = options->InnerClipRect;
        int items = 0;
        for (const ExportTabItem& item : LastExportTabFrame().items) {
            if (item.id == "Export") continue;  // the button bar below the options
            ++items;
            EXPECT_TRUE(view.Contains(ImRect(item.min, item.max)))
                << item.id << " at (" << item.min.x << "," << item.min.y << ")-(" << item.max.x << "," << item.max.y
                << ") outside (" << view.Min.x << "," << view.Min.y << ")-(" << view.Max.x << "," << view.Max.y << ")";
        }
        EXPECT_EQ(items, 15);
        EXPECT_EQ(Collisions(DrawnTexts()), 0);
    }
}

}  // namespace
