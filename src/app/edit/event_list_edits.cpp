/*
 * Turns clicks and menu choices of the event list into changes of selection, groups, scenes and
 * view. A group has no object of its own: it is the name stored in its members' folder field,
 * while the sets of collapsed and linked groups in the app state refer to it by that name.
 * Commands that change membership therefore push an undo snapshot, rewrite the members' folders
 * and then put those name sets right. The enabled flags computed for the scene buttons also gate
 * the commands behind them, so button and command follow one rule.
 */
#include "app/edit/event_list_edits.h"

#include <algorithm>

#include "app/edit/chain_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/scene_edits.h"
#include "app/edit/scene_group_commands.h"
#include "app/edit/selection_gestures.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/timeline_view.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"

namespace {

bool IsListedEvent(const std::vector<Event>& events, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < events.size();
}

// Curve draw mode keeps its view around the selection: a new selection led by a Spot or a Clip ends
// it, any other is shown with 5 % margins.
void FollowDrawModeView(AppState& app, const ProjectDocument& document) {
    if (!DrawModeHoldsView(app) || app.selectedEvents.empty()) return;
    const std::vector<Event>& events = document.events;
    // The primary event's shape decides what happens next, so nothing is done while that index is
    // out of range.
    if (!IsListedEvent(events, app.selectedEvent)) return;
    const int shape = events[app.selectedEvent].shape;
    if (shape == kShapeSpot || shape == kShapeClip) {
        LeaveDrawMode(app);
        return;
    }
    bool any = false;
    float start = 0;
    float end = 0;
    for (int i : app.selectedEvents) {
        if (!IsListedEvent(events, i)) continue;
        // A block begins at its time less the sync offset. An event at 5 s with offset 1 and
        // length 3 covers 4-7 s; together with one covering 9-11 s the extent is 4-11 s.
        const float s = events[i].time - events[i].syncOffset;
        const float e = s + events[i].duration;
        // The first valid event sets both ends outright; otherwise the initial 0 would always win
        // the minimum for blocks that start later.
        start = any ? std::min(start, s) : s;
        end = any ? std::max(end, e) : e;
        any = true;
    }
    if (!any) return;
    app.drawModeExtent[0] = start;
    app.drawModeExtent[1] = end;
    FitViewToDrawExtent(app, document.totalDuration);
}

void EndLayerAudition(AppState& app, MixEngine& engine) {
    if (app.auditionLayer < 0) return;
    // An index of -1 isolates no voice, so the full mix is heard again. The layer that was
    // auditioned is remembered before its field is cleared.
    engine.isolatedVoice.store(-1);
    app.lastAuditionLayer = app.auditionLayer;
    app.auditionLayer = -1;
}

// Takes no undo snapshot, so each command pushes its own before calling this. An empty name takes
// the members out of their group, and indices outside the list are skipped.
void FileMembersUnder(const std::vector<int>& members, const std::string& name) {
    for (int index : members) {
        if (IsListedEvent(gDoc.events, index)) CopyFixedText(gDoc.events[index].folder, name);
    }
    gDoc.eventsEditGeneration.fetch_add(1);
}

bool AnyValid(const std::vector<Event>& events, const std::vector<int>& indices) {
    return std::any_of(indices.begin(), indices.end(), [&](int i) { return IsListedEvent(events, i); });
}

// The first valid member, -1 when none.
int FirstMember(const std::vector<Event>& events, const std::vector<int>& members) {
    // First in the order the caller passed, which need not be the lowest index.
    for (int index : members) {
        if (IsListedEvent(events, index)) return index;
    }
    return -1;
}

}  // namespace

void ClickEventRow(AppState& app, MixEngine& engine, const ProjectDocument& document, int index, EventListKeys keys) {
    // Shift is tested first and so wins when Ctrl is held as well.
    if (keys.shift) {
        ExtendEventSelectionTo(app, index, app.eventListCache.order);
    } else if (keys.ctrl) {
        // Expanding needs this row to be the sole selection. A plain click on one row of a larger
        // selection falls through to the last branch and selects anew.
        ToggleEventInSelection(app, index);
    } else if (app.selectedEvents.size() == 1 && app.selectedEvents.count(index)) {
        app.expandedEvent = app.expandedEvent == index ? -1 : index;
    } else {
        SelectEventWithGroup(app, index, document.events, keys.alt);
    }
    // Must follow the selection change above, since it reads the new selection and the new primary
    // event.
    FollowDrawModeView(app, document);
    EndLayerAudition(app, engine);
}

void PickEventRow(AppState& app, const std::vector<Event>& events, int index, bool withoutGroup) {
    if (app.selectedEvents.count(index)) return;
    SelectEventWithGroup(app, index, events, withoutGroup);
}

bool MoveSelectionToGroup(const std::string& name) {
    const std::vector<int> selected(gApp.selectedEvents.begin(), gApp.selectedEvents.end());
    if (!AnyValid(gDoc.events, selected)) return false;
    PushUndoSnapshot("Move to Group");
    FileMembersUnder(selected, name);
    return true;
}

bool GroupWhollySelected(const AppState& app, const std::vector<int>& members) {
    // An empty list counts as wholly selected, so a plain click on the header of an empty group
    // folds it.
    return std::all_of(members.begin(), members.end(), [&](int i) { return app.selectedEvents.count(i) > 0; });
}

void ClickGroupHeader(AppState& app, const std::string& name, const std::vector<int>& members, bool ctrl) {
    // Measured before anything changes, because both the Ctrl and the plain branch depend on the
    // state at the moment of the click.
    const bool whole = GroupWhollySelected(app, members);
    if (ctrl && whole) {
        for (int index : members) app.selectedEvents.erase(index);
        return;
    }
    if (!ctrl && whole) {
        // erase returns how many names it removed, so one call both tests and unfolds; only a name
        // that was not there is inserted, which folds the group.
        if (!app.collapsedGroups.erase(name)) app.collapsedGroups.insert(name);
        return;
    }
    // Without Ctrl the old selection is dropped first; with Ctrl the members join what is already
    // selected.
    if (!ctrl) app.selectedEvents.clear();
    const int first = FirstMember(gDoc.events, members);
    for (int index : members) {
        if (IsListedEvent(gDoc.events, index)) app.selectedEvents.insert(index);
    }
    if (first >= 0) app.selectedEvent = first;
}

void ToggleGroupLink(AppState& app, const std::string& name) {
    if (!app.linkedGroups.erase(name)) app.linkedGroups.insert(name);
    app.projectDirty = true;  // the project file keeps the linked names
}

void StartGroupRename(AppState& app, const std::string& name) {
    // The old name is kept beside the edit buffer, because FinishGroupRename needs it to detect a
    // change and to move the link.
    app.groupRenameName = name;
    CopyFixedText(app.groupNameEdit, name);
    app.groupNameFocus = true;
}

void FinishGroupRename(const std::vector<int>& members) {
    // Copied before the field is cleared; the comparison and both name sets below still need the
    // old name.
    const std::string oldName = gApp.groupRenameName;
    const std::string newName(FixedTextView(gApp.groupNameEdit));
    gApp.groupRenameName.clear();
    gApp.groupNameFocus = false;
    if (newName.empty() || newName == oldName) return;
    PushUndoSnapshot("Rename Group");
    FileMembersUnder(members, newName);
    gApp.collapsedGroups.erase(oldName);
    // The new name becomes linked only if the old one was.
    if (gApp.linkedGroups.erase(oldName)) gApp.linkedGroups.insert(newName);
}

void UngroupMembersCommand(const std::string& name, const std::vector<int>& members) {
    PushUndoSnapshot("Ungroup");
    FileMembersUnder(members, {});
    gApp.linkedGroups.erase(name);
}

bool CanDeleteEvents(const AppState& app) { return !app.exportJob.running.load(); }

bool DeleteGroupCommand(const std::vector<int>& members) {
    // The export test comes first, so nothing is deleted while an export runs. The zero check
    // covers a list with no valid member.
    if (!CanDeleteEvents(gApp) || DeleteEventsCommand(members) == 0) return false;
    const int count = static_cast<int>(gDoc.events.size());
    // With 5 events left, a primary index of 7 becomes 4; with none left it becomes -1.
    gApp.selectedEvent = count > 0 ? std::min(gApp.selectedEvent, count - 1) : -1;
    CheckRenderCacheIntegrity();
    // The voices were dropped or renumbered by the deletion, so the engine is positioned at the
    // playhead afresh.
    SeekEngine(gEngine, gApp.playhead);
    return true;
}

bool SaveGroupAsChain(const char* name, const std::vector<int>& members) {
    if (!name || name[0] == '\0') return false;
    const bool saved = SaveChain(name, gDoc.events, members);
    // Scans even after a failed save, and the result returned is still that of the save.
    ScanChainFolder();
    return saved;
}

void ShowAllScenes(AppState& app, const ProjectDocument& document) {
    DeselectScene(app);
    app.viewStart = 0;
    // At least one second, so an empty project does not give the view a span of zero.
    app.viewSpan = std::max(document.totalDuration, 1.0f);
}

void ChooseListScene(AppState& app, const ProjectDocument& document, int scene) {
    if (!IsValidSceneIndex(document, scene)) return;
    SelectSceneAndSeek(app, document, scene);
    // Set after the selection call, so that the scene's own range has the last word on the view.
    app.viewStart = document.scenes[scene].inTime;
    app.viewSpan = document.scenes[scene].outTime - document.scenes[scene].inTime;
}

const char* SceneAddTooltip(const AppState& app, const ProjectDocument& document, bool* enabled) {
    // A chosen scene disables adding even when a work area exists, and its tooltip then takes
    // precedence over the one about the missing work area.
    const bool chosen = IsValidSceneIndex(document, app.selectedScene);
    *enabled = !chosen && HasWorkArea(app);
    if (*enabled) return "Save work area as scene (Cmd+B)";
    return chosen ? "Detach first (adjust I/O)" : "Set work area first (I/O keys)";
}

const char* SceneDeleteTooltip(const AppState& app, const ProjectDocument& document, bool* enabled) {
    *enabled = false;
    // The scene is checked before the export, so the export message appears only when there is a
    // scene to delete.
    if (!IsValidSceneIndex(document, app.selectedScene)) return "Select a scene first";
    if (!CanDeleteEvents(app)) return "Export in progress\u2026";
    *enabled = true;
    return "Delete scene";
}

int CreateSceneFromWorkAreaCommand() {
    bool enabled = false;
    // Called for its flag alone; the tooltip text is ignored.
    SceneAddTooltip(gApp, gDoc, &enabled);
    if (!enabled) return -1;
    const int scene = CreateSceneFromRange(gApp, gDoc, gApp.workAreaIn, gApp.workAreaOut, SceneOrigin::WorkArea);
    gApp.projectDirty = true;
    return scene;
}

bool DeleteChosenSceneCommand() {
    bool enabled = false;
    SceneDeleteTooltip(gApp, gDoc, &enabled);
    // The short circuit keeps the deletion from running on an invalid scene or during an export.
    return enabled && DeleteSceneCommand(gApp.selectedScene);
}

void RenameSceneLive(int scene, const char* name) {
    if (!IsValidSceneIndex(gDoc, scene) || !name) return;
    // An unchanged name stops here, so merely redrawing the text field does not mark the project
    // as changed.
    if (FixedTextView(gDoc.scenes[scene].name) == std::string_view(name)) return;
    RenameScene(gDoc, scene, name);
    gApp.projectDirty = true;
}
