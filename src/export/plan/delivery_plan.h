#pragma once
// The delivery plan as the timeline reads it: the session's layers fitted to the tracks each bus
// declares. Its first sessionLayerCount layers are copies of the project's layers in the same
// order, carrying their delivered bus (group), lane (groupTrack) and fold state; the fold comps
// follow them.

#include <vector>

#include "project/bus_layout.h"
#include "project/layer.h"

struct DeliveryPlan {
    std::vector<Layer> layers;
    int sessionLayerCount = 0;
    TrackLayout layout;          // the delivered bus layout
    int layoutHash = -1;         // changes whenever the plan is rebuilt; -1 no plan
};
