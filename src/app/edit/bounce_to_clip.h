#pragma once
// Bouncing the selected events into one Clip event.
//
// Design note: the bounced file is a new file in the Bounces folder under a name no file has yet,
// so a bounce never replaces a sound; the events it replaces go back with one undo step, and the
// Clip keeps copies of them (bounceSource) so that the bounce can be traced.
//
// Design note: the render runs on the busy-task worker under the busy overlay (app/engine/bounce_job.h),
// from copies taken when the command runs, so the window never waits for it; the UI thread places the
// Clip once the run has ended, and only in place of the very events it rendered.

#include <string>

// The bounce's file name from a suggested name: without the characters / | " * : < > ? and
// backslash, and without trailing blanks; "Bounce" when nothing is left.
std::string CleanBounceName(const std::string& suggested);

// Command (UI thread): starts the bounce of the selected events as the busy task "Bouncing to
// clip…" (cancellable, with its bar), which renders them to a stereo 24-bit Broadcast WAV with its
// print (bext, iXML with recipe and manifest, ledger record) in the Bounces folder. True when it
// started. False, with nothing written and nothing changed, without a selection, before a build,
// while a busy task or an export runs or a finished bounce waits, when nothing of the selection
// sounds, when the span passes one hour, or when the Bounces folder has no free name or too long a
// path (the last two with a toast).
bool BounceToClip();

// The frame's step once the bounce's task has ended (UI thread; nothing while a busy task runs or
// none waits): replaces the bounced events with one locked Clip event that plays the file, selected
// alone, in one undo step, and says where the file went; true then. A cancelled or failed bounce,
// which left no file, says so; when the bounced events are no longer at their places the file is
// removed, nothing is placed and the toast says why.
bool TakeFinishedBounce();
