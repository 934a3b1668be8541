#pragma once
// The one export job of the program, shared by the Export tab, the main window and its worker.

#include <atomic>

// Interim: the running flag only, until the export job lands; nothing sets it yet.
struct ExportJob {
    std::atomic<bool> running{false};  // an export is in progress; the UI refuses work meanwhile
};
