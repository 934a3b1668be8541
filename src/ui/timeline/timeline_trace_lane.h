#pragma once
// The trace lane: on the Trace tab the track area shows the reading of the picture. While the read
// runs, two live curves grow across it; once it is done, the composite energy as columns with its
// adaptive threshold, the keep line that slices the suggestions, a pin for every kept suggestion
// and a diamond for every imported marker, with clicks, a rubber band, the arrow keys and a
// context menu that hands the chosen items to the Trace tab. The selection logic is
// app/picture/trace_selection.h. UI thread.

#include "ui/timeline/timeline_frame.h"

// Draws and runs the lane; nothing unless the Trace tab is shown and the event lane is collapsed.
void DrawTraceLane(const TimelineFrame& frame);
