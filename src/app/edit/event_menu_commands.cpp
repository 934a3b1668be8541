/*
 * Carries out the event menu's actions on the selected events and computes which of them apply.
 * Most work starts from MenuSelection, which drops indices outside the event list. Rebuilding
 * splits by shape: Clips get their layers replaced on the spot, while other shapes are unlocked
 * and left to a build request in the app state. The variation name helpers fill a text buffer with
 * a suggestion cleaned for use as a file name.
 */
#include "app/edit/event_menu_commands.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "app/edit/name_suggestions.h"
#include "app/engine/clip_layers.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/fixed_text.h"
#include "project/event.h"
#include "project/project_document.h"

namespace {

constexpr const char* kClipRebuildBusyToast = "Clips are rebuilt once the running task finishes";

bool IsMenuEvent(int index) { return index >= 0 && index < static_cast<int>(gDoc.events.size()); }

// The valid selected events, ascending.
std::vector<int> MenuSelection() {
    std::vector<int> out;
    for (int index : gApp.selectedEvents) {
        if (IsMenuEvent(index)) out.push_back(index);
    }
    return out;
}

void RequestEventListBuild(const std::vector<int>& nonClips) {
    // An empty list asks for no build at all.
    gApp.buildRequest.eventList = nonClips;
    gApp.buildRequest.mode = nonClips.empty() ? kBuildNone : kBuildEventList;
}

}  // namespace

EventMenuState ComputeEventMenuState() {
    EventMenuState s;
    const std::vector<int> valid = MenuSelection();
    for (int index : valid) {
        const Event& event = gDoc.events[index];
        // One unlocked event is enough to clear the flag, and the hero flag works the same way.
        s.allLocked = s.allLocked && event.locked;
        s.allHero = s.allHero && event.hero;
        if (event.shape == kShapeClip) s.anyClip = true; else s.anyOther = true;
        if (event.folder[0] != '\0') s.anyGrouped = true;
    }
    s.canBuild = gDoc.built && !gApp.busyTask.busy.load();
    s.canBounce = !gApp.selectedEvents.empty() && s.canBuild;
    s.exportRunning = gApp.exportJob.running.load();
    // The raw selection must hold exactly one index and that index must be valid; a valid event
    // selected beside a stale index does not count as single.
    if (gApp.selectedEvents.size() == 1 && valid.size() == 1) s.single = valid.front();
    return s;
}

void ToggleLockSelectedEvents(bool allLocked) {
    PushUndoSnapshot("Lock");
    // The argument describes the state before the click, so a mixed selection, where it is false,
    // gets locked as a whole; only a fully locked one is unlocked.
    for (int index : MenuSelection()) gDoc.events[index].locked = !allLocked;
}

void ToggleHeroSelectedEvents(bool allHero) {
    PushUndoSnapshot("Hero");
    for (int index : MenuSelection()) gDoc.events[index].hero = !allHero;
    // Changing the hero flag requests a build of all events, not just of the selected ones.
    gApp.buildRequest.mode = kUnlockAndBuildAll;
}

void RebuildSelectedEvents() {
    PushUndoSnapshot("Rebuild");
    const std::vector<int> valid = MenuSelection();
    std::vector<int> clips;
    std::vector<int> others;
    for (int index : valid) (gDoc.events[index].shape == kShapeClip ? clips : others).push_back(index);
    // A locked event would keep its layers in the coming build, so the lock is lifted first. The
    // undo snapshot above still holds the old flag.
    for (int index : others) gDoc.events[index].locked = false;
    if (!clips.empty() && gApp.busyTask.busy.load()) {
        // A running build owns the layer list; replacing a Clip's layer now would race with it.
        ShowStatusToast(gApp.statusToast, kClipRebuildBusyToast, 2.5f, ToastTone::Refused);
        // Only the Clips are given up; the other selected events go on to their build request
        // below.
        clips.clear();
    }
    bool rebuiltClip = false;
    for (int index : clips) {
        // A Clip whose layer could not be rebuilt is skipped and keeps its duration.
        if (!RebuildClipLayer(gDoc, index)) continue;
        rebuiltClip = true;
        // Held while the layers are searched. The first layer that belongs to the Clip supplies
        // the event's new duration.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx != index) continue;
            gDoc.events[index].duration = layer.duration;
            break;
        }
    }
    // The refresh and the seek are done once after the loop, when the layers and durations of the
    // rebuilt Clips are final.
    if (rebuiltClip) {
        gDoc.layersEditGeneration.fetch_add(1);
        for (int index : clips) RefreshAfterEventEdit(index);
        CheckRenderCacheIntegrity();
        SeekEngine(gEngine, gApp.playhead);
    }
    if (others.empty()) return;
    // Counts the whole valid selection, not just the non-Clips. One Clip plus one other event
    // therefore goes through the list request, with a list of one.
    if (valid.size() == 1) {
        gApp.buildRequest.mode = kRebuildOneEvent;
        gApp.buildRequest.eventIndex = others.front();
    } else {
        RequestEventListBuild(others);
    }
}

std::string CleanVariationName(const std::string& name) {
    std::string out;
    // Drops the characters that Windows forbids in file names, including both path separators.
    // "Hit: 1/2 " becomes "Hit 12" once the trailing blank is trimmed as well.
    for (char c : name) {
        if (std::strchr("/\\:*?\"<>|", c) == nullptr || c == '\0') out.push_back(c);
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (out.empty() || out == "." || out == "..") return "variation";
    return out;
}

void SuggestVariationNameForSelection() {
    // Only the first selected index is checked, because the fallback below reads that event's
    // shape.
    if (gApp.selectedEvents.empty() || !IsMenuEvent(*gApp.selectedEvents.begin())) return;
    char name[sizeof(gApp.variationName)] = {};
    SuggestVariationName(gApp.selectedEvents, name, sizeof(name));
    // Without a suggestion, the shape name of the first selected event is used; either text is
    // then cleaned before it reaches the edit buffer.
    if (name[0] == '\0') {
        CopyFixedText(name, GetEventShapeName(gDoc, gDoc.events[*gApp.selectedEvents.begin()]));
    }
    CopyFixedText(gApp.variationName, CleanVariationName(name));
}
