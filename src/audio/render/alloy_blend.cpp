/*
 * Blends three sound sources into one or two channels in the frequency domain, with a fourth
 * source lending its spectral envelope. RenderAlloyAlgorithm0 derives the settings from a layer
 * and passes them to SynthesizeAlloyChannels, which cuts the sources into overlapping frames. A
 * frame is windowed, transformed, weighted by band, turned in phase, shaped and smoothed, then
 * transformed back and added to an accumulator that is finally divided by the summed windows.
 * Order matters: frames run forwards because ShapeMagnitudes compares with the last one, and the
 * left channel goes first because the right may borrow its spectra. Working buffers are per
 * thread.
 */
#include "audio/render/alloy_blend.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/dsp/real_fft.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"
#include "project/layer.h"

namespace {

constexpr int kHop = 512;
constexpr float kEqualisingHz = 6000.0f;

using Bin = std::complex<float>;
static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx));

// Box mean of values[j - h[j] .. j + h[j]] (limited to the spectrum) from running sums.
void BoxSmooth(const float* values, const int* halfWidths, float* out, double* sums) {
    // sums[j] holds the total of the first j values, hence kAlloyBins + 1 entries, and a mean
    // costs one subtraction whatever its width. At the edges the divisor is the number of bins
    // really covered: bin 0 with half-width 2 averages bins 0 to 2 and divides by 3.
    sums[0] = 0.0;
    for (int j = 0; j < kAlloyBins; ++j) sums[j + 1] = sums[j] + values[j];
    for (int j = 0; j < kAlloyBins; ++j) {
        const int lo = std::max(0, j - halfWidths[j]);
        const int hi = std::min(kAlloyLastBin, j + halfWidths[j]);
        out[j] = static_cast<float>((sums[hi + 1] - sums[lo]) / (hi - lo + 1));
    }
}

// What both channels of a render share: the window overlap, the band weights and the phase turns
// of the frame, and scratch space.
struct BlendShared {
    std::vector<float> windowSum;
    std::vector<float> frame;
    std::vector<Bin> silence;          // the spectrum of a slot that did not load
    std::vector<float> weights[3];     // low, mid, high per bin
    std::vector<float> rise;           // e^(slope x ln(max(20, F))) per bin
    std::vector<float> equalise;       // s per bin above 6000 Hz, else 0
    std::vector<float> turnRe[3], turnIm[3];  // per bin, the turn of each source's phase
    std::vector<double> sums;
    float weightsFor = -1.0f;          // the curve value the band weights were made for
};

// The per-frame state of one channel.
struct BlendChannel {
    std::vector<float> accumulator;
    std::vector<Bin> spectra[kAlloySlots];
    const Bin* spectrum[kAlloySlots] = {};  // this frame's: its own, the left channel's, or silence
    std::vector<Bin> blended;
    std::vector<float> previous;       // smoothed magnitude of the last frame
    std::vector<float> envelope, smoothEnvelope, blendEnvelope, smoothBlend, magnitude;
    const float* envelopeShape = nullptr;  // this frame's smoothed envelope: its own or the left's
};

void PrepareShared(const AlloyBlendInputs& in, int frames, BlendShared& sh) {
    const float* window = AlloyHannWindow();
    // One FFT size of headroom, because a source shorter than a frame still gets a full frame that
    // runs past its end.
    const std::size_t span = static_cast<std::size_t>(in.length) + kAlloyFftSize;
    sh.windowSum.assign(span, 0.0f);
    for (int f = 0; f < frames; ++f) {
        float* sum = sh.windowSum.data() + f * kHop;
        // Squared because the window is applied twice, once in Analyse and once when the frame is
        // added to the output.
        for (int i = 0; i < kAlloyFftSize; ++i) sum[i] += window[i] * window[i];
    }
    sh.frame.assign(kAlloyFftSize, 0.0f);
    sh.silence.assign(kAlloyBins, Bin());
    for (auto& w : sh.weights) w.assign(kAlloyBins, 0.0f);
    for (int l = 0; l < 3; ++l) {
        sh.turnRe[l].assign(kAlloyBins, 0.0f);
        sh.turnIm[l].assign(kAlloyBins, 0.0f);
    }
    sh.rise.resize(kAlloyBins);
    sh.equalise.resize(kAlloyBins);
    // Above 6000 Hz the bands are drawn toward equal thirds, fully by a quarter of the rate (at
    // once where that lies below 6000 Hz).
    const float equaliseSpan = static_cast<float>(in.sampleRate) / 4.0f - kEqualisingHz;
    for (int j = 0; j < kAlloyBins; ++j) {
        const float f = static_cast<float>(j) * in.spacing;
        // This is the frequency raised to the slope: 100 Hz with slope 1.5 gives 1000. The floor
        // of 20 Hz keeps the logarithm finite for bin 0.
        sh.rise[j] = static_cast<float>(std::exp(static_cast<double>(std::log(std::max(20.0f, f))) * in.slope));
        float s = 0.0f;
        if (f > kEqualisingHz) {
            const float x = equaliseSpan > 0.0f ? std::min(1.0f, (f - kEqualisingHz) / equaliseSpan) : 1.0f;
            // Smoothstep between the two ends. At a rate of 48000 the span is 6000 Hz, so 9000 Hz
            // gives x = 0.5 and s = 0.5.
            s = (3.0f - 2.0f * x) * x * x;
        }
        sh.equalise[j] = s;
    }
    sh.sums.assign(kAlloyBins + 1, 0.0);
    // Marks the weights as not made. The buffers outlive a render, and a matching curve value from
    // the last one would otherwise keep weights built for another slope or set of sources.
    sh.weightsFor = -1.0f;
}

void PrepareChannel(const AlloyBlendInputs& in, BlendChannel& ch) {
    ch.accumulator.assign(static_cast<std::size_t>(in.length) + kAlloyFftSize, 0.0f);
    for (auto& spectrum : ch.spectra) spectrum.assign(kAlloyBins, Bin());
    ch.blended.assign(kAlloyBins, Bin());
    ch.previous.assign(kAlloyBins, 0.0f);
    for (auto* v : {&ch.envelope, &ch.smoothEnvelope, &ch.blendEnvelope, &ch.smoothBlend, &ch.magnitude}) {
        v->assign(kAlloyBins, 0.0f);
    }
}

// Splits the spectrum among the three sources for curve value w. At 0.5 the factor a is 1 and the
// splits lie at 400 and 4000 Hz; with morph 0 and w = 1 it is 4, giving 1600 Hz and, after the
// limit, 12000 Hz.
void MakeBandWeights(const AlloyBlendInputs& in, const bool* loaded, float w, BlendShared& sh) {
    const float a = std::exp2((8.0f * in.morph + 2.0f) * 2.0f * (w - 0.5f));
    const float lowSplit = std::clamp(400.0f * a, 80.0f, 2000.0f);
    const float highSplit = std::clamp(4000.0f * a, 800.0f, 12000.0f);
    const float l0 = std::log(lowSplit);
    const float l1 = std::log(std::max(2.0f * lowSplit, highSplit));
    // e^((P - L0) slope) and e^((L1 - P) slope) as products with the per-bin rise.
    const float lowScale = std::exp(-l0 * in.slope);
    const float highScale = std::exp(l1 * in.slope);
    float* low = sh.weights[0].data();
    float* mid = sh.weights[1].data();
    float* high = sh.weights[2].data();
    for (int j = 0; j < kAlloyBins; ++j) {
        const float rise = sh.rise[j];
        // The low share is one half at the low split and falls above it; the high share is one
        // half at the high split and rises above it. The middle source takes the remainder.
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
        const float s = sh.equalise[j];
        if (s > 0.0f) {
            lo = lo * (1.0f - s) + s / 3.0f;
            mi = mi * (1.0f - s) + s / 3.0f;
            hi = hi * (1.0f - s) + s / 3.0f;
        }
        // A missing source hands its share to the other two.
        if (!loaded[kAlloyPrimary]) {
            hi += lo / 2.0f;
            mi += lo / 2.0f;
            lo = 0.0f;
        }
        if (!loaded[kAlloyMid]) {
            hi += mi / 2.0f;
            lo += mi / 2.0f;
            mi = 0.0f;
        }
        if (!loaded[kAlloyHigh]) {
            lo += hi / 2.0f;
            mi += hi / 2.0f;
            hi = 0.0f;
        }
        low[j] = lo;
        mid[j] = mi;
        high[j] = hi;
    }
    sh.weightsFor = w;
}

// Each source's bins turn by an angle proportional to frequency: the drift wanders slowly with the
// frame, the phase offset is fixed per source. The turn is stepped bin by bin in double precision,
// the three sources side by side (their steps are independent, so they overlap in the processor).
void MakeTurns(const AlloyBlendInputs& in, int f, BlendShared& sh) {
    double tr[3], ti[3], sr[3], si[3];
    for (int l = 0; l < 3; ++l) {
        const double drift = 0.6 * in.driftDepth * std::sin((l + 1) * 0.031 * f + 2.1) +
                             in.driftDepth * std::sin((l + 1) * 0.07 * f);
        const double perBin = (drift + in.phase[l]) / 1025.0;
        // Bin j ends up turned by j times perBin and bin 0 not at all, which amounts to a circular
        // time shift of the frame.
        const std::complex<double> step = std::polar(1.0, perBin);
        tr[l] = 1.0;
        ti[l] = 0.0;
        sr[l] = step.real();
        si[l] = step.imag();
    }
    float* re[3] = {sh.turnRe[0].data(), sh.turnRe[1].data(), sh.turnRe[2].data()};
    float* im[3] = {sh.turnIm[0].data(), sh.turnIm[1].data(), sh.turnIm[2].data()};
    for (int j = 0; j < kAlloyBins; ++j) {
        for (int l = 0; l < 3; ++l) {
            re[l][j] = static_cast<float>(tr[l]);
            im[l][j] = static_cast<float>(ti[l]);
            // Complex multiplication by the step. The new real part is held back in next because
            // the imaginary part still needs the old one.
            const double next = tr[l] * sr[l] - ti[l] * si[l];
            ti[l] = tr[l] * si[l] + ti[l] * sr[l];
            tr[l] = next;
        }
    }
}

void Analyse(const AlloyBlendInputs& in, const float* source, int start, BlendShared& sh, Bin* spectrum) {
    const float* window = AlloyHannWindow();
    // Samples left in the source from this start on. The rest of the frame is cleared, since it
    // still holds data from the transform before.
    const int available = std::clamp(in.length - start, 0, kAlloyFftSize);
    for (int i = 0; i < available; ++i) sh.frame[i] = source[start + i] * window[i];
    std::fill(sh.frame.begin() + available, sh.frame.end(), 0.0f);
    kiss_fftr(in.forward, sh.frame.data(), AsKiss(spectrum));
}

// The smoothed envelope of the envelope source (unless `shared` already holds it, the left
// channel's of the same samples) and of the blend before its phase turns.
void ImposeEnvelope(const AlloyBlendInputs& in, BlendShared& sh, BlendChannel& ch, const BlendChannel* shared) {
    const Bin* s0 = ch.spectrum[0];
    const Bin* s1 = ch.spectrum[1];
    const Bin* s2 = ch.spectrum[2];
    const Bin* s3 = ch.spectrum[3];
    if (shared) {
        ch.envelopeShape = shared->envelopeShape;
    } else {
        BinMagnitudes(s3, ch.envelope.data(), kAlloyBins);
        BoxSmooth(ch.envelope.data(), in.halfWidths, ch.smoothEnvelope.data(), sh.sums.data());
        ch.envelopeShape = ch.smoothEnvelope.data();
    }
    const float* w0 = sh.weights[0].data();
    const float* w1 = sh.weights[1].data();
    const float* w2 = sh.weights[2].data();
    for (int j = 0; j < kAlloyBins; ++j) {
        ch.blendEnvelope[j] = BinMagnitude(w0[j] * s0[j] + w1[j] * s1[j] + w2[j] * s2[j]);
    }
    BoxSmooth(ch.blendEnvelope.data(), in.halfWidths, ch.smoothBlend.data(), sh.sums.data());
}

// The weighted sum of the loaded sources' turned spectra.
void BlendSources(const BlendShared& sh, const bool* loaded, BlendChannel& ch) {
    Bin* out = ch.blended.data();
    std::fill(out, out + kAlloyBins, Bin());
    for (int l = 0; l < 3; ++l) {
        if (!loaded[l]) continue;
        const float* weight = sh.weights[l].data();
        const float* turnRe = sh.turnRe[l].data();
        const float* turnIm = sh.turnIm[l].data();
        const Bin* s = ch.spectrum[l];
        for (int j = 0; j < kAlloyBins; ++j) {
            if (weight[j] >= 1e-6f) {
                const float cr = turnRe[j], ci = turnIm[j];
                const float re = s[j].real() * cr - s[j].imag() * ci;
                const float im = s[j].real() * ci + s[j].imag() * cr;
                out[j] = Bin(out[j].real() + weight[j] * re, out[j].imag() + weight[j] * im);
            }
        }
    }
}

// The envelope imposed, magnitudes smoothed over time against the last frame's.
void ShapeMagnitudes(const AlloyBlendInputs& in, bool withEnvelope, bool firstFrame, float c, float pull,
                     BlendChannel& ch) {
    for (int j = 0; j < kAlloyBins; ++j) {
        Bin v = ch.blended[j];
        if (withEnvelope && ch.smoothBlend[j] > 1e-8f) {
            // Lifts bins where the envelope source is stronger than the blend and lowers those
            // where it is weaker. With twice the blend's level and a depth of 0.25, tanh(0.8) is
            // about 0.66 and the gain about 1.17. The test above keeps near-zero levels out of the
            // division.
            const float g = 1.0f + in.envelopeDepth * FastTanh(0.8f * (ch.envelopeShape[j] / ch.smoothBlend[j] - 1.0f));
            v *= std::clamp(g, 0.3f, 2.5f);
        }
        const float mag = BinMagnitude(v);
        // The first frame has no predecessor; smoothing it against the cleared buffer would pull
        // its level down.
        const float z = firstFrame ? mag : (1.0f - c) * mag + c * ch.previous[j];
        ch.previous[j] = z;
        // Moves the magnitude part of the way to z. With mag 1, a previous value of 3 and c 0.5, z
        // is 2; a pull of 0.25 then gives a gain of 1.25. The value kept in previous is z itself,
        // not this limited result.
        if (mag > 1e-8f && c > 0.02f) v *= std::clamp((z / mag - 1.0f) * pull + 1.0f, 0.5f, 2.2f);
        ch.blended[j] = v;
    }
}

// Neighbour-weighted magnitudes across frequency, keeping each bin's phase.
void SmoothAcrossFrequency(float morph, BlendChannel& ch) {
    const float mp = (morph - 0.15f) / 0.85f;
    // The radius grows from 1 to 4 as morph goes from just above 0.15 to 1, and 4 entries just
    // fill g, so morph must not exceed 1.
    const int radius = 1 + static_cast<int>(3.0f * mp);
    float g[4] = {};
    for (int d = 1; d <= radius; ++d) {
        g[d - 1] = 0.7f * mp * mp * std::exp(-0.5f * static_cast<float>(d * d) / static_cast<float>(radius * radius + 1));
    }
    Bin* v = ch.blended.data();
    float* mag = ch.magnitude.data();
    // Taken before the loop so that a bin is averaged with its neighbours' original magnitudes,
    // not with ones already smoothed.
    BinMagnitudes(v, mag, kAlloyBins);
    for (int j = 0; j < kAlloyBins; ++j) {
        // Written as a negation so that NaN is skipped too; a bin this weak would make the
        // division below blow up.
        if (!(mag[j] > 1e-10f)) continue;
        float sum = mag[j];
        float weight = 1.0f;
        for (int d = 1; d <= radius; ++d) {
            if (j - d >= 0) {
                sum += g[d - 1] * mag[j - d];
                weight += g[d - 1];
            }
            if (j + d <= kAlloyLastBin) {
                sum += g[d - 1] * mag[j + d];
                weight += g[d - 1];
            }
        }
        // A real factor changes the length and not the angle. Dividing by the weights in use keeps
        // the level even at the ends of the spectrum, where neighbours are missing.
        v[j] *= (sum / weight) / mag[j];
    }
}

}  // namespace

void BinMagnitudes(const std::complex<float>* bins, float* out, int count) {
    int j = 0;
#if defined(__SSE2__)
    // Interleaved real and imaginary parts, as the standard lays out a complex array.
    const float* p = reinterpret_cast<const float*>(bins);
    // Four bins per pass, with unaligned loads so the caller's pointers need no alignment; 10 bins
    // take two passes and leave 2 for the scalar loop.
    for (; j + 4 <= count; j += 4) {
        const __m128 a = _mm_loadu_ps(p + 2 * j), b = _mm_loadu_ps(p + 2 * j + 4);
        const __m128 re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
        _mm_storeu_ps(out + j, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(re, re), _mm_mul_ps(im, im))));
    }
#endif
    for (; j < count; ++j) out[j] = BinMagnitude(bins[j]);
}

const float* AlloyHannWindow() {
    static const std::vector<float> window = [] {
        std::vector<float> w(kAlloyFftSize);
        for (int i = 0; i < kAlloyFftSize; ++i) {
            // Dividing by the size, not the size minus one, gives the periodic form: 0 at index 0,
            // 1 at the middle and no closing zero.
            w[i] = static_cast<float>((1.0 - std::cos(2.0 * std::numbers::pi * i / kAlloyFftSize)) * 0.5);
        }
        return w;
    }();
    return window.data();
}

void SynthesizeAlloyChannels(const AlloyBlendInputs& in, const AlloyChannels& channels, std::vector<float>& left,
                             std::vector<float>& right) {
    const int length = std::max(0, in.length);
    std::vector<float>* outputs[2] = {&left, &right};
    const int count = std::clamp(channels.count, 1, 2);
    // Done before the input checks, so missing plans or tables leave silence of the right length.
    // With one channel, right is not touched.
    for (int c = 0; c < count; ++c) outputs[c]->assign(static_cast<std::size_t>(length), 0.0f);
    if (length == 0 || !in.forward || !in.inverse || !in.layer || !in.halfWidths) return;
    // A channel made of the left's samples alone comes out as the left.
    if (count == 2 && AlloySlotsAlike(channels, {kAlloyPrimary, kAlloyMid, kAlloyHigh, kAlloyEnvelope})) {
        AlloyChannels one = channels;
        one.count = 1;
        SynthesizeAlloyChannels(in, one, left, right);
        right = left;
        return;
    }
    // Buffers that keep their memory from render to render.
    thread_local BlendShared sh;
    thread_local BlendChannel state[2];
    const int frames = std::max(1, (length - kAlloyFftSize) / kHop + 1);
    PrepareShared(in, frames, sh);
    for (int c = 0; c < count; ++c) PrepareChannel(in, state[c]);
    const float* window = AlloyHannWindow();
    const Layer& layer = *in.layer;
    // The left channel's flags stand for both channels, so the right one must have a buffer in the
    // same slots unless sameInBoth covers them.
    const bool* loaded = channels.channel[0].loaded;
    const bool withEnvelope = loaded[kAlloyEnvelope];
    const float m = in.morph;

    for (int f = 0; f < frames; ++f) {
        const int start = f * kHop;
        float w = 0.5f;
        float intensity = 1.0f;
        if (layer.alloyCurves) {
            const float x = static_cast<float>(start) / static_cast<float>(std::max(1, length));
            w = AlloyCurveAt(layer.alloyWeight.data(), x);
            intensity = AlloyCurveAt(layer.alloyIntensity.data(), x);
        }
        if (w != sh.weightsFor) MakeBandWeights(in, loaded, w, sh);
        MakeTurns(in, f, sh);
        // c is the share of the previous magnitude that is kept. With morph 0 it is 0.08 at
        // intensity 1 and 0.4 at intensity 0, so a weaker intensity smooths more; with morph 1 and
        // intensity 1 it is 0.51.
        const float c = (1.0f - (0.8f - 0.4f * m) * intensity) * (0.45f * m + 0.4f);
        const float pull = c * (0.5f * m + 0.25f);

        for (int k = 0; k < count; ++k) {
            BlendChannel& ch = state[k];
            const AlloyChannel& src = channels.channel[k];
            for (int l = 0; l < kAlloySlots; ++l) {
                if (!loaded[l]) {
                    ch.spectrum[l] = sh.silence.data();
                } else if (k == 1 && channels.sameInBoth[l]) {
                    ch.spectrum[l] = state[0].spectrum[l];
                } else {
                    Analyse(in, src.buffer[l], start, sh, ch.spectra[l].data());
                    ch.spectrum[l] = ch.spectra[l].data();
                }
            }
            if (withEnvelope) {
                ImposeEnvelope(in, sh, ch, k == 1 && channels.sameInBoth[kAlloyEnvelope] ? &state[0] : nullptr);
            }
            BlendSources(sh, loaded, ch);
            ShapeMagnitudes(in, withEnvelope, f == 0, c, pull, ch);
            if (m > 0.15f) SmoothAcrossFrequency(m, ch);

            kiss_fftri(in.inverse, AsKiss(ch.blended.data()), sh.frame.data());
            float* acc = ch.accumulator.data() + start;
            // The inverse transform does not scale, so its output is kAlloyFftSize times too
            // large.
            for (int i = 0; i < kAlloyFftSize; ++i) acc[i] += sh.frame[i] / static_cast<float>(kAlloyFftSize) * window[i];
        }
    }
    for (int k = 0; k < count; ++k) {
        float* out = outputs[k]->data();
        const float* acc = state[k].accumulator.data();
        // The division undoes the uneven sum of the overlapping windows. Sample 0, where the Hann
        // window is zero, has no window sum and comes out as 0.
        for (int i = 0; i < length; ++i) out[i] = sh.windowSum[i] > 1e-6f ? acc[i] / sh.windowSum[i] : 0.0f;
    }
}

void SynthesizeAlloyLayer(const AlloyBlendInputs& in, const AlloyChannel& src, std::vector<float>& output) {
    AlloyChannels channels;
    channels.channel[0] = src;
    std::vector<float> unused;
    SynthesizeAlloyChannels(in, channels, output, unused);
}

bool RenderAlloyAlgorithm0(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    // Both early returns come before voice is written, so on false it is as the caller left it.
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
    // As morph goes from 0 to 1, the slope runs from 1.5 to 3, the drift depth from 0 to 6 and the
    // envelope depth from 0.25 to 0.85.
    in.slope = 1.5f * m + 1.5f;
    in.driftDepth = 6.0f * m * m;
    in.envelopeDepth = 0.6f * m + 0.25f;
    const std::string* paths[3] = {&layer.filepath, &layer.alloyMid.filepath, &layer.alloyHigh.filepath};
    const uint32_t offsetSeed = static_cast<uint32_t>(TruncateToInt32(static_cast<double>(layer.sourceOffset * 1000.0f)));
    for (int l = 0; l < 3; ++l) {
        if (!sources.loaded[l] || paths[l]->empty()) continue;
        const uint32_t seed = HashPathDjb2(*paths[l]) ^ offsetSeed;
        // Maps the seed to [0, 2 pi) in 10000 steps: a remainder of 2500 gives a quarter turn.
        in.phase[l] = static_cast<float>(seed % 10000u) / 10000.0f * 2.0f * std::numbers::pi_v<float>;
    }
    int halfWidths[kAlloyBins];
    for (int j = 0; j < kAlloyBins; ++j) {
        const float hz = static_cast<float>(j) * in.spacing;
        // Half the bin number, within limits: bin 100 averages about 50 bins to either side, bin 3
        // the minimum of 2.
        halfWidths[j] = std::clamp(static_cast<int>((hz * 0.5f) / in.spacing), 2, 256);
    }
    in.halfWidths = halfWidths;
    in.forward = forward.get();
    in.inverse = inverse.get();

    SynthesizeAlloyChannels(in, AlloyChannelsOf(sources), voice.left, voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
