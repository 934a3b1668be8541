#pragma once
// Filling an event's weight and intensity curves from the picture read.

struct Event;

// Fills the event's curves from the picture analysis of the application state. UI thread.
void TraceCurvesFromPicture(Event& event);
