#pragma once
// Whole-state undo and redo: every editing command stores a copy of the document's editable parts
// first; undo and redo put such a copy back.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "project/project_document.h"

struct UndoSnapshot {
    std::vector<Event> events;
    std::vector<Layer> layers;     // the copies keep their ids, so voices can find them again
    std::vector<UserShape> userShapes;
    std::vector<std::string> bannedFiles;
    std::vector<std::string> bannedFileIds;
    std::vector<Scene> scenes;
    TrackLayout trackLayout;
    bool built = false;
};

// A push keeps at most kUndoLimit entries on the undo stack (app/state/globals.h).
constexpr std::size_t kUndoLimit = 50;

// Copies the editable parts of the open document.
UndoSnapshot CaptureUndoSnapshot();

// Called by a command before it changes the project: stores the current state, drops the oldest
// beyond the limit, empties the redo stack and marks the project changed.
void PushUndoSnapshot();

// Step back or forward; nothing happens when the source stack is empty. Neither touches
// projectDirty.
void Undo();
void Redo();

// Puts a snapshot back into the open document. The events are replaced under the engine mutex
// with every voice's event link cleared; the layers under the document's layers mutex.
void RestoreUndoSnapshot(UndoSnapshot snapshot);
