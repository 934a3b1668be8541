#pragma once
// The 256-point curves of events: default curves of a new event by shape and their building blocks.
// Point i stands for the position i / 255 of the event's length.

// The curve's value at position x by linear interpolation; x outside 0..1 extrapolates from the
// first or last segment.
float SampleCurve256(const float* curve, float x);

// Sets all 256 points to value.
void FillCurve(float* curve, float value);

// A raised cosine from lo to hi that peaks at position p (limited to 0..1).
void BuildPeakShapeCurve(float* curve, float p, float lo, float hi);

// Seeded random spikes above the floor lo, up to hi; the same seed always gives the same curve.
void RandomSpikeCurve(float* curve, float lo, float hi, int seed);

// The default weight and intensity curves of a new event of the shape. syncRatio is the event's
// syncOffset / duration (0.5 for a zero duration).
void InitEventCurves(int shape, float weightCenter, float spread, float* weightCurve,
                     float* intensityCurve, float syncRatio);
