#pragma once
// The session as it will be delivered: every fitted layer on a track its bus declares, layers that
// did not fit folded into comps, layers that still did not fit marked deferred. The fit, the comp
// render, the plan builder, the preview, the timeline and the exports share these records.
//
// Design note: a plan owns copies. Its first sessionLayerCount layers are copies of the session's
// layers at the same indices (and with the same ids), carrying their delivered bus (group), lane
// (groupTrack), output track and fold state; the comps the fit makes follow them. Nothing in a plan
// points back into the session, so the session's own layers keep foldState 0 and foldIndex -1, and
// a plan is moved as a whole, never shared while it is rebuilt.

#include <map>
#include <string>
#include <vector>

#include "audio/render/voice.h"
#include "project/bus_layout.h"
#include "project/layer.h"

// One comp and the layers folded into it.
struct Fold {
    std::vector<int> members;     // indices in the plan's layers, in merge order; empty once the
                                  // comp was merged into another comp
    int comp = -1;                // index in the plan's layers of the comp layer
    int deliveryGroup = -1;       // the DeliveryGroup in which the fold was made
    const char* strategy = "";    // label of the merge strategy that made it (static text)
};

// The tracks of one channel format that a bus declares; lives while one plan is built.
struct DeliveryGroup {
    int bus = 0;                  // bus index
    int fmt = kFormatStereo;      // ChannelFormat 0..3
    std::vector<int> tracks;      // bus-level track numbers of this format, ascending
};

struct DeliveryPlan {
    std::vector<Layer> layers;    // session layer copies at their own indices, then the comps
    std::vector<Fold> folds;
    std::vector<Voice> compVoices;                 // rendered audio of each comp that has some
    std::map<int, std::string> compManifests;      // comp layer index -> iXML text (export job)
    TrackLayout layout;           // the delivered bus layout
    std::vector<std::string> busNames;             // bus names by bus index
    std::string report;           // the delivery report text
    int sessionLayerCount = 0;    // session layers copied into layers
    int deferred = 0;             // layers marked deferred
    int sourceTracks = 0;         // output tracks of the session's layout
    int deliveredTracks = 0;      // output tracks of the delivered layout
    bool fitted = false;          // some bus declares tracks and source channels are not kept
    int layoutHash = -1;          // changes whenever the plan is rebuilt; -1 no plan
};
