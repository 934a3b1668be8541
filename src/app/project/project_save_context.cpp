// The writer's context that Save and the backups share: the open document with the application
// state and the engine settings that a project keeps.
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/project/project_save_context.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sndfile_open.h"
#include "library/records/sound_library.h"
#include "picture/video/video_reference.h"
#include "project/project_file_writer.h"

namespace {

// The library folders to store: the library's own, then those the opened file named that the
// library does not hold (offline, or not scanned yet), so a save never drops them.
std::vector<std::string> LibraryPathsToStore() {
    std::vector<std::string> paths;
    for (const LibraryPalette& palette : gLibrary.palettes) paths.push_back(palette.folder);
    for (const std::string& stored : gApp.projectLibraryPaths)
        if (std::find(paths.begin(), paths.end(), stored) == paths.end()) paths.push_back(stored);
    return paths;
}

}  // namespace

ProjectSaveContext BuildProjectSaveContext() {
    ProjectSaveContext context;
    context.document = &gDoc;
    context.isAudioFile = IsAudioFile;
    context.videoPath = gApp.videoPath;
    context.videoStartTime = shownVideo.videoStartTime;
    if (context.videoPath.empty() && !gApp.projectVideoPath.empty()) {
        // The opened project's picture, not taken by a frame yet: its reference stays.
        context.videoPath = gApp.projectVideoPath;
        context.videoStartTime = gApp.projectVideoStart;
    }
    // A saved selection has no folder; it still takes its place in the list.
    context.libraryPaths = LibraryPathsToStore();
    context.projectDescription = gApp.projectDescription;
    context.projectSampleRate = gApp.projectSampleRate;
    context.exportSwitches = gApp.exportSwitches;
    // The program always exports with handles, unsnapped and with virtual fills.
    context.exportSwitches.exportWithHandles = true;
    context.exportSwitches.snapToFrames = false;
    context.exportSwitches.exportFillVirtual = true;
    context.reverb = gEngine.reverbSettings;
    context.workAreaIn = gApp.workAreaIn;
    context.workAreaOut = gApp.workAreaOut;
    context.scenes = gDoc.scenes;
    context.trace = &gApp.traceAnalysis;
    context.opticalDetail = gApp.opticalDetail;
    context.traceKeepAbove = gApp.traceKeepAbove;
    context.spatialAmount = spatialAmount.load();
    context.spatialDiffuse = spatialDiffuse.load();
    context.linkedGroups = gApp.linkedGroups;
    context.masterGain = gEngine.masterGain.load();
    context.refGain = gEngine.refGain.load();
    for (int i = 0; i < kMaxBusses; ++i) context.groupGains[i] = gEngine.groupGain[i].load();
    return context;
}
