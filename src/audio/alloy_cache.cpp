#include "audio/alloy_cache.h"

// Interim: renders nothing ("not available", so the layer becomes a missing-source placeholder) until alloy layers land.
bool RenderAlloyCached(const Layer&, int, bool, Voice&) { return false; }
