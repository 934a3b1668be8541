#pragma once
// The frame's command step: the key command of the frame or else the posted one, the export and
// busy masks, and the command's effect, in two groups with the Audio Focus follow-up between them.
//
// Design note: any thread (the menu, the accelerators of the window loop, the timeline) posts a code
// by storing it in pendingCommand; the frame takes it by one exchange with 0, so a newer post
// overwrites an older one not yet taken, and a key command of the same frame wins over it.

#include "app/state/ui_commands.h"

struct AppState;

// The command the frame runs: keyCommand when not 0, else the posted one (taken every frame). While
// an export runs, commands outside the export set (and not ShowProject) are dropped with the toast
// "Editing resumes when the export finishes"; while a busy task runs, commands outside the build
// set are dropped silently. 0 when none.
int TakeFrameCommand(AppState& app, int keyCommand);

// True while the timeline shows the picture read's suggestions and markers: the Trace tab is active
// and a trace or imported markers exist.
bool IsTraceMode(const AppState& app);

// One command's effect on the open project, without the masks. Codes outside the defined ones do
// nothing.
void RunUICommand(int code);

// The whole step of the frame: TakeFrameCommand, a first-group command, the Audio Focus follow-up,
// a second-group command.
void RunCommandStep(int keyCommand);
