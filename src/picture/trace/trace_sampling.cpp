#include "picture/trace/trace_sampling.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The curve range of SampleTraceCurveRange over any column, read by value(row). The samples are
// taken a block at a time in steps the compiler can do for several samples at once: the positions
// and their rows (FramesAround, with its truncation done by the conversion, which gives the same
// row for every position it keeps), then the reads, then the blend.
template <typename Value>
bool SampleCurveRange(int frames, float fps, float t0, float t1, float* out, int count, const Value& value) {
    if (count < 2 || !out) return false;
    constexpr int kBlock = 64;
    const float span = t1 - t0;
    const float steps = static_cast<float>(count - 1);
    const float last = static_cast<float>(frames - 1);
    for (int start = 0; start < count; start += kBlock) {
        const int size = std::min(kBlock, count - start);
        float* block = out + start;
        if (frames <= 0) {
            std::fill(block, block + size, 0.0f);
            continue;
        }
        int rows[kBlock];
        float fraction[kBlock], a[kBlock], b[kBlock];
        int i = 0;
#if defined(__SSE2__)
        // minps is (p < last ? p : last) and a failed compare masks to 0, NaN included: the same
        // rows as the lines below, four at a time.
        const __m128 vLast = _mm_set1_ps(last), vOne = _mm_set1_ps(1.0f), vT0 = _mm_set1_ps(t0);
        const __m128 vSpan = _mm_set1_ps(span), vSteps = _mm_set1_ps(steps), vFps = _mm_set1_ps(fps);
        for (; i + 4 <= size; i += 4) {
            const __m128 index = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(start + i), _mm_setr_epi32(0, 1, 2, 3)));
            const __m128 p = _mm_mul_ps(_mm_add_ps(vT0, _mm_div_ps(_mm_mul_ps(index, vSpan), vSteps)), vFps);
            const __m128 row = _mm_and_ps(_mm_cmpge_ps(p, vOne), _mm_min_ps(p, vLast));
            const __m128i whole = _mm_cvttps_epi32(row);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + i), whole);
            _mm_storeu_ps(fraction + i, _mm_sub_ps(p, _mm_cvtepi32_ps(whole)));
        }
#endif
        for (; i < size; ++i) {
            const float p = (t0 + static_cast<float>(start + i) * span / steps) * fps;
            // Frame 0 before frame 1 (or for a position that is not a number), the last after it.
            float row = p < last ? p : last;
            row = p >= 1.0f ? row : 0.0f;
            rows[i] = static_cast<int>(row);
            fraction[i] = p - static_cast<float>(rows[i]);
        }
        for (i = 0; i < size; ++i) {
            a[i] = value(rows[i]);
            b[i] = value(std::min(rows[i] + 1, frames - 1));
        }
        for (i = 0; i < size; ++i) block[i] = (1 - fraction[i]) * a[i] + fraction[i] * b[i];
    }
    // The extremes in four interleaved runs. The largest starts at 0 and the smallest at 1e9 as one
    // run would; only a smallest of 0 could differ (+0 against -0, where one run keeps the first).
    float low[4] = {1e9f, 1e9f, 1e9f, 1e9f}, high[4] = {0, 0, 0, 0};
    int i = 0;
#if defined(__SSE2__)
    // minps(s, low) is (s < low ? s : low), std::min(low, s); maxps likewise std::max(high, s).
    __m128 vLow = _mm_loadu_ps(low), vHigh = _mm_loadu_ps(high);
    for (; i + 4 <= count; i += 4) {
        const __m128 sample = _mm_loadu_ps(out + i);
        vLow = _mm_min_ps(sample, vLow);
        vHigh = _mm_max_ps(sample, vHigh);
    }
    _mm_storeu_ps(low, vLow);
    _mm_storeu_ps(high, vHigh);
#endif
    for (; i + 4 <= count; i += 4) {
        for (int l = 0; l < 4; ++l) {
            low[l] = std::min(low[l], out[i + l]);
            high[l] = std::max(high[l], out[i + l]);
        }
    }
    for (; i < count; ++i) {
        low[0] = std::min(low[0], out[i]);
        high[0] = std::max(high[0], out[i]);
    }
    float smallest = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
    const float largest = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
    if (smallest == 0.0f) {
        smallest = 1e9f;
        for (int k = 0; k < count; ++k) smallest = std::min(smallest, out[k]);
    }
    const float range = largest - smallest;
    if (range < 0.001f) {
        std::fill(out, out + count, 0.5f);
    } else {
        for (int k = 0; k < count; ++k) out[k] = std::clamp((out[k] - smallest) / range, 0.0f, 1.0f);
    }
    return true;
}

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
    // Never past the frames there are; none reads as a flat curve.
    const int frames = std::min(frameCount, static_cast<int>(analysis.frames.size()));
    return SampleCurveRange(
        frames, analysis.analysisFps, t0, t1, out, count, [&](int j) { return analysis.frames[j].composite; });
}

bool SampleColumnCurveRange(const float* column, int frames, float fps, float t0, float t1, float* out, int count) {
    return SampleCurveRange(frames, fps, t0, t1, out, count, [&](int j) { return column[j]; });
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
