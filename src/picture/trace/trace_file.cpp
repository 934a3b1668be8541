#include "picture/trace/trace_file.h"

#include <cstdio>

// Interim: trace files cannot be read until the trace analysis lands ("not available").
bool LoadTraceFile(const std::string& path, TraceAnalysis&) {
    std::printf("[Trace] Reading trace files is not available yet: %s\n", path.c_str());
    return false;
}
