#include "ui/timeline_placeholders.h"

// Interim: no blocks are drawn until the track area lands.
void DrawTrackArea(const TimelineFrame&) {}
