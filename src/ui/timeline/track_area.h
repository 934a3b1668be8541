#pragma once
// The track area: the lowest band of the timeline, where every layer of a built project is a block
// on a row of its bus, with one header per bus in the label column (a click hides or shows the
// bus). Audio Focus frames the rows of the focused events; the delivery preview moves the blocks to
// their delivered rows and draws each fold as one block. The blocks answer the mouse: selection,
// audition, a rubber band, the event menu, and a Clip's fades and edges dragged in place.
//
// Design note: the layers are read only under the frame's try-lock of the layers mutex; without it
// the headers draw from the last layout seen under the lock, no block is drawn and no drag moves or
// ends. While a busy task may be growing the engine's voice list, the voices are read only under a
// try-lock of the engine mutex taken for the blocks; when it fails the blocks draw as having no
// voice for that frame. UI thread.

#include "ui/timeline/timeline_frame.h"

// The rows laid out in the last DrawTrackArea; rowH is 0 when no rows were laid out.
struct TrackAreaRows {
    float rowH = 0;
    float busTop[16] = {};  // per bus index, the offset of its first row below trackTop + 2
};

// Draws the headers, the heat map and the blocks for this frame.
void DrawTrackArea(const TimelineFrame& frame);

const TrackAreaRows& LastTrackAreaRows();
