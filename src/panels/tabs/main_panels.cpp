#include "panels/tabs/main_panels.h"

#include <cstdio>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "panels/events/events_tab.h"
#include "panels/library/library_tab.h"
#include "panels/project/project_tab.h"
#include "panels/settings/settings_tab.h"
#include "panels/mixer/mixer_tab.h"
#include "project/project_document.h"
#include "ui/timeline/timeline.h"
#include "ui/window/main_tabs.h"

namespace {

// The tab panel's rectangle on screen: right of the video area, the top row's height.
void FillPanel(ImDrawList* draw, const UILayout& layout) {
    const ImVec2 origin = ImGui::GetWindowPos();
    draw->AddRectFilled(ImVec2(origin.x + layout.videoW, origin.y + layout.titleH),
                        ImVec2(origin.x + layout.displayW, origin.y + layout.titleH + layout.topH),
                        PaletteColor(kPaletteTitleBar, 255));
}

}  // namespace

// Interim: the empty panel until the Trace tab lands.
void DrawTraceTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

// Interim: the empty panel until the Export tab lands.
void DrawExportTab(ImDrawList* draw, const UILayout& layout) { FillPanel(draw, layout); }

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
