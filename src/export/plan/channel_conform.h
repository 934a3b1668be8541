#pragma once
// How a layer's channels meet the format of the track that delivers it: the WAV and AAF exports
// conform by it, and "Revert to Source" describes it. Pure; any thread.

#include <string>

#include "project/layer.h"

struct ChannelConform {
    int channels = 2;    // channels of the target format
    bool upmix = false;  // the layer has fewer channels than the target
    bool fold = false;   // the layer has more channels than the target
    bool lfe = false;    // 5.1 or 7.1 target and a lowest-band dominant layer
};

// "mono", "stereo", "5.1", "7.1"; "?" for any other value.
const char* ChannelFormatName(int format);

// The conform of the layer's fmt to `target` (a ChannelFormat), widths as GetChannelFormatWidth.
ChannelConform ComputeChannelConform(const Layer& layer, int target);

// "<source> → <delivered>" with " (upmixed by the spatialiser)" or " (folded)" when the widths
// differ; empty when srcFmt is unknown or equals fmt.
std::string DescribeChannelConform(const Layer& layer);
