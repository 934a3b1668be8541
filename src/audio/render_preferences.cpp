/*
 * Defines the one process-wide atomic, starting at the LFE-fourth order.
 */
#include "audio/render_preferences.h"

std::atomic<int> channelOrderFallback{0};
