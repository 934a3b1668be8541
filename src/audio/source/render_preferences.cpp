/*
 * Gives the shared preference atomics their single definition and starting values.
 */
#include "audio/source/render_preferences.h"

std::atomic<int> channelOrderFallback{0};
std::atomic<float> spatialAmount{0.0f};
std::atomic<float> spatialDiffuse{0.0f};
std::atomic<bool> extendShortSources{true};
