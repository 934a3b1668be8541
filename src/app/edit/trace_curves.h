#pragma once
// Filling an event's weight and intensity curves from the picture read.

struct Event;

// Whether the picture read can be traced: it is valid and holds more than one frame.
bool TraceCurvesAvailable();

// Fills the event's curves from the picture analysis of the application state: 256 points from
// its time over its duration, intensity from the composite, weight from the brightness. Unlocks
// the event; no undo step. UI thread.
void TraceCurvesFromPicture(Event& event);
