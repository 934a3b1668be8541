/*
 * Fills the shared table of draw functions through which the main window reaches its tabs, the
 * timeline and the event context menu.
 */
#include "panels/tabs/main_panels.h"

#include "app/state/globals.h"
#include "panels/events/event_context_menu.h"
#include "panels/events/events_tab.h"
#include "panels/export/export_tab.h"
#include "panels/library/library_tab.h"
#include "panels/mixer/mixer_tab.h"
#include "panels/project/project_tab.h"
#include "panels/settings/settings_tab.h"
#include "panels/trace/trace_tab.h"
#include "ui/timeline/timeline.h"
#include "ui/window/main_tabs.h"

// Only stores the functions and draws nothing, so a second call changes nothing. It has to run
// before the main window uses the slots.
void InstallMainWindowPanels() {
    // The enum value is the index, so the order of these lines does not matter; a new tab needs a
    // line of its own.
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
