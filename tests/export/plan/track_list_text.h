#pragma once
// Proposed busses as one comparable text, for the track-list and legacy template tests.

#include <string>
#include <vector>

#include "export/plan/session_track_list.h"

namespace qvtest {

// "Name=3x1/Label,1x0;Next=...": each bus with its slots (tracks x format, then "/" and the label
// when there is one).
std::string DescribeTrackListBusses(const std::vector<TrackListBus>& busses);

}  // namespace qvtest
