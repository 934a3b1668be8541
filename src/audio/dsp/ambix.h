#pragma once
// First-order AmbiX (ACN order W, Y, Z, X; SN3D): encode gains of directions and source
// channels, and the decode weights of a speaker layout.

#include <vector>

#include "audio/dsp/speaker_roles.h"

// W = 1, Y = sin(az) cos(el), Z = sin(el), X = cos(az) cos(el).
void ComputeAmbixCoefficients(float azimuth, float elevation, float (&out)[4]);

// Default encode gains of each source channel: `gains` gets channelCount rows of four. One channel
// sits straight ahead; a stereo pair at +-30 degrees; otherwise each channel with a role
// (as far as the role list goes) sits at its ear-level speaker's direction, and a channel whose
// role has none (LFE, height, AmbiX) gets W = 1 and keeps its other three components.
void ComputeAmbixEncodeGains(int channelCount, bool stereo, SpeakerLayout roles, GainMatrix& gains);

// Four weights (W, Y, Z, X) per layout channel for decoding to the layout: 1 / N and 2 / N times
// the speaker's unit vector, N the number of speakers with a direction; zeros for LFE and others.
void ComputeAmbixDecodeWeights(SpeakerLayout layout, std::vector<float>& weights);
