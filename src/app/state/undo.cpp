#include "app/state/undo.h"

#include <mutex>
#include <utility>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"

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
    return snapshot;
}

void PushUndoSnapshot() {
    UndoStack.push_back(CaptureUndoSnapshot());
    while (UndoStack.size() > kUndoLimit) UndoStack.pop_front();
    RedoStack.clear();
    gApp.projectDirty = true;
}

namespace {

// One step through the history: the current state goes onto `to` and the newest entry of `from`
// comes back. No limit applies here: undo and redo only move entries between the two stacks.
void StepHistory(std::deque<UndoSnapshot>& from, std::deque<UndoSnapshot>& to) {
    if (from.empty()) return;
    to.push_back(CaptureUndoSnapshot());
    UndoSnapshot snapshot = std::move(from.back());
    from.pop_back();
    RestoreUndoSnapshot(std::move(snapshot));
}

}  // namespace

void Undo() {
    StepHistory(UndoStack, RedoStack);
}

void Redo() {
    StepHistory(RedoStack, UndoStack);
}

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
    gDoc.layersEditGeneration.fetch_add(1);
    gDoc.eventsEditGeneration.fetch_add(1);
}
