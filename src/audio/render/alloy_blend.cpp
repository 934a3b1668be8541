#include "audio/render/alloy_blend.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#include "audio/dsp/real_fft.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"
#include "project/layer.h"

namespace {

constexpr int kHop = 512;
constexpr int kLastBin = kAlloyBins - 1;
constexpr float kEqualisingHz = 6000.0f;

using Bin = std::complex<float>;
static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx));

kiss_fft_cpx* AsKiss(Bin* bins) { return reinterpret_cast<kiss_fft_cpx*>(bins); }

// Box mean of values[j - h[j] .. j + h[j]] (limited to the spectrum) from running sums.
void BoxSmooth(const float* values, const int* halfWidths, float* out, double* sums) {
    sums[0] = 0.0;
    for (int j = 0; j < kAlloyBins; ++j) sums[j + 1] = sums[j] + values[j];
    for (int j = 0; j < kAlloyBins; ++j) {
        const int lo = std::max(0, j - halfWidths[j]);
        const int hi = std::min(kLastBin, j + halfWidths[j]);
        out[j] = static_cast<float>((sums[hi + 1] - sums[lo]) / (hi - lo + 1));
    }
}

// The per-frame state of one channel's synthesis.
struct BlendState {
    std::vector<float> accumulator;
    std::vector<float> windowSum;
    std::vector<float> frame;
    std::vector<Bin> spectra[kAlloySlots];
    std::vector<Bin> blended;
    std::vector<float> weights[3];     // low, mid, high per bin
    std::vector<float> rise;           // e^(slope x ln(max(20, F))) per bin
    std::vector<float> equalise;       // s per bin above 6000 Hz, else 0
    std::vector<float> previous;       // smoothed magnitude of the last frame
    std::vector<float> envelope, blendEnvelope, smoothEnvelope, smoothBlend, magnitude;
    std::vector<double> sums;
    float weightsFor = -1.0f;          // the curve value the band weights were made for
};

void PrepareState(const AlloyBlendInputs& in, BlendState& st) {
    const std::size_t span = static_cast<std::size_t>(in.length) + kAlloyFftSize;
    st.accumulator.assign(span, 0.0f);
    st.windowSum.assign(span, 0.0f);
    st.frame.assign(kAlloyFftSize, 0.0f);
    for (auto& spectrum : st.spectra) spectrum.assign(kAlloyBins, Bin());
    st.blended.assign(kAlloyBins, Bin());
    for (auto& w : st.weights) w.assign(kAlloyBins, 0.0f);
    st.rise.resize(kAlloyBins);
    st.equalise.resize(kAlloyBins);
    // Above 6000 Hz the bands are drawn toward equal thirds, fully by a quarter of the rate (at
    // once where that lies below 6000 Hz).
    const float equaliseSpan = static_cast<float>(in.sampleRate) / 4.0f - kEqualisingHz;
    for (int j = 0; j < kAlloyBins; ++j) {
        const float f = static_cast<float>(j) * in.spacing;
        st.rise[j] = static_cast<float>(std::exp(static_cast<double>(std::log(std::max(20.0f, f))) * in.slope));
        float s = 0.0f;
        if (f > kEqualisingHz) {
            const float x = equaliseSpan > 0.0f ? std::min(1.0f, (f - kEqualisingHz) / equaliseSpan) : 1.0f;
            s = (3.0f - 2.0f * x) * x * x;
        }
        st.equalise[j] = s;
    }
    st.previous.assign(kAlloyBins, 0.0f);
    for (auto* v : {&st.envelope, &st.blendEnvelope, &st.smoothEnvelope, &st.smoothBlend, &st.magnitude}) {
        v->assign(kAlloyBins, 0.0f);
    }
    st.sums.assign(kAlloyBins + 1, 0.0);
    st.weightsFor = -1.0f;
}

void MakeBandWeights(const AlloyBlendInputs& in, const AlloyChannel& src, float w, BlendState& st) {
    const float a = std::exp2((8.0f * in.morph + 2.0f) * 2.0f * (w - 0.5f));
    const float lowSplit = std::clamp(400.0f * a, 80.0f, 2000.0f);
    const float highSplit = std::clamp(4000.0f * a, 800.0f, 12000.0f);
    const float l0 = std::log(lowSplit);
    const float l1 = std::log(std::max(2.0f * lowSplit, highSplit));
    // e^((P - L0) slope) and e^((L1 - P) slope) as products with the per-bin rise.
    const float lowScale = std::exp(-l0 * in.slope);
    const float highScale = std::exp(l1 * in.slope);
    float* low = st.weights[0].data();
    float* mid = st.weights[1].data();
    float* high = st.weights[2].data();
    for (int j = 0; j < kAlloyBins; ++j) {
        const float rise = st.rise[j];
        float lo = 1.0f / (rise * lowScale + 1.0f);
        float hi = rise / (highScale + rise);
        float mi = std::max(0.0f, 1.0f - lo - hi);
        const float sum = lo + mi + hi;
        if (sum > 0.0f) {
            lo /= sum;
            mi /= sum;
            hi /= sum;
        } else {
            lo = mi = hi = 1.0f / 3.0f;
        }
        const float s = st.equalise[j];
        if (s > 0.0f) {
            lo = lo * (1.0f - s) + s / 3.0f;
            mi = mi * (1.0f - s) + s / 3.0f;
            hi = hi * (1.0f - s) + s / 3.0f;
        }
        // A missing source hands its share to the other two.
        if (!src.loaded[kAlloyPrimary]) {
            hi += lo / 2.0f;
            mi += lo / 2.0f;
            lo = 0.0f;
        }
        if (!src.loaded[kAlloyMid]) {
            hi += mi / 2.0f;
            lo += mi / 2.0f;
            mi = 0.0f;
        }
        if (!src.loaded[kAlloyHigh]) {
            lo += hi / 2.0f;
            mi += hi / 2.0f;
            hi = 0.0f;
        }
        low[j] = lo;
        mid[j] = mi;
        high[j] = hi;
    }
    st.weightsFor = w;
}

void Analyse(const AlloyBlendInputs& in, const float* source, int start, BlendState& st, Bin* spectrum) {
    const float* window = AlloyHannWindow();
    const int available = std::clamp(in.length - start, 0, kAlloyFftSize);
    for (int i = 0; i < available; ++i) st.frame[i] = source[start + i] * window[i];
    std::fill(st.frame.begin() + available, st.frame.end(), 0.0f);
    kiss_fftr(in.forward, st.frame.data(), AsKiss(spectrum));
}

void ImposeEnvelope(const AlloyBlendInputs& in, BlendState& st) {
    const Bin* s0 = st.spectra[0].data();
    const Bin* s1 = st.spectra[1].data();
    const Bin* s2 = st.spectra[2].data();
    const Bin* s3 = st.spectra[3].data();
    for (int j = 0; j < kAlloyBins; ++j) {
        st.envelope[j] = BinMagnitude(s3[j]);
        st.blendEnvelope[j] = BinMagnitude(st.weights[0][j] * s0[j] + st.weights[1][j] * s1[j] + st.weights[2][j] * s2[j]);
    }
    BoxSmooth(st.envelope.data(), in.halfWidths, st.smoothEnvelope.data(), st.sums.data());
    BoxSmooth(st.blendEnvelope.data(), in.halfWidths, st.smoothBlend.data(), st.sums.data());
}

// Neighbour-weighted magnitudes across frequency, keeping each bin's phase.
void SmoothAcrossFrequency(float morph, BlendState& st) {
    const float mp = (morph - 0.15f) / 0.85f;
    const int radius = 1 + static_cast<int>(3.0f * mp);
    float g[4] = {};
    for (int d = 1; d <= radius; ++d) {
        g[d - 1] = 0.7f * mp * mp * std::exp(-0.5f * static_cast<float>(d * d) / static_cast<float>(radius * radius + 1));
    }
    Bin* v = st.blended.data();
    float* mag = st.magnitude.data();
    for (int j = 0; j < kAlloyBins; ++j) mag[j] = BinMagnitude(v[j]);
    for (int j = 0; j < kAlloyBins; ++j) {
        if (!(mag[j] > 1e-10f)) continue;
        float sum = mag[j];
        float weight = 1.0f;
        for (int d = 1; d <= radius; ++d) {
            if (j - d >= 0) {
                sum += g[d - 1] * mag[j - d];
                weight += g[d - 1];
            }
            if (j + d <= kLastBin) {
                sum += g[d - 1] * mag[j + d];
                weight += g[d - 1];
            }
        }
        v[j] *= (sum / weight) / mag[j];
    }
}

}  // namespace

const float* AlloyHannWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> w(kAlloyFftSize);
        for (int i = 0; i < kAlloyFftSize; ++i) {
            w[i] = static_cast<float>((1.0 - std::cos(2.0 * std::numbers::pi * i / kAlloyFftSize)) * 0.5);
        }
        return w;
    }();
    return window.data();
}

void SynthesizeAlloyLayer(const AlloyBlendInputs& in, const AlloyChannel& src, std::vector<float>& output) {
    const int length = std::max(0, in.length);
    output.assign(static_cast<std::size_t>(length), 0.0f);
    if (length == 0 || !in.forward || !in.inverse || !in.layer || !in.halfWidths) return;
    thread_local BlendState st;  // its buffers keep their memory from render to render
    PrepareState(in, st);
    const float* window = AlloyHannWindow();
    const Layer& layer = *in.layer;
    const bool withEnvelope = src.loaded[kAlloyEnvelope];
    const float m = in.morph;
    const int frames = std::max(1, (length - kAlloyFftSize) / kHop + 1);

    for (int f = 0; f < frames; ++f) {
        const int start = f * kHop;
        float w = 0.5f;
        float intensity = 1.0f;
        if (layer.alloyCurves) {
            const float x = static_cast<float>(start) / static_cast<float>(std::max(1, length));
            w = AlloyCurveAt(layer.alloyWeight, x);
            intensity = AlloyCurveAt(layer.alloyIntensity, x);
        }
        if (w != st.weightsFor) MakeBandWeights(in, src, w, st);

        for (int l = 0; l < kAlloySlots; ++l) {
            if (src.loaded[l]) {
                Analyse(in, src.buffer[l], start, st, st.spectra[l].data());
            } else {
                std::fill(st.spectra[l].begin(), st.spectra[l].end(), Bin());
            }
        }
        if (withEnvelope) ImposeEnvelope(in, st);

        // Each source's bins turn by an angle proportional to frequency: the drift wanders slowly
        // with the frame, the phase offset is fixed per source. The turn is stepped bin by bin.
        std::fill(st.blended.begin(), st.blended.end(), Bin());
        for (int l = 0; l < 3; ++l) {
            if (!src.loaded[l]) continue;
            const double drift = 0.6 * in.driftDepth * std::sin((l + 1) * 0.031 * f + 2.1) +
                                 in.driftDepth * std::sin((l + 1) * 0.07 * f);
            const double perBin = (drift + in.phase[l]) / 1025.0;
            const std::complex<double> step = std::polar(1.0, perBin);
            const float* weight = st.weights[l].data();
            const Bin* s = st.spectra[l].data();
            Bin* out = st.blended.data();
            double tr = 1.0, ti = 0.0;
            const double sr = step.real(), si = step.imag();
            for (int j = 0; j < kAlloyBins; ++j) {
                if (weight[j] >= 1e-6f) {
                    const float cr = static_cast<float>(tr), ci = static_cast<float>(ti);
                    const float re = s[j].real() * cr - s[j].imag() * ci;
                    const float im = s[j].real() * ci + s[j].imag() * cr;
                    out[j] = Bin(out[j].real() + weight[j] * re, out[j].imag() + weight[j] * im);
                }
                const double next = tr * sr - ti * si;
                ti = tr * si + ti * sr;
                tr = next;
            }
        }

        const float c = (1.0f - (0.8f - 0.4f * m) * intensity) * (0.45f * m + 0.4f);
        const float pull = c * (0.5f * m + 0.25f);
        for (int j = 0; j < kAlloyBins; ++j) {
            Bin v = st.blended[j];
            if (withEnvelope && st.smoothBlend[j] > 1e-8f) {
                const float g = 1.0f + in.envelopeDepth * FastTanh(0.8f * (st.smoothEnvelope[j] / st.smoothBlend[j] - 1.0f));
                v *= std::clamp(g, 0.3f, 2.5f);
            }
            const float mag = BinMagnitude(v);
            const float z = f == 0 ? mag : (1.0f - c) * mag + c * st.previous[j];
            st.previous[j] = z;
            if (mag > 1e-8f && c > 0.02f) v *= std::clamp((z / mag - 1.0f) * pull + 1.0f, 0.5f, 2.2f);
            st.blended[j] = v;
        }
        if (m > 0.15f) SmoothAcrossFrequency(m, st);

        kiss_fftri(in.inverse, AsKiss(st.blended.data()), st.frame.data());
        float* acc = st.accumulator.data() + start;
        float* sum = st.windowSum.data() + start;
        for (int i = 0; i < kAlloyFftSize; ++i) {
            acc[i] += st.frame[i] / static_cast<float>(kAlloyFftSize) * window[i];
            sum[i] += window[i] * window[i];
        }
    }
    for (int i = 0; i < length; ++i) {
        output[static_cast<std::size_t>(i)] = st.windowSum[i] > 1e-6f ? st.accumulator[i] / st.windowSum[i] : 0.0f;
    }
}

bool RenderAlloyAlgorithm0(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    const RealFftPlan forward = MakeRealFftPlan(kAlloyFftSize, false);
    const RealFftPlan inverse = MakeRealFftPlan(kAlloyFftSize, true);
    if (!forward || !inverse) return false;

    const float m = AlloyMorph(layer);
    AlloyBlendInputs in;
    in.length = sources.length;
    in.layer = &layer;
    in.morph = m;
    in.sampleRate = sampleRate;
    in.spacing = static_cast<float>(sampleRate) / kAlloyFftSize;
    in.slope = 1.5f * m + 1.5f;
    in.driftDepth = 6.0f * m * m;
    in.envelopeDepth = 0.6f * m + 0.25f;
    const std::string* paths[3] = {&layer.filepath, &layer.alloyMid.filepath, &layer.alloyHigh.filepath};
    const uint32_t offsetSeed = static_cast<uint32_t>(TruncateToInt32(static_cast<double>(layer.sourceOffset * 1000.0f)));
    for (int l = 0; l < 3; ++l) {
        if (!sources.loaded[l] || paths[l]->empty()) continue;
        const uint32_t seed = HashPathDjb2(*paths[l]) ^ offsetSeed;
        in.phase[l] = static_cast<float>(seed % 10000u) / 10000.0f * 2.0f * std::numbers::pi_v<float>;
    }
    int halfWidths[kAlloyBins];
    for (int j = 0; j < kAlloyBins; ++j) {
        const float hz = static_cast<float>(j) * in.spacing;
        halfWidths[j] = std::clamp(static_cast<int>((hz * 0.5f) / in.spacing), 2, 256);
    }
    in.halfWidths = halfWidths;
    in.forward = forward.get();
    in.inverse = inverse.get();

    SynthesizeAlloyLayer(in, AlloyChannelOf(sources, false), voice.left);
    if (wantStereo) SynthesizeAlloyLayer(in, AlloyChannelOf(sources, true), voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
