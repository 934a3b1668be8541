#pragma once
// The copy of the document's editable parts that an undo step keeps, apart from the undo commands so
// that the list of globals (app/state/globals.h) declares the undo stacks without including them:
// their own file reads the application state that list declares.

#include <cstddef>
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
