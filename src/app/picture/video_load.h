#pragma once
// The picture work of the frame (UI thread): the unload and the project's own picture that New and
// Open hand over, a requested load on the load thread and its result, and a dropped trace file.
//
// Design note: the load thread and the UI meet only through gApp.videoLoadState. The UI writes the
// pending reference and videoLoadPath only while the state is 0, then stores 1 and starts the
// thread; the thread loads into the pending reference and stores 2 (loaded) or 3 (failed) with
// release ordering; the UI reads the pending reference only after it loaded 2 or 3 with acquire
// ordering, and stores 0 when it has taken the result.

// Unload request and project picture: the shown picture goes, or the project's own is loaded at once.
void TakePictureHandOver();

// A pendingVideoPath while no load runs: starts the load thread ("Loading video..."). A newer path
// waits while a load runs.
void TakeVideoLoadRequest();

// A finished load: a loaded picture replaces the shown one and sets the project's length, frame rate
// and view; a failed one leaves the shown picture and says so.
void TakeVideoLoadResult();

// What the window says when a picture runs past the project's length limit.
inline constexpr const char* kPictureBeyondLimitToast =
    "The video runs past the 6-hour project limit - the timeline ends there";

// Lengthens the project to reach pictureEnd (seconds), held to the project's length limit
// (kMaxProjectSeconds); a shorter or non-finite end changes nothing. True when the picture runs past
// the limit, so the caller says so.
bool LengthenProjectForPicture(double pictureEnd);

// A dropped ".qvtrace" file: read into the trace analysis, which the Trace tab then shows.
void TakeTraceImport();

// Waits for the load thread (quitting, tests).
void JoinVideoLoadThread();

// The trace-mode selection (traced events, markers, the current item) and its pending hand-off.
void ClearTraceSelection();

// ClearTraceSelection; then a traceImportSource of the picture
// read (0) becomes none, one of imported markers stays.
void ClearTraceSelectionForUnload();
