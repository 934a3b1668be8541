#pragma once
// The frame function of the main window, called once per frame between the UI library's new-frame
// and render steps.

// `textEntryActive` (app/state/globals.h) is set by the autocomplete text field while it has the
// keyboard; the frame loop masks keyboard navigation while it is set, and DrawUI clears it first
// thing in every frame.

// Draws one frame: takes the work other threads and the previous frame left behind, runs the busy
// task, the commands, then lays out and draws every window of the main screen. While the modal busy
// overlay shows, the frame ends after it.
void DrawUI();
