#pragma once
// Headphone monitoring: the 7.1.4 monitor bed folded down to two ears by the virtual speakers,
// with early reflections, 3 dB lower, through a look-ahead limiter with soft clipping. The stereo
// mix hands every block here while `binaural` is set. Stream thread only.

struct MixEngine;

// Fills two planar blocks of `frames` with the binaural monitor mix. Silence without virtual
// speakers or without room in the engine's multichannel buffer; blocks longer than 4096 frames are
// mixed as consecutive sub-blocks. The output lags the limiter's detection by 48 samples.
void MixBinauralMonitorBlock(MixEngine& engine, float* left, float* right, int frames);
