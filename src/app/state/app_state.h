#pragma once
// The one application-state record of the program: everything the UI thread keeps between frames
// that is not the open project's data. Window-free, so the core reaches it too: fonts are opaque
// pointers and textures are GL names. Fields shared with other threads are atomics.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/state/busy_task.h"
#include "app/state/delivery_summary_record.h"
#include "app/state/event_list_model.h"
#include "app/state/status_toast.h"
#include "app/state/timeline_state.h"
#include "app/state/title_bar.h"
#include "export/job/export_job.h"
#include "export/plan/bus_templates.h"
#include "foundation/app_version.h"
#include "foundation/http_response.h"
#include "foundation/texture.h"
#include "library/scan/missing_sources.h"
#include "picture/trace/trace_analysis.h"
#include "picture/video/session_markers.h"
#include "project/export_switches.h"

struct ImFont;

// Font slots of one size preset: small, body, emphasis, title.
constexpr int kFontPresetCount = 3;
constexpr int kFontSlotCount = 4;
using FontPresetTable = ImFont* [kFontPresetCount][kFontSlotCount];

// Numbers of the main window's tabs (MainTab of the window layer) that app/ commands switch to.
constexpr int kEventsTab = 0;
constexpr int kTraceTab = 1;
constexpr int kLibraryTab = 2;
constexpr int kMixerTab = 3;
constexpr int kExportTab = 4;

// A timeline view kept to come back to; -1 when none is kept.
struct SavedView {
    float start = -1.0f;
    float span = -1.0f;
};

// Where the picture load stands; the load thread stores Loaded or Failed, the UI thread the others.
enum VideoLoadState : int { kVideoLoadIdle = 0, kVideoLoadLoading = 1, kVideoLoadLoaded = 2, kVideoLoadFailed = 3 };

struct AppState {
    // Transport and view.
    float playhead = 0;
    bool playing = false;
    float viewStart = 0;
    float viewSpan = 30.0f;          // seconds shown across the timeline
    float smoothViewStart = 0;       // the timeline's eased view follows viewStart/viewSpan
    float smoothViewSpan = 30.0f;

    // Selection and focus.
    bool audioFocusLatched = false;
    int selectedEvent = -1;          // primary selected event, -1 none
    std::set<int> selectedEvents;    // every selected event index
    int focusedEvent = -1;           // undo and redo reset it

    // Fonts: null until start-up loads them.
    ImFont* fontBody = nullptr;
    ImFont* fontEmphasis = nullptr;
    ImFont* fontSmall = nullptr;
    ImFont* fontTitle = nullptr;
    int fontSizePreset = 1;
    bool fontSizeAuto = true;
    int autoFontPreset = 1;          // chosen at start-up from the display scale
    bool boldFonts = true;
    FontPresetTable regularFontTable = {};
    FontPresetTable boldFontTable = {};
    unsigned loadedFontPresets = 0;  // bit per preset whose fonts were added to the atlas
    float fontRasterScale = 1.0f;    // the display scale the fonts were rasterised at
    std::string fontExeDir;          // where the fonts of a later preset are found

    // Timeline and inspector state.
    int lastIntensityMode = 0;
    bool selectionChanged = false;
    std::set<std::string> linkedGroups;
    int activeTab = 0;               // MainTab; 0 is Events
    bool uiAnimating = false;        // a smoothed UI value is still moving

    // Preference values. Export: the switches the project file keeps as well (a save writes
    // handles on, no frame snap and virtual fills, whatever an opened file held).
    ExportSwitches exportSwitches{.handleFullSource = true,
                                  .snapToFrames = false,
                                  .exportFillVirtual = true,
                                  .exportFormatWAV = false,
                                  .exportAAFSourceChannels = false};
    float avSyncOffsetMs = 0;
    bool exportAAFMultichannelTracks = true;
    int exportWavLayout = 0;
    int exportWavLUFSIndex = 0;
    int exportSpatialMode = 0;
    // Monitoring:
    int monitorLayout = 0;           // 0 stereo, 1 5.1, 2 7.1.4
    bool monitorBinaural = false;
    std::map<std::string, std::vector<int>> channelMaps;  // output channel map by device key
    // Project and build defaults:
    int projectSampleRate = 48000;
    bool protectSilence = true;
    bool destructiveEQ = false;
    bool chainsImportAsGroup = true;
    bool embedPrintToken = false;
    int sourceCacheMegabytes = 2048;  // byte budget of the decoded-source cache, MiB
    bool showSpectralHeatmap = false;
    bool heatmapPreDeconflict = false;
    // User interface:
    int theme = 0;                   // colour theme 0..6, the one last applied
    uint32_t weightColorLow = 0xFF540144;   // weight ramp colours: red in the lowest byte,
    uint32_t weightColorMid = 0xFF8C9121;   // alpha on top (#440154, #21918C, #FDE725)
    uint32_t weightColorHigh = 0xFF25E7FD;
    bool colorByWeight = true;
    bool showAdvancedInspector = false;
    bool deliveryPreview = false;    // the delivery preview is on
    std::atomic<bool> pictureReadRunning{false};

    // The picture read.
    TraceAnalysis traceAnalysis;
    TraceParams traceParams;         // the read's parameters, copied when a read starts
    float opticalDetail = 0.5f;      // the keep line of the picture read's suggestions
    bool traceKeepAbove = true;      // suggestions above the line are kept
    bool traceSuggestionDismissed = false;  // the user dismissed the suggestion to read the picture
    bool traceTabHadContent = false;  // the Trace tab saw a trace or markers in its previous frame

    // Variation settings.
    int varCount = 8;
    int varChannels = 1;
    int varSampleRate = 48000;
    int varBitDepth = 24;
    bool varReverb = false;
    bool varShowAdvanced = false;
    int varNameStyle = 0;
    bool varNormalize = true;
    int varNormalizeDb = -1;

    // Work area and the view saved before an import extended the project (-1: none).
    float workAreaIn = -1.0f;
    float workAreaOut = -1.0f;
    float preImportViewStart = -1.0f;
    float preImportViewSpan = -1.0f;
    float preImportLength = -1.0f;

    // Timeline lanes and their gestures.
    int workAreaHandleDrag = 0;      // 0 none, 1 the In handle is dragged on the ruler, 2 the Out handle
    int selectedScene = -1;
    int curveLaneSize = 0;           // 0, 1, 2: curve lanes 24, 64 or 120 high
    bool eventLaneExpanded = false;  // the event lane packs events into rows over the whole timeline
    bool drawMode = false;           // curve draw mode
    bool drawModeViewSaved = false;
    SavedTimelineView drawModeSavedView;
    float drawModeExtent[2] = {0, 0};  // start and end of the selected events when draw mode began
    EventDragState eventDrag;
    BandSelection bandSelection;
    CurveStroke curveStroke;
    // Clip blocks in the track area: the fade or edge being dragged (layer index, -1 none; edge 1
    // the fade-in or head, 2 the fade-out or tail). A build start cancels both.
    int clipFadeLayer = -1;
    int clipFadeEdge = 0;
    int clipTrimLayer = -1;
    int clipTrimEdge = 0;
    // The layer heard alone through the engine's isolatedVoice (-1 none) and the one last
    // auditioned or un-auditioned, which the Events tab highlights.
    int auditionLayer = -1;
    int lastAuditionLayer = -1;
    int expandedEvent = -1;          // the event whose layer list the Events tab shows open
    int scrollToLayer = -1;          // the layer row the Events tab scrolls to on its next frame
    EventListCache eventListCache;   // the Events tab's time order and layer figures
    EventListGroupsCache eventListGroups;  // the Events tab's blocks of rows
    // A preview turned on starts at this UI time, not before.
    double deliveryPreviewNotBefore = 0;
    // The delivery preview's audio is not rendered again before this UI time: the blocks' move
    // into or out of the delivered rows ends first.
    double previewHoldUntil = 0;
    // The current delivery plan's figures; setting hash to -1 rebuilds the plan on the next frame.
    DeliverySummary deliverySummary;

    // The busy task and the pending build.
    BusyTask busyTask;
    BuildRequest buildRequest;
    double uiClock = 0;              // the UI library's clock at the start of the frame, seconds
    ExportJob exportJob;
    bool variationExportRequested = false;
    // The variation run the event context menu asks for: its name, the events copied from the
    // selection and the output folder resolved from the name.
    char variationName[128] = {};
    std::set<int> variationEvents;
    std::string variationFolder;

    // Main window overlays and where dragged audio would land (computed for the next drop).
    bool launcherOpen = false;
    bool aboutOpen = false;
    bool dropOnLibrary = false;
    bool dropOnBed = false;

    // Platform hooks, installed at start-up; test each for emptiness before the call.
    std::function<void(const std::string& path)> revealInExplorer;
    std::function<void(const std::string& path)> shellOpen;
    std::function<void(const std::string& url)> openUrl;
    TextureId logoTexture = 0;
    float logoWidth = 0;
    float logoHeight = 0;
    ImFont* displayFont = nullptr;   // the large bold font
    std::string pendingThumbnailPath;  // written after the next frame, then emptied
    std::function<std::string()> pickFolderDialog;
    std::function<std::string()> exportSaveDialog;
    std::function<std::string(const char* title, const char* extensions)> openFileDialog;
    std::function<std::string(const char* title, const char* extension)> saveFileDialog;
    std::function<TextureId(const char* path, float* width, float* height)> loadUiTexture;
    std::function<void(TextureId texture)> releaseUiTexture;
    // Puts a frame of width x height RGBA pixels into the picture's texture: into `texture` when it is
    // not 0 (it has that size), else into a new one; returns the texture, 0 on failure. UI thread.
    std::function<TextureId(TextureId texture, const uint8_t* rgba, int width, int height)> uploadVideoFrame;
    std::function<void(ImFont* font)> setUiDefaultFont;
    std::function<void(int theme)> applyTheme;  // fills the theme palette, then the UI style
    // Lets go of the UI's active item and pressed keys after a modal dialog.
    std::function<void()> releaseHeldInput;
    // Whether the left mouse button is down for the UI (a button another item owns counts as up).
    std::function<bool()> leftMouseDown;
    // One GET with the client's standard time-outs; the update check calls it on its own thread.
    std::function<HttpResponse(const std::string& url)> httpGet;

    // Timeline: per bus index, whether the bus's rows are shown. Not saved; deleting a bus shifts it.
    bool busVisible[16] = {true, true, true, true, true, true, true, true,
                           true, true, true, true, true, true, true, true};

    // Document save state.
    bool projectDirty = false;       // unsaved changes; set by every edit
    double autoSaveElapsed = 0.0;
    float autoSaveInterval = 300.0f;
    int maxBackups = 5;
    bool autoSaveEnabled = true;
    std::string crashLockPath;
    // A lock or a backup that cannot be written (a read-only folder) is reported once per project.
    bool lockFailureShown = false;
    bool backupFailureShown = false;
    // The open project's file when the document was read from a damaged file (the project file or
    // its backup): the next save keeps the project file aside first.
    std::string damagedProjectPath;
    bool damagedProjectFromBackup = false;  // the damaged file was the backup: the project file may be whole
    std::vector<std::string> recentProjects;  // newest first
    // The user's saved bus layouts in file order (export/plan/bus_templates.h): read at the first
    // frame, changed by the Track Layout panel, written back whole after every change.
    std::vector<BusTemplate> busTemplates;
    bool recipeMenusDirty = true;
    bool recentMenuDirty = false;
    bool showLauncherOnStartup = true;
    std::string exeDir;              // folder of the executable, UTF-8

    // Update check.
    bool updateCheckEnabled = true;
    int64_t lastUpdateCheck = 0;     // seconds since 1970
    std::string updateAvailableVersion;
    std::string updateAvailablePageUrl;
    std::string updateAvailableDate;
    std::vector<std::string> updateAvailableNote;
    bool updateAvailable = false;
    std::atomic<bool> updateCheckRunning{false};
    std::atomic<bool> prefsDirty{false};
    // Saving waits for the first load, so defaults are never written over a file not read yet.
    bool prefsLoaded = false;
    std::string dismissedUpdateVersion;
    // Where the release manifest and the change-log page live: a deployment setting, not a preference.
    std::string updateEndpoint = kDefaultUpdateEndpoint;

    // Title bar and close request.
    CustomTitleBar titleBar;
    bool quitRequested = false;

    // A UI command posted by the window layer, exchanged to 0 by the frame.
    std::atomic<int> pendingCommand{0};

    // State the commands keep between frames (UI thread).
    bool audioFocusActive = false;   // Audio Focus has zoomed the view
    SavedView audioFocusSavedView;   // the view before Audio Focus
    std::set<int> audioFocusSelection;  // the selection Audio Focus framed
    bool pannerOpen = false;
    bool sceneDrawArmed = false;     // dragging in the scene lane creates a scene
    int renamingScene = -1;          // the scene whose name the timeline edits inline
    char sceneNameEdit[64] = {};
    bool sceneNameFocus = false;
    int backgroundChooserScene = -1;  // the scene whose background chooser opens after the rename
    bool openBackgroundAfterRename = false;  // the end of the inline rename opens the chooser
    int dropScene = -1;              // the scene under audio files dragged over the window
    SavedView sceneViewSaved;
    char newEventKeywords[256] = {};  // keywords that new events and scenes receive
    std::set<std::string> collapsedGroups;
    std::string groupRenameName;     // the group whose name the Events tab edits inline
    char groupNameEdit[64] = {};
    bool groupNameFocus = false;
    int unsavedPrompt = 0;           // 1 while the unsaved-changes prompt is shown
    bool quitAfterPrompt = false;    // the actions held behind the prompt
    std::string heldOpenPath;
    bool launcherDismissed = false;
    double lastNudgeTime = -1e9;     // UI clock of the last nudge

    // The trace-mode selection and the imported session markers.
    std::vector<SessionMarker> sessionMarkers;
    std::vector<SceneMarker> sceneMarkers;
    std::string markerSessionPath;
    bool traceExtendRequested = false;  // markers were imported; the Trace tab takes it up
    int traceImportSource = -1;      // -1 none, 0 picture events, 1 markers
    std::vector<int> selectedTraceEvents;
    std::vector<int> selectedMarkers;
    int activeTraceItemKind = -1;    // 0 a traced event, 1 a marker, -1 none
    int activeTraceItem = -1;
    std::vector<int> traceHandoffEvents;
    std::vector<int> traceHandoffMarkers;
    bool traceImportSelectedRequested = false;
    // The trace lane's gestures: the items under the mouse in this frame (the Trace tab resets
    // them), the keep-line drag and the rubber band with the selection it started from.
    int hoveredTraceEvent = -1;
    int hoveredMarker = -1;
    bool keepLineDragging = false;
    bool traceBandActive = false;
    bool traceBandAdditive = false;
    float traceBandStartX = 0;
    float traceBandEndX = 0;
    std::vector<int> traceBandBaseEvents;
    std::vector<int> traceBandBaseMarkers;
    std::string pendingReconformPath;
    std::atomic<bool> reconformReady{false};  // the reconform worker left a result
    std::string reconformDropPath;   // a session dropped on the window, waiting to be taken
    bool reconformDropPrompt = false;  // the user is asked whether the dropped session reconforms

    // A project to open: from the command line or a second instance.
    std::string pendingOpenPath;

    // Picture loading and drops.
    std::atomic<int> videoLoadState{kVideoLoadIdle};  // a VideoLoadState
    std::string pendingTracePath;
    std::string pendingVideoPath;
    // The picture hand-over of New and Open, taken by the next frame.
    bool videoUnloadRequested = false;
    std::string projectVideoPath;    // the opened project's picture, loaded at once
    float projectVideoStart = 0;     // timeline time at which that picture starts
    std::vector<std::string> droppedAudioFiles;
    std::vector<std::string> droppedFolders;
    float dropPointX = 0;            // UI units
    float dropPointY = 0;
    bool dragAltHeld = false;
    bool dropAltHeld = false;
    bool dragHasFolder = false;
    bool dragHasAudio = false;
    bool dragHasVideo = false;
    std::string videoLoadPath;    // the path the video load thread works on
    int pendingDeleteEvent = -1;     // an event the timeline asked to delete; -1 none
    // Finished variations: their folder (empty none), how many files were written and, when the run
    // stopped on an error, why (empty none). Written by the busy worker before its done flag.
    std::string variationsFolder;
    int variationsWritten = 0;
    std::string variationsFailure;
    double exportDoneTime = 0;       // UI clock when the finished export was first seen; 0 none
    // The Library tab: its selected palettes (indices) with the anchor of Shift ranges (-1 none), the
    // rename field, which a drop onto the tab fills too, and whether it shows the SAVE PALETTE view.
    std::set<int> librarySelection;
    int libraryAnchor = -1;
    bool savePaletteOpen = false;
    int libraryRenameIndex = -1;
    char libraryRenameText[128] = {};
    bool libraryRenameFocus = false;

    // Open document.
    std::string videoPath;
    std::string projectPath;         // empty for a new project
    std::string projectDescription;
    std::vector<std::string> projectLibraryPaths;  // the library folders the opened file named

    // Footer message.
    StatusToast statusToast;

    // The project's sources that no longer resolve, sorted by name, and the UI time before
    // which the list is not rebuilt again unless forced.
    std::vector<MissingSourceRow> missingSources;
    double missingSourcesNextRefresh = 0;
};

// Puts every field back to its default. A busy worker still running is cancelled and joined first.
void InitAppState(AppState& app);
