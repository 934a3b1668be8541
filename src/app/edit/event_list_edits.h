#pragma once
// What the Events tab's list does to the project and the selection: row clicks, group headers and
// their menu, moving events into and out of groups, and the scene bar above the list. The tab
// collects a click while it draws its rows and calls one of these after the last row, so the list
// is never changed while it is walked. UI thread.
//
// Undo: moving events between groups, renaming, ungrouping and deleting a group and deleting a scene
// are one undo step each; choosing a scene, folding and linking a group, creating a scene from the
// work area and renaming it live take none.

#include <string>
#include <vector>

#include "project/event.h"

struct AppState;
struct MixEngine;
struct ProjectDocument;

// Modifier keys held at a click.
struct EventListKeys {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// A left click on a row away from its right-end zone: Shift extends the selection over the cache's
// time order, Ctrl toggles the row, a click on the only selected row opens or closes its layer rows,
// any other selects the row with its linked group (alone with Alt). Then curve draw mode follows the
// new selection, and a layer heard alone is heard with the others again.
void ClickEventRow(AppState& app, MixEngine& engine, const ProjectDocument& document, int index, EventListKeys keys);

// A click in a row's right-end zone, a right click or the start of a drag: an unselected row is
// selected with its linked group (alone when withoutGroup); a selected one leaves the selection be.
void PickEventRow(AppState& app, const std::vector<Event>& events, int index, bool withoutGroup);

// Command: files every valid selected event under the group name; an empty name takes them out of
// their groups. False, with no undo step, when no valid event is selected.
bool MoveSelectionToGroup(const std::string& name);

// A click on a group header: with Ctrl, a group whose members are all selected leaves the selection,
// else its members join it; without Ctrl, a wholly selected group folds or unfolds, else the
// selection becomes its members. Joining or selecting makes the first (earliest) member primary.
void ClickGroupHeader(AppState& app, const std::string& name, const std::vector<int>& members, bool ctrl);

// Whether every member is selected (true for no member).
bool GroupWhollySelected(const AppState& app, const std::vector<int>& members);

// Links or unlinks the group's name (linked groups are selected and moved as one).
void ToggleGroupLink(AppState& app, const std::string& name);

// Opens the group's name for editing in the list.
void StartGroupRename(AppState& app, const std::string& name);

// Command: the end of a group rename. A new, non-empty name (the edit buffer) files the members under
// it, unfolded, and carries the old name's link over; the rename ends either way.
void FinishGroupRename(const std::vector<int>& members);

// Command: empties the members' group and unlinks the name.
void UngroupMembersCommand(const std::string& name, const std::vector<int>& members);

// Deleting events while an export runs is refused.
bool CanDeleteEvents(const AppState& app);

// Command: deletes the members with their layers; the primary event stays within the list. False,
// with no change, while an export runs or when no member is valid.
bool DeleteGroupCommand(const std::vector<int>& members);

// Saves the members as a chain called name and lists the chains again. False when the name is
// empty (nothing saved) or the save failed (its reason on the status toast).
bool SaveGroupAsChain(const char* name, const std::vector<int>& members);

// The scene bar's "All": no scene, no work area, no saved scene view; the view shows the project.
void ShowAllScenes(AppState& app, const ProjectDocument& document);

// The scene bar's choice of a scene: selected with the work area over it (SelectSceneAndSeek) and
// the view fitted to it. Nothing happens for an invalid scene.
void ChooseListScene(AppState& app, const ProjectDocument& document, int scene);

// The scene bar's buttons: their tooltip, and whether they act (*enabled).
const char* SceneAddTooltip(const AppState& app, const ProjectDocument& document, bool* enabled);
const char* SceneDeleteTooltip(const AppState& app, const ProjectDocument& document, bool* enabled);

// Makes a scene of the work area when the scene bar allows it (see SceneAddTooltip) and starts its
// rename on the timeline. Returns its index, -1 when nothing was made.
int CreateSceneFromWorkAreaCommand();

// Deletes the chosen scene (DeleteSceneCommand) when the scene bar allows it. False when not.
bool DeleteChosenSceneCommand();

// The list's live scene rename: the scene and its backgrounds' group take the name as it is typed.
void RenameSceneLive(int scene, const char* name);
