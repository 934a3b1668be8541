#pragma once
// The figures of one frame of the timeline that every lane relies on: the child window's corner,
// the label column and the lanes' time axis, the frame's view, the flags of the frame and where each
// lane lies. DrawTimeline computes them once at the start of its frame and hands them to each lane.
// Screen units throughout (layout units at the child window's position).

#include <imgui.h>

// The height of the strip of buttons under the lanes.
constexpr float kTimelineStripHeight = 22;
// The glyph of an armed scene, in the scene lane and its label.
constexpr const char* kSceneArmIcon = "\uE131";

struct TimelineFrame {
    ImDrawList* draw = nullptr;  // the child window's draw list
    float winX = 0;              // top-left corner of "##timeline"
    float winY = 0;
    float displayW = 0;
    float timelineH = 0;
    ImFont* labelFont = nullptr; // the lane-label font ...
    float labelFontSize = 0;     // ... at 0.9 of its size
    ImFont* smallFont = nullptr; // the application's small font, else the current one
    ImFont* defaultFont = nullptr; // the current font when the frame began
    float labelWidth = 0;
    float laneLeft = 0;
    float laneWidth = 0;
    float fps = 25.0f;           // the project's, 25 when it is 0 or less
    float totalDuration = 0;
    float viewStart = 0;         // the view, taken once for the whole frame
    float viewSpan = 30.0f;
    bool layersLocked = false;   // this frame holds the document's layers mutex
    int drawableLayerCount = 0;  // layers the track area may draw
    bool editingEnabled = false;
    bool traceMode = false;

    // Lanes, top to bottom; a hidden lane has height 0.
    float sceneLaneTop = 0;
    float sceneLaneHeight = 0;
    float eventLaneTop = 0;
    float eventLaneHeight = 0;
    float weightLaneTop = 0;
    float intensityLaneTop = 0;
    float curveLaneHeight = 0;
    float trackTop = 0;
    float trackHeight = 0;
    float stripTop = 0;          // the bottom strip: the last 22 units

    float LaneRight() const { return laneLeft + laneWidth; }
};

// x of a timeline time: laneLeft + (t - viewStart) / viewSpan x laneWidth.
float TimeToTimelineX(const TimelineFrame& frame, float t);

// The time at an x (the inverse of TimeToTimelineX), not clamped.
float TimelineXToTime(const TimelineFrame& frame, float x);

// The time at an x clamped to the project: [0, totalDuration].
float TimelineMouseTime(const TimelineFrame& frame, float x);

// The time at an x clamped to the project and moved to a frame.
float TimelineSnappedTime(const TimelineFrame& frame, float x);

// x lies within the lanes: laneLeft .. laneLeft + laneWidth.
bool InsideLanes(const TimelineFrame& frame, float x);

// x clipped to the lanes.
float ClipToLanes(const TimelineFrame& frame, float x);
