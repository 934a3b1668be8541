#include "audio/render/alloy_cache.h"

// Interim: renders nothing ("not available": the layer renders as a missing source) until alloy layers land.
bool RenderAlloyCached(const Layer&, int, bool, Voice&) { return false; }
