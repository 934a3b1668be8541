#pragma once
// Reading the picture read's per-frame curves at any video time.

#include "picture/trace/trace_analysis.h"

// The frames' composite at videoTime x analysisFps, linearly interpolated between the two frames
// around it (held at the first and last frame); 0 without frames or without a frame rate.
float SampleTraceComposite(const TraceAnalysisHead& analysis, float videoTime);

// The same for the adaptive threshold.
float SampleTraceAdaptiveThreshold(const TraceAnalysisHead& analysis, float videoTime);
