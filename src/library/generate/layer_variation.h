#pragma once
// Random variation of new layers (jitter, pitch) and the switch of a source too short for its
// layer to a looping fill. The random draws advance the generator's state (generation_random.h);
// an amount below 0.001 changes nothing and draws nothing.

#include <cstdint>

#include "project/layer.h"

// value moved at random by up to +-15% of amount, limited to 0..1 (NaN gives 0). One draw; with
// amount below 0.001 the value is returned as it is and the state is not advanced.
float JitterValue(float value, float amount, uint32_t& seed);

// Gives a new layer a random pitch offset of up to +-amount x 24 semitones (amount is the event's
// pitchVariation, 0..1): sets pitchVarShift, adds it to pitchShift and stretches the source region
// so that the pitched layer keeps its length and its sync point stays at the same timeline time.
// One draw; nothing happens with amount below 0.001.
void RandomPitchVariation(Layer& layer, float amount, uint32_t& seed);

// With the extendShortSources preference on, turns a layer that is not an alloy and whose source
// region and file (fileDuration seconds) both fall short of 0.9 of its duration into a fill of the
// whole file, looping when the file is shorter than 2 s. Returns whether it did.
bool LoopShortSource(Layer& layer, float fileDuration);
