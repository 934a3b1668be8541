#pragma once
// The requests that other threads, the drop target, the tabs and the timeline leave in the
// application state for the UI thread, and the consumers that the frame runs at fixed steps. Each
// consumer checks its own condition, so calling it with nothing pending does nothing. UI thread.

#include <string>

struct ProjectDocument;

// Dropped audio files, unless an export runs (then they wait): into a new library palette (dropped
// on the Library tab), a scene's Bed (dropped on a scene), the primary Bed (dropped on it), one Bed
// (Alt held) or one Clip event per file. The list, dropAltHeld and dropScene are reset afterwards.
void TakeDroppedAudio();

// Every event linked to an existing scene takes its times; a link past the last scene becomes -1.
void ApplySceneLinks(ProjectDocument& document);

// While the mouse button is up, nothing is busy and events exist: each Bed's layers follow its
// members; a change asks for an audio update.
void SyncBedEvents(bool leftMouseHeld);

// The Trace tab's requests: a marker import from the menu lengthens the project over the trace
// content once; the timeline's import of its selection runs. Both wait while an export runs.
void TakeTraceImportRequests();

// A deletion the timeline asked for.
void TakePendingDeletion();

// A dropped session: taken for reconform at once when the project holds no events, else the user
// is asked first. A reconform file to start once nothing is busy, and a finished reconform to apply.
void TakeReconformWork();

// The question the drop prompt asks, and its answer: yes hands the dropped session to reconform,
// no drops it.
std::string ReconformDropQuestion();
void AnswerReconformDrop(bool reconform);

// Finished variations: their folder is shown and a toast says how many were written.
void TakeFinishedVariations();

// A finished export: its thread is joined at once, and 0.8 s later the job ends and the Export tab's
// finished callback runs.
void TakeExportCompletion();
