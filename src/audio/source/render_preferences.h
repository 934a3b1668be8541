#pragma once
// Preferences that render threads read while the UI may change them. These atomics are the only
// home of these settings: the preferences file and the project file read and write them directly.

#include <atomic>

// Channel order assumed for files without a channel map: 1 the film order (L C R Ls Rs LFE),
// anything else LFE fourth (L R C LFE Ls Rs). Range 0..2, default 0.
extern std::atomic<int> channelOrderFallback;

// The export's spatial placement amount and diffusion, 0..1, default 0; the mix and the export
// renderers read them.
extern std::atomic<float> spatialAmount;
extern std::atomic<float> spatialDiffuse;

// The layer generator loops a source too short for its layer as a fill; default true.
extern std::atomic<bool> extendShortSources;
