/*
 * Edits event records in gDoc and passes the audible result on in one of three ways: voices are
 * updated at once, a cache render is started or flagged, or a build is queued in
 * gApp.buildRequest. The batch functions read gApp.selectedEvents through BatchSelection, or
 * through SelectedNonClips where Clips must stay out, so an index past the event list is dropped
 * before it is used. Where an undo snapshot is taken it comes before the first change, since it
 * has to hold the old state.
 */
#include "app/edit/batch_event_commands.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "app/edit/event_property_commands.h"
#include "app/engine/clip_layers.h"
#include "app/engine/rebuild_cache.h"
#include "app/engine/voice_mutes.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/event_presets.h"
#include "project/project_document.h"

namespace {

constexpr float kBatchMinDb = -24.0f;
constexpr const char* kRecipeBusyToast = "Recipes apply once the running task finishes";

bool IsBatchEvent(int index) { return index >= 0 && index < static_cast<int>(gDoc.events.size()); }

// Copies the indices out of the set, so the result is ascending and free of duplicates, and later
// changes to the selection do not disturb a loop over it.
std::vector<int> BatchSelection() {
    std::vector<int> out;
    for (int index : gApp.selectedEvents) {
        if (IsBatchEvent(index)) out.push_back(index);
    }
    return out;
}

std::vector<int> SelectedNonClips() {
    std::vector<int> out;
    for (int index : BatchSelection()) {
        if (gDoc.events[index].shape != kShapeClip) out.push_back(index);
    }
    return out;
}

// An empty list sets the mode to kBuildNone, which also replaces a mode that an earlier request
// left there.
void RequestBuildOf(const std::vector<int>& events) {
    gApp.buildRequest.eventList = events;
    gApp.buildRequest.mode = events.empty() ? kBuildNone : kBuildEventList;
}

}  // namespace

void ToggleEventMute(int eventIndex) {
    if (!IsBatchEvent(eventIndex)) return;
    gDoc.events[eventIndex].muted = !gDoc.events[eventIndex].muted;
    gDoc.layersEditGeneration.fetch_add(1);
    ApplyProjectMutesToVoices();
    gApp.projectDirty = true;
}

void ToggleEventLock(int eventIndex) {
    if (!IsBatchEvent(eventIndex)) return;
    gDoc.events[eventIndex].locked = !gDoc.events[eventIndex].locked;
    gApp.projectDirty = true;
}

void RebuildEvent(int eventIndex) {
    if (!IsBatchEvent(eventIndex)) return;
    PushUndoSnapshot("Rebuild");
    gDoc.events[eventIndex].locked = false;
    gApp.buildRequest.mode = kRebuildOneEvent;
    gApp.buildRequest.eventIndex = eventIndex;
}

void ToggleEventHero(int eventIndex) {
    if (!IsBatchEvent(eventIndex)) return;
    PushUndoSnapshot("Hero");
    gDoc.events[eventIndex].hero = !gDoc.events[eventIndex].hero;
    gApp.buildRequest.mode = kUnlockAndBuildAll;
}

bool AllSelectedMuted() {
    for (int index : BatchSelection()) {
        if (!gDoc.events[index].muted) return false;
    }
    return true;
}

bool CanRebuildSelectedEvents() {
    return !SelectedNonClips().empty() && gDoc.built && !gApp.busyTask.busy.load();
}

// Makes no check of its own: without a selected non-Clip it still pushes an undo step and sets the
// build mode to none. CanRebuildSelectedEvents answers beforehand whether there is work to do.
void RebuildSelectedNonClips() {
    PushUndoSnapshot("Rebuild");
    const std::vector<int> events = SelectedNonClips();
    for (int index : events) gDoc.events[index].locked = false;
    RequestBuildOf(events);
}

// Unlocks the events but queues no build, so the new keywords wait for the next one.
void SetKeywordsOfSelectedEvents(const std::string& keywords) {
    PushUndoSnapshot("Keywords");
    for (int index : BatchSelection()) {
        CopyFixedText(gDoc.events[index].keywords, keywords);
        gDoc.events[index].locked = false;
    }
}

void SetPaletteFilterOfSelectedEvents(const std::string& filter) {
    PushUndoSnapshot("Palette Filter");
    for (int index : SelectedNonClips()) CopyFixedText(gDoc.events[index].libFilter, filter);
}

bool SelectionFollowsScaleTune() {
    int follow = 0;
    int off = 0;
    // Values outside 0..2 count as the nearest end, so 3 counts as off. A value of 1 counts for
    // neither side.
    for (int index : BatchSelection()) {
        const int value = std::clamp(gDoc.events[index].scaleTuneOverride, 0, 2);
        if (value == 0) ++follow;
        if (value == 2) ++off;
    }
    // A tie gives false, and so does an empty selection, where both counts are 0.
    return off < follow;
}

void ToggleScaleTuneOfSelectedEvents() {
    // Decided once before the loop, because the writes change the counts. With two events
    // following and one off, all three go to 2; the next call finds none following and sets them
    // all to 0.
    const int value = SelectionFollowsScaleTune() ? 2 : 0;
    PushUndoSnapshot("Scale Tune");
    for (int index : BatchSelection()) gDoc.events[index].scaleTuneOverride = value;
    if (!ProjectHasLayersNow(gDoc)) return;
    // A running task is not joined by a second render; the flag asks for the rebuild instead.
    if (gApp.busyTask.busy.load()) {
        gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    } else {
        RebuildCacheAsync("Retuning…", false);
    }
}

// Averages the linear gains, not their dB values: gains of 1.0 and 0.5 give 0.75, shown as about
// -2.5 dB. The 0.001 floor keeps the logarithm away from zero.
float SelectionGainDb() {
    const std::vector<int> events = BatchSelection();
    if (events.empty()) return kBatchMinDb;
    double sum = 0;
    for (int index : events) sum += gDoc.events[index].gain;
    const double mean = sum / static_cast<double>(events.size());
    return mean > 0.001 ? static_cast<float>(20.0 * std::log10(mean)) : kBatchMinDb;
}

void SetSelectionGainDb(float dB) {
    // NaN is the one value that differs from itself; let through, it would make delta NaN for the
    // whole selection.
    if (!(dB == dB)) return;
    // Taken once before the loop, since each SetEventGainDb call shifts the mean. A delta of 3
    // lifts an event from -10 to -7, while one at -2 stops at 0, so clamping can change the
    // spacing between events.
    const float delta = dB - SelectionGainDb();
    // SetEventGainDb clamps each level to -24..0 and moves the event's voices at once.
    for (int index : BatchSelection()) SetEventGainDb(index, EventGainDb(gDoc.events[index]) + delta);
}

float SelectionPitchSemitones() {
    const std::vector<int> events = BatchSelection();
    if (events.empty()) return 0.0f;
    float sum = 0;
    for (int index : events) sum += gDoc.events[index].pitchVariation;
    // Variations of 0.25 and 0.5 sum to 0.75, which gives 24 x 0.75 / 2 = 9 semitones.
    return 24.0f * sum / static_cast<float>(events.size());
}

void SetSelectionPitchSemitones(float semitones) {
    for (int index : BatchSelection()) SetEventPitchVariation(index, semitones);
}

int SelectionCommonBus(int* busForColour) {
    const TrackLayout& layout = gDoc.trackLayout;
    const int live = LiveBusCount(layout);
    // Stays at 0 when there are no busses, because std::clamp needs an upper bound that is not
    // below the lower one.
    const int last = std::max(live - 1, 0);
    int common = -2;  // none seen yet
    for (int index : BatchSelection()) {
        const int bus = std::clamp(ResolveEventBus(layout, gDoc.events[index]), 0, last);
        if (common == -2) {
            common = bus;
        } else if (common != bus) {
            // The mixed result sticks: resolved busses are 0 or more, so no later event can equal
            // -1.
            common = -1;
        }
    }
    // A selection without valid events is reported like a mixed one.
    if (common == -2) common = -1;
    if (busForColour != nullptr) {
        *busForColour = common >= 0 ? common : std::clamp(GetBusAtOrderPosition(layout, 0), 0, last);
    }
    return common;
}

bool ApplyRecipeToSelectedEvents(int recipeIndex) {
    if (recipeIndex < 0 || recipeIndex >= static_cast<int>(RecipeList.size())) return false;
    if (gApp.busyTask.busy.load()) {
        ShowStatusToast(gApp.statusToast, kRecipeBusyToast, 2.5f, ToastTone::Refused);
        return false;
    }
    PushUndoSnapshot("Apply Recipe");
    const EventPreset& recipe = RecipeList[recipeIndex];
    const std::vector<int> events = BatchSelection();
    std::set<int> clips;
    bool needsBuild = false;
    for (int index : events) {
        Event& event = gDoc.events[index];
        const float time = event.time;
        ApplyPresetToEvent(event, recipe);
        event.time = time;
        // The shape is read after the recipe was applied, so a shape set by the recipe decides
        // between the layer path and the build path.
        if (event.shape != kShapeClip) needsBuild = true;
        if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') clips.insert(index);
    }
    gDoc.eventsEditGeneration.fetch_add(1);
    if (!clips.empty()) {
        {
            // One lock spans the removal and the remaking, so another holder of the mutex cannot
            // find these events without their layers. The block ends before the voice refresh,
            // which releases the lock first.
            std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
            std::vector<Layer>& layers = gDoc.layers;
            // Drops all layers of these events, not just the first. RebuildClipLayer then finds
            // none to replace and appends a fresh one, so the old mute, gain and volume are not
            // carried over.
            layers.erase(std::remove_if(layers.begin(), layers.end(),
                                        [&clips](const Layer& layer) { return clips.count(layer.eventIdx) != 0; }),
                         layers.end());
            for (int index : clips) {
                RebuildClipLayer(gDoc, index);
                // The event takes the length of its new layer, so the two agree before the
                // refresh.
                for (const Layer& layer : layers) {
                    if (layer.eventIdx != index) continue;
                    gDoc.events[index].duration = layer.duration;
                    break;
                }
            }
            gDoc.layersEditGeneration.fetch_add(1);
        }
        RefreshAfterEventsEdit(std::vector<int>(clips.begin(), clips.end()));
        CheckRenderCacheIntegrity();
        SeekEngine(gEngine, gApp.playhead);
    }
    if (needsBuild) RequestBuildOf(SelectedNonClips());
    return true;
}
