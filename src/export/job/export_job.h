#pragma once
// The one export job of the program, shared by the Export tab, the main window and its worker.
// The worker writes statusText under statusMutex and the progress as an atomic, and sets done last;
// the main window joins the thread once it sees done, and clears running 0.8 s later.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct ExportJob {
    std::atomic<bool> running{false};  // an export is in progress; the UI refuses work meanwhile
    std::atomic<bool> done{false};     // the worker has finished
    std::atomic<float> progress{-1.0f};  // 0..1, below 0 when the export shows no bar
    std::mutex statusMutex;
    std::string statusText;            // what the worker is doing, cut to 255 bytes
    std::thread thread;
    // Set by the Export tab; the main window calls it once the export has ended (UI thread).
    std::function<void()> onFinished;
};

// Waits for the export thread when it is joinable and never from itself.
void JoinExportThread(ExportJob& job);

// The worker's status line, copied under its lock.
std::string ExportStatusText(ExportJob& job);
