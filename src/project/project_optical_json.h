#pragma once
// The "optical" object of the project file: the stored picture read (its head, eleven columns of
// every frame and the suggested events) and the picture-read and spatial settings that travel with it.

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"
#include "picture/trace/trace_analysis.h"

// Columns of a frame as stored: time, brightness, brightnessDelta, motion, histogramDiff, colorTemp,
// saturation, impact, flow, composite, adaptiveThr.
inline constexpr int kStoredFrameStride = 11;

// The settings stored inside "optical"; the initial values are those of a file without it (a
// negative spatial value: not in the file).
struct OpticalSettings {
    float opticalDetail = 0.35f;
    bool traceKeepAbove = true;
    float spatialAmount = -1.0f;
    float spatialDiffuse = -1.0f;
};

// Writes the member "optical". The caller writes it only for a valid read with frames.
void WriteProjectOpticalJson(JsonWriter& writer, const TraceAnalysisHead& trace, const OpticalSettings& settings);

// Reads a stored "optical" object into trace and settings; anything but an object leaves both as
// they are. The frame count follows the stored frames, and stored counts never size an allocation.
void ParseProjectOpticalJson(TraceAnalysisHead& trace, OpticalSettings& settings, const JsonValue& value);
