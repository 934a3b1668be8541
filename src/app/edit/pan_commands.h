#pragma once
// Placement edits of the panner: one event's position, height and automatic placement, and the
// same for every selected event. Each edit places the event's voices again through the engine
// (ApplyEventSpatialPosition, which takes the engine mutex) and marks the project changed. UI
// thread; the caller holds no engine lock.
//
// Design note: moves and height changes are continuous drags and take no undo step; returning to
// automatic placement and the placement toggle are discrete and take one first. An event that goes
// back to automatic keeps its position and remembers it (panKept), so that switching to manual
// again brings it back; an event never placed by hand starts at the front centre (0, 1).

// How ApplyPanToSelectedEvents changes each event.
enum class PanApplyMode { Move, Reset };

// One event, by index; an invalid index changes nothing. Positions and heights are clamped to
// -1..1 and 0..1.
void MoveEventPan(int eventIndex, float x, float y);
// Only a manual event changes: an undo step, panKept set, automatic placement.
void ResetEventPanToAuto(int eventIndex);
void SetEventPanZ(int eventIndex, float h);
// The placement toggle: an undo step, then manual to automatic (remembering the position) or
// automatic to manual (at the remembered position, else at the front centre).
void ToggleEventPlacement(int eventIndex);

// Every valid selected event, ascending: Move sets the manual position (x, y); Reset remembers a
// manual position and returns the event to automatic placement. No undo step of its own.
void ApplyPanToSelectedEvents(float x, float y, PanApplyMode mode);
void MoveSelectionPan(float x, float y);
// An undo step, then ApplyPanToSelectedEvents(0, 0, Reset).
void ResetSelectionPanToAuto();
// Sets the height and manual placement of every valid selected event.
void SetSelectionPanZ(float h);
