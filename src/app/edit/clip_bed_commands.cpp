/*
 * Places Bed and Clip events at the playhead and adds files to an existing Bed. The commands
 * working on the open project take an undo snapshot before their first change, repack the tracks
 * afterwards and, where files are involved, request a rebuild. AddPinnedClipAtPlayhead and
 * AddFilesToBed are the bare steps without snapshot or repack, which are left to their caller. A
 * Bed keeps its files, ids, loop flags and weights in parallel lists, so entry i of each describes
 * the same file.
 */
#include "app/edit/clip_bed_commands.h"

#include <algorithm>

#include "app/edit/event_commands.h"
#include "app/engine/clip_layers.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/waveform_overview.h"
#include "foundation/file_identity.h"
#include "foundation/fixed_text.h"
#include "library/generate/bed_layers.h"
#include "library/scan/stored_weights.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "provenance/ledger/clip_provenance.h"

namespace {

constexpr float kMinClipDuration = 0.1f;

// Adds an event of the shape at the playhead under the engine mutex: the list may move.
int AddEventAtPlayhead(int shape) {
    LockEngine();
    const int index = AddEvent(gDoc, gApp.playhead, shape, kPlacedWeightCenter);
    UnlockEngine();
    return index;
}

// A file about to join a Bed; the id is empty when the file could not be hashed.
struct BedMember {
    std::string path;
    std::string id;
};

// Looks in the Bed and among the files already collected. Either a matching id or a matching path
// counts, so a copy of a member under another path is caught by its id. Empty ids are not
// compared, or all files without an id would pass for the same one. The id list may be shorter
// than the file list, hence the extra bound.
bool IsBedMember(const Event& bed, const std::vector<BedMember>& pending, const std::string& path,
                 const std::string& id) {
    for (size_t i = 0; i < bed.pinnedFiles.size(); ++i) {
        if (!id.empty() && i < bed.pinnedFileIds.size() && bed.pinnedFileIds[i] == id) return true;
        if (bed.pinnedFiles[i] == path) return true;
    }
    for (const BedMember& member : pending) {
        if ((!id.empty() && member.id == id) || member.path == path) return true;
    }
    return false;
}

// The files of `paths` that are not members yet, each once, with their file ids.
std::vector<BedMember> CollectNewBedMembers(const Event& bed, const std::vector<std::string>& paths) {
    std::vector<BedMember> members;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        std::string id = GetFileId(path).id;
        // The list built so far is passed as pending, so repeats within one call are dropped too:
        // a.wav, a.wav, b.wav gives two members when the Bed holds neither.
        if (IsBedMember(bed, members, path, id)) continue;
        members.push_back({path, std::move(id)});
    }
    return members;
}

// Appends the members with looping off and a weight from the library (-1, the default, when no
// palette holds the file), then lets the Bed's layers follow.
void AppendBedMembers(ProjectDocument& document, int eventIndex,
                      const std::vector<BedMember>& members,
                      const std::vector<LibraryPalette>* palettes) {
    Event& bed = document.events[eventIndex];
    // The side lists are brought to the file count before anything is appended, or new values
    // would land beside the wrong file. With 3 files and 1 stored weight, two entries of -1 are
    // added first and the new file's weight becomes the fourth.
    const size_t n = bed.pinnedFiles.size();
    bed.pinnedFileIds.resize(n);
    bed.bedLayerLoop.resize(n, 0);
    bed.bedLayerWeight.resize(n, -1.0f);
    for (const BedMember& member : members) {
        bed.pinnedFiles.push_back(member.path);
        bed.pinnedFileIds.push_back(member.id);
        bed.bedLayerLoop.push_back(0);
        bed.bedLayerWeight.push_back(
            palettes ? FindStoredWeight(member.path, member.id, palettes, false) : -1.0f);
    }
    if (!members.empty()) SyncBedLayers(document, eventIndex);
}

// The range test must come first, since it guards the access to the event.
bool IsBedEvent(const ProjectDocument& document, int eventIndex) {
    return eventIndex >= 0 && eventIndex < static_cast<int>(document.events.size()) &&
           document.events[eventIndex].shape == kShapeBed;
}

}  // namespace

void PlaceBedEvent() {
    PushUndoSnapshot("Place Bed");
    const int index = AddEventAtPlayhead(kShapeBed);
    gDoc.events[index].locked = true;
    SelectEventAlone(gApp, index);
    gApp.projectDirty = true;
    RepackAllTracks(gDoc);
}

int AddPinnedClipAtPlayhead(const std::string& path) {
    // A path as long as the array is refused because the terminating zero needs a byte as well.
    // Nothing has been added yet, so -1 means an unchanged document.
    if (path.empty() || path.size() >= sizeof(Event::pinnedFile)) return -1;
    const int index = AddEventAtPlayhead(kShapeClip);
    {
        Event& clip = gDoc.events[index];
        CopyFixedText(clip.pinnedFile, path);
        clip.pinnedFileId = GetFileId(path).id;
        clip.pinned = true;
        clip.locked = true;
        ReadClipProvenance(clip, path);
    }
    RebuildClipLayer(gDoc, index);
    LoadWaveformOverview(gDoc.events[index].pinnedFile);

    Event& clip = gDoc.events[index];
    // The minimum is a fallback for a Clip without a layer: a duration of 0.02 becomes 0.1. When a
    // layer exists, its own duration replaces this value.
    clip.duration = std::max(clip.duration, kMinClipDuration);
    for (const Layer& layer : gDoc.layers) {
        if (layer.eventIdx == index) {
            clip.duration = layer.duration;
            break;
        }
    }
    return index;
}

void PlaceClipEvent() {
    if (!gApp.openFileDialog) return;
    const std::string path = gApp.openFileDialog("Place Audio File", "wav");
    if (path.empty()) return;
    // Together with the empty test above, this rules out both cases in which
    // AddPinnedClipAtPlayhead returns -1, so the index below needs no check. It also comes before
    // the snapshot, so a refused path leaves no undo step.
    if (path.size() >= sizeof(Event::pinnedFile)) {
        ShowStatusToast(gApp.statusToast, kPathTooLongToast, kPathTooLongSeconds);
        return;
    }

    PushUndoSnapshot("Place Clip");
    const int index = AddPinnedClipAtPlayhead(path);
    RepackAllTracks(gDoc);
    SelectEventAlone(gApp, index);
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    gApp.projectDirty = true;
}

// Returns how many files were really added, which can be fewer than were passed; 0 also stands for
// an index that is not a Bed.
int AddFilesToBed(ProjectDocument& document, int eventIndex, const std::vector<std::string>& paths,
                  const std::vector<LibraryPalette>* palettes) {
    if (!IsBedEvent(document, eventIndex)) return 0;
    const std::vector<BedMember> members = CollectNewBedMembers(document.events[eventIndex], paths);
    AppendBedMembers(document, eventIndex, members, palettes);
    return static_cast<int>(members.size());
}

int AddFilesToBedCommand(int eventIndex, const std::vector<std::string>& paths,
                         const std::vector<LibraryPalette>* palettes) {
    if (!IsBedEvent(gDoc, eventIndex)) return 0;
    // Members are collected before the snapshot, so adding files the Bed already holds creates no
    // undo step and requests no rebuild.
    const std::vector<BedMember> members = CollectNewBedMembers(gDoc.events[eventIndex], paths);
    if (members.empty()) return 0;
    PushUndoSnapshot("Add Files to Bed");
    AppendBedMembers(gDoc, eventIndex, members, palettes);
    RepackAllTracks(gDoc);
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    return static_cast<int>(members.size());
}
