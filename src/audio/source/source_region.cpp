/*
 * Builds a region request by reading the channel-order preference and looking up the file's
 * interpretation once, at the call; both handles keep their zero defaults, so a caller that wants
 * them sets them on the result.
 */
#include "audio/source/source_region.h"

#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"

SourceRegionRequest CurrentSourceRegionRequest(const std::string& path, float start, float length, int targetRate,
                                               bool wantStereo) {
    return SourceRegionRequest{.start = start,
                               .length = length,
                               .targetRate = targetRate,
                               .wantStereo = wantStereo,
                               .channelOrder = channelOrderFallback.load(std::memory_order_relaxed),
                               .interpret = GetFileChannelInterpret(path)};
}
