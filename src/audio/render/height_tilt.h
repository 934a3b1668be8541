#pragma once
// Lifts a vector of per-speaker gains toward the layout's height speakers.

#include <vector>

#include "audio/dsp/speaker_roles.h"

// Mixes cos(elevation) of the gains with sin(elevation) of a height pan at the azimuth, scaled to
// the gains' power, so the total power stays the same. Unchanged for elevations below 1e-4 (or
// negative, or NaN) and for layouts without height speakers; elevations above pi/2 count as pi/2.
// Keeps its scratch per thread: concurrent export renders need no lock and no allocation per call.
void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout);

// The same with the caller's scratch vector: no allocation once it has room for the layout.
void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout,
                           std::vector<float>& scratch);
