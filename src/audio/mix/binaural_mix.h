#pragma once
// Headphone monitoring: the speaker-layout bed folded down to two ears.

struct MixEngine;

// Fills two planar blocks with the binaural monitor mix.
void MixBinauralMonitorBlock(MixEngine& engine, float* left, float* right, int frames);
