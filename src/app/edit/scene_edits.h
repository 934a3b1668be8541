#pragma once
// The edits of the scene list that the timeline's scene lane and the keyboard make: creating,
// splitting, trimming and deleting scenes, moving the selection, the view and the work area from
// scene to scene, and giving a scene a background built from a recipe.
//
// Design note: events name their scene by index (`sceneLink`), so every edit that reorders or
// removes scenes renumbers the links in the same step; the list is kept sorted by `inTime` after
// each creation and split. An edge drag does not re-sort (the dragged scene keeps its index while
// the drag runs), so scenes may overlap. UI thread.

#include <vector>

struct AppState;
struct EventPreset;
struct ProjectDocument;

// Where a new scene's keywords come from: a scene made from the work area or the menu takes the
// keywords for new events; one made by dragging takes none.
enum class SceneOrigin { WorkArea, Drag };

// The valid scene index, or false.
bool IsValidSceneIndex(const ProjectDocument& document, int scene);

// Sorts the scenes by `inTime` (equal times keep their order) and renumbers every event's valid
// `sceneLink`. Returns the new index of each old one.
std::vector<int> SortScenesByTime(ProjectDocument& document);

// The scene whose ends both lie within 0.01 s of the set work area; -1 when none or no work area.
int SceneMatchingWorkArea(const AppState& app, const ProjectDocument& document);

// Appends "Scene %d" over [a, b], sorts, selects it, sets the work area to it and starts its inline
// rename, whose end opens the background chooser. A dragged scene is found again within 0.001 s and
// disarms scene drawing. Takes no undo snapshot (the caller's). Returns the scene's index.
int CreateSceneFromRange(AppState& app, ProjectDocument& document, float a, float b, SceneOrigin origin);

// Selects the scene: the work area becomes its range, the scene zoom is forgotten, a stopped
// playhead goes to its start (the picture follows) and its keywords become the keywords for new
// events. Nothing happens for an invalid scene.
void SelectSceneAndSeek(AppState& app, const ProjectDocument& document, int scene);

// The previous or next scene's selection with the view zoomed to it (the scene lane's arrows).
void GoToScene(AppState& app, const ProjectDocument& document, int scene);

// No scene selected, no work area, no saved scene view.
void DeselectScene(AppState& app);

// The selected scene's zoom: back to the saved view when one is saved, else saves the view and
// shows the scene.
void ToggleSceneZoom(AppState& app, const ProjectDocument& document);

// The free gap around t between the neighbouring scenes: from the latest end at or before t (at
// least 0) to the earliest start at or after t (at most totalDuration).
void FreeSceneGap(const ProjectDocument& document, float t, float totalDuration, float* gapMin, float* gapMax);

// Moves one edge of the scene to t, keeping it at least one frame long; the work area follows a
// selected scene and a stopped playhead follows t.
void MoveSceneEdge(AppState& app, ProjectDocument& document, int scene, bool outEdge, float t, float fps);

// Splitting the scene at the playhead is possible: more than two frames inside each end.
bool CanSplitScene(const ProjectDocument& document, int scene, float playhead, float fps);

// Command: splits the scene at the playhead snapped to a frame into the scene and "<name> (B)";
// the first half stays selected with the work area over it. False (no change) when not possible.
bool SplitSceneCommand(int scene);

// Command: deletes the scene with its background events; its events are unlinked and later links
// move down; the selection, work area and scene view are cleared. False for an invalid scene.
bool DeleteSceneCommand(int scene);

// Command: the end of the inline rename: a non-empty text renames the scene (and its backgrounds'
// group); the rename ends and, when asked, the background chooser opens for the scene.
void FinishSceneRename(bool apply);

// Command: gives the scene a background built from the recipe (a Bed when the recipe is a Bed,
// else a Fill) with the scene's timing and links. A Bed is locked, its layers follow its pinned
// files and a re-render is asked for. False when no event could be added (the undo step stays).
bool ApplySceneRecipe(int sceneIndex, const EventPreset& recipe);
