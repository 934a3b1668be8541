/*
 * Compares a layer's channel width with a delivery format's, once as flags for the exporters and
 * once as text for the user.
 */
#include "export/plan/channel_conform.h"

#include "export/plan/fold_classes.h"
#include "project/bus_layout.h"

const char* ChannelFormatName(int format) {
    switch (format) {
        case kFormatMono: return "mono";
        case kFormatStereo: return "stereo";
        case kFormat51: return "5.1";
        case kFormat71: return "7.1";
        default: return "?";
    }
}

ChannelConform ComputeChannelConform(const Layer& layer, int target) {
    ChannelConform conform;
    conform.channels = GetChannelFormatWidth(target);
    const int width = GetChannelFormatWidth(layer.fmt);
    // Equal widths leave both upmix and fold false; they are never both true.
    conform.upmix = width < conform.channels;
    conform.fold = width > conform.channels;
    // Depends on the target, not the layer's own width, so a mono layer bound for 5.1 can set both
    // upmix and lfe.
    conform.lfe = (target == kFormat51 || target == kFormat71) && IsFirstBandDominant(layer);
    return conform;
}

std::string DescribeChannelConform(const Layer& layer) {
    // A negative srcFmt means no source format is known, so there is no change to describe.
    if (layer.srcFmt < 0 || layer.srcFmt == layer.fmt) return {};
    std::string text = ChannelFormatName(layer.srcFmt);
    text += " \xE2\x86\x92 ";
    text += ChannelFormatName(layer.fmt);
    const int source = GetChannelFormatWidth(layer.srcFmt);
    const int delivered = GetChannelFormatWidth(layer.fmt);
    if (source < delivered) text += " (upmixed by the spatialiser)";
    if (source > delivered) text += " (folded)";
    return text;
}
