#include "picture/trace/trace_sampling.h"

#include <cmath>

namespace {

float SampleFrames(const TraceAnalysisHead& analysis, float videoTime, float TraceFrame::*field) {
    const std::vector<TraceFrame>& frames = analysis.frames;
    if (frames.empty() || !(analysis.analysisFps > 0) || !std::isfinite(videoTime)) return 0;
    const double position = static_cast<double>(videoTime) * analysis.analysisFps;
    const double last = static_cast<double>(frames.size() - 1);
    if (!(position > 0)) return frames.front().*field;
    if (position >= last) return frames.back().*field;
    const auto i = static_cast<std::size_t>(position);
    const float fraction = static_cast<float>(position - static_cast<double>(i));
    const float a = frames[i].*field;
    return a + (frames[i + 1].*field - a) * fraction;
}

}  // namespace

float SampleTraceComposite(const TraceAnalysisHead& analysis, float videoTime) {
    return SampleFrames(analysis, videoTime, &TraceFrame::composite);
}

float SampleTraceAdaptiveThreshold(const TraceAnalysisHead& analysis, float videoTime) {
    return SampleFrames(analysis, videoTime, &TraceFrame::adaptiveThr);
}
