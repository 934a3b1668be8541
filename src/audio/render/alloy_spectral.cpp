/*
 * Holds the core of algorithm 1 and the steps that algorithm 3 shares with it. A body is read at a
 * slowly varying speed, its spectral envelope is pulled toward that of a modulator by overlap-add,
 * the start is crossfaded from another source, and the level follows an envelope source. Each step
 * rewrites the output vectors in place, so the body must be written first and the order of the
 * rest shapes the sound. For stereo, a step computes its result once where its inputs are alike in
 * both channels. Scratch buffers belong to the thread and are set up again on use.
 */
#include "audio/render/alloy_spectral.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "audio/dsp/real_fft.h"
#include "audio/render/alloy_blend.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"
#include "project/layer.h"

namespace {

constexpr int kTransferHop = 256;
constexpr int kMaxHalfWidth = 256;
// Room on both sides of the padded spectrum for the widest smoothing.
constexpr int kPad = kMaxHalfWidth + 2;
// With this padding the smoother's reads at u - h and u + h + 2 stay in range for every bin, even
// at the greatest half-width, so its inner loop needs no bounds test.
constexpr int kPadded = kAlloyBins + 2 * kPad;

using Bin = std::complex<float>;
// Spectra are stored as std::complex but handed to kiss_fft as its own type, so the two must have
// the same size.
static_assert(sizeof(Bin) == sizeof(kiss_fft_cpx));

// Triangular-weighted means (weights 1 - |n|/(h+1), n = -h..h, bins past either end counted as the
// end bin) for every bin at once. A triangle is a box convolved with itself, so the sum comes from
// second-order running sums of the edge-padded spectrum. Their rounding error is about 1e-16 of the
// sums, far below the quietest bin that matters beside a loud one. Up to four spectra are smoothed
// side by side: their running sums are independent chains the processor overlaps.
class TriangularSmoother {
public:
    static constexpr int kMaxSpectra = 4;

    explicit TriangularSmoother(int sampleRate) {
        const double spacing = static_cast<double>(sampleRate) / kAlloyFftSize;
        for (int i = 0; i < kAlloyBins; ++i) {
            const double hz = std::max(20.0, i * spacing);
            // The half-width grows with frequency, to about half the bin number: near 50 at bin
            // 100, and held at 256 from about bin 512. The floor of 2 still smooths the lowest
            // bins.
            halfWidth_[i] = std::clamp(static_cast<int>(hz * 0.5 / spacing), 2, kMaxHalfWidth);
        }
    }

    void operator()(const float* const* values, float* const* out, int count) {
        count = std::clamp(count, 0, kMaxSpectra);
        double first[kMaxSpectra] = {}, second[kMaxSpectra] = {};
        for (int a = 0; a < count; ++a) second_[a][0] = 0.0;
        for (int t = 0; t < kPadded; ++t) {
            // Positions in the padding map to the first or last bin, which repeats the end values
            // on both sides.
            const int bin = std::clamp(t - kPad, 0, kAlloyLastBin);
            for (int a = 0; a < count; ++a) {
                second[a] += first[a];            // second_[a][t + 1] = sum of first[0..t]
                second_[a][t + 1] = second[a];
                // Added after the second sum has been stored, so that sum lags one step behind.
                // The offsets in the second difference below depend on this order.
                first[a] += values[a][bin];
            }
        }
        for (int a = 0; a < count; ++a) {
            double* sums = second_[a];
            // One more entry past the loop completes the running sums with the total of all padded
            // values.
            sums[kPadded + 1] = second[a] + first[a];
            for (int i = 0; i < kAlloyBins; ++i) {
                const int h = halfWidth_[i];
                const int u = i + kPad;
                // The second difference of the double running sum gives the triangle. For h = 2
                // the five bins around u get weights 1, 2, 3, 2, 1, which add up to 9, the (h + 1)
                // squared divided by below.
                const double sum = sums[u + h + 2] - 2.0 * sums[u + 1] + sums[u - h];
                out[a][i] = static_cast<float>(sum / ((h + 1) * (h + 1)));
            }
        }
    }

private:
    int halfWidth_[kAlloyBins];
    // Working storage that each call overwrites, so one smoother must not be used by two threads
    // at once.
    double second_[kMaxSpectra][kPadded + 2];
};

// A sine stepped by rotation: sin(phase + k x rate) for k = 0, 1, ...
class SteppedSine {
public:
    SteppedSine(double phase, double perStep) : value_(std::polar(1.0, phase)), step_(std::polar(1.0, perStep)) {}
    double Next() {
        // Read before the rotation, so the first call returns sin(phase) itself.
        const double out = value_.imag();
        value_ *= step_;
        // Rounding slowly changes the length of the rotating value, and with it the height of the
        // sine. Scaling it back to 1 now and then stops the drift without a square root at every
        // step.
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
    // Keeps a pointer, so the layer must outlive the inputs.
    in.layer = &layer;
    in.sampleRate = sampleRate;
    in.morph = AlloyMorph(layer);
    const float graftSeconds = std::isfinite(layer.alloyAttackGraft) ? layer.alloyAttackGraft : 0.0f;
    // A quarter of the layer at most: 0.01 s at 48000 Hz is 480 samples, but a layer of 1000
    // samples cuts it to 250. A negative setting stays negative, and the cores skip it with their
    // test for more than 4.
    in.graft = std::min(length / 4, TruncateToInt32(static_cast<double>(static_cast<float>(sampleRate) * graftSeconds)));
    const float microPitch = std::isfinite(layer.alloyMicroPitch) ? layer.alloyMicroPitch : 0.0f;
    // Spread is a fraction of the playing speed. Morph adds up to 0.02, and the layer's own
    // setting comes on top without a limit.
    in.spread = 0.02f * in.morph + microPitch;
    const float transferDepth = std::isfinite(layer.alloyTransferDepth) ? layer.alloyTransferDepth : 0.0f;
    in.depth = depthPerMorph * in.morph + transferDepth;
    return in;
}

int AlloyBodySlot(const bool* loaded) {
    if (loaded[kAlloyPrimary]) return kAlloyPrimary;
    if (loaded[kAlloyMid]) return kAlloyMid;
    // The last choice is not tested: it relies on FitAlloySources having refused a layer with none
    // of the three loaded.
    return kAlloyHigh;
}

const float* AlloyBodyOf(const AlloyChannel& sources) { return sources.buffer[AlloyBodySlot(sources.loaded)]; }

void WanderBody(const float* body, int length, float spread, uint32_t seed, int sampleRate, std::vector<float>& out) {
    // Filled with zeros because the loop may stop early. At an average speed of 1.01, a body of
    // 48000 samples is used up after about 47500 outputs, and the rest stays silent.
    out.assign(static_cast<std::size_t>(std::max(0, length)), 0.0f);
    if (length <= 0 || sampleRate < 1) return;
    // The two halves of the seed each choose a starting phase between 0 and a full turn, so the
    // same seed gives the same wander.
    const double phase1 = static_cast<double>(seed >> 16) / 65535.0 * 6.2832;
    const double phase2 = static_cast<double>(seed & 0xFFFFu) / 65535.0 * 6.2832;
    // The rates are in radians per second, so the two sines take about 9 and 3.7 seconds for a
    // cycle. Their weights below add up to 1, which keeps the speed within 1 plus or minus the
    // spread.
    SteppedSine slow(phase1, 0.7 / sampleRate);
    SteppedSine fast(phase2, 1.7 / sampleRate);
    double p = 0.0;
    // Stopping before length - 1 leaves a following sample to interpolate with. Even at a steady
    // speed of 1 the last output therefore stays 0.
    for (int k = 0; k < length && p < length - 1; ++k) {
        const int i = static_cast<int>(p);
        const float frac = static_cast<float>(p - i);
        out[static_cast<std::size_t>(k)] = i + 1 < length ? body[i] + frac * (body[i + 1] - body[i]) : body[i];
        // A spread beyond 1 could step backwards; the read never goes back.
        p += std::max(0.0, 1.0 + spread * (0.4 * slow.Next() + 0.6 * fast.Next()));
    }
}

namespace {

// The transfer on one or both channels (`count`). With `ownAlike` the second output holds the
// first's samples, with `modulatorsAlike` the second modulator the first's: such a spectrum is
// analysed and smoothed once.
void TransferEnvelopes(std::vector<float>* const* outs, const float* const* modulators, int count, bool ownAlike,
                       bool modulatorsAlike, const Layer& layer, int sampleRate, const EnvelopeTransferLaw& law) {
    const int length = static_cast<int>(outs[0]->size());
    if (length <= 0) return;
    const RealFftPlan forward = MakeRealFftPlan(kAlloyFftSize, false);
    const RealFftPlan inverse = MakeRealFftPlan(kAlloyFftSize, true);
    // Without both plans the outputs keep the samples they came with.
    if (!forward || !inverse) return;

    const float* window = AlloyHannWindow();
    // Room for a whole frame beyond the end, so a layer shorter than one frame can still be added
    // in full.
    const std::size_t span = static_cast<std::size_t>(length) + kAlloyFftSize;
    // A layer shorter than one frame still gets one, padded with zeros by `analyse`.
    const int frames = std::max(1, (length - kAlloyFftSize) / kTransferHop + 1);
    // Buffers that keep their memory from render to render.
    thread_local std::vector<float> accumulator[2], windowSum;
    thread_local std::vector<Bin> own[2], other[2], shaped;
    thread_local std::vector<float> frame, ownMag[2], otherMag[2], ownSmooth[2], otherSmooth[2];
    windowSum.assign(span, 0.0f);
    for (int f = 0; f < frames; ++f) {
        float* sum = windowSum.data() + f * kTransferHop;
        // The window is applied twice, before the forward and after the inverse transform, so the
        // overlap is divided by the sum of its squares. That sum depends only on the length and
        // serves both channels.
        for (int i = 0; i < kAlloyFftSize; ++i) sum[i] += window[i] * window[i];
    }
    frame.assign(kAlloyFftSize, 0.0f);
    shaped.assign(kAlloyBins, Bin());
    for (int c = 0; c < count; ++c) {
        accumulator[c].assign(span, 0.0f);
        for (auto* v : {&own[c], &other[c]}) v->assign(kAlloyBins, Bin());
        for (auto* v : {&ownMag[c], &otherMag[c], &ownSmooth[c], &otherSmooth[c]}) v->assign(kAlloyBins, 0.0f);
    }
    thread_local std::unique_ptr<TriangularSmoother> smoother;
    thread_local int smootherRate = 0;
    // The half-widths depend on the sample rate alone, so the smoother is rebuilt only when the
    // rate changes.
    if (!smoother || smootherRate != sampleRate) {
        smoother = std::make_unique<TriangularSmoother>(sampleRate);
        smootherRate = sampleRate;
    }

    const auto analyse = [&](const float* source, int start, Bin* spectrum, float* magnitude) {
        const int available = std::clamp(length - start, 0, kAlloyFftSize);
        for (int i = 0; i < available; ++i) frame[i] = source[start + i] * window[i];
        // `frame` also receives the inverse transform, so whatever lies past the end of the source
        // must be cleared on each call.
        std::fill(frame.begin() + available, frame.end(), 0.0f);
        kiss_fftr(forward.get(), frame.data(), AsKiss(spectrum));
        BinMagnitudes(spectrum, magnitude, kAlloyBins);
    };

    const int owns = ownAlike ? 1 : count;
    const int others = modulatorsAlike ? 1 : count;
    for (int f = 0; f < frames; ++f) {
        const int start = f * kTransferHop;
        // The middle weight, which makes the factor below exactly 1 for a layer without curves.
        float w = 0.5f;
        if (layer.alloyCurves) {
            w = AlloyCurveAt(layer.alloyWeight.data(), static_cast<float>(start) / static_cast<float>(std::max(1, length)));
        }
        const float* magnitudes[4];
        float* smoothed[4];
        int spectra = 0;
        for (int c = 0; c < owns; ++c) {
            // Reads the outputs as they were on entry. They are rewritten only after the last
            // frame, because overlapping frames would otherwise analyse samples that were already
            // processed.
            analyse(outs[c]->data(), start, own[c].data(), ownMag[c].data());
            magnitudes[spectra] = ownMag[c].data();
            smoothed[spectra++] = ownSmooth[c].data();
        }
        for (int c = 0; c < others; ++c) {
            analyse(modulators[c], start, other[c].data(), otherMag[c].data());
            // At most two own spectra and two modulators, which fills the four places here and in
            // the smoother.
            magnitudes[spectra] = otherMag[c].data();
            smoothed[spectra++] = otherSmooth[c].data();
        }
        (*smoother)(magnitudes, smoothed, spectra);
        // Weights 0, 0.5 and 1 scale the depth by 0.4, 1.0 and 1.6.
        const float amount = (1.2f * w + 0.4f) * law.depth;
        for (int c = 0; c < count; ++c) {
            const int a = ownAlike ? 0 : c;
            const int b = modulatorsAlike ? 0 : c;
            const Bin* x = own[a].data();
            const float* ownShape = ownSmooth[a].data();
            const float* otherShape = otherSmooth[b].data();
            for (int k = 0; k < kAlloyBins; ++k) {
                // Bins with almost no energy of their own pass unchanged, which avoids dividing by
                // zero or blowing up noise. The negated test catches NaN too.
                if (!(ownShape[k] > 1e-8f)) {
                    shaped[k] = x[k];
                    continue;
                }
                // Where both envelopes agree the ratio is 1 and the gain stays 1. With slope 0.5
                // and amount 0.15, a modulator three times as strong gives tanh(1), about 0.76,
                // and so a gain near 1.11. The tanh bounds the effect of very large ratios.
                const float g = 1.0f + amount * FastTanh(law.slope * (otherShape[k] / ownShape[k] - 1.0f));
                shaped[k] = x[k] * std::clamp(g, law.lowest, law.highest);
            }
            kiss_fftri(inverse.get(), AsKiss(shaped.data()), frame.data());
            float* acc = accumulator[c].data() + start;
            // kiss_fft does not normalise, so a forward and inverse pair comes back multiplied by
            // the transform size; the division undoes that.
            for (int i = 0; i < kAlloyFftSize; ++i) acc[i] += frame[i] / static_cast<float>(kAlloyFftSize) * window[i];
        }
    }
    for (int c = 0; c < count; ++c) {
        float* out = outs[c]->data();
        const float* acc = accumulator[c].data();
        // The threshold guards the division where the window has faded to almost nothing or no
        // frame reached; such samples become 0.
        for (int i = 0; i < length; ++i) out[i] = windowSum[i] > 1e-6f ? acc[i] / windowSum[i] : 0.0f;
    }
}

}  // namespace

void TransferSpectralEnvelope(std::vector<float>& out, const float* modulator, const Layer& layer, int sampleRate,
                              const EnvelopeTransferLaw& law) {
    std::vector<float>* outs[1] = {&out};
    const float* modulators[1] = {modulator};
    TransferEnvelopes(outs, modulators, 1, false, false, layer, sampleRate, law);
}

void TransferSpectralEnvelopeStereo(std::vector<float>& left, std::vector<float>& right, const float* leftModulator,
                                    const float* rightModulator, bool outputsAlike, bool modulatorsAlike,
                                    const Layer& layer, int sampleRate, const EnvelopeTransferLaw& law) {
    // Only when both inputs are alike can the whole result be copied. If just one is, its spectrum
    // is shared but each channel is still shaped on its own.
    if (outputsAlike && modulatorsAlike) {
        TransferSpectralEnvelope(left, leftModulator, layer, sampleRate, law);
        right = left;
        return;
    }
    std::vector<float>* outs[2] = {&left, &right};
    const float* modulators[2] = {leftModulator, rightModulator};
    TransferEnvelopes(outs, modulators, 2, outputsAlike, modulatorsAlike, layer, sampleRate, law);
}

void GraftAttack(std::vector<float>& out, const float* source, int graft) {
    // The source must hold at least this many samples. A graft of 0 or less changes nothing.
    const int n = std::min(graft, static_cast<int>(out.size()));
    for (int i = 0; i < n; ++i) {
        // The squares of the cosine and sine add up to 1, which keeps the power steady for
        // unrelated signals. The first sample is pure source, and halfway both have a gain of
        // about 0.707.
        const double a = static_cast<double>(i) / graft * std::numbers::pi / 2.0;
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(std::cos(a) * source[i] + std::sin(a) * out[static_cast<std::size_t>(i)]);
    }
}

namespace {

// The follower of |envelope| over `length` samples into `follower`; gives its peak.
float FollowAmplitude(const float* envelope, int length, int sampleRate, std::vector<float>& follower) {
    follower.resize(static_cast<std::size_t>(std::max(0, length)));
    if (length <= 0 || sampleRate < 1) return 0.0f;
    // One-pole smoothing with time constants of 10 ms going up and 100 ms going down: a sudden
    // steady level is about 63 percent reached after 10 ms.
    const float attack = static_cast<float>(std::exp(-1.0 / (0.01 * sampleRate)));
    const float release = static_cast<float>(std::exp(-1.0 / (0.1 * sampleRate)));
    float f = 0.0f, peak = 0.0f;
    for (int i = 0; i < length; ++i) {
        const float x = std::fabs(envelope[i]);
        const float coefficient = f < x ? attack : release;
        f = (1.0f - coefficient) * x + coefficient * f;
        follower[static_cast<std::size_t>(i)] = f;
        peak = std::max(peak, f);
    }
    return peak;
}

void ApplyFollowedContour(std::vector<float>& out, const std::vector<float>& follower, float peak, float amount) {
    // A silent envelope would give nothing to divide by, so the output is left as it is.
    // FollowAmplitude also returns 0 when it could not run, which ends here before its unfilled
    // follower is read.
    if (!(peak > 1e-8f)) return;
    const std::size_t n = std::min(out.size(), follower.size());
    // The gain is 1 where the follower peaks and falls below it elsewhere: with amount 0.6, half
    // the peak gives 0.7 and silence gives 0.4.
    for (std::size_t k = 0; k < n; ++k) out[k] *= std::clamp(1.0f + (follower[k] / peak - 1.0f) * amount, 0.0f, 2.0f);
}

}  // namespace

void ApplyAmplitudeContour(std::vector<float>& out, const float* envelope, int sampleRate, float amount) {
    thread_local std::vector<float> follower;  // keeps its memory from render to render
    const float peak = FollowAmplitude(envelope, static_cast<int>(out.size()), sampleRate, follower);
    ApplyFollowedContour(out, follower, peak, amount);
}

void ApplyAmplitudeContours(const AlloyChannels& channels, std::vector<float>* const* outs, int slot, int sampleRate,
                            float amount) {
    thread_local std::vector<float> follower;  // keeps its memory from render to render
    float peak = 0.0f;
    for (int c = 0; c < channels.count; ++c) {
        // Channel 0 is always followed. When the slot is alike in both, channel 1 reuses the
        // follower and peak still held from it, so the channels must run in this order.
        if (c == 0 || !channels.sameInBoth[slot]) {
            peak = FollowAmplitude(channels.channel[c].buffer[slot], static_cast<int>(outs[c]->size()), sampleRate,
                                   follower);
        }
        ApplyFollowedContour(*outs[c], follower, peak, amount);
    }
}

void WanderBodies(const AlloyCoreInputs& in, const AlloyChannels& channels, std::vector<float>* const* outs) {
    const int length = std::max(0, in.length);
    const int slot = AlloyBodySlot(channels.channel[0].loaded);
    // The seed comes from the file path alone and serves both channels, so left and right are read
    // at the same positions and the stereo image does not drift apart.
    const uint32_t seed = HashPathDjb2(in.layer->filepath);
    for (int c = 0; c < channels.count; ++c) {
        if (c == 1 && channels.sameInBoth[slot]) {
            *outs[1] = *outs[0];
        } else {
            WanderBody(channels.channel[c].buffer[slot], length, in.spread, seed, in.sampleRate, *outs[c]);
        }
    }
}

void TransferToward(const AlloyChannels& channels, int slot, std::vector<float>* const* outs, bool outputsAlike,
                    const Layer& layer, int sampleRate, const EnvelopeTransferLaw& law) {
    if (channels.count == 1) {
        TransferSpectralEnvelope(*outs[0], channels.channel[0].buffer[slot], layer, sampleRate, law);
    } else {
        TransferSpectralEnvelopeStereo(*outs[0], *outs[1], channels.channel[0].buffer[slot],
                                       channels.channel[1].buffer[slot], outputsAlike, channels.sameInBoth[slot],
                                       layer, sampleRate, law);
    }
}

void RenderAlloySpectral(const AlloyCoreInputs& in, const AlloyChannel& sources, std::vector<float>& output) {
    std::vector<float> unused;
    RenderAlloySpectralChannels(in, MonoAlloyChannels(sources), output, unused);
}

void RenderAlloySpectralChannels(const AlloyCoreInputs& in, const AlloyChannels& channels, std::vector<float>& left,
                                 std::vector<float>& right) {
    // A channel made of the left's samples alone comes out as the left.
    if (channels.count == 2 && AlloySlotsAlike(channels, {kAlloyPrimary, kAlloyMid, kAlloyHigh, kAlloyEnvelope})) {
        RenderAlloySpectral(in, channels.channel[0], left);
        right = left;
        return;
    }
    const int length = std::max(0, in.length);
    const bool* loaded = channels.channel[0].loaded;
    const int body = AlloyBodySlot(loaded);
    std::vector<float>* outs[2] = {&left, &right};
    // Below this spread the body is copied straight, which also keeps its last sample. Either
    // branch sets the output size that the later steps rely on.
    if (in.spread > 0.001f) {
        WanderBodies(in, channels, outs);
    } else {
        for (int c = 0; c < channels.count; ++c) {
            const float* samples = channels.channel[c].buffer[body];
            outs[c]->assign(samples, samples + length);
        }
    }
    if (loaded[kAlloyMid] && in.depth > 0.01f) {
        EnvelopeTransferLaw law;
        law.depth = in.depth;
        // The outputs hold only the body at this point, so they are alike exactly when the body's
        // slot is.
        TransferToward(channels, kAlloyMid, outs, channels.sameInBoth[body], *in.layer, in.sampleRate, law);
    }
    for (int c = 0; c < channels.count; ++c) {
        if (loaded[kAlloyHigh] && in.graft > 4) GraftAttack(*outs[c], channels.channel[c].buffer[kAlloyHigh], in.graft);
    }
    // Runs last so that the contour also shapes the grafted start. The amount goes from 0.3 to 0.7
    // with morph.
    if (loaded[kAlloyEnvelope]) ApplyAmplitudeContours(channels, outs, kAlloyEnvelope, in.sampleRate, 0.4f * in.morph + 0.3f);
}

bool RenderAlloyAlgorithm1(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    // On failure the voice is left untouched.
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    const AlloyCoreInputs in = MakeAlloyCoreInputs(layer, sampleRate, sources.length, 0.2f);
    RenderAlloySpectralChannels(in, AlloyChannelsOf(sources), voice.left, voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
