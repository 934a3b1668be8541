#pragma once
// Scene backgrounds, scene names and event groups: document operations and their commands.

#include <string>

struct ProjectDocument;

// The scene's background event, a Bed (locked) or a Fill over the whole scene, linked to it and
// filed under the scene's name; a Fill takes the scene's keywords. Returns its index, -1 (and no
// change) for an invalid scene. The caller builds the event.
int AddSceneBed(ProjectDocument& document, int sceneIndex);
int AddSceneFill(ProjectDocument& document, int sceneIndex);

// Renames the scene (63 bytes at most) and refiles its background events under the new name.
// Nothing happens for an invalid scene or a null name.
void RenameScene(ProjectDocument& document, int sceneIndex, const char* name);

// Command: adds the scene's Bed (bed true) or Fill background. -1 and no change for an invalid
// scene.
int AddSceneBackgroundCommand(int sceneIndex, bool bed);

// Command: RenameScene on the open project; an invalid scene or a null name changes nothing.
void RenameSceneCommand(int sceneIndex, const char* name);

// Command: files every valid selected event under a proposed group name, unique among the names
// in use, and links the group. Returns the name; empty, with no change, when no valid event is
// selected.
std::string GroupSelectedEvents();

// Command: takes every valid selected event out of its group; the group stays linked. False, with
// no change, when no valid event is selected.
bool UngroupSelectedEvents();
