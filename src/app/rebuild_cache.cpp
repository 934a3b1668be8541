#include "app/rebuild_cache.h"

#include <cstdio>

// Interim: says "not available" until the full render pass and the busy task land.
bool RebuildCacheAsync(const char* message) {
    std::printf("[Audio] Re-rendering the layers is not available yet (%s)\n", message);
    return false;
}
