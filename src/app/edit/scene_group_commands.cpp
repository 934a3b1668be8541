/*
 * Builds a scene's background event and keeps event folders, whose text serves as the group name,
 * in step with scene names and the selection. The plain functions change the document they are
 * given, while the commands work on the open project. Each command checks its arguments before it
 * takes the undo snapshot, so a refused call leaves no undo step, and repacks the tracks as its
 * last change.
 */
#include "app/edit/scene_group_commands.h"

#include <set>

#include "app/edit/event_commands.h"
#include "app/edit/name_suggestions.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

constexpr float kSceneWeightCenter = 0.5f;

bool IsValidScene(const ProjectDocument& document, int sceneIndex) {
    return sceneIndex >= 0 && sceneIndex < static_cast<int>(document.scenes.size());
}

// The background takes its time and length from the scene: one from 4 s to 10 s gets an event at 4
// s that lasts 6 s.
int AddSceneBackground(ProjectDocument& document, int sceneIndex, int shape) {
    if (!IsValidScene(document, sceneIndex)) return -1;
    const Scene& scene = document.scenes[sceneIndex];
    const int index = AddEvent(document, scene.inTime, shape, kSceneWeightCenter);
    Event& event = document.events[index];
    event.sceneLink = sceneIndex;
    event.sceneFill = true;
    event.sceneCrossfade = 1;
    event.syncOffset = 0.0f;
    event.duration = scene.outTime - scene.inTime;
    FillCurve(event.intensity, 1.0f);
    CopyFixedText(event.folder, FixedTextView(scene.name));
    document.eventsEditGeneration.fetch_add(1);
    if (shape == kShapeBed) {
        event.locked = true;
    } else {
        event.intensityMode = kIntensitySceneFill;
        if (scene.keywords[0] != '\0') CopyFixedText(event.keywords, FixedTextView(scene.keywords));
    }
    return index;
}

bool HasValidSelection() {
    for (int index : gApp.selectedEvents) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size())) return true;
    }
    return false;
}

// Sets the folder of every valid selected event.
void FileSelectedEvents(const std::string& folder) {
    for (int index : gApp.selectedEvents) {
        if (index >= 0 && index < static_cast<int>(gDoc.events.size())) {
            CopyFixedText(gDoc.events[index].folder, folder);
        }
    }
    gDoc.eventsEditGeneration.fetch_add(1);
}

}  // namespace

int AddSceneBed(ProjectDocument& document, int sceneIndex) {
    return AddSceneBackground(document, sceneIndex, kShapeBed);
}

int AddSceneFill(ProjectDocument& document, int sceneIndex) {
    return AddSceneBackground(document, sceneIndex, kShapeFill);
}

void RenameScene(ProjectDocument& document, int sceneIndex, const char* name) {
    if (!IsValidScene(document, sceneIndex) || !name) return;
    CopyFixedText(document.scenes[sceneIndex].name, name);
    for (Event& event : document.events) {
        // Both tests are needed: ordinary events linked to the scene keep their own folder.
        if (event.sceneFill && event.sceneLink == sceneIndex) CopyFixedText(event.folder, name);
    }
    document.eventsEditGeneration.fetch_add(1);
}

int AddSceneBackgroundCommand(int sceneIndex, bool bed) {
    if (!IsValidScene(gDoc, sceneIndex)) return -1;
    PushUndoSnapshot("Add Scene Background");
    // The engine stays locked while the event is added and filled in; the repack comes after the
    // unlock.
    LockEngine();
    const int index = bed ? AddSceneBed(gDoc, sceneIndex) : AddSceneFill(gDoc, sceneIndex);
    UnlockEngine();
    RepackAllTracks(gDoc);
    return index;
}

void RenameSceneCommand(int sceneIndex, const char* name) {
    if (!IsValidScene(gDoc, sceneIndex) || !name) return;
    PushUndoSnapshot("Rename Scene");
    RenameScene(gDoc, sceneIndex, name);
    RepackAllTracks(gDoc);
}

std::string GroupSelectedEvents() {
    if (!HasValidSelection()) return {};
    PushUndoSnapshot("Group");
    // Names are gathered from the selected events too, so the name of the group they are in now
    // counts as taken.
    std::set<std::string> namesInUse;
    for (const Event& event : gDoc.events) {
        if (event.folder[0] != '\0') namesInUse.insert(std::string(FixedTextView(event.folder)));
    }
    // linkedGroups is searched with the text stored in the events. A proposed name too long for
    // the field must therefore be cut here in the same way, or the new group would not be found as
    // linked.
    char folder[sizeof(Event::folder)];
    CopyFixedText(folder, SuggestGroupName(gApp.selectedEvents, namesInUse));
    const std::string name(FixedTextView(folder));  // as the event's folder field keeps it
    FileSelectedEvents(name);
    gApp.linkedGroups.insert(name);
    RepackAllTracks(gDoc);
    return name;
}

bool UngroupSelectedEvents() {
    if (!HasValidSelection()) return false;
    PushUndoSnapshot("Ungroup");
    // An empty folder means no group.
    FileSelectedEvents({});
    RepackAllTracks(gDoc);
    return true;
}
