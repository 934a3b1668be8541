#pragma once
// The life of the one busy task, apart from its drawing: starting it, its worker thread, and its end.
//
// Protocol: BeginBusyTask only records the task (busy set, backdrop wanted); the frame starts the
// worker, at once for a build and one frame later for any other task, after the window's picture was
// taken for the backdrop. The worker runs a copy of the task; the task sets done as its last action
// (the worker does it for a task that throws). The frame then joins the worker and ends the task: a
// build at once, any other task 0.8 s after the frame first saw done. Only the atomics of BusyTask
// are shared with the worker; everything else belongs to the UI thread.

#include <functional>
#include <string>

struct AppState;
struct BusyTask;
struct ProjectDocument;
struct SoundLibrary;

// True while a new task would be refused: a busy task, the picture read or an export runs.
bool IsBusyTaskRefused(const AppState& app);

// Starts the busy task of the application state: copies at most 63 bytes of message (never splitting
// a UTF-8 character), sets progress (below 0: no bar), clears done and cancelRequested, sets busy and
// cancellable, notes the UI clock and asks for the backdrop. Refused (false; the task is destroyed
// without running, nothing is reported) while IsBusyTaskRefused holds. The worker is not started.
bool BeginBusyTask(const char* message, std::function<void()> task, bool cancellable, float progress);

// Joins the worker when it is joinable. Called from the worker itself it raises the standard
// system error resource_deadlock_would_occur instead of joining.
void JoinBusyTaskThread(AppState& app);

// Joins a previous worker, then runs a copy of the task on a new worker and sets workerStarted.
// The worker catches anything the task throws, says so on standard error and sets done.
void StartBusyWorker(AppState& app);

enum class BusyTaskPhase {
    Running,  // not done yet
    Holding,  // done; the overlay stays with a full bar until 0.8 s after the frame first saw it
    Ended,    // the task ended in this call; the caller runs the end of task
};

// The end of a task, called once per frame while busy is set, with the UI clock: when done is set
// the worker is joined; a build ends at once, any other task is held for 0.8 s with its bar full.
// An ended task leaves busy, building, partialBuild, cancellable and workerStarted cleared, no
// backdrop, doneTime 0, no task and cancelRequested cleared.
BusyTaskPhase AdvanceBusyTask(AppState& app, double now);

// The window-free end of every task: the placeholder toast when layers are placeholders (8 s):
// "No palette - ..." without palettes, else "Some files unreadable - ..." counting the layers whose
// file could not be read, else "... found no matching sound ..." counting the layers the generator
// found no sound for; and the locking of every event when lockWhenDone is set (also after a
// cancelled build).
void FinishBusyTask(AppState& app, ProjectDocument& document, const SoundLibrary& library);

// The progress line of a running build (at most 127 bytes): "<message>  <clips> clips", or with an
// event count "<message>  event <done> / <total>,  <clips> clips"; clips is the engine's count of
// voices rendered so far.
std::string BuildProgressLine(const BusyTask& busy, int clips);
