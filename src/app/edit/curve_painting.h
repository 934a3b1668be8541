#pragma once
// Painting an event's 256-point curve with a soft round brush, as the timeline's curve lanes do
// while the mouse is dragged over an event in draw mode or with Alt held.

// Paints one brush step from the previous point (prevPos < 0: none) to (pos, value), interpolated
// in steps of 1/512 of the curve so that fast strokes leave no gaps. Each point blends the seven
// curve points around it toward its value (the centre fully, the outer pair not at all). minIndex
// and maxIndex widen to the painted range. Positions are fractions 0..1 of the event.
void PaintShapeStroke(float* values, float pos, float value, float prevPos, float prevValue, int* minIndex,
                      int* maxIndex);
