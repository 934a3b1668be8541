#include "panels/tabs/main_panels.h"

#include <cstdio>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "library/records/sound_library.h"
#include "panels/events/events_tab.h"
#include "panels/mixer/mixer_tab.h"
#include "project/project_document.h"
#include "ui/timeline/timeline.h"
#include "ui/window/main_tabs.h"

namespace {

ImFont* OrCurrent(ImFont* font) { return font ? font : ImGui::GetFont(); }

// The tab panel's rectangle on screen: right of the video area, the top row's height.
void FillPanel(ImDrawList* draw, const UILayout& layout) {
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(ImVec2(origin.x + layout.videoW, origin.y + layout.titleH),
                        ImVec2(origin.x + layout.displayW, origin.y + layout.titleH + layout.topH),
                        PaletteColor(kPaletteTitleBar, 255));
}

float TextWidth(ImFont* font, const char* text) { return font->CalcTextSizeA(font->FontSize, 1e9f, 0, text).x; }

}  // namespace

// Interim: the empty panel until the Trace tab lands.
void DrawTraceTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

// Interim: the library's empty state (no palette, no scan, no missing source: nothing else exists
// yet) until the Library tab lands.
void DrawLibraryTab(ImDrawList* draw, const UILayout& layout) {
    FillPanel(draw, layout);
    if (!gLibrary.palettes.empty()) return;
    ImFont* large = OrCurrent(gApp.fontEmphasis);
    ImFont* body = ImGui::GetFont();
    const char* lines[] = {"No palettes yet.", "Drop a folder here, or use Scan Folder,", "to index your sounds."};
    const ImVec2 origin = ImGui::GetWindowPos();
    const float centreX = origin.x + layout.videoW + 0.5f * layout.panelW;
    float y = origin.y + layout.titleH + 0.5f * layout.topH - (large->FontSize + 2 * body->FontSize) * 0.5f;
    draw->AddText(large, large->FontSize, ImVec2(centreX - 0.5f * TextWidth(large, lines[0]), y),
                  PaletteColor(kPaletteSecondaryText, 255), lines[0]);
    y += large->FontSize + 4;
    for (int i = 1; i < 3; ++i) {
        draw->AddText(body, body->FontSize, ImVec2(centreX - 0.5f * TextWidth(body, lines[i]), y),
                      PaletteColor(kPaletteDimText, 255), lines[i]);
        y += body->FontSize;
    }
}

// Interim: the empty panel until the Export tab lands.
void DrawExportTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

// Interim: the empty panel until the Settings tab lands.
void DrawSettingsTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

// Interim: the empty panel until the Project tab lands.
void DrawProjectTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

// Interim: the event context menu comes with the editor tabs; nothing opens it to a menu yet.
bool DrawEventContextMenu(const char* popupId) {
    if (ImGui::BeginPopup(popupId)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    return false;
}

void InstallMainWindowPanels() {
    mainWindowPanels.tabs[static_cast<int>(MainTab::Events)] = DrawEventsTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Trace)] = DrawTraceTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Library)] = DrawLibraryTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Mixer)] = DrawMixerTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Export)] = DrawExportTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Settings)] = DrawSettingsTab;
    mainWindowPanels.tabs[static_cast<int>(MainTab::Project)] = DrawProjectTab;
    mainWindowPanels.timeline = DrawTimeline;
    mainWindowPanels.eventContextMenu = DrawEventContextMenu;
}
