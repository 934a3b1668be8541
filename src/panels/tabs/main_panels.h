#pragma once
// The installation of the tab panels, the timeline and the event context menu into the main window.

// Hands every tab panel, the timeline and the event context menu to the main window
// (mainWindowPanels).
void InstallMainWindowPanels();
