#pragma once
// The loudness gain that brings a voice's source to its bus target, and the gain, fades and first
// frame with which an offline render (export, AAF, bounce) plays one voice.

#include "audio/render/voice_gain.h"

struct MixEngine;
struct Voice;

// Sets the voice's loudnessGain, also into *outGain when given: 1 unless the engine normalises
// loudness and the voice has frames; otherwise the bus target minus the measured loudness, held to
// -30..+18 dB and to no more than lifts the sample peak to 0.891. The loudness and peak are measured
// once per voice (while loudness is below -900) and kept; audio whose samples were measured before
// (a full build renders every layer twice) takes the figures measured then. Any thread.
void ComputeLayerGain(const MixEngine& engine, Voice& voice, int rate, float* outGain);

// Forgets the figures kept for audio measured before (a full build starts from none).
void ClearMeasuredLevels();

// The fade law inputs for voice `voiceIndex` rendered offline at `rate` from `startTime` seconds:
// invalid for a muted or empty voice or a total gain below 1e-6; gain = loudnessGain x gain x
// eventGain x gainScale; the engine's fade times (0.04 s and 0.05 s when missing) held to the limits
// of the real-time mix.
VoiceFadeParams ComputeVoiceFadeTimes(const Voice& voice, int voiceIndex, const MixEngine& engine, float gainScale,
                                      int rate, double startTime);
