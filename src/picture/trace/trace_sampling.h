#pragma once
// Reading the picture read's per-frame curves at any video time (timeline time minus the picture's
// start). Every sampler reads the analysis only, allocates nothing and takes no lock: callers keep
// the analysis still while they read.

#include "picture/trace/trace_analysis.h"

// The composite at videoTime x analysisFps, linearly interpolated between the two frames around it;
// held at the last frame after the end, continuing the line through frames 0 and 1 before time 0.
// 0 without frames, without a frame rate or for a time that is not a number.
float SampleTraceComposite(const TraceAnalysisHead& analysis, float videoTime);

// The same for the adaptive threshold.
float SampleTraceAdaptiveThreshold(const TraceAnalysisHead& analysis, float videoTime);

// The same for one feature by index: 0 brightness, 1 motion, 2 composite, 3 adaptiveThr, 4 flow,
// 5 cameraMotion, 6 foregroundMass, 7 panX, 8 accentThr; any other index reads 0.
float SampleTraceFeature(const TraceAnalysisHead& analysis, float videoTime, int feature);

// Writes count values into out: the composite of the first frameCount frames sampled evenly from t0
// to t1 (both included) and rescaled into 0..1, every value 0.5 when the range is flat. False, with
// nothing written, when count is below 2.
bool SampleTraceCurveRange(const TraceAnalysisHead& analysis, int frameCount, float t0, float t1, float* out,
                           int count);

// The same over a column of frames values at fps rows a second (the detector's curves of its passes).
bool SampleColumnCurveRange(const float* column, int frames, float fps, float t0, float t1, float* out, int count);

// Writes count values into out: the composite of the frame at or below each of count evenly spaced
// times from t0 to t1 (a span of at least 0.001 s), frame 0 taken at time 0 and the frame spacing
// that of frames 0 and 1 (that of the analysis rate when theirs is not above 0). Every value 1.0
// with fewer than two frames or without any spacing.
void SampleCompositeStrip(const TraceAnalysisHead& analysis, float t0, float t1, float* out, int count);

// The largest composite of the frames whose time lies within 0.15 s of t, 0 when none does; 1.0
// without frames.
float PeakCompositeNear(const TraceAnalysisHead& analysis, float videoTime);
