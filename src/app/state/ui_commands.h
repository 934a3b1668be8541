#pragma once
// The command codes of the program: every key shortcut, menu item and posted request reaches the
// frame as one UICommand code. Also the two masks that hold editing back while an export or a busy
// task runs, and which commands run before the Audio Focus follow-up of the frame.

enum class UICommand : int {
    None = 0,
    PlayPause = 1,
    Escape = 2,
    Undo = 3,
    Redo = 4,
    Cut = 5,
    Copy = 6,
    Paste = 7,
    Delete = 8,
    SelectAll = 9,
    Save = 10,
    ToggleDrawMode = 11,
    TogglePanner = 12,
    NudgeBack = 13,
    NudgeForward = 14,
    ZoomIn = 15,
    ZoomOut = 16,
    AudioFocus = 17,
    ToggleEventLane = 18,
    PreviousEvent = 19,
    NextEvent = 20,
    ToggleMute = 21,
    Group = 22,
    Ungroup = 23,
    Render = 24,
    SetInPoint = 25,
    SetOutPoint = 26,
    ClearWorkArea = 27,
    SaveScene = 28,
    ToggleLock = 29,
    CreateSpot = 30,
    CreateBloom = 31,
    CreateContour = 32,
    CreateFill = 33,
    TraceSelectAll = 34,
    TraceAccept = 35,
    TraceReject = 36,
    TraceHandOff = 37,
    NewProject = 38,
    OpenProject = 39,
    SaveAs = 40,
    ShowExport = 41,
    CloseProject = 42,
    ShowSettings = 43,
    ToggleAbout = 44,
    OpenUserGuide = 45,
    ShowLauncher = 46,
    ZoomToFit = 47,
    ImportVideo = 48,
    ImportMarkers = 49,
    ImportSession = 50,
    ShowEvents = 51,
    ShowTrace = 52,
    ShowLibrary = 53,
    ShowMixer = 54,
    ShowExportTab = 55,
    ShowSettingsTab = 56,
    ShowProject = 57,
    CtrlF = 61,
    PlaceClip = 62,
    PlaceBed = 63,
    BounceSelection = 64,
    OpenRecentBase = 1000,   // + index into the recent projects, up to 1099
    PlaceRecipeBase = 2000,  // + index into the recipe list, up to 2999
    PlaceChainBase = 3000,   // + index into the chain list, up to 3999
};

constexpr int CommandCode(UICommand command) { return static_cast<int>(command); }

// Commands that still act while an export runs (ShowProject has its own test in the mask).
bool IsInExportCommandSet(int code);

// Commands that still act while a busy task runs.
bool IsInBuildCommandSet(int code);

// The first group of the frame: 1 to 7 and 10 to 17 run before the Audio Focus follow-up.
bool RunsBeforeAudioFocus(int code);
