#pragma once
// Whole-state undo and redo: every editing command stores a copy of the document's editable parts
// first; undo and redo put such a copy back.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "project/project_document.h"

struct UndoSnapshot {
    std::string what;              // the step's name for the toast ("Revert to Source"); may be empty
    std::vector<Event> events;
    std::vector<Layer> layers;     // the copies keep their ids, so voices can find them again
    std::vector<UserShape> userShapes;
    std::vector<std::string> bannedFiles;
    std::vector<std::string> bannedFileIds;
    std::vector<Scene> scenes;
    TrackLayout trackLayout;
    bool built = false;
    // The mixer's faders, which the project file keeps: a fader move is a step of its own, and an
    // undo of another step must not leave the faders where a later move put them.
    static constexpr int kBusGains = 16;  // the engine's busses
    float busGains[kBusGains] = {};
    float masterGain = 1.0f;
    float refGain = 1.0f;
};

// A push keeps at most kUndoLimit entries on the undo stack (app/state/globals.h).
constexpr std::size_t kUndoLimit = 50;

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
