// Arbitrary bytes as a trace file: reading must never crash, hang or throw; a read that succeeds
// holds a frame or an event, and its events only values the Trace tab can take; a failed read
// leaves the analysis as it was or cleared; and the analysis read, written as a trace file again,
// reads back and writes the same.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "picture/trace/trace_file.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("trace_file", (condition), __LINE__)

const std::string& InputPath() {
    static const std::string path = MakeFuzzScratchPath("trace", "input.qvtrace");
    return path;
}

const std::string& OutputPath() {
    static const std::string path = MakeFuzzScratchPath("trace", "output.qvtrace");
    return path;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CheckRead(bool ok, const TraceAnalysis& a) {
    Check(ok == a.valid);
    if (ok) Check(!a.frames.empty() || !a.events.empty());
    Check(a.numFrames >= 0);
    Check(std::isfinite(a.analysisFps) && std::isfinite(a.durationSec) && std::isfinite(a.maxComposite));
    for (const TraceFrame& f : a.frames) {
        Check(std::isfinite(f.time) && std::isfinite(f.composite) && std::isfinite(f.brightness));
        Check(f.rawMotion == 0);
    }
    for (const TraceEvent& e : a.events) {
        Check(e.type >= 0 && e.type <= 2);
        Check(e.suggestedShape == (e.type == 2 ? 3 : e.type));
        Check(e.layer == 0 || e.layer == 1);
        Check(e.accepted);
        Check(Within(e.keepScore, 0.0f, 1.0f));
        Check(std::isfinite(e.time) && std::isfinite(e.intensity) && std::isfinite(e.suggestedDuration));
    }
}

// Reads the file at path and returns the text of the analysis written again ("" when unreadable).
std::string ReadAndWrite(const std::string& path) {
    TraceAnalysis a;
    if (!LoadTraceFile(path, a)) return std::string();
    TraceSource source;
    source.path = "C:\\fuzz\\reel.mov";
    source.tcStartSec = 3600;
    Check(WriteTraceFile(OutputPath(), a, TraceParams{}, source));
    return ReadBytes(OutputPath());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = InputPath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    TraceAnalysis a;
    a.frames.resize(1);
    a.maxComposite = 7;
    a.valid = true;
    const bool ok = LoadTraceFile(path, a);
    if (!ok && a.valid) {
        Check(a.frames.size() == 1 && a.events.empty() && a.maxComposite == 7);  // left as it was
    } else {
        CheckRead(ok, a);
    }
    Check(WriteBackSettles(path, ReadAndWrite));
    return 0;
}
