#pragma once
// Pairwise speaker panning over a layout's ear-level and height rings, and the speakers that a
// source channel of a given role feeds. Pure functions, safe on any thread.

#include <vector>

#include "audio/dsp/speaker_roles.h"

// Adds `gain` to the two speakers of one ring (ear level, or height when `heightRing`) that
// enclose the azimuth, split by a sine and cosine law; to the one speaker when only one lies on a
// side; nothing for gains of 1e-6 or less. Entries beyond the size of `gains` are skipped.
void PanToNearestSpeakers(float azimuth, SpeakerLayout layout, bool heightRing, float gain, std::vector<float>& gains);

// Per-channel gains of one direction: `gains` is resized to the layout and zeroed; with height
// speakers the ear ring gets cos(elevation) and the height ring sin(elevation), elevation clamped
// to 0..pi/2; without them the ear ring gets everything.
void PanToLayout(float azimuth, float elevation, SpeakerLayout layout, std::vector<float>& gains);

// `mask` is resized to the layout and zeroed; the channel of the source's role gets 1. Without
// one, a fallback channel gets 0.70710677: C and AmbiX components to L and R, LFE nowhere, Ls/Rs
// to L/R, Lrs/Rrs to Ls else L / Rs else R, Ltf/Rtf to L/R, Ltr/Rtr to Lrs, Ls, L / Rrs, Rs, R,
// anything else to L else R.
void BuildChannelGainMask(int role, SpeakerLayout layout, std::vector<float>& mask);
