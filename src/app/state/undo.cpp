#include "app/state/undo.h"

#include <mutex>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "picture/video/reference_audio.h"

static_assert(UndoSnapshot::kBusGains == kEngineBusses);

std::deque<UndoSnapshot> UndoStack;
std::deque<UndoSnapshot> RedoStack;

UndoSnapshot CaptureUndoSnapshot() {
    UndoSnapshot snapshot;
    snapshot.events = gDoc.events;
    snapshot.layers = gDoc.layers;
    snapshot.userShapes = gDoc.userShapes;
    snapshot.bannedFiles = gDoc.bannedFiles;
    snapshot.bannedFileIds = gDoc.bannedFileIds;
    snapshot.scenes = gDoc.scenes;
    snapshot.trackLayout = gDoc.trackLayout;
    snapshot.built = gDoc.built;
    for (int b = 0; b < kEngineBusses; ++b) snapshot.busGains[b] = gEngine.groupGain[b].load(std::memory_order_relaxed);
    snapshot.masterGain = gEngine.masterGain.load(std::memory_order_relaxed);
    snapshot.refGain = gEngine.refGain.load(std::memory_order_relaxed);
    return snapshot;
}

void PushUndoSnapshot(std::string what) {
    UndoStack.push_back(CaptureUndoSnapshot());
    UndoStack.back().what = std::move(what);
    while (UndoStack.size() > kUndoLimit) UndoStack.pop_front();
    RedoStack.clear();
    gApp.projectDirty = true;
}

namespace {

// One step through the history: the current state goes onto `to` and the newest entry of `from`
// comes back. No limit applies here: undo and redo only move entries between the two stacks.
std::string StepHistory(std::deque<UndoSnapshot>& from, std::deque<UndoSnapshot>& to) {
    if (from.empty()) return {};
    to.push_back(CaptureUndoSnapshot());
    UndoSnapshot snapshot = std::move(from.back());
    from.pop_back();
    to.back().what = snapshot.what;
    std::string what = snapshot.what;
    RestoreUndoSnapshot(std::move(snapshot));
    return what;
}

}  // namespace

std::string Undo() { return StepHistory(UndoStack, RedoStack); }

std::string Redo() { return StepHistory(RedoStack, UndoStack); }

void RestoreUndoSnapshot(UndoSnapshot snapshot) {
    {
        // The audio thread follows voice links into the events: replace them under the engine
        // mutex and leave no link into the old list. A plain unlock: the remap after the undo
        // links the voices again.
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gDoc.events = std::move(snapshot.events);
        ClearVoiceEventLinks(gEngine);
    }
    // Other threads (timeline, inspector, delivery preview) read the layers under this mutex.
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    gDoc.layers = std::move(snapshot.layers);
    gDoc.userShapes = std::move(snapshot.userShapes);
    gDoc.bannedFiles = std::move(snapshot.bannedFiles);
    gDoc.bannedFileIds = std::move(snapshot.bannedFileIds);
    gDoc.scenes = std::move(snapshot.scenes);
    gDoc.trackLayout = snapshot.trackLayout;
    gDoc.built = snapshot.built;
    for (int b = 0; b < kEngineBusses; ++b) gEngine.groupGain[b].store(snapshot.busGains[b], std::memory_order_relaxed);
    gEngine.masterGain.store(snapshot.masterGain, std::memory_order_relaxed);
    gEngine.refGain.store(snapshot.refGain, std::memory_order_relaxed);
    SetReferenceAudioGain(gEngine.refMute.load(std::memory_order_relaxed) ? 0.0f : snapshot.refGain);
    gDoc.layersEditGeneration.fetch_add(1);
    gDoc.eventsEditGeneration.fetch_add(1);
}
