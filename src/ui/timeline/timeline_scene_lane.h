#pragma once
// The scene lane, the first lane under the ruler: scene blocks with their names, selection and
// navigation between scenes, creation from the work area, by dragging or by splitting, edge drags,
// the inline rename, the context menu and the background chooser. The edits themselves are the
// window-free functions of app/edit/scene_edits.h. UI thread.

#include "ui/timeline/timeline_frame.h"

// The scene gestures the timeline keeps between frames.
struct SceneGesture {
    int edgeScene = -1;         // scene whose edge is dragged, -1 none
    bool edgeIsOut = false;     // the Out edge (else the In edge)
    bool drawing = false;       // a drag-to-create runs
    float drawAnchor = 0;       // time where it started
    float drawMin = 0;          // the free gap around the anchor
    float drawMax = 0;
    float hintAlpha = 0;        // fade of the empty-lane hint
    int chooserOpenFor = -1;    // scene whose background chooser popup was opened
};

// The timeline's one scene-gesture record (the overlays start edge drags through it).
SceneGesture& TimelineSceneGesture();

// Draws and runs the scene lane; in trace mode only its background. A menu entry that deleted
// events clamps the frame's drawable layer count.
void DrawSceneLane(TimelineFrame& frame);
