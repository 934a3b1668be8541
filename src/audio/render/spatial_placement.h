#pragma once
// Where a voice sits and how it is spread over an output layout: the automatic placement, the
// placement of a voice's gain matrix (one row of output-channel gains per source channel), the
// per-voice matrix for export and AAF renders, and the level of the diffuse send. Pure functions
// of their arguments, run on export, AAF and render workers.

#include <cstdint>
#include <vector>

#include "audio/dsp/speaker_roles.h"

struct Voice;

struct AutoPlacement {
    float azimuth = 0.0f;    // radians, positive to the left
    float spread = 0.0f;     // radians, angular half-width
    float elevation = 0.0f;  // radians
};

// The automatic position of a voice from its weight, its five band energies (`bands` may be null)
// and a seed: the seed picks the side and distance, a heavy voice moves further out, a bright one
// higher, a flat spectrum wider. With amount 0 voices stay within +-40 degrees at ear level.
AutoPlacement ComputeAutoPlacement(float amount, uint32_t seed, float weight, const float* bands);

// Moves each source channel's row toward the voice's position by `amount`, keeping each row's
// power: a mono source aims at the azimuth, a stereo one at azimuth + spread and - spread. A
// hand-placed voice is panned at ear level and then tilted toward the height speakers by
// `elevation`; nothing moves when `enabled` is false.
void ApplySpatialPlacement(GainMatrix& gains, const Voice& voice, int sourceCount, int outputCount,
                           SpeakerLayout layout, float amount, float elevation, bool enabled);

// A voice's gain matrix for a layout: the speakers its roles (C for mono, L and R for stereo) feed,
// placed by the voice's placement amount (times `spatialAmount` unless hand-placed), plus
// lfeSend / source count on the layout's first LFE channel.
void SpatialiseVoice(GainMatrix& result, const Voice& voice, bool stereo, SpeakerLayout layout,
                     float spatialAmount, float lfeSend);

// Level of the diffuse copy of a voice (0..0.67): more for rear and heavy voices.
float ComputeDiffuseSend(float amount, float weight, float rear);
