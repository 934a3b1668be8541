#pragma once
// The one application-state record of the program: everything the UI thread keeps between frames
// that is not the open project's data. Window-free, so the core reaches it too.

#include <map>
#include <set>
#include <string>
#include <vector>

struct AppState {
    // Selection and focus.
    int selectedEvent = -1;          // primary selected event, -1 none
    std::set<int> selectedEvents;    // every selected event index
    int focusedEvent = -1;           // undo and redo reset it
    bool selectionChanged = false;

    // Document save state.
    bool projectDirty = false;       // unsaved changes; set by every edit
    double autoSaveElapsed = 0.0;
    std::string crashLockPath;
    std::vector<std::string> recentProjects;

    // Audio preferences and state.
    float avSyncOffsetMs = 0.0f;     // picture/audio sync offset, -500..500
    std::map<std::string, std::vector<int>> channelMaps;  // output channel map by device key
    bool deliveryPreviewShown = false;  // the delivery preview is on screen

    // Open document.
    std::string videoPath;
    std::string projectPath;
    std::string projectDescription;
};

// The global application state, built before main runs and alive until exit.
extern AppState gApp;

// Puts every field back to its default.
void InitAppState(AppState& app);
