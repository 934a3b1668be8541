#include "picture/trace/trace_sampling.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The two frames around position p (frames) of `frames` frames and p's distance past the first.
struct FramePair {
    int j = 0;
    int k = 0;
    float fraction = 0;
};

FramePair FramesAround(float p, int frames) {
    const float last = static_cast<float>(frames - 1);
    const float i = std::trunc(p);
    FramePair pair;
    pair.j = i > 0 ? static_cast<int>(std::min(i, last)) : 0;  // before frame 0 (or not a number): frame 0
    pair.k = std::min(pair.j + 1, frames - 1);
    pair.fraction = p - static_cast<float>(pair.j);
    return pair;
}

float SampleFrames(const TraceAnalysisHead& analysis, float videoTime, float TraceFrame::*field) {
    const std::vector<TraceFrame>& frames = analysis.frames;
    if (frames.empty() || !(analysis.analysisFps > 0) || !std::isfinite(videoTime)) return 0;
    const FramePair pair = FramesAround(analysis.analysisFps * videoTime, static_cast<int>(frames.size()));
    const float a = frames[pair.j].*field;
    if (pair.j == pair.k) return a;  // held at the last frame, however far past it
    return a + (frames[pair.k].*field - a) * pair.fraction;
}

constexpr float TraceFrame::*kSampledFeatures[] = {
    &TraceFrame::brightness,   &TraceFrame::motion,         &TraceFrame::composite,
    &TraceFrame::adaptiveThr,  &TraceFrame::flow,           &TraceFrame::cameraMotion,
    &TraceFrame::foregroundMass, &TraceFrame::panX,         &TraceFrame::accentThr,
};

}  // namespace

float SampleTraceComposite(const TraceAnalysisHead& analysis, float videoTime) {
    return SampleFrames(analysis, videoTime, &TraceFrame::composite);
}

float SampleTraceAdaptiveThreshold(const TraceAnalysisHead& analysis, float videoTime) {
    return SampleFrames(analysis, videoTime, &TraceFrame::adaptiveThr);
}

float SampleTraceFeature(const TraceAnalysisHead& analysis, float videoTime, int feature) {
    constexpr int kFeatures = static_cast<int>(std::size(kSampledFeatures));
    if (feature < 0 || feature >= kFeatures) return 0;
    return SampleFrames(analysis, videoTime, kSampledFeatures[feature]);
}

bool SampleTraceCurveRange(const TraceAnalysisHead& analysis, int frameCount, float t0, float t1, float* out,
                           int count) {
    if (count < 2 || !out) return false;
    // Never past the frames there are; none reads as a flat curve.
    const int frames = std::min(frameCount, static_cast<int>(analysis.frames.size()));
    float smallest = 1e9f;
    float largest = 0;
    for (int i = 0; i < count; ++i) {
        float sample = 0;
        if (frames > 0) {
            const float x = (t0 + static_cast<float>(i) * (t1 - t0) / static_cast<float>(count - 1)) * analysis.analysisFps;
            const FramePair pair = FramesAround(x, frames);
            sample = (1 - pair.fraction) * analysis.frames[pair.j].composite +
                     pair.fraction * analysis.frames[pair.k].composite;
        }
        out[i] = sample;
        smallest = std::min(smallest, sample);
        largest = std::max(largest, sample);
    }
    const float range = largest - smallest;
    for (int i = 0; i < count; ++i) {
        out[i] = range < 0.001f ? 0.5f : std::clamp((out[i] - smallest) / range, 0.0f, 1.0f);
    }
    return true;
}

void SampleCompositeStrip(const TraceAnalysisHead& analysis, float t0, float t1, float* out, int count) {
    if (!out || count <= 0) return;
    const std::vector<TraceFrame>& frames = analysis.frames;
    float step = frames.size() >= 2 ? frames[1].time - frames[0].time : 0.0f;
    // Rows never analysed (or a file with equal times) give no spacing: the rate's is used instead.
    if (!(step > 0) && analysis.analysisFps > 0) step = 1.0f / analysis.analysisFps;
    if (frames.size() < 2 || !(step > 0) || !std::isfinite(step)) {
        std::fill(out, out + count, 1.0f);
        return;
    }
    const float span = std::max(0.001f, t1 - t0);
    const float last = static_cast<float>(frames.size() - 1);
    for (int i = 0; i < count; ++i) {
        const float along = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        const float position = std::trunc((t0 + along * span) / step);
        // A time that is not a number reads frame 0.
        const int j = position > 0 ? static_cast<int>(std::min(position, last)) : 0;
        out[i] = frames[j].composite;
    }
}

float PeakCompositeNear(const TraceAnalysisHead& analysis, float videoTime) {
    if (analysis.frames.empty()) return 1.0f;
    float peak = 0;
    for (const TraceFrame& frame : analysis.frames) {
        if (frame.time >= videoTime - 0.15f && frame.time <= videoTime + 0.15f) peak = std::max(peak, frame.composite);
    }
    return peak;
}
