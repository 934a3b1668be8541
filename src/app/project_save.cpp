// Saving the open project: Save and Save As, where a saved project goes, and the writer's context
// that the save and the backups share.
#include <filesystem>
#include <system_error>

#include "app/autosave.h"
#include "app/preferences.h"
#include "app/project_lifecycle.h"
#include "app/project_lock.h"
#include "audio/mix/mix_engine.h"
#include "foundation/file_times.h"
#include "picture/video_reference.h"
#include "project/source_relink.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProjectExtension = ".qvproj";

}  // namespace

// Most values are copied, but document and trace are pointers into the globals: the context must
// be used while those still hold the state to be saved.
ProjectSaveContext BuildProjectSaveContext() {
    ProjectSaveContext context;
    context.document = &gDoc;
    context.videoPath = gApp.videoPath;
    context.videoStartTime = shownVideo.videoStartTime;
    // A saved selection has no folder; it still takes its place in the list.
    for (const LibraryPalette& palette : gLibrary.palettes) context.libraryPaths.push_back(palette.folder);
    context.projectDescription = gApp.projectDescription;
    context.projectSampleRate = gApp.projectSampleRate;
    // A constant, like snapToFrames and exportFillVirtual below: values an opened file held for
    // these three do not survive a save.
    context.exportWithHandles = true;
    context.handleDuration = gApp.handleDuration;
    context.handleFullSource = gApp.handleFullSource;
    context.fadeInDuration = gApp.fadeInDuration;
    context.fadeOutDuration = gApp.fadeOutDuration;
    context.snapToFrames = false;
    context.exportAAFMarkers = gApp.exportAAFMarkers;
    context.exportAAFVolAuto = gApp.exportAAFVolAuto;
    context.exportFillVirtual = true;
    context.exportFormatAAF = gApp.exportFormatAAF;
    context.exportFormatWAV = gApp.exportFormatWAV;
    context.exportWavMixdown = gApp.exportWavMixdown;
    context.exportWavStems = gApp.exportWavStems;
    context.exportWavTracks = gApp.exportWavTracks;
    context.exportWavClips = gApp.exportWavClips;
    context.exportReverbStem = gApp.exportReverbStem;
    context.exportAAFSourceChannels = gApp.exportAAFSourceChannels;
    context.reverb = gEngine.reverbSettings;
    context.workAreaIn = gApp.workAreaIn;
    context.workAreaOut = gApp.workAreaOut;
    context.scenes = gDoc.scenes;
    context.trace = &gApp.traceAnalysis;
    context.opticalDetail = gApp.opticalDetail;
    context.traceKeepAbove = gApp.traceKeepAbove;
    context.spatialAmount = gApp.spatialAmount;
    context.spatialDiffuse = gApp.spatialDiffuse;
    context.linkedGroups = gApp.linkedGroups;
    context.masterGain = gEngine.masterGain.load();
    context.refGain = gEngine.refGain.load();
    // Every slot is copied, used or not, so an index in groupGains stays the engine's bus index.
    for (int i = 0; i < kMaxBusses; ++i) context.groupGains[i] = gEngine.groupGain[i].load();
    return context;
}

// Text behind the extension is kept: "Door.qvproj.1" gives "Door.thumb.png.1".
std::string MakeThumbnailPath(const std::string& path) {
    const std::size_t at = path.rfind(kProjectExtension);
    if (at == std::string::npos) return path + ".thumb.png";
    return path.substr(0, at) + ".thumb.png" + path.substr(at + kProjectExtension.size());
}

// "/work/Door.qvproj" becomes "/work/Door/Door.qvproj". Passing that result in again returns it
// unchanged, so repeated saves do not nest deeper.
std::string PlaceProjectInOwnFolder(const std::string& path) {
    const fs::path project(path);
    const std::string stem = project.stem().string();
    const fs::path parent = project.parent_path();
    if (parent.filename().string() == stem) return path;
    const fs::path folder = parent / stem;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    return (folder / project.filename()).string();
}

bool SaveProject(std::string path) {
    if (path.empty()) return false;
    // The extension must be added before the folder is chosen, because stem() drops the last
    // dotted part: "Door.v2" becomes "Door.v2.qvproj" and gets the folder "Door.v2". In the other
    // order the folder would be "Door".
    if (!path.ends_with(kProjectExtension)) path += kProjectExtension;
    path = PlaceProjectInOwnFolder(path);
    // Comes before the write because the context points at gDoc, so whatever relinking changes
    // reaches the file. Those changes stay in the document even when the write fails.
    RelinkLayerSources(gDoc);
    if (!WriteProjectFile(path, BuildProjectSaveContext())) {
        ShowStatusToast(gApp.statusToast, "Save failed", 3.0f);
        return false;
    }
    // Recovery takes backup slot 1 only when it is newer than the project file.
    KeepModifiedAfter(path, MakeBackupPath(path, 1));
    // Reached only after a successful write. Setting the path or clearing projectDirty earlier
    // would make a failed save look saved, and the unsaved-changes prompt would then let the work
    // go.
    gApp.projectPath = path;
    ShowStatusToast(gApp.statusToast, "Project saved", 3.0f);
    gApp.projectDirty = false;
    gApp.autoSaveElapsed = 0;
    AddRecentProject(gApp, path);
    WriteCrashLock(path);
    SavePrefs();
    // Only posts the request; the picture itself is written after the next frame.
    gApp.pendingThumbnailPath = MakeThumbnailPath(path);
    return true;
}
