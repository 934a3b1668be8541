#pragma once
// The main tabs and the panels drawn into the main window. The tab functions and the timeline live
// in the panels layer above this one; the composition root installs them here, and the frame calls
// exactly one tab function and then the timeline with the main window's draw list and the layout.

#include <imgui.h>

#include <functional>

#include "ui/widgets/ui_layout.h"

enum class MainTab : int { Events = 0, Trace = 1, Library = 2, Mixer = 3, Export = 4, Settings = 5, Project = 6 };
inline constexpr int kMainTabCount = 7;

// The tab's label: its icon glyph, two spaces and its name ("\uF5FD  Events", ...).
const char* MainTabLabel(MainTab tab);

// The tab drawn for an activeTab value: any value outside 0..6 draws the Events tab.
MainTab MainTabToDraw(int activeTab);

using MainWindowPanel = std::function<void(ImDrawList* drawList, const UILayout& layout)>;

struct MainWindowPanels {
    MainWindowPanel tabs[kMainTabCount];  // by MainTab
    MainWindowPanel timeline;
    // Draws the event context popup of that id while it is open; true when it replaced or removed
    // events or layers this frame. The timeline calls it every frame.
    std::function<bool(const char* popupId)> eventContextMenu;
};
