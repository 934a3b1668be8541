#pragma once
// The picture read's worker: it steps through the shown video measuring every sampled frame, runs
// the trace detector over the rows and writes the trace file, in the busy-task worker slot.
//
// Design note (hand-over): while pictureReadRunning is set the worker writes only the frame rows
// (each before framesRead counts it, in a table sized before the start) and its own job record; the
// UI thread may draw the rows read so far. The detector runs on the worker's own copy of the rows,
// and its result (frames with the detector's columns, events, head) waits in the job until the UI
// thread, having seen pictureReadRunning clear with an acquire load, moves it into the application
// state's analysis (TakeFinishedPictureRead). So the vectors the interface draws never change under
// it. The worker clears pictureReadRunning with a release store as its last step, in every case.
// A read and a busy task never overlap: a read starts only while no busy task runs, and a busy task
// is refused while the read runs.

#include <string>

#include "picture/trace/trace_analysis.h"
#include "picture/trace/trace_file.h"

struct AppState;

// What one read works with, taken on the UI thread when it starts, and its result.
struct PictureReadJob {
    TraceParams params;
    TraceModel model;
    TraceSource source;        // source.path empty: no trace file is written
    std::string traceFolder;   // where the trace file goes (made when missing)
    TraceAnalysisHead result;  // the detected analysis, once resultReady
    bool resultReady = false;
};

// The job of the read that runs or ran last (see the design note for who owns it when).
extern PictureReadJob gPictureReadJob;

// The job of a read of the shown video for the application state: the read's parameters, the
// detector's model, the trace file's source description (the project's video path, frame rate or 25,
// start timecode plus the video's start) and its folder (the project's, else the application data
// folder's "Traces").
PictureReadJob MakePictureReadJob(const AppState& app);

// The worker's body: the read at `rate` rows a second into the analysis (progress and cancel through
// the busy task), then, unless cancelled, the detector and the trace file (when the video path is
// not empty), and at last pictureReadRunning cleared. Runs on the busy-task worker thread.
void ReadPictureWorker(float rate);

// Starts a read of the shown video at `rate` on the busy-task worker thread: refused (false) while a
// busy task or a read runs or no video is loaded. Joins the finished worker, prepares the job, sets
// progress 0, cancelRequested false, resets the analysis for the video's duration and sets
// pictureReadRunning before the thread starts.
bool StartPictureRead(AppState& app, float rate);

// UI thread, once a frame: when the read has ended (pictureReadRunning clear) and left a result,
// moves it into the application state's analysis. True when it did.
bool TakeFinishedPictureRead(AppState& app);

// Forgets a result that was not taken (the read is being stopped and the trace cleared).
void DropFinishedPictureRead();
