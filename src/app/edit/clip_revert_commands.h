#pragma once
// Replacing a Clip event by what made its file. "Revert to Source" restores the exact events and
// layers recorded for the file (its embedded manifest or its ledger record), locked and still
// editable; "Revert to Recipe" restores the events only and lets the library give a fresh take.
//
// Design note: both replace the event and layer lists that a build works on from the busy-task
// worker, so both are refused while a busy task runs (and while an export runs, which reads them),
// with a toast; the layer list then never changes under a build. Either is one undo step. Restored
// events may come from another project's file: their scene link and user-shape index are kept only
// when valid in this project (DropForeignEventLinks) before anything indexes with them. A restored
// layer whose source this machine lacks is kept, muted and marked missing, never dropped: the sound
// it names may be relinked later.

#include <vector>

// Toasts of a revert refused while other work runs.
inline constexpr const char* kRevertBusyToast = "Revert waits until the running task finishes";
inline constexpr const char* kRevertExportToast = "Editing resumes when the export finishes";

// Command: replaces Clip event `eventIndex` by the events and layers recorded for its file, placed
// relative to the clip's time, locked, with sources resolved by file id (or the stored path when
// readable); missing sources come back muted, marked and listed among the missing sources. Shows
// the status toast of what was restored. Returns how many restored layers found their source; 0
// when nothing was done (an invalid index, not a Clip, no manifest or ledger record with layers,
// or refused).
int RevertClipToSource(int eventIndex);

// Command: replaces Clip event `i` by the events that made its file (its bounceSource, else read
// from the file), at their times relative to the clip. Clips and Beds among them get their layers
// at once; the others are handed to a build of the listed events. Reports nothing; a clip that
// cannot be reverted is left as it was.
void RevertClipToRecipe(int i);

// The layers of newly added restored events, in order: a Clip gets its layer (and the layer's
// duration), a Bed its bed layers; the indices of every other event are returned, to be built.
std::vector<int> MakeRestoredEventLayers(const std::vector<int>& added);

// What follows restored events' layers: the layers' edit generation raised, the tracks repacked,
// the render cache checked, `toBuild` (from MakeRestoredEventLayers) requested as an event-list
// build, the engine sought to the playhead and the audio rebuild requested.
void FinishRestoredEvents(const std::vector<int>& toBuild);
