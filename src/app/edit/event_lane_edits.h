#pragma once
// The edits that the timeline's event lane makes with the mouse, window-free: the order and row
// packing of the events, moving a selection in time and dragging an event's end.
//
// Design note: a move changes the events, their layers and the engine's voices together. The
// voices are read by the audio thread, so their starts change only under the engine mutex; the
// layers are read by build workers under the document's layers mutex, which the caller of
// MoveEventsInTime must hold (the timeline holds it for its whole frame when its try-lock
// succeeded, and moves nothing in a frame where it did not).

#include <set>
#include <vector>

#include "project/event.h"

struct MixEngine;
struct ProjectDocument;

// Every event index ordered by time, ascending (equal times keep index order).
std::vector<int> EventIndicesByTime(const std::vector<Event>& events);

// Packs the events, visited in `order`, into rows where no two blocks overlap: each goes into the
// first row that ends (less 0.1 ms) at or before its block start. Writes each event's row into
// rowOf (sized to the events) and returns the row count.
int PackEventRows(const std::vector<Event>& events, const std::vector<int>& order, std::vector<int>& rowOf);

// The delta of a move of the selected events limited so that no valid selected event's time leaves
// [0, totalDuration]; invalid indices are passed over.
float LimitEventMove(const std::vector<Event>& events, const std::set<int>& selection, float delta,
                     float totalDuration);

// Moves the valid selected events by delta seconds: their times, their layers' starts and, under
// the engine mutex, their voices' starts; then repacks the tracks. The caller holds the document's
// layers mutex.
void MoveEventsInTime(ProjectDocument& document, MixEngine& engine, const std::set<int>& selection, float delta);

// Drags the end of an event to the mouse time: the end is snapped to a frame and kept between one
// frame after the block start and the limit (the project length, and for a Clip the end of its
// source region when sourceDuration > 0). A Clip keeps its sync point inside and its source length
// equal to its length; other shapes scale the sync offset with the length. The event is unlocked
// so that the next build renews its layers. Returns the new end.
float DragEventEnd(Event& event, float mouseTime, float projectFps, float totalDuration, float sourceDuration);
