/*
 * Turns the shown video into detected trace events on a background thread and hands them back to
 * the UI thread. StartPictureRead snapshots the settings into gPictureReadJob and launches the
 * worker, which fills rows in the application state, detects on a private copy and leaves the
 * result in the job for TakeFinishedPictureRead. pictureReadRunning decides which thread may touch
 * the job, so it is set before the launch and cleared last.
 */
#include "app/picture/picture_read_worker.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "app/state/app_folders.h"
#include "app/state/globals.h"
#include "foundation/app_version.h"
#include "foundation/path_parts.h"
#include "picture/trace/frame_features.h"
#include "picture/trace/picture_read.h"
#include "picture/trace/trace_detector.h"
#include "picture/video/frame_extraction.h"
#include "picture/video/video_reference.h"

PictureReadJob gPictureReadJob;

namespace {

constexpr int kReadWidth = 160;

// Detection and the trace file, on the worker's own copy of the rows read.
void DetectAndWrite(const TraceAnalysis& read, PictureReadJob& job) {
    TraceAnalysis work;
    work.durationSec = read.durationSec;
    work.analysisFps = read.analysisFps;
    // A read can end before the table is full, so the smaller count wins: 40 rows read into a
    // table of 100 copies 40.
    const int rows = std::min<int>(read.framesRead.load(), static_cast<int>(read.frames.size()));
    work.frames.assign(read.frames.begin(), read.frames.begin() + std::max(0, rows));
    work.framesRead.store(rows);
    work.model = job.model;
    AnalyseTraceFrames(work, job.params);
    if (!job.source.path.empty() && !job.traceFolder.empty()) {
        if (!IsDirectoryPath(job.traceFolder)) CreateFolders(job.traceFolder);
        WriteTraceFile(TraceFilePath(job.traceFolder, job.source.path), work, job.params, job.source);
    }
    job.result = std::move(static_cast<TraceAnalysisHead&>(work));
    job.resultReady = true;
}

}  // namespace

PictureReadJob MakePictureReadJob(const AppState& app) {
    PictureReadJob job;
    job.params = app.traceParams;
    job.model = app.traceAnalysis.model;
    job.source.path = app.videoPath;
    job.source.appVersion = AppVersion;
    job.source.sourceFps = gDoc.fps > 0 ? gDoc.fps : 25.0f;
    job.source.tcStartSec = gDoc.startTC + shownVideo.videoStartTime;
    job.source.width = shownVideo.width;
    job.source.height = shownVideo.height;
    job.traceFolder = TraceFileFolder(app.projectPath, GetAppDataDir());
    return job;
}

void ReadPictureWorker(float rate) {
    AppState& app = gApp;
    PictureReadJob& job = gPictureReadJob;
    try {
        TraceReadProgress progress;
        progress.progress = &app.busyTask.progress;
        progress.cancelRequested = &app.busyTask.cancelRequested;
        ExtractVideoFrames(shownVideo, rate, kReadWidth, OnTraceFrame, &app.traceAnalysis, OnTraceProgress, &progress);
        // A cancelled read skips detection, so resultReady stays false and no partial result is
        // taken.
        if (!app.busyTask.cancelRequested.load()) DetectAndWrite(app.traceAnalysis, job);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "[Trace] The picture read failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "[Trace] The picture read failed\n");
    }
    // Reached after a normal end, a cancel or a caught exception; StopAndResetTraceAnalysis loops
    // until this flag clears.
    app.pictureReadRunning.store(false, std::memory_order_release);
}

bool StartPictureRead(AppState& app, float rate) {
    if (app.busyTask.busy.load() || app.pictureReadRunning.load() || !shownVideo.loaded) return false;
    if (app.busyTask.worker.joinable()) app.busyTask.worker.join();  // a finished task or read
    // Replacing the whole job also discards a result that was not taken, since a new job starts
    // with resultReady false.
    gPictureReadJob = MakePictureReadJob(app);
    app.busyTask.progress.store(0.0f);
    app.busyTask.cancelRequested.store(false);
    ResetTraceReader(app.traceAnalysis, shownVideo.duration, rate);
    // Set before the thread starts: a very short read could otherwise clear the flag first and
    // then be marked as running after its end.
    app.pictureReadRunning.store(true);
    try {
        app.busyTask.worker.Start([rate] { ReadPictureWorker(rate); });
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "[Trace] Could not start the picture read: %s\n", error.what());
        app.pictureReadRunning.store(false);
        return false;
    }
    return true;
}

bool TakeFinishedPictureRead(AppState& app) {
    // resultReady is a plain bool written by the worker, so it is read only after the acquire load
    // has shown that the worker is done.
    if (app.pictureReadRunning.load(std::memory_order_acquire) || !gPictureReadJob.resultReady) return false;
    // Assigning through the base reference replaces only the TraceAnalysisHead part of the
    // analysis.
    static_cast<TraceAnalysisHead&>(app.traceAnalysis) = std::move(gPictureReadJob.result);
    gPictureReadJob.result = TraceAnalysisHead{};
    gPictureReadJob.resultReady = false;
    return true;
}

void DropFinishedPictureRead() {
    gPictureReadJob.result = TraceAnalysisHead{};
    gPictureReadJob.resultReady = false;
}
