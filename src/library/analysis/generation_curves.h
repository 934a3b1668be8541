#pragma once
// How the layer generator shapes a new layer after its event's curves: fades that follow the
// weight and intensity curves, the layer's intensity gain curve, the target contour of a window
// of the event, coverage bins, smoothing, intensity levels and how soft a sound is.
//
// Positions `from` and `to` are 0..1 inside the event; times and lengths are seconds. A 256-point
// curve is read at a position by linear interpolation; a position outside 0..1 reads as the
// nearest end and a non-finite point reads as 0, so a damaged curve never spreads NaN.

#include "library/records/library_records.h"
#include "project/event.h"
#include "project/layer.h"

// The 256-point curve at position p (0..1), by linear interpolation.
float ReadGenerationCurve(const float* curve, float p);

// The event's weight curve at x (0..1) plus its weightOffset, limited to 0..1. x = 1 reads the last
// point; x outside 0..1 reads the nearest end.
float SampleWeightCurve(const Event& event, float x);

// The lowest and highest value of SampleWeightCurve over `samples` evenly spaced points from 0 to 1
// (at least 2), starting from the bounds lo 1 and hi 0.
struct WeightRange {
    float lo = 1.0f;
    float hi = 0.0f;
};
WeightRange WeightCurveRange(const Event& event, int samples);

// 0..1 softness of a library sound: noise-like, steady sounds with few zero crossings are soft.
float SourceSoftness(const LibraryFile& file);

// Fades for a layer at layerStart lasting layerLength that fade it where the event's weight curve
// (curves beginning at eventStart) moves away from the layer's level: both 0.4 x layerLength when
// the level is far from the whole stretch; otherwise lengths scaled by the sound's softness that
// together stay within (0.12 x softness + 0.8) of the layer.
void FadesFromWeightMatch(const Event& event, float eventStart, const LibraryFile& file,
                          float level, float layerStart, float layerLength, float& fadeIn,
                          float& fadeOut);

// Fades that cover the quiet ends of the event's intensity curve over [from, to]: quiet means
// below the threshold raised 40% of the way towards 1. fadeIn is 0.01 and fadeOut 0.02 at least,
// and neither exceeds 0.4 x layerLength unless that is below its minimum.
void FadesFromIntensityCurve(const Event& event, float from, float to, float threshold,
                             float layerLength, float& fadeIn, float& fadeOut);

// Fills the layer's intGain with the event's intensity (times the trace gain when the event has
// one) over the layer's span, clamped to 0..1, sets hasIntGain and smooths it over the layer's
// duration.
void BuildLayerIntensityGain(const Event& event, Layer& layer);

// The 16-point target contour of [from, to] of the event for a layer of the given level:
// intensity weighted by how near the weight curve is to the level, scaled to a largest value of 1.
void EventWindowProfile(const Event& event, float level, float from, float to, float out[16]);

// Adds 1 to each of the n bins that the span [from, to] (0..1) covers; always at least one bin.
// Nothing happens when n <= 0.
void MarkCoveredBins(int* bins, int n, float from, float to);

// How long the event's intensity (times intensityScale) takes over [from, to] to reach level from
// each end of the span, in seconds of a span lasting spanLength: attack from the start, release
// from the end, read at 64 points across the span. A span the level never reaches gives half its
// length for both; an empty or reversed span gives 0 for both.
void CurveExtents(const Event& event, float from, float to, float level, float spanLength,
                  float& attack, float& release);

// Zero-phase smoothing in place: a one-pole filter with a quarter-second time constant over a
// curve spanning `seconds`, run forwards, then backwards, averaging both. Nothing happens with
// fewer than 3 points or seconds <= 0.
void SmoothEnvelope(float* values, int count, float seconds);

// The zero-phase one-pole smoothing of SmoothEnvelope with a given coefficient (0..1]: forwards,
// then backwards over the forward result, averaging both. Nothing happens with fewer than 3 points.
void SmoothZeroPhase(float* values, int count, float coefficient);

// Where the event's intensity (times intensityScale) reaches level, read at its 256 points: from
// the first point that does to one step (1/256) past the last, as positions 0..1. False, with both
// left unchanged, when no point reaches it.
bool IntensitySpanAtLevel(const Event& event, float level, float& from, float& to);

// 5 when value >= 1, 4 when >= 0.75, 3 when >= 0.5, 2 when >= 0.25, else 1 (also for NaN).
int IntensityLevelFromWeight(float value);
