// Every tab of the main window at 1280 x 720 with the program's own fonts and panels, over a small
// project (events, an open inspector, four busses, a scanned palette): no two texts drawn in a frame
// overlap. The texts are read back from the draw lists as runs of glyph quads of the font atlas, so
// the test sees what the screen shows, whichever widget drew it.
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

namespace {

// One run of glyphs drawn side by side: a word or a label as the screen shows it.
struct TextRun {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<float> uvs;  // the glyphs' atlas corners, which tell one text from another
    std::string window;
};

bool Overlap(const TextRun& a, const TextRun& b) {
    const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 1.0f && h > 1.0f;
}

// Window names that hold no labels of the tab: tooltips and popups stand over the rest on purpose.
bool Floating(const ImGuiWindow* window) {
    return (window->Flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) != 0;
}

// The glyph runs of every window drawn in the last frame.
std::vector<TextRun> TextRuns() {
    std::vector<TextRun> runs;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (!window->WasActive || Floating(window) || (window->RootWindow && Floating(window->RootWindow))) continue;
        const ImDrawList* list = window->DrawList;
        TextRun run;
        bool open = false;
        const auto close = [&] {
            if (open) runs.push_back(run);
            open = false;
        };
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            close();
            if (cmd.UserCallback != nullptr || cmd.TextureId != atlas) continue;
            const unsigned end = cmd.IdxOffset + cmd.ElemCount;
            for (unsigned i = cmd.IdxOffset; i + 6 <= end; i += 6) {
                const ImDrawIdx* idx = list->IdxBuffer.Data + i;
                const unsigned base = cmd.VtxOffset + idx[0];
                const bool quad = idx[1] == idx[0] + 1 && idx[2] == idx[0] + 2 && idx[3] == idx[0] &&
                                  idx[4] == idx[0] + 2 && idx[5] == idx[0] + 3;
                if (!quad) {
                    close();
                    continue;
                }
                ImDrawVert a = list->VtxBuffer[static_cast<int>(base)];
                ImDrawVert c = list->VtxBuffer[static_cast<int>(base + 2)];
                const bool glyph = (a.uv.x != white.x || a.uv.y != white.y) && a.pos.x < c.pos.x && a.pos.y < c.pos.y &&
                                   (a.col >> IM_COL32_A_SHIFT) > 0x10;
                if (!glyph) {
                    close();
                    continue;
                }
                // What the scissor of the command leaves of the glyph is what the screen shows.
                a.pos.x = std::max(a.pos.x, cmd.ClipRect.x);
                a.pos.y = std::max(a.pos.y, cmd.ClipRect.y);
                c.pos.x = std::min(c.pos.x, cmd.ClipRect.z);
                c.pos.y = std::min(c.pos.y, cmd.ClipRect.w);
                if (c.pos.x - a.pos.x < 1.0f || c.pos.y - a.pos.y < 1.0f) continue;
                // A glyph continues the run when it follows the last one on the same line.
                const bool follows = open && a.pos.x >= run.x1 - 1.0f && a.pos.x - run.x1 < 8.0f &&
                                     std::min(c.pos.y, run.y1) - std::max(a.pos.y, run.y0) > 0.0f;
                if (!follows) {
                    close();
                    run = TextRun{a.pos.x, a.pos.y, c.pos.x, c.pos.y, {}, window->Name};
                    open = true;
                }
                run.x1 = std::max(run.x1, c.pos.x);
                run.y0 = std::min(run.y0, a.pos.y);
                run.y1 = std::max(run.y1, c.pos.y);
                run.uvs.insert(run.uvs.end(), {a.uv.x, a.uv.y, c.uv.x, c.uv.y});
            }
        }
        close();
    }
    return runs;
}

// The run's characters, found back in the atlas's fonts ('?' for a glyph of no font).
std::string Characters(const TextRun& run) {
    std::string text;
    for (std::size_t g = 0; g + 3 < run.uvs.size(); g += 4) {
        char found = '?';
        for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
            for (const ImFontGlyph& glyph : font->Glyphs) {
                if (glyph.U0 == run.uvs[g] && glyph.V0 == run.uvs[g + 1] && glyph.Codepoint < 128) {
                    found = static_cast<char>(glyph.Codepoint);
                }
            }
        }
        text += found;
    }
    return text;
}

std::string Describe(const TextRun& run) {
    char text[256];
    std::snprintf(text, sizeof text, "\"%s\" at (%.0f,%.0f)-(%.0f,%.0f) in %s", Characters(run).c_str(), run.x0,
                  run.y0, run.x1, run.y1, run.window.c_str());
    return text;
}

// The pairs of different texts that overlap, the first few of them reported.
int Collisions(const std::vector<TextRun>& runs) {
    int collisions = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        for (std::size_t j = i + 1; j < runs.size(); ++j) {
            // The same text twice at one place is a shadow or an outline, not a collision.
            if (!Overlap(runs[i], runs[j]) || runs[i].uvs == runs[j].uvs) continue;
            if (++collisions <= 8) ADD_FAILURE() << Describe(runs[i]) << "\n  meets " << Describe(runs[j]);
        }
    }
    return collisions;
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
        const std::vector<TextRun> runs = TextRuns();
        EXPECT_GT(runs.size(), 10u);
        EXPECT_EQ(Collisions(runs), 0);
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
        EXPECT_EQ(Collisions(TextRuns()), 0);
    }
}

}  // namespace
