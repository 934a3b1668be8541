/*
 * Replaces a Clip event by the events its file was made from. Both commands copy the clip, check
 * for something to restore, refuse while other work runs, take one undo step, remove the clip and
 * append the stored events at its time. RevertClipToSource then brings back the recorded layers
 * themselves, while RevertClipToRecipe has layers made anew through MakeRestoredEventLayers and
 * FinishRestoredEvents. The indices returned by AddRestoredEvents tie the steps together: a stored
 * event's position in its list leads to its new index in the document.
 */
#include "app/edit/clip_revert_commands.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/engine/clip_layers.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/status_toast.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/mix/voice_maps.h"
#include "audio/source/waveform_overview.h"
#include "export/plan/channel_conform.h"
#include "foundation/file_helpers.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "library/generate/bed_layers.h"
#include "project/bus_layout.h"
#include "project/foreign_events.h"
#include "project/project_document.h"
#include "project/source_relink.h"
#include "project/track_packing.h"
#include "provenance/ledger/clip_provenance.h"
#include "provenance/ledger/file_provenance.h"

namespace {

// Only an argument that AddEvent needs: the stored event is copied over the new one right after,
// so this weight does not stay in it.
constexpr float kRestoredWeightCenter = 0.3f;
constexpr float kRevertToastSeconds = 6.0f;

// True, with the toast, while a build or an export works on the event and layer lists.
bool RevertRefused() {
    if (gApp.busyTask.busy.load()) {
        ShowStatusToast(gApp.statusToast, kRevertBusyToast, kRevertToastSeconds, ToastTone::Refused);
        return true;
    }
    if (gApp.exportJob.running.load()) {
        ShowStatusToast(gApp.statusToast, kRevertExportToast, kRevertToastSeconds, ToastTone::Refused);
        return true;
    }
    return false;
}

// Removes the clip with its layer and keeps the selection and the voices in step.
void RemoveRevertedClip(int eventIndex) {
    // Counted before the deletion, since the voice remapping needs the size of the list that the
    // old indices referred to.
    const int countBefore = static_cast<int>(gDoc.events.size());
    DeleteEvent(gDoc, eventIndex);
    ShiftSelectionAfterRemove(gApp, eventIndex);
    RemapVoicesAfterEventRemoval({eventIndex}, countBefore);
}

// Appends a copy of every stored event at origin + its time and returns the new indices.
std::vector<int> AddRestoredEvents(const std::vector<Event>& stored, float origin, bool lock) {
    std::vector<int> added;
    added.reserve(stored.size());
    const int sceneCount = static_cast<int>(gDoc.scenes.size());
    const int userShapeCount = static_cast<int>(gDoc.userShapes.size());
    for (const Event& source : stored) {
        const float time = origin + source.time;
        LockEngine();
        const int index = AddEvent(gDoc, time, source.shape, kRestoredWeightCenter);
        UnlockEngine();
        // Fetched after AddEvent, because growing the list may move its elements and leave an
        // earlier reference dangling.
        Event& event = gDoc.events[index];
        event = source;
        // The copy brought the stored time, which is relative to the clip, so the placed time is
        // written again: origin 12.0 and stored time 0.5 give 12.5.
        event.time = time;
        // Without lock the event keeps the locked flag it was stored with.
        if (lock) event.locked = true;
        DropForeignEventLinks(event, sceneCount, userShapeCount);
        ResolvePinnedFileIds(event);
        added.push_back(index);
    }
    // The copies replaced the new events' times and groups after they were added.
    gDoc.eventsEditGeneration.fetch_add(1);
    return added;
}

// Counts one more event on the missing-sources row of the id, adding the row when there is none.
void ListMissingSource(const Layer& layer) {
    for (MissingSourceRow& row : gApp.missingSources) {
        if (row.fileId == layer.fileId) {
            ++row.eventCount;
            return;
        }
    }
    MissingSourceRow row;
    row.fileId = layer.fileId;
    // Path and name come from the first layer listed under the id; later ones only raise the
    // count.
    row.path = layer.filepath;
    row.name = layer.name;
    row.eventCount = 1;
    gApp.missingSources.push_back(std::move(row));
}

// The current path of a stored layer's source: by file id, else the stored path, either only when
// readable now. The registry answers from what it last saw of its paths, which a folder renamed
// since then no longer holds.
std::string FindRestoredSource(const Layer& layer) {
    std::string path;
    if (!layer.fileId.empty()) path = ResolveFileIdPath(layer.fileId);
    if (!path.empty() && !IsFileReadable(path)) path.clear();
    if (path.empty() && !layer.filepath.empty() && IsFileReadable(layer.filepath)) path = layer.filepath;
    return path;
}

const char* PluralS(int count) { return count == 1 ? "" : "s"; }

std::string DescribeRestored(int events, int found, int missing, const std::string& conformNote) {
    // Holds just the counted part; the conform note is appended to the string afterwards, so its
    // length is not bound by this buffer. With 2 events, 5 layers found and 1 missing the text is
    // "Restored 2 events / 5 layers - 1 source not found".
    char text[160];
    if (missing == 0) {
        std::snprintf(text, sizeof text, "Restored %d event%s / %d layer%s, locked", events, PluralS(events), found,
                      PluralS(found));
    } else {
        std::snprintf(text, sizeof text, "Restored %d event%s / %d layer%s - %d source%s not found", events,
                      PluralS(events), found, PluralS(found), missing, PluralS(missing));
    }
    std::string status = text;
    if (!conformNote.empty()) status += ",  delivered as " + conformNote;
    return status;
}

// Selects the new events, the first as the primary one on the Events tab.
void SelectRestoredEvents(const std::vector<int>& added) {
    gApp.selectedEvents.clear();
    for (const int index : added) gApp.selectedEvents.insert(index);
    gApp.selectionChanged = true;
    // With nothing restored the primary event and the tab stay as they were, though the selection
    // is already empty.
    if (!added.empty()) {
        gApp.selectedEvent = added.front();
        gApp.activeTab = 0;
    }
    gApp.projectDirty = true;
}

}  // namespace

int RevertClipToSource(int eventIndex) {
    if (eventIndex < 0 || eventIndex >= static_cast<int>(gDoc.events.size())) return 0;
    const Event clip = gDoc.events[eventIndex];
    if (clip.shape != kShapeClip || clip.pinnedFile[0] == '\0') return 0;
    ProvenanceInfo info;
    // Read before the busy check, so a clip with nothing to restore does not raise the toast about
    // waiting.
    if (!ReadEmbeddedManifest(std::string(FixedTextView(clip.pinnedFile)), info) || info.layers.empty()) {
        // A manifest or record that was found but refused (one asking for more than it can hold) is said.
        if (!info.refusal.empty()) ShowStatusToast(gApp.statusToast, info.refusal, kRevertToastSeconds);
        return 0;
    }
    if (RevertRefused()) return 0;

    PushUndoSnapshot("Revert to Source");
    const float origin = clip.time;
    RemoveRevertedClip(eventIndex);
    const std::vector<int> added = AddRestoredEvents(info.events, origin, true);

    int found = 0;
    int missing = 0;
    std::string conformNote;
    for (const Layer& stored : info.layers) {
        // A stored eventIdx counts within info.events, and added runs parallel to that list, so it
        // is the range check for the lookup below. A layer outside it is skipped and counts
        // neither as found nor as missing.
        if (stored.eventIdx < 0 || stored.eventIdx >= static_cast<int>(added.size())) continue;
        Layer copy = stored;
        copy.eventIdx = added[stored.eventIdx];
        // Layer times are stored on the recording's own timeline, where t0 stands for the clip's
        // start, unlike the event times, which are already relative. A start of 42.5 with t0 40
        // and origin 10 gives 12.5.
        copy.startTime = stored.startTime - info.t0 + origin;
        const std::string source = FindRestoredSource(stored);
        if (!source.empty()) {
            copy.filepath = source;
            copy.sourceMissing = false;
            LoadWaveformOverview(source);
            ++found;
        } else {
            copy.sourceMissing = true;
            copy.muted = true;
            ++missing;
            // Rows are matched by file id, so a layer without one is counted in the toast but not
            // listed.
            if (!stored.fileId.empty()) ListMissingSource(stored);
        }
        // The first layer whose known source format differs from its own supplies the note; later
        // ones do not change it.
        if (conformNote.empty() && copy.srcFmt >= 0 && copy.srcFmt != copy.fmt) {
            conformNote = DescribeChannelConform(copy);
        }
        // Held for one push at a time, so the file lookup and the overview loading above run
        // without the lock.
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        gDoc.layers.push_back(std::move(copy));
    }
    gDoc.built = !gDoc.layers.empty();
    gDoc.layersEditGeneration.fetch_add(1);

    // Packed before the count below, so that it sees the restored layers on their final tracks.
    RepackAllTracks(gDoc);
    {
        std::lock_guard<std::recursive_mutex> layersLock(gDoc.layersMutex);
        CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
    }
    CheckRenderCacheIntegrity();
    RefreshAfterEventsEdit(added);
    SeekEngine(gEngine, gApp.playhead);
    // Raised once the lists are complete: the release store makes those writes visible to a thread
    // that reads the flag with acquire.
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    SelectRestoredEvents(added);
    ShowStatusToast(gApp.statusToast, DescribeRestored(static_cast<int>(added.size()), found, missing, conformNote),
                    kRevertToastSeconds);
    // Also 0 when events came back but none of their layers found a source.
    return found;
}

void RevertClipToRecipe(int i) {
    if (i < 0 || i >= static_cast<int>(gDoc.events.size())) return;
    // A copy is needed: bounceSource is read after the event has left the document, and what
    // ReadClipProvenance fills in stays out of the document if the revert is refused.
    Event clip = gDoc.events[i];
    if (clip.shape != kShapeClip) return;
    if (clip.bounceSource.empty()) ReadClipProvenance(clip, std::string(FixedTextView(clip.pinnedFile)));
    // The refusal is asked last, since it shows a toast that would be out of place for a clip
    // without a recipe.
    if (clip.bounceSource.empty() || RevertRefused()) return;

    PushUndoSnapshot("Revert to Recipe");
    const float origin = clip.time;
    RemoveRevertedClip(i);
    const std::vector<int> added = AddRestoredEvents(clip.bounceSource, origin, false);

    const std::vector<int> toBuild = MakeRestoredEventLayers(added);
    for (const int index : added) {
        // Has to follow MakeRestoredEventLayers, which gives the Clip the layer and duration that
        // the refresh works from.
        if (gDoc.events[index].shape == kShapeClip) RefreshAfterEventEdit(index);
    }
    FinishRestoredEvents(toBuild);
    SelectRestoredEvents(added);
}

void FinishRestoredEvents(const std::vector<int>& toBuild) {
    gDoc.layersEditGeneration.fetch_add(1);
    RepackAllTracks(gDoc);
    CheckRenderCacheIntegrity();
    // An empty list leaves the build request untouched, and only the rebuild flag below is raised.
    if (!toBuild.empty()) {
        gApp.buildRequest.mode = kBuildEventList;
        gApp.buildRequest.eventList = toBuild;
    }
    SeekEngine(gEngine, gApp.playhead);
    // Stored last with release, so a thread that acquires the flag also sees the mode and event
    // list written above.
    gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
}

std::vector<int> MakeRestoredEventLayers(const std::vector<int>& added) {
    std::vector<int> toBuild;
    for (const int index : added) {
        const int shape = gDoc.events[index].shape;
        if (shape == kShapeClip) {
            RebuildClipLayer(gDoc, index);
            // The first layer of the event sets its length; a Clip that got no layer keeps the
            // stored duration.
            for (const Layer& layer : gDoc.layers) {
                if (layer.eventIdx == index) {
                    gDoc.events[index].duration = layer.duration;
                    break;
                }
            }
        } else if (shape == kShapeBed) {
            SyncBedLayers(gDoc, index);
        } else {
            // Left for the build: if 4 is a Bed, 5 a Spot and 6 a Clip, only 5 is returned.
            toBuild.push_back(index);
        }
    }
    return toBuild;
}
