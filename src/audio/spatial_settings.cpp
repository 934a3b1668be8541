/*
 * Defines the two shared spatial values, both starting at zero.
 */
#include "audio/spatial_settings.h"

std::atomic<float> spatialAmount{0.0f};
std::atomic<float> spatialDiffuse{0.0f};
