#pragma once
// The one application-state record of the program: everything the UI thread keeps between frames
// that is not the open project's data. Window-free, so the core reaches it too.

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The one modal background task. Fields other threads touch are atomics.
struct BusyTask {
    // Set by edits that changed layers without rendering them; the frame re-renders the audio.
    std::atomic<bool> rebuildRequested{false};
};

struct AppState {
    // Transport and view.
    float playhead = 0.0f;           // seconds
    float viewStart = 0.0f;          // seconds at the timeline's left edge
    float viewSpan = 30.0f;          // seconds shown across the timeline

    // Selection and focus.
    int selectedEvent = -1;          // primary selected event, -1 none
    std::set<int> selectedEvents;    // every selected event index
    int focusedEvent = -1;           // undo and redo reset it
    bool selectionChanged = false;
    std::set<std::string> linkedGroups;
    int activeTab = 0;               // MainTab; 0 is Events

    // Preference values.
    int projectSampleRate = 48000;

    // Work area and the view saved before an import extended the project (-1: none).
    float workAreaIn = -1.0f;
    float workAreaOut = -1.0f;
    float preImportViewStart = -1.0f;
    float preImportViewSpan = -1.0f;
    float preImportLength = -1.0f;

    BusyTask busyTask;

    // Platform hooks, installed at start-up; test each for emptiness before the call.
    // Returns the chosen UTF-8 path, empty when cancelled.
    std::function<std::string(const char* title, const char* extensions)> openFileDialog;

    // Document save state.
    bool projectDirty = false;       // unsaved changes; set by every edit
    double autoSaveElapsed = 0.0;
    std::string crashLockPath;
    std::vector<std::string> recentProjects;

    // Open document.
    std::string videoPath;
    std::string projectPath;
    std::string projectDescription;
};

// The global application state, built before main runs and alive until exit.
extern AppState gApp;

// Puts every field back to its default.
void InitAppState(AppState& app);
