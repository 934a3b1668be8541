#include "audio/render/alloy_spectral.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "audio/dsp/real_fft.h"
#include "audio/render/alloy_blend.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"
#include "project/layer.h"

namespace {

constexpr int kTransferHop = 256;
constexpr int kLastBin = kAlloyBins - 1;
constexpr int kMaxHalfWidth = 256;
// Room on both sides of the padded spectrum for the widest smoothing.
constexpr int kPad = kMaxHalfWidth + 2;
constexpr int kPadded = kAlloyBins + 2 * kPad;

using Bin = std::complex<float>;
static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx));

kiss_fft_cpx* AsKiss(Bin* bins) { return reinterpret_cast<kiss_fft_cpx*>(bins); }

// Triangular-weighted means (weights 1 - |n|/(h+1), n = -h..h, bins past either end counted as the
// end bin) for every bin at once. A triangle is a box convolved with itself, so the sum comes from
// second-order running sums of the edge-padded spectrum. Their rounding error is about 1e-16 of the
// sums, far below the quietest bin that matters beside a loud one.
class TriangularSmoother {
public:
    explicit TriangularSmoother(int sampleRate) {
        const double spacing = static_cast<double>(sampleRate) / kAlloyFftSize;
        for (int i = 0; i < kAlloyBins; ++i) {
            const double hz = std::max(20.0, i * spacing);
            halfWidth_[i] = std::clamp(static_cast<int>(hz * 0.5 / spacing), 2, kMaxHalfWidth);
        }
    }

    void operator()(const float* values, float* out) {
        double first = 0.0, second = 0.0;
        second_[0] = 0.0;
        for (int t = 0; t < kPadded; ++t) {
            second += first;                      // second_[t + 1] = sum of first_[0..t]
            second_[t + 1] = second;
            first += values[std::clamp(t - kPad, 0, kLastBin)];
        }
        second_[kPadded + 1] = second + first;
        for (int i = 0; i < kAlloyBins; ++i) {
            const int h = halfWidth_[i];
            const int u = i + kPad;
            const double sum = second_[u + h + 2] - 2.0 * second_[u + 1] + second_[u - h];
            out[i] = static_cast<float>(sum / ((h + 1) * (h + 1)));
        }
    }

private:
    int halfWidth_[kAlloyBins];
    double second_[kPadded + 2];
};

// A sine stepped by rotation: sin(phase + k x rate) for k = 0, 1, ...
class SteppedSine {
public:
    SteppedSine(double phase, double perStep) : value_(std::polar(1.0, phase)), step_(std::polar(1.0, perStep)) {}
    double Next() {
        const double out = value_.imag();
        value_ *= step_;
        if (++count_ % 4096 == 0) value_ /= std::abs(value_);
        return out;
    }

private:
    std::complex<double> value_;
    std::complex<double> step_;
    int count_ = 0;
};

}  // namespace

AlloyCoreInputs MakeAlloyCoreInputs(const Layer& layer, int sampleRate, int length, float depthPerMorph) {
    AlloyCoreInputs in;
    in.length = length;
    in.layer = &layer;
    in.sampleRate = sampleRate;
    in.morph = AlloyMorph(layer);
    const float graftSeconds = std::isfinite(layer.alloyAttackGraft) ? layer.alloyAttackGraft : 0.0f;
    in.graft = std::min(length / 4, TruncateToInt32(static_cast<double>(static_cast<float>(sampleRate) * graftSeconds)));
    const float microPitch = std::isfinite(layer.alloyMicroPitch) ? layer.alloyMicroPitch : 0.0f;
    in.spread = 0.02f * in.morph + microPitch;
    const float transferDepth = std::isfinite(layer.alloyTransferDepth) ? layer.alloyTransferDepth : 0.0f;
    in.depth = depthPerMorph * in.morph + transferDepth;
    return in;
}

const float* AlloyBodyOf(const AlloyChannel& sources) {
    if (sources.loaded[kAlloyPrimary]) return sources.buffer[kAlloyPrimary];
    if (sources.loaded[kAlloyMid]) return sources.buffer[kAlloyMid];
    return sources.buffer[kAlloyHigh];
}

void WanderBody(const float* body, int length, float spread, uint32_t seed, int sampleRate, std::vector<float>& out) {
    out.assign(static_cast<std::size_t>(std::max(0, length)), 0.0f);
    if (length <= 0 || sampleRate < 1) return;
    const double phase1 = static_cast<double>(seed >> 16) / 65535.0 * 6.2832;
    const double phase2 = static_cast<double>(seed & 0xFFFFu) / 65535.0 * 6.2832;
    SteppedSine slow(phase1, 0.7 / sampleRate);
    SteppedSine fast(phase2, 1.7 / sampleRate);
    double p = 0.0;
    for (int k = 0; k < length && p < length - 1; ++k) {
        const int i = static_cast<int>(p);
        const float frac = static_cast<float>(p - i);
        out[static_cast<std::size_t>(k)] = i + 1 < length ? body[i] + frac * (body[i + 1] - body[i]) : body[i];
        // A spread beyond 1 could step backwards; the read never goes back.
        p += std::max(0.0, 1.0 + spread * (0.4 * slow.Next() + 0.6 * fast.Next()));
    }
}

void TransferSpectralEnvelope(std::vector<float>& out, const float* modulator, const Layer& layer, int sampleRate,
                              const EnvelopeTransferLaw& law) {
    const int length = static_cast<int>(out.size());
    if (length <= 0) return;
    const RealFftPlan forward = MakeRealFftPlan(kAlloyFftSize, false);
    const RealFftPlan inverse = MakeRealFftPlan(kAlloyFftSize, true);
    if (!forward || !inverse) return;

    const float* window = AlloyHannWindow();
    const std::size_t span = static_cast<std::size_t>(length) + kAlloyFftSize;
    // Overlap-add buffers that keep their memory from render to render.
    thread_local std::vector<float> accumulator, windowSum;
    accumulator.assign(span, 0.0f);
    windowSum.assign(span, 0.0f);
    std::vector<float> frame(kAlloyFftSize);
    std::vector<Bin> own(kAlloyBins), other(kAlloyBins);
    std::vector<float> ownMag(kAlloyBins), otherMag(kAlloyBins), ownSmooth(kAlloyBins), otherSmooth(kAlloyBins);
    TriangularSmoother smooth(sampleRate);

    const auto analyse = [&](const float* source, int start, Bin* spectrum, float* magnitude) {
        const int available = std::clamp(length - start, 0, kAlloyFftSize);
        for (int i = 0; i < available; ++i) frame[i] = source[start + i] * window[i];
        std::fill(frame.begin() + available, frame.end(), 0.0f);
        kiss_fftr(forward.get(), frame.data(), AsKiss(spectrum));
        for (int k = 0; k < kAlloyBins; ++k) magnitude[k] = BinMagnitude(spectrum[k]);
    };

    const int frames = std::max(1, (length - kAlloyFftSize) / kTransferHop + 1);
    for (int f = 0; f < frames; ++f) {
        const int start = f * kTransferHop;
        float w = 0.5f;
        if (layer.alloyCurves) {
            w = AlloyCurveAt(layer.alloyWeight, static_cast<float>(start) / static_cast<float>(std::max(1, length)));
        }
        analyse(out.data(), start, own.data(), ownMag.data());
        analyse(modulator, start, other.data(), otherMag.data());
        smooth(ownMag.data(), ownSmooth.data());
        smooth(otherMag.data(), otherSmooth.data());
        const float amount = (1.2f * w + 0.4f) * law.depth;
        for (int k = 0; k < kAlloyBins; ++k) {
            if (!(ownSmooth[k] > 1e-8f)) continue;
            const float g = 1.0f + amount * FastTanh(law.slope * (otherSmooth[k] / ownSmooth[k] - 1.0f));
            own[k] *= std::clamp(g, law.lowest, law.highest);
        }
        kiss_fftri(inverse.get(), AsKiss(own.data()), frame.data());
        float* acc = accumulator.data() + start;
        float* sum = windowSum.data() + start;
        for (int i = 0; i < kAlloyFftSize; ++i) {
            acc[i] += frame[i] / static_cast<float>(kAlloyFftSize) * window[i];
            sum[i] += window[i] * window[i];
        }
    }
    for (int i = 0; i < length; ++i) {
        out[static_cast<std::size_t>(i)] = windowSum[i] > 1e-6f ? accumulator[i] / windowSum[i] : 0.0f;
    }
}

void GraftAttack(std::vector<float>& out, const float* source, int graft) {
    const int n = std::min(graft, static_cast<int>(out.size()));
    for (int i = 0; i < n; ++i) {
        const double a = static_cast<double>(i) / graft * std::numbers::pi / 2.0;
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(std::cos(a) * source[i] + std::sin(a) * out[static_cast<std::size_t>(i)]);
    }
}

void ApplyAmplitudeContour(std::vector<float>& out, const float* envelope, int sampleRate, float amount) {
    const int length = static_cast<int>(out.size());
    if (length <= 0 || sampleRate < 1) return;
    const float attack = static_cast<float>(std::exp(-1.0 / (0.01 * sampleRate)));
    const float release = static_cast<float>(std::exp(-1.0 / (0.1 * sampleRate)));
    std::vector<float> follower(static_cast<std::size_t>(length));
    float f = 0.0f, peak = 0.0f;
    for (int i = 0; i < length; ++i) {
        const float x = std::fabs(envelope[i]);
        const float coefficient = f < x ? attack : release;
        f = (1.0f - coefficient) * x + coefficient * f;
        follower[static_cast<std::size_t>(i)] = f;
        peak = std::max(peak, f);
    }
    if (!(peak > 1e-8f)) return;
    for (int i = 0; i < length; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        out[k] *= std::clamp(1.0f + (follower[k] / peak - 1.0f) * amount, 0.0f, 2.0f);
    }
}

void RenderAlloySpectral(const AlloyCoreInputs& in, const AlloyChannel& sources, std::vector<float>& output) {
    const int length = std::max(0, in.length);
    const float* body = AlloyBodyOf(sources);
    output.assign(body, body + length);
    if (in.spread > 0.001f) {
        thread_local std::vector<float> wandered;
        WanderBody(output.data(), length, in.spread, HashPathDjb2(in.layer->filepath), in.sampleRate, wandered);
        output.swap(wandered);
    }
    if (sources.loaded[kAlloyMid] && in.depth > 0.01f) {
        EnvelopeTransferLaw law;
        law.depth = in.depth;
        TransferSpectralEnvelope(output, sources.buffer[kAlloyMid], *in.layer, in.sampleRate, law);
    }
    if (sources.loaded[kAlloyHigh] && in.graft > 4) GraftAttack(output, sources.buffer[kAlloyHigh], in.graft);
    if (sources.loaded[kAlloyEnvelope]) {
        ApplyAmplitudeContour(output, sources.buffer[kAlloyEnvelope], in.sampleRate, 0.4f * in.morph + 0.3f);
    }
}

bool RenderAlloyAlgorithm1(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    const AlloyCoreInputs in = MakeAlloyCoreInputs(layer, sampleRate, sources.length, 0.2f);
    RenderAlloySpectral(in, AlloyChannelOf(sources, false), voice.left);
    if (wantStereo) RenderAlloySpectral(in, AlloyChannelOf(sources, true), voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
