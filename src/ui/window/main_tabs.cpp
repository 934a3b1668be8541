/*
 * Holds the installed panels and the tab labels, and maps a stored tab number to a valid tab.
 */
#include "app/state/globals.h"
#include "ui/window/main_tabs.h"

MainWindowPanels mainWindowPanels;

namespace {

// Indexed by MainTab, so the order must follow the enum's values.
constexpr const char* kLabels[kMainTabCount] = {
    "\uF5FD  Events", "\uF140  Trace", "\uE51E  Library", "\uF028  Mixer",
    "\uE09A  Export", "\uF1DE  Settings", "\uF00B  Project",
};

}  // namespace

const char* MainTabLabel(MainTab tab) { return kLabels[static_cast<int>(MainTabToDraw(static_cast<int>(tab)))]; }

MainTab MainTabToDraw(int activeTab) {
    if (activeTab < 0 || activeTab >= kMainTabCount) return MainTab::Events;
    return static_cast<MainTab>(activeTab);
}
