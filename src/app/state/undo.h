#pragma once
// Whole-state undo and redo: every editing command stores a copy of the document's editable parts
// first; undo and redo put such a copy back.

#include <string>

#include "app/state/undo_snapshot.h"

// Copies the editable parts of the open document.
UndoSnapshot CaptureUndoSnapshot();

// Called by a command before it changes the project: stores the current state under the command's
// name, drops the oldest beyond the limit, empties the redo stack and marks the project changed.
void PushUndoSnapshot(std::string what = std::string());

// Step back or forward; nothing happens when the source stack is empty. Neither touches
// projectDirty. Each returns the name of the step it took back or did again (empty when the step
// has none or nothing happened): a step keeps its name on both stacks.
std::string Undo();
std::string Redo();

// Puts a snapshot back into the open document. The events are replaced under the engine mutex
// with every voice's event link cleared; the layers under the document's layers mutex.
void RestoreUndoSnapshot(UndoSnapshot snapshot);
