#pragma once
// The commands of the keyboard and the menu that work on the transport, the view, the selection and
// the events of the open project. Each does nothing when its precondition fails (an empty selection,
// no events, an empty history). UI thread; the frame's command step calls them.

// Space: starts or stops playback, the engine and a loaded picture with it.
void TogglePlayback();

// Esc: cancels the first of: delivery preview, panner, expanded event lane, the unsaved-changes
// prompt, the trace selection (trace mode), draw mode, the selected scene with the work area, the
// event selection.
void EscapeCommand(bool traceMode);

// Undo and Redo with the selection cleared, the voices brought in line and the toast.
void UndoCommand();
void RedoCommand();

void SelectAllEvents();

// D: enters draw mode for one selected event (not a Spot, Clip or muted primary event), framing it
// with tall curve lanes; or leaves it, restoring the view.
void ToggleDrawModeCommand();

void TogglePannerCommand();

// Comma and Period: moves the selected events one frame (held within the project), their layers and
// voices with them; a burst of nudges less than 0.5 s apart is one undo step. Without a selection
// the playhead steps one frame.
void NudgeCommand(int direction);

// A: frames the selection (or restores the view with the same selection); see ZoomToSelection.
void AudioFocusCommand();

// The follow-up after the first group of commands: a changed selection restores the view, or, with
// Audio Focus latched, frames the new selection.
void FollowAudioFocus();

// Frames the selected events, or every event without a selection, in the timeline view. False, with
// the view unchanged, when nothing can be framed.
bool ZoomToSelection();

// Up and Down: selects the previous or next event in time order and brings the playhead and view to it.
void StepEventSelection(int direction);

void ToggleMuteSelected();
void ToggleLockSelected();

// I, O, X: the work area's ends at the playhead (a second press at the same time clears), and clearing.
void SetInPointCommand();
void SetOutPointCommand();
void ClearWorkAreaCommand();

// S: without a work area arms the scene lane; with one and no selected scene adds a scene over it
// and opens its name for editing.
void SaveSceneCommand();

// 1 to 4: an event of the shape at the playhead with the keywords for new events, selected alone.
void CreateEventCommand(int shape);

// Trace mode: select every suggestion or marker, accept or reject the selection, hand it to the
// Trace tab.
void TraceSelectAllCommand();
void TraceAcceptCommand(bool accepted);
void TraceHandOffCommand();
