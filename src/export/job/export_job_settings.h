#pragma once
// The value snapshot of every export setting, taken by the Export tab when the user starts an
// export and owned by the export job from then on: edits made while the job runs never reach it.

#include <string>
#include <vector>

struct ExportJobSettings {
    std::string outDir;              // the export folder (UTF-8)
    std::string baseName;            // file stem of the export, never empty ("Quorvane" by default)
    bool formatAAF = false;
    bool formatWAV = false;
    bool wavMixdown = false;
    bool wavStems = false;
    bool wavTracks = false;
    bool wavClips = false;
    bool reverbStem = false;
    bool aafHandles = true;          // AAF essence is written with handles
    float handles = 0.0f;            // handle length in seconds; -1: the whole source
    float fadeIn = 0.0f;             // seconds
    float fadeOut = 0.0f;            // seconds
    bool aafSnapToFrames = false;    // AAF clip positions snap to whole frames
    bool aafMarkers = false;
    bool aafVolAuto = false;
    bool aafSourceChannels = false;
    bool aafMultichannelTracks = false;
    bool aafFillVirtual = true;
    float workIn = -1.0f;            // seconds; -1 when no work area
    float workOut = -1.0f;           // seconds; -1 when no work area
    int sampleRate = 48000;          // Hz
    float fps = 24.0f;
    float duration = 0.0f;           // the project length, seconds
    int startTC = 0;                 // the project start timecode, whole seconds
    std::vector<std::string> busNames;  // the layout's bus names by bus index (busCount of them)

    // What the job needs from the application's state, which its layer cannot read: the tab copies
    // these on the UI thread at the click, like the settings above.
    int exportWavLayout = 0;         // OutputFormat of the mixdown and stems; 0 stereo
    int exportWavLUFSIndex = 0;      // loudness target of the mixdown; 0 off
    bool embedPrintToken = false;    // file names carry the print token
    std::string userFolder;          // the per-user folder the ledger lives below (GetAppDataDir)
    std::string projectPath;         // empty for a project never saved
    std::string videoPath;           // the shown reference video; empty for none
    float videoStartTime = 0.0f;     // timeline time of the video's first frame
    std::vector<std::string> libraryRoots;  // every palette's folder, in palette order
};
