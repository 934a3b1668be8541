#pragma once
// The one export job of the program, shared by the Export tab, the main window and its worker.
//
// Design note: who writes what. The Export tab (UI thread) resets the job and sets `running`, then
// starts the worker (StartExportJob); `thread` and `threadJoinable` belong to the UI thread. The
// worker writes statusText under statusMutex at every stage, then `failed` and last `done`, both with
// release ordering, so a reader that sees `done` sees the final status and `failed`. The main window
// joins the thread once it sees `running` and `done`, and clears `running` 0.8 s later.
//
// The worker runs with an 8 MiB stack, which a std::thread cannot ask for: it is a POSIX thread.
// A worker that cannot be started ends the job at once (`failed`, then `done`, with a status text),
// so the main window's completion handling returns it to idle and `running` never stays set.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "export/job/export_replace_question.h"

constexpr std::size_t kExportThreadStackBytes = 0x800000;  // 8 MiB

struct ExportJob {
    std::atomic<bool> running{false};  // an export is in progress; the UI refuses work meanwhile
    std::atomic<bool> done{false};     // the worker has finished
    std::atomic<bool> failed{false};   // the run wrote nothing or its AAF failed; stored before done
    std::atomic<bool> cancelled{false};  // the user cancelled before anything was written; before done
    std::atomic<float> progress{-1.0f};  // 0..1, below 0 when the export shows no bar
    std::mutex statusMutex;
    std::string statusText;            // what the worker is doing, cut to 255 bytes
    pthread_t thread{};                // the worker while threadJoinable is set
    bool threadJoinable = false;       // UI thread only
    // Set by the Export tab; the main window calls it once the export has ended (UI thread).
    std::function<void()> onFinished;
    // The question about files the export would replace (export_replace_question.h).
    ExportReplaceQuestion replaceQuestion;
};

// Waits for the export thread when it is joinable and never from itself; then forgets it. The
// worker's question about files it would replace is withdrawn first (export_replace_question.h).
void JoinExportThread(ExportJob& job);

// The worker's status line, copied under its lock.
std::string ExportStatusText(ExportJob& job);

// Replaces the status line, cut to 255 bytes (never inside a UTF-8 sequence).
void SetExportStatusText(ExportJob& job, const std::string& text);

// Sets `failed`, then `done` (release ordering): the worker's last word.
void FinishExportJob(ExportJob& job, bool failed);

// The worker's entry: `body` is a heap-allocated callable (pthread's void* argument) that owns what
// the run needs. Calls it, destroys and frees it; nothing it throws leaves the thread.
void* ExportThreadProc(void* body);

// The job's end when its body threw before it finished: the status "Export FAILED - an internal
// error" and `failed`, unless the body had ended the job already.
void EndExportJobOnThrow(ExportJob& job);

// Starts `body` on the job's worker thread with a stack of `stackBytes`; whatever `body` throws ends
// the job through EndExportJobOnThrow and the program goes on. When the thread cannot be
// created the body is destroyed at once and the job ends failed with the status "Export FAILED -
// the export thread could not be started"; false then.
bool StartExportWorker(ExportJob& job, std::function<void()> body, std::size_t stackBytes = kExportThreadStackBytes);
