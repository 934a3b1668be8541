#pragma once
// The renderer's copies of the spatial preferences, read by the mix and the export renderers on
// their own threads; the preferences load and the project open write them with the preference.

#include <atomic>

extern std::atomic<float> spatialAmount;   // 0..1
extern std::atomic<float> spatialDiffuse;  // 0..1
