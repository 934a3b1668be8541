#pragma once
// What the busy task shows: the modal overlay "##busy" over the frozen picture of the window, and
// the live build indicator "##liveblock" that takes the mouse while a build runs.

#include "ui/widgets/ui_layout.h"

// The busy step of the frame (after the build request was taken): Esc cancels a cancellable task,
// a finished task ends (releasing held input, the placeholder toast, the locking after a build), a
// build's worker starts at once and any other task's worker once the backdrop was taken, when the
// modal overlay is drawn. True when the overlay was drawn: the frame ends there.
bool RunBusyTaskStep(float displayW, float displayH);

// The build indicator, drawn last in the frame while a build runs.
void DrawBuildIndicator(float displayW, float displayH);
