#pragma once
// The fade law of a voice: its total gain at a frame, with fade-in, fade-out, the intensity,
// fill and deconfliction curves and its static gain. The real-time mix and every offline render
// (export and AAF tracks, delivery comps, per-voice renders) follow the same law, so what is
// written matches what was heard.

#include <cstdint>

struct Voice;

struct VoiceFadeParams {
    bool valid = false;
    float gain = 0.0f;             // loudnessGain x gain x eventGain x the caller's extra factor
    float attack = 0.0f;           // seconds; 0 renders without a fade-in
    float release = 0.0f;          // seconds; 0 renders without a fade-out
    float secondsPerFrame = 0.0f;  // 1 / rate
    float inverseDuration = 0.0f;  // 1 / duration, 0 for a zero-length voice
    int64_t startFrame = 0;        // first output frame of the voice
    bool flat = false;             // leave the intensity curves out
};

// The level at which a voice plays before its fades and curves: loudnessGain x gain x eventGain x
// `busGain` (its bus fader, or whatever factor an offline render puts in that place). The live mix,
// the peak estimate of the gain normalisation, the reverb send and every offline render take it
// from here.
float VoiceLevel(const Voice& voice, float busGain);

// The fade-in factor `t` seconds into a fade of `attack` seconds; 1 from the end of the fade on, and
// without a fade.
float FadeInGain(float attack, double t);

// The fade-out factor with `remaining` seconds left of a fade of `release` seconds; 1 before it.
float FadeOutGain(float release, double remaining);

// A gain curve of `points` values read at position `pos` by linear interpolation; the index is
// held inside the curve and the fraction is not.
float ReadGainCurve(const float* curve, int points, double pos);

// Gain of the voice `frame` frames after its start. Never NaN: a non-finite result becomes 0.
float VoiceGainAt(const Voice& voice, const VoiceFadeParams& params, int64_t frame);
