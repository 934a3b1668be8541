#pragma once
// Reconforming the project to a changed cut from an AAF or session-text file.
//
// Design note: StartAAFReconform (UI thread) begins a busy task whose worker reads the file into
// gSessionImport, matches its clips into gReconformResult and sets reconformReady with a release
// store as its last write to them. The frame calls ApplyReconformResult once reconformReady is set
// (read with acquire) and the busy task is over; it moves both records out and edits the project as
// one undo step. Restored events come from other projects' prints: their scene and user-shape links
// survive only when they are valid here.

#include <string>
#include <vector>

#include "project/layer.h"

// Shown when a reconform is asked for while a busy task, the picture read or an export runs.
inline constexpr const char* kReconformBusyToast = "Reconform waits until the running task finishes";

// Starts the reconform of the file as a busy task; refused with the toast while a task runs.
void StartAAFReconform(const std::string& path);

// The busy task's body.
struct RunReconformJob {
    std::string path;
    std::string mediaFolder;  // where the AAF reader puts extracted essence
    bool isSessionText = false;
    void operator()() const;
};

// Reads, matches and publishes (reconformReady, then the busy task's done). Busy-task worker.
void ReconformWorker(const std::string& path, const std::string& mediaFolder, bool isSessionText);

// Applies a finished reconform and clears reconformReady; the result is consumed whatever the
// outcome. UI thread.
void ApplyReconformResult();

// The group name of a track name: "Dialog 2" and "Dialog 11" give "Dialog", "FX.L" gives "FX",
// "SFX-03" gives "SFX"; a name that would become empty stays as it is.
std::string StripExtensionAndDigits(const std::string& text);

// The distinct non-empty file paths of the layers of event `eventIdx`, in first-seen order.
std::vector<std::string> CollectLayerNamesForKey(const std::vector<Layer>& layers, int eventIdx);

// The ChannelFormat for a channel count: 8+ 7.1, 6-7 5.1, 2-5 stereo, else mono.
int ChannelFormatForCount(int channels);
