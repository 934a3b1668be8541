#pragma once
// Records of the timeline that the application state keeps between frames: the view saved by draw
// mode and the state of the event lane's and the curve lanes' mouse gestures. UI thread only.

// The view that draw mode saved on entry and gives back when it ends.
struct SavedTimelineView {
    float viewStart = 0;
    float viewSpan = 30.0f;
    int curveLaneSize = 0;
};

// A move or end-resize of events with the mouse in the event lane.
struct EventDragState {
    int resizeEvent = -1;         // event whose end is being dragged, -1 none
    bool eventDragArmed = false;  // a press on a selected event armed a move
    bool eventDragMoving = false; // the move has passed its 3-pixel threshold
    float dragAnchorTime = 0;     // mouse time at the press, clamped to the project, not snapped
    float dragGrabOffset = 0;     // dragAnchorTime - the primary event's time at the press
};

// A rubber band over the event lane or the track area; x and y in screen units.
struct BandSelection {
    bool bandSelecting = false;
    bool bandInTracks = false;    // the band belongs to the track area, not the event lane
    float bandX0 = 0;
    float bandX1 = 0;
    float bandY0 = 0;
    float bandY1 = 0;
};

// A brush stroke in one of the curve lanes.
struct CurveStroke {
    bool weightStroke = false;
    bool intensityStroke = false;
    float prevPos = -1.0f;        // 0..1 along the event of the last painted point, -1 at the start
    float prevValue = -1.0f;
    int minIndex = 256;           // painted index range, empty at the start
    int maxIndex = -1;
    float* strokeCurve = nullptr; // the curve painted in the current frame, null when none
    int strokeEvent = -1;         // the index of the event strokeCurve belongs to
    bool undoPushed = false;      // the stroke has taken its undo snapshot
};
