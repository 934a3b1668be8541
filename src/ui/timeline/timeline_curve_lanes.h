#pragma once
// The weight and intensity curve lanes under the event lane: the curves of every event in view, and
// painting them with the mouse in draw mode or while Alt is held. Shown while the event lane is
// collapsed; in trace mode they are drawn but take no input.

#include <imgui.h>

#include "ui/timeline/timeline_frame.h"

// Draws one event curve over the block x1..x2 of a lane from top, height high, clipped to
// clipLeft..clipRight: a filled area down to the lane's bottom and its outline, each segment of a
// weight curve in the colour of its weight. The shown value is curve x scale + offset. Nothing for a
// block under 2 pixels or outside the clip range.
void DrawCurveArea(ImDrawList* drawList, const float* values, float x1, float x2, float top, float height,
                   float clipLeft, float clipRight, ImU32 colour, bool selected, float scale, float offset,
                   bool isWeight, float alphaScale);

// The two lanes with their separators, curves, guides, labels and strokes.
void DrawCurveLanes(const TimelineFrame& frame);

// The outline around the lanes that draw mode paints (only the weight lane for a Bloom).
void DrawDrawModeOutline(const TimelineFrame& frame);
