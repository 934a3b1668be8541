#pragma once
// The monitor mix for a speaker layout (5.1, 7.1.4) on a multichannel device, and the 7.1.4 bed of
// the headphone monitor. It shares the stereo mix's voice gating, fades, curves, busses, transport
// ramp, A/B dip, trim and limiter, and places voices on speakers: mono and stereo voices by
// energy-matched pairwise panning, multichannel voices by speaker role, first-order AmbiX voices
// through a sampling decoder. A diffuse share of mono and stereo voices is spread, high-passed and
// decorrelated, over every speaker, and the reverb's eight outputs sit at fixed directions.
//
// Stream thread only; the engine mutex is tried as by the stereo mix. Nothing is allocated once the
// engine's scratch vectors are reserved (ReserveSpatialScratch).

struct MixEngine;

// Fills `frames` interleaved frames of `channels` floats: the speakers of the layout of the
// engine's monitor format on the first min(channels, 12) channels (through channelMap once the
// monitor paths are prepared), silence on the others. Blocks longer than 4096 frames are mixed as
// consecutive sub-blocks under one lock. Nothing for a channel count of 0 or less.
void MixMultichannelBlock(MixEngine& engine, float* output, int channels, int frames);
