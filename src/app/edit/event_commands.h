#pragma once
// Adding and deleting events: the document operations and the complete commands around them.
//
// A document operation changes only the ProjectDocument; its caller takes the undo snapshot, the
// locks and refreshes the engine. A command does all of it on the open project (UI thread): undo
// snapshot first, the engine mutex while the event list changes, a refresh at the end.

#include <vector>

struct ProjectDocument;

// Appends an event of the shape with that shape's default length, spread, intensity mode, sync
// point and curves; returns its index.
int AddEvent(ProjectDocument& document, float time, int shape, float weightCenter);

// The weight centre of an event that a command places at the playhead.
constexpr float kPlacedWeightCenter = 0.3f;

// Removes event `index` with its layers; later layers' event indices move down by one. Selection
// and voices are the caller's. An invalid index does nothing.
void DeleteEvent(ProjectDocument& document, int index);

// Command: adds an event and selects it alone. Returns its index.
int AddEventCommand(float time, int shape, float weightCenter);

// Command: deletes the valid events among `indices` with their layers, shifts the selection and
// renumbers the voices. Returns how many were deleted; with none valid nothing happens (no undo step).
int DeleteEventsCommand(const std::vector<int>& indices);

// The body of DeleteEventsCommand without its undo snapshot, for a command that took the snapshot
// itself (Cut). Returns how many were deleted.
int RemoveEventsAfterSnapshot(const std::vector<int>& indices);
