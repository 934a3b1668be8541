#pragma once
// Pairwise speaker panning over a layout's ear-level and height rings, the lift of gains toward the
// height speakers, the per-speaker gains of a mono or stereo voice, and the speakers that a source
// channel of a given role feeds. Pure functions, safe on any thread; the ones that take scratch
// vectors allocate nothing once those have room for the layout.

#include <vector>

#include "audio/dsp/speaker_roles.h"

struct SpatialGainMemo;
struct Voice;

// Adds `gain` to the two speakers of one ring (ear level, or height when `heightRing`) that
// enclose the azimuth, split by a sine and cosine law; to the one speaker when only one lies on a
// side; nothing for gains of 1e-6 or less. Entries beyond the size of `gains` are skipped.
void PanToNearestSpeakers(float azimuth, SpeakerLayout layout, bool heightRing, float gain, std::vector<float>& gains);

// Per-channel gains of one direction: `gains` is resized to the layout and zeroed; with height
// speakers the ear ring gets cos(elevation) and the height ring sin(elevation), elevation clamped
// to 0..pi/2; without them the ear ring gets everything.
void PanToLayout(float azimuth, float elevation, SpeakerLayout layout, std::vector<float>& gains);

// Lifting a vector of per-speaker gains toward the layout's height speakers:
// Mixes cos(elevation) of the gains with sin(elevation) of a height pan at the azimuth, scaled to
// the gains' power, so the total power stays the same. Unchanged for elevations below 1e-4 (or
// negative, or NaN) and for layouts without height speakers; elevations above pi/2 count as pi/2.
// Keeps its scratch per thread: concurrent export renders need no lock and no allocation per call.
void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout);

// The same with the caller's scratch vector: no allocation once it has room for the layout.
void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout,
                           std::vector<float>& scratch);

// `mask` is resized to the layout and zeroed; the channel of the source's role gets 1. Without
// one, a fallback channel gets 0.70710677: C and AmbiX components to L and R, LFE nowhere, Ls/Rs
// to L/R, Lrs/Rrs to Ls else L / Rs else R, Ltf/Rtf to L/R, Ltr/Rtr to Lrs, Ls, L / Rrs, Rs, R,
// anything else to L else R.
void BuildChannelGainMask(int role, SpeakerLayout layout, std::vector<float>& mask);

// Scales `gains` so that their sum of squares equals that of `reference`; nothing when the gains'
// sum of squares is not above 1e-9.
void MatchRmsGain(const std::vector<float>& reference, std::vector<float>& gains);

// Working vectors of ComputeStereoSpatialCurves; reserve them to the largest layout. The natural
// positions of the last layout seen (up to 12 channels) are kept for the next call.
struct SpatialCurveScratch {
    std::vector<float> natural[3];  // left and right of a stereo voice, a mono voice
    std::vector<float> placed;
    std::vector<float> tilt;
    int naturalRoles[12] = {};
    int naturalCount = -1;          // roles the natural positions were made for; -1 none
};

// Per-speaker gains of a voice's first (or only) channel in gainsA and of its second in gainsB:
// `amount` (0..1) of the way from the natural position (stereo at +-30 degrees, mono straight
// ahead) to the voice's own (azimuth, or azimuth +- spread for stereo), never negative, each at the
// power of its natural position. A hand-placed voice is panned at ear level and then tilted toward
// the height speakers by its elevation; any other voice is panned with its elevation.
void ComputeStereoSpatialCurves(const Voice& voice, bool stereo, SpeakerLayout layout, float amount,
                                std::vector<float>& gainsA, std::vector<float>& gainsB, SpatialCurveScratch& scratch);

// ComputeStereoSpatialCurves kept in `memo`: the gains are worked out again only when the voice's
// placement, `stereo`, `layout` or `amount` differ from what the memo holds (compared bit for bit),
// so they are the same to the bit as a fresh call's. Fills memo.gainsA and memo.gainsB for the
// layout's first 12 speakers (zero beyond the layout); a layout of more speakers is never kept.
// Allocates nothing once the scratch and the two vectors have room for the layout.
void MemoStereoSpatialCurves(const Voice& voice, bool stereo, SpeakerLayout layout, float amount,
                             SpatialGainMemo& memo, std::vector<float>& gainsA, std::vector<float>& gainsB,
                             SpatialCurveScratch& scratch);
