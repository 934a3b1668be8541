#pragma once
// The renderer's copies of preferences that render threads read while the UI may change them.
// Interim: only the channel order so far, until the preferences land (they write these copies).

#include <atomic>

// Channel order assumed for files without a channel map: 1 the film order (L C R Ls Rs LFE),
// anything else LFE fourth (L R C LFE Ls Rs). Range 0..2, default 0.
extern std::atomic<int> channelOrderFallback;
