#pragma once
// Bringing the work of the scan thread and the file-id job into the library on the UI thread, the
// folder queue, and the check for palette folders that have vanished.
//
// The workers never touch `palettes`. Once a frame, while no busy task and no export runs (so the
// layer generator and the export can read the palettes without a lock), MergeFinishedScans moves
// finished scans in, starts the next queued folder, marks vanished folders every 5 seconds,
// applies the ids of the file-id job and, once that job has ended, rewrites the library files of
// the palettes it changed.

#include "library/records/sound_library.h"

// Seconds of UI time between two checks for vanished palette folders.
inline constexpr double kMissingFolderCheckSeconds = 5.0;

// One merge step at UI time `now` (seconds); `now` <= 0 skips the missing-folder check.
void MergeFinishedScans(SoundLibrary& library, double now);

// Starts the file-id job for every row without an id or a content signature, unless the job runs or
// there is nothing to do. True when it was started.
bool StartFileIdJob(SoundLibrary& library);

// Takes every entry of `pendingLibraryFolders`: a folder that is already a palette's or queued
// (trailing separators ignored), named twice, or not a readable folder is dropped; while a scan runs the folder is
// queued, else it is scanned with its own membership and bus. Empties the list.
void ProcessPendingLibraryFolders(SoundLibrary& library);
