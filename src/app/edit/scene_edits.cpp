/*
 * Creates, selects, zooms, resizes, splits and deletes scenes, and fills a scene with a background
 * made from a recipe. Scenes are named by their position in the document's list, both by events
 * (sceneLink) and by the app state, so whatever reorders or erases scenes has to renumber those
 * references. Creating and splitting append a scene and then go through SortScenesByTime, which
 * returns the map from old to new positions. Selecting a scene also copies its ends into the work
 * area. The functions ending in Command and ApplySceneRecipe work on the global project and take
 * an undo snapshot before they change it.
 */
#include "app/edit/scene_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/edit/event_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/engine/voice_refresh.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "app/state/timeline_view.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "foundation/fixed_text.h"
#include "foundation/shared_sorts.h"
#include "library/generate/bed_layers.h"
#include "picture/video/video_reference.h"
#include "project/event_presets.h"
#include "project/project_document.h"
#include "project/track_packing.h"

namespace {

// Looser than an exact comparison, so small rounding differences between the two do not hide a
// match.
constexpr float kWorkAreaMatch = 0.01f;   // seconds between a scene's ends and the work area's
constexpr float kDragMatch = 0.001f;      // a dragged scene is found again within this

void SetWorkAreaToScene(AppState& app, const Scene& scene) {
    app.workAreaIn = scene.inTime;
    app.workAreaOut = scene.outTime;
}

// Does nothing during playback, so selecting a scene or dragging its edge does not make the
// playhead jump.
void SeekPlayheadIfStopped(AppState& app, float t) {
    if (app.playing) return;
    app.playhead = t;
    if (shownVideo.loaded) SeekVideo(shownVideo, t);
}

}  // namespace

bool IsValidSceneIndex(const ProjectDocument& document, int scene) {
    return scene >= 0 && scene < static_cast<int>(document.scenes.size());
}

// Orders scenes by start, with equal starts keeping their order, and moves the events' links
// along. Starts of 8, 2 and 5 give the map {2, 0, 1}, so an event linked to scene 0 is then linked
// to scene 2. Indices held in the app state are not touched; the caller must pass them through the
// returned map.
std::vector<int> SortScenesByTime(ProjectDocument& document) {
    std::vector<Scene>& scenes = document.scenes;
    const std::vector<std::size_t> order =
        StableOrder(scenes.size(), [&](std::size_t x, std::size_t y) { return scenes[x].inTime < scenes[y].inTime; });
    std::vector<int> newIndex(order.size());
    std::vector<Scene> sorted;
    sorted.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        newIndex[order[k]] = static_cast<int>(k);
        sorted.push_back(scenes[order[k]]);
    }
    scenes = std::move(sorted);
    for (Event& event : document.events) {
        if (event.sceneLink >= 0 && event.sceneLink < static_cast<int>(newIndex.size())) {
            event.sceneLink = newIndex[event.sceneLink];
        }
    }
    return newIndex;
}

int SceneMatchingWorkArea(const AppState& app, const ProjectDocument& document) {
    if (!HasWorkArea(app)) return -1;
    for (int k = 0; k < static_cast<int>(document.scenes.size()); ++k) {
        const Scene& scene = document.scenes[k];
        if (std::fabs(scene.inTime - app.workAreaIn) <= kWorkAreaMatch &&
            std::fabs(scene.outTime - app.workAreaOut) <= kWorkAreaMatch) {
            return k;
        }
    }
    return -1;
}

int CreateSceneFromRange(AppState& app, ProjectDocument& document, float a, float b, SceneOrigin origin) {
    Scene scene;
    std::snprintf(scene.name, sizeof scene.name, "Scene %d", static_cast<int>(document.scenes.size()) + 1);
    scene.inTime = a;
    scene.outTime = b;
    if (origin == SceneOrigin::WorkArea && app.newEventKeywords[0] != '\0') {
        CopyFixedText(scene.keywords, FixedTextView(app.newEventKeywords));
    }
    document.scenes.push_back(scene);
    const std::vector<int> newIndex = SortScenesByTime(document);
    // The new scene was appended last, so the last map entry is its place after sorting. This
    // stands unless the search below finds a scene with the same ends.
    int created = newIndex.back();
    const float tolerance = origin == SceneOrigin::Drag ? kDragMatch : 0.0f;
    for (int k = 0; k < static_cast<int>(document.scenes.size()); ++k) {
        const Scene& candidate = document.scenes[k];
        if (std::fabs(candidate.inTime - a) <= tolerance && std::fabs(candidate.outTime - b) <= tolerance) {
            created = k;
            break;
        }
    }
    app.selectedScene = created;
    SetWorkAreaToScene(app, document.scenes[created]);
    app.renamingScene = created;
    CopyFixedText(app.sceneNameEdit, FixedTextView(document.scenes[created].name));
    app.sceneNameFocus = true;
    // Picked up by FinishSceneRename, which opens the background chooser once the naming started
    // here ends.
    app.openBackgroundAfterRename = true;
    if (origin == SceneOrigin::Drag) app.sceneDrawArmed = false;
    return created;
}

void SelectSceneAndSeek(AppState& app, const ProjectDocument& document, int scene) {
    if (!IsValidSceneIndex(document, scene)) return;
    const Scene& chosen = document.scenes[scene];
    app.selectedScene = scene;
    SetWorkAreaToScene(app, chosen);
    // Forgets the view kept for zooming out, so ToggleSceneZoom will next zoom in. GoToScene puts
    // it back for that reason.
    app.sceneViewSaved = SavedView();
    SeekPlayheadIfStopped(app, chosen.inTime);
    // A scene without keywords leaves the text already in the field.
    if (chosen.keywords[0] != '\0') CopyFixedText(app.newEventKeywords, FixedTextView(chosen.keywords));
}

void GoToScene(AppState& app, const ProjectDocument& document, int scene) {
    if (!IsValidSceneIndex(document, scene)) return;
    // Kept across the selection, which clears it. Stepping from scene to scene while zoomed
    // therefore still leads back to the view from before the first zoom.
    const SavedView saved = app.sceneViewSaved;
    SelectSceneAndSeek(app, document, scene);
    app.sceneViewSaved = saved;  // the view stays zoomed to a scene
    app.viewStart = document.scenes[scene].inTime;
    app.viewSpan = document.scenes[scene].outTime - document.scenes[scene].inTime;
}

void DeselectScene(AppState& app) {
    app.selectedScene = -1;
    app.workAreaIn = -1;
    app.workAreaOut = -1;
    app.sceneViewSaved = SavedView();
}

void ToggleSceneZoom(AppState& app, const ProjectDocument& document) {
    if (!IsValidSceneIndex(document, app.selectedScene)) return;
    // A saved start of 0 or more is the mark for being zoomed in; the saved view is then restored
    // and cleared, so the next call zooms in again.
    if (app.sceneViewSaved.start >= 0) {
        app.viewStart = app.sceneViewSaved.start;
        app.viewSpan = app.sceneViewSaved.span;
        app.sceneViewSaved = SavedView();
        return;
    }
    app.sceneViewSaved = {app.viewStart, app.viewSpan};
    const Scene& scene = document.scenes[app.selectedScene];
    app.viewStart = scene.inTime;
    app.viewSpan = scene.outTime - scene.inTime;
}

// Finds the free stretch around t between the nearest scene end before it and the nearest scene
// start after it. Scenes 2 to 5 and 9 to 12 with t = 7 give 5 to 9. A scene that t lies strictly
// inside limits neither side, so t is expected to be in a gap. Both pointers must be valid.
void FreeSceneGap(const ProjectDocument& document, float t, float totalDuration, float* gapMin, float* gapMax) {
    float low = 0;
    float high = totalDuration;
    for (const Scene& scene : document.scenes) {
        if (scene.outTime <= t) low = std::max(low, scene.outTime);
        if (scene.inTime >= t) high = std::min(high, scene.inTime);
    }
    *gapMin = low;
    *gapMax = high;
}

void MoveSceneEdge(AppState& app, ProjectDocument& document, int scene, bool outEdge, float t, float fps) {
    if (!IsValidSceneIndex(document, scene)) return;
    Scene& edited = document.scenes[scene];
    const float frame = 1.0f / TimelineFps(fps);
    if (outEdge) {
        // An edge cannot cross the other one: at least one frame remains. At 25 fps, pulling the
        // end of a scene that starts at 10 back to 9 leaves it at 10.04.
        edited.outTime = std::max(t, edited.inTime + frame);
    } else {
        edited.inTime = std::min(t, edited.outTime - frame);
    }
    if (scene == app.selectedScene) SetWorkAreaToScene(app, edited);
    SeekPlayheadIfStopped(app, t);
}

bool CanSplitScene(const ProjectDocument& document, int scene, float playhead, float fps) {
    if (!IsValidSceneIndex(document, scene)) return false;
    const float twoFrames = 2.0f / TimelineFps(fps);
    const Scene& chosen = document.scenes[scene];
    // The playhead must be more than two frames from either end, which leaves room for the snap to
    // a frame in SplitSceneCommand. At 25 fps a scene from 10 to 12 can be split between 10.08 and
    // 11.92.
    return chosen.inTime + twoFrames < playhead && playhead < chosen.outTime - twoFrames;
}

bool SplitSceneCommand(int scene) {
    if (!CanSplitScene(gDoc, scene, gApp.playhead, gDoc.fps)) return false;
    PushUndoSnapshot("Split Scene");
    const float s = SnapTimeToFrame(gApp.playhead, gDoc.fps);
    // A full copy, so the second part inherits the keywords and the old end. The original is
    // shortened afterwards.
    Scene second = gDoc.scenes[scene];
    CopyFixedText(second.name, std::string(FixedTextView(gDoc.scenes[scene].name)) + " (B)");
    second.inTime = s;
    gDoc.scenes[scene].outTime = s;
    gDoc.scenes.push_back(second);
    const std::vector<int> newIndex = SortScenesByTime(gDoc);
    // Selects the first part. Events linked to the scene also stay with that part, since the sort
    // maps their old index to its new place.
    gApp.selectedScene = newIndex[scene];
    SetWorkAreaToScene(gApp, gDoc.scenes[gApp.selectedScene]);
    return true;
}

bool DeleteSceneCommand(int scene) {
    if (!IsValidSceneIndex(gDoc, scene)) return false;
    PushUndoSnapshot("Delete Scene");
    std::vector<int> backgrounds;
    // Backgrounds are collected and removed while the links still use the old numbering. Other
    // events linked to the scene survive and only lose their link.
    for (int i = 0; i < static_cast<int>(gDoc.events.size()); ++i) {
        if (gDoc.events[i].sceneFill && gDoc.events[i].sceneLink == scene) backgrounds.push_back(i);
    }
    if (RemoveEventsAfterSnapshot(backgrounds) > 0) {
        CheckRenderCacheIntegrity();
        SeekEngine(gEngine, gApp.playhead);
    }
    for (Event& event : gDoc.events) {
        if (event.sceneLink == scene) {
            event.sceneLink = -1;
        } else if (event.sceneLink > scene) {
            // Closes the gap left by the erased scene: when scene 2 goes, a link to 3 becomes 2
            // and a link to 1 stays.
            --event.sceneLink;
        }
    }
    gDoc.scenes.erase(gDoc.scenes.begin() + scene);
    DeselectScene(gApp);
    // Indices the timeline keeps past the erased scene no longer name what they named.
    if (gApp.renamingScene >= scene) gApp.renamingScene = -1;
    if (gApp.backgroundChooserScene >= scene) gApp.backgroundChooserScene = -1;
    return true;
}

void FinishSceneRename(bool apply) {
    const int scene = gApp.renamingScene;
    // The index is taken and cleared first, so rename mode ends on every path, including when the
    // scene no longer exists.
    gApp.renamingScene = -1;
    gApp.sceneNameFocus = false;
    if (!IsValidSceneIndex(gDoc, scene)) return;
    if (apply && gApp.sceneNameEdit[0] != '\0' &&
        FixedTextView(gApp.sceneNameEdit) != FixedTextView(gDoc.scenes[scene].name)) {
        RenameSceneCommand(scene, gApp.sceneNameEdit);
    }
    // Runs whether the name was applied, unchanged or cancelled, so a newly created scene gets its
    // background chooser in each case.
    if (gApp.openBackgroundAfterRename) {
        gApp.openBackgroundAfterRename = false;
        gApp.backgroundChooserScene = scene;
    }
}

bool ApplySceneRecipe(int sceneIndex, const EventPreset& recipe) {
    if (!IsValidSceneIndex(gDoc, sceneIndex)) return false;
    PushUndoSnapshot("Scene Recipe");
    const bool bed = recipe.shape == kShapeBed;
    LockEngine();
    const int index = bed ? AddSceneBed(gDoc, sceneIndex) : AddSceneFill(gDoc, sceneIndex);
    if (index >= 0) {
        // The recipe gives the design; the scene keeps the timing, links and group.
        Event& event = gDoc.events[index];
        // Must be a copy: event refers to the stored entry, which ApplyPresetToEvent overwrites,
        // and the scene's values are put back from here.
        const Event kept = event;
        ApplyPresetToEvent(event, recipe);
        event.time = kept.time;
        event.duration = kept.duration;
        event.syncOffset = kept.syncOffset;  // a recipe's sync point would move the background off its scene
        event.sceneLink = kept.sceneLink;
        event.sceneCrossfade = kept.sceneCrossfade;
        event.sceneFill = kept.sceneFill;
        CopyFixedText(event.folder, FixedTextView(kept.folder));
        gDoc.eventsEditGeneration.fetch_add(1);
        CopyFixedText(event.presetName, FixedTextView(recipe.name));
        event.locked = bed;
    }
    UnlockEngine();
    if (index < 0) return false;
    if (bed) {
        // A Bed needs its layers matched to the recipe's files before the rebuild is requested;
        // any other shape skips both steps.
        SyncBedLayers(gDoc, index);
        gApp.busyTask.rebuildRequested.store(true, std::memory_order_release);
    }
    RepackAllTracks(gDoc);
    gApp.projectDirty = true;
    return true;
}
