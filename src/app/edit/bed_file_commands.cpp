/*
 * Changes a Bed's pinned files together with the id, loop and weight lists that run beside them by
 * index. The list edits check the Bed and file index, refuse while a build runs, push an undo
 * snapshot, lock gDoc.layersMutex, change the lists and end in FinishBedEdit, which syncs the
 * layers and requests a render. Adding a file goes through AddFilesToBedCommand instead. The
 * duration cache and channel names work apart from the project data.
 */
#include "app/edit/bed_file_commands.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/clip_file_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/list_moves.h"
#include "app/state/undo.h"
#include "audio/source/sndfile_open.h"
#include "foundation/file_identity.h"
#include "library/generate/bed_layers.h"
#include "library/records/sound_library.h"
#include "library/scan/stored_weights.h"
#include "project/project_document.h"

namespace {

// The pointer leads into gDoc.events and is good only until that vector grows or is replaced, so
// it must not be kept across a call that can do either.
Event* BedAt(int eventIndex) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return nullptr;
    Event& event = gDoc.events[eventIndex];
    return event.shape == kShapeBed ? &event : nullptr;
}

// Accepts a null Bed, so the result of BedAt can be passed in unchecked.
bool HasFile(const Event* bed, int i) { return bed && i >= 0 && i < static_cast<int>(bed->pinnedFiles.size()); }

// Called with gDoc.layersMutex held and the lists already changed, because the sync builds the
// layers from them.
void FinishBedEdit(int eventIndex) {
    SyncBedLayers(gDoc, eventIndex);
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    gApp.projectDirty = true;
}

}  // namespace

// Adding half a row rounds to the nearest boundary: with rows of 40, y = 50 gives 70 / 40 and
// boundary 1, y = 65 gives 85 / 40 and boundary 2. The negated tests also send NaN to 0, and the
// count is compared as a float so that a huge value is never cast to int.
int BedDropBoundary(float y, float rowHeight, int count) {
    if (!(rowHeight > 0)) return 0;
    const float rows = std::floor((y + rowHeight / 2) / rowHeight);
    if (!(rows > 0)) return 0;
    return rows >= static_cast<float>(count) ? count : static_cast<int>(rows);
}

bool MoveBedFile(int eventIndex, int from, int boundary) {
    Event* bed = BedAt(eventIndex);
    if (!HasFile(bed, from)) return false;
    // The boundary counts the list with the file still in it. Moving file 1 to boundary 3
    // therefore lands at index 2, while boundaries 1 and 2 both give index 1, its present place.
    const int to = boundary > from ? boundary - 1 : boundary;
    // The test for an unchanged place comes first, so dropping a file where it was raises no toast
    // during a build.
    if (to == from || RefuseLayerEditWhileBusy()) return false;
    PushUndoSnapshot("Move Bed File");
    {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        const std::size_t n = bed->pinnedFiles.size();
        // Taking the larger size fills a short list without cutting a longer one.
        bed->pinnedFileIds.resize(std::max(n, bed->pinnedFileIds.size()));
        bed->bedLayerLoop.resize(std::max(n, bed->bedLayerLoop.size()), 0);
        bed->bedLayerWeight.resize(std::max(n, bed->bedLayerWeight.size()), -1.0f);
        MoveListItem(bed->pinnedFiles, from, to);
        MoveListItem(bed->pinnedFileIds, from, to);
        MoveListItem(bed->bedLayerLoop, from, to);
        MoveListItem(bed->bedLayerWeight, from, to);
        FinishBedEdit(eventIndex);
    }
    return true;
}

void ToggleBedFileLoop(int eventIndex, int i) {
    Event* bed = BedAt(eventIndex);
    if (!HasFile(bed, i) || RefuseLayerEditWhileBusy()) return;
    PushUndoSnapshot("Bed File Loop");
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    bed->bedLayerLoop.resize(bed->pinnedFiles.size(), 0);
    bed->bedLayerLoop[i] = bed->bedLayerLoop[i] ? 0 : 1;
    FinishBedEdit(eventIndex);
}

void RemoveBedFile(int eventIndex, int i) {
    Event* bed = BedAt(eventIndex);
    if (!HasFile(bed, i) || RefuseLayerEditWhileBusy()) return;
    PushUndoSnapshot("Remove Bed File");
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    const auto at = static_cast<std::size_t>(i);
    bed->pinnedFiles.erase(bed->pinnedFiles.begin() + i);
    // Each list is tested against its own size, since a short one may hold no entry for this file
    // and erasing past its end is undefined.
    if (at < bed->pinnedFileIds.size()) bed->pinnedFileIds.erase(bed->pinnedFileIds.begin() + i);
    if (at < bed->bedLayerLoop.size()) bed->bedLayerLoop.erase(bed->bedLayerLoop.begin() + i);
    if (at < bed->bedLayerWeight.size()) bed->bedLayerWeight.erase(bed->bedLayerWeight.begin() + i);
    FinishBedEdit(eventIndex);
}

bool ReplaceBedFile(int eventIndex, int i) {
    if (!HasFile(BedAt(eventIndex), i) || !gApp.openFileDialog || RefuseLayerEditWhileBusy()) return false;
    const std::string path = gApp.openFileDialog("Replace Bed Layer", "wav");
    // The dialog may run frames of its own: look the Bed up again.
    Event* bed = BedAt(eventIndex);
    if (path.empty() || !HasFile(bed, i)) return false;
    PushUndoSnapshot("Replace Bed File");
    // The id and weight are looked up before the lock, so the mutex is not held during that work.
    const std::string id = GetFileId(path).id;
    const float weight = FindStoredWeight(path, id, &gLibrary.palettes, false);
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    const std::size_t n = bed->pinnedFiles.size();
    bed->pinnedFiles[i] = path;
    bed->pinnedFileIds.resize(n);
    bed->pinnedFileIds[i] = id;
    bed->bedLayerWeight.resize(n, -1.0f);
    bed->bedLayerWeight[i] = weight;
    FinishBedEdit(eventIndex);
    return true;
}

bool AddBedFileFromDialog(int eventIndex) {
    if (!BedAt(eventIndex) || !gApp.openFileDialog || RefuseLayerEditWhileBusy()) return false;
    const std::string path = gApp.openFileDialog("Add Bed Layer", "wav");
    if (path.empty() || !BedAt(eventIndex)) return false;
    if (AddFilesToBedCommand(eventIndex, {path}, &gLibrary.palettes) == 0) return false;
    gApp.projectDirty = true;
    return true;
}

std::pair<int, float> GetAudioFileDurationCached(const std::string& path) {
    static std::unordered_map<std::string, std::pair<int, float>> cache;
    const auto found = cache.find(path);
    if (found != cache.end()) return found->second;
    // A file that fails to open is cached as (0, 0) too, so it is not tried again even if it
    // appears later.
    std::pair<int, float> entry(0, 0.0f);
    SF_INFO info{};
    if (SNDFILE* file = OpenRegularSndFileForRead(path, info)) {
        entry.first = info.channels;
        // Divides in double because a float holds whole frame counts exactly only up to 16777216,
        // about 350 s at 48 kHz.
        entry.second = info.samplerate >= 1 ? static_cast<float>(static_cast<double>(info.frames) / info.samplerate) : 0.0f;
        sf_close(file);
    }
    cache.emplace(path, entry);
    return entry;
}

const char* ChannelCountName(int channels) {
    switch (channels) {
        case 1: return "mono";
        case 2: return "stereo";
        case 4: return "quad";
        case 6: return "5.1";
        case 8: return "7.1";
        default: return channels > 0 ? "multi" : "?";
    }
}
