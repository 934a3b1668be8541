#pragma once
// The timeline: the band of the main window between the transport bar and the footer. One child
// window "##timeline" stacks the header with the In and Out fields and the ruler, the scene lane,
// the event lane, the weight and intensity curve lanes, the track area and the bottom strip of view
// controls; a label column at the left names the lanes, which share one time axis.
//
// Design note: the document's layers mutex is try-locked once at the start of the frame and held
// until the child window has ended, released on every way out. When another thread holds it (a
// render, the delivery plan) every lane is still drawn; the track area then shows no layers and no
// gesture changes layers in that frame.

#include <imgui.h>

#include "ui/widgets/ui_layout.h"

// Draws and runs the timeline for this frame at the cursor's row; UI thread.
void DrawTimeline(ImDrawList* drawList, const UILayout& layout);

struct TimelineFrame;

// The figures of the last frame DrawTimeline drew (for the window layer's tests).
const TimelineFrame& LastTimelineFrame();
