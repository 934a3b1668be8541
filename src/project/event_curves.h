#pragma once
// The 256-point curves of events and user shapes: default curves by shape, the raised-cosine peak,
// seeded spikes, smoothing, linear sampling and reading from JSON. Point i stands for position
// i / 255 of the event's length. All arithmetic is in 32-bit floats so curves match everywhere.

#include <cstdint>

#include "foundation/json_reader.h"
#include "project/event.h"

// The curve's value at position x by linear interpolation; outside 0..1 it extrapolates from the
// first or last segment.
float SampleCurve256(const float* curve, float x);

// Sets all 256 points to value.
void FillCurve(float* curve, float value);

// A raised-cosine curve from lo to hi peaking at position p (limited to 0..1); p near 0 falls from
// hi, p near 1 rises to hi.
void BuildPeakShapeCurve(float* curve, float p, float lo, float hi);

// About three points in ten rise above the floor lo, to heights spread evenly up to hi; the same
// seed gives the same curve on every platform.
void RandomSpikeCurve(float* curve, float lo, float hi, std::int32_t seed);

// Smooths points first..last (limited to 0..255) in place with two passes of a 7-point Gaussian;
// points outside the range are kept but feed their neighbours. Nothing happens when first > last.
void SmoothCurveRange(float* curve, int first, int last);

// The default weight and intensity curves of a new event of shape. syncRatio is the event's
// syncOffset / duration, 0.5 when the duration is 0.
void InitEventCurves(int shape, float weightCenter, float spread, float* weightCurve,
                     float* intensityCurve, float syncRatio);

// Re-derives the intensity peak from the sync point, for events without a user shape whose
// intensity is still the automatic peak.
void ResetIntensityCurve(Event& event);

// Fills a curve from a JSON array: non-numbers read 0.5, missing tail points repeat the last point
// read, extra elements are ignored; anything but an array gives 0.5 everywhere.
void ReadCurve256(const JsonValue& value, float* curve);
