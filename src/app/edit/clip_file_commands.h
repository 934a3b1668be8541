#pragma once
// Replacing a Clip event's file and rebuilding its layer after its file or settings changed. UI
// thread. An invalid event index or an event that is not a Clip changes nothing.
//
// Design note: the old layers of the event are dropped under the document's layers mutex (a build
// reads the list under it); the sound file they named is left where it is, since other events,
// prints and undo steps may still name it.

// While a build runs (it holds the layer list): shows a toast and returns true, so that the UI
// thread neither waits for the build nor changes the list under it.
bool RefuseLayerEditWhileBusy();

// Drops every layer of the Clip, builds its clip layer again, loads the waveform overview, takes
// the new layer's length as the event's duration (unchanged without a layer) and refreshes the
// event's voices, the render cache check and the engine position.
void RebuildClipAfterFileChange(int eventIndex);

// Asks the open-file dialog for an audio file and makes it the Clip's file (with its file id,
// pinned) with an undo step. A cancelled dialog changes nothing; a path longer than the Clip can
// keep (511 bytes) is refused with a toast, as is any replacement while a build runs. True when the file was replaced.
bool ReplaceClipFile(int eventIndex);
