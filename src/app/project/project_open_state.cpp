// What an opened project file keeps beyond its document, taken over by the application, the engine
// and the device, and the library filters of its events brought in line with renamed palettes.
#include "app/project/project_open_state.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/state/globals.h"
#include "audio/device/audio_device.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "audio/source/waveform_overview.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "foundation/path_parts.h"
#include "library/records/sound_library.h"
#include "library/scan/folder_scan.h"
#include "picture/video/video_reference.h"
#include "project/project_document.h"
#include "project/project_file_reader.h"

namespace {

// Only the head part of the analysis state is replaced by the file's read. OpenProject has already
// stopped and reset the analysis by then, so no earlier run is left to write over it.
void TakePictureRead(ProjectLoadResult& result) {
    static_cast<TraceAnalysisHead&>(gApp.traceAnalysis) = std::move(result.trace);
    gApp.opticalDetail = result.opticalDetail;
    gApp.traceKeepAbove = result.traceKeepAbove;
    // A negative amount leaves the current one standing, and one above 1 is held to 1: 1.4 is
    // stored as 1.0, -1 stores nothing.
    if (result.spatialAmount >= 0) spatialAmount.store(std::min(result.spatialAmount, 1.0f));
    if (result.spatialDiffuse >= 0) spatialDiffuse.store(std::min(result.spatialDiffuse, 1.0f));
    gApp.linkedGroups = std::move(result.linkedGroups);
}

// The picture that was shown goes at the next frame; the project's own is loaded then.
void HandOverPicture(const ProjectLoadResult& result) {
    if (shownVideo.loaded) gApp.videoUnloadRequested = true;
    // With videoPath empty, BuildProjectSaveContext writes projectVideoPath and projectVideoStart,
    // so a save before the next frame keeps this project's reference and not the previous
    // picture's.
    gApp.videoPath.clear();
    gApp.projectVideoPath = result.videoPath;
    // A cancelled dialog leaves the unreadable path in place, so the next save still writes it.
    if (!gApp.projectVideoPath.empty() && !IsFileReadable(gApp.projectVideoPath)) {
        const std::string chosen = ShowVideoOpenDialog(gApp.openFileDialog);
        if (!chosen.empty()) gApp.projectVideoPath = chosen;
    }
    gApp.projectVideoStart = result.videoStartTime;
    // Also where the project has no picture: the shown one's place would otherwise pass to it.
    shownVideo.videoStartTime = result.videoStartTime;
}

void ScanProjectLibraryFolders(const ProjectLoadResult& result) {
    // Folders offline now are written back by the next save all the same.
    gApp.projectLibraryPaths = result.libraryPaths;
    for (const std::string& folder : result.libraryPaths) {
        // Folders are compared by their exact text; one already held by a palette is not scanned a
        // second time.
        const bool known = std::any_of(gLibrary.palettes.begin(), gLibrary.palettes.end(),
                                       [&](const LibraryPalette& palette) { return palette.folder == folder; });
        if (!known && IsDirectoryPath(folder)) ScanFolderAsync(gLibrary, folder, true, -1, false);
    }
}

void ApplySettings(ProjectFileSettings& settings) {
    gApp.exportSwitches = settings.exportSwitches;
    gApp.workAreaIn = settings.workAreaIn;
    gApp.workAreaOut = settings.workAreaOut;
    {
        // The two mutexes are taken one after the other, never nested, so the lock order of layers
        // before engine is not in play here.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.scenes = std::move(settings.scenes);
    }
    {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.reverbSettings = settings.reverb;
    }
    // The gains are atomics and need no lock, unlike the reverb settings above.
    gEngine.masterGain.store(settings.masterGain);
    gEngine.refGain.store(settings.refGain);
    for (int i = 0; i < kMaxBusses; ++i) gEngine.groupGain[i].store(settings.groupGains[i]);
}

void ApplySampleRate(int rate) {
    gApp.projectSampleRate = rate;
    {
        // Engine and reverb change rate under one hold of the mutex, so no other holder sees them
        // at different rates. The device follows after the release, because the mutex is not
        // recursive and must not be held if the switch leads back to it.
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        SetEngineSampleRate(gEngine, rate);
        SetReverbSampleRate(gEngine.reverb, rate);
    }
    SetDeviceSampleRate(gDevice, rate);
}

void LoadClipOverviews() {
    // Cleared first, so overviews of the previous document's clips do not pile up from one open to
    // the next.
    ClearWaveformOverviews();
    for (const Event& event : gDoc.events) {
        if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') LoadWaveformOverview(std::string(FixedTextView(event.pinnedFile)));
    }
}

// Trims the space character only, not tabs. For " a b " first is 1 and the last non-space is 3, so
// 3 characters are kept: "a b". Text of spaces alone gives an empty string.
std::string TrimSpaces(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Must run after the document was swapped in: the filter and overview steps walk gDoc.events.
void TakeProjectFileState(ProjectLoadResult& result, ProjectFileSettings& settings) {
    TakePictureRead(result);
    HandOverPicture(result);
    ScanProjectLibraryFolders(result);
    RemapEventLibFilters(gLibrary, gDoc);
    ApplySettings(settings);
    ApplySampleRate(result.projectSampleRate);
    LoadClipOverviews();
}

// Example: with a palette "Rain" that was once "Old Rain", the filter "Wind, Old Rain" becomes
// "Wind,Rain".
void RemapEventLibFilters(const SoundLibrary& library, ProjectDocument& document) {
    for (Event& event : document.events) {
        if (event.libFilter[0] == '\0') continue;
        const std::string filter(FixedTextView(event.libFilter));
        std::vector<std::string> items;
        // Splits at each comma; the piece after the last one ends the loop, so "a,b" gives two
        // items and "a," gives "a" and an empty item.
        for (std::size_t start = 0;;) {
            const std::size_t comma = filter.find(',', start);
            items.push_back(TrimSpaces(filter.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        bool changed = false;
        for (std::string& item : items) {
            const auto named = [&](const LibraryPalette& palette) { return palette.name == item; };
            // A current name wins over a previous one: an item that some palette bears today
            // stays, even if another palette once had that name.
            if (std::any_of(library.palettes.begin(), library.palettes.end(), named)) continue;
            for (const LibraryPalette& palette : library.palettes) {
                const auto& previous = palette.previousName;
                // The first palette in library order that once bore the name takes the item; the
                // break keeps the new name from being looked up again.
                if (std::find(previous.begin(), previous.end(), item) == previous.end()) continue;
                item = palette.name;
                changed = true;
                break;
            }
        }
        // An unchanged filter keeps its text exactly, with its spaces.
        if (!changed) continue;
        std::string joined;
        for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "," : "") + items[i];
        CopyFixedText(event.libFilter, joined);
    }
}
