#pragma once
// The trace files of a picture read (".qvtrace").

#include <string>

#include "picture/trace/trace_analysis.h"

// Reads a ".qvtrace" file into the trace analysis; false when it cannot be read.
bool LoadTraceFile(const std::string& path, TraceAnalysis& trace);
