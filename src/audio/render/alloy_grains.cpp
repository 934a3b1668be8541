/*
 * Splits up to three sources into frequency bands and, band by band, adds the source that is
 * strongest at the moment to the output. For each band the signals are filtered together, measured
 * block by block, turned into a list of choices per channel, and then played through that list
 * with crossfades and a gain that follows the weight curve. The filtered band, tilt and choice
 * buffers are overwritten for the next band, so a band must be fully mixed before the next is
 * filtered. Only the output buffers accumulate, which is why they start at zero.
 */
#include "audio/render/alloy_grains.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/dsp/dsp_filters.h"
#include "audio/render/voice.h"
#include "project/layer.h"

namespace {

// Two channels of three sources each. The stack arrays here and the three pairs of
// RunCascadeOnPairs rest on this limit.
constexpr int kMaxSignals = 6;

// Second-order section with Q of about 0.7071, as 1.4142 stands for 2Q. Everything is divided by
// a0, so the recursion needs no division. For a low-pass at a quarter of the rate, cosW is 0 and
// a0 is 1.7071, giving b0 = 0.2929, b1 = 0.5858, a1 = 0 and a2 = 0.1716; the gain at 0 Hz is
// 1.1716 / 1.1716 = 1.
BiquadCoefficients ButterworthSection(double cornerHz, int sampleRate, bool highPass) {
    const double w = 2.0 * std::numbers::pi * cornerHz / sampleRate;
    const double cosW = std::cos(w);
    const double alpha = std::sin(w) / 1.4142;
    const double a0 = 1.0 + alpha;
    BiquadCoefficients c;
    if (highPass) {
        c.b0 = c.b2 = (1.0 + cosW) / 2.0 / a0;
        c.b1 = -(1.0 + cosW) / a0;
    } else {
        c.b0 = c.b2 = (1.0 - cosW) / 2.0 / a0;
        c.b1 = (1.0 - cosW) / a0;
    }
    c.a1 = -2.0 * cosW / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

// Two signals in one vector of doubles; the compiler maps it to the machine's vectors (or to two
// scalars where there are none), with the same arithmetic as scalar code.
typedef double SignalPair __attribute__((vector_size(16)));
typedef float SignalPairSingle __attribute__((vector_size(8)));

// S cascaded sections over up to 2P signals side by side (transposed direct form II in double
// precision, each section's output rounded to single precision before the next), all in one pass,
// so that the independent recursions run in parallel.
template <int P, int S>
void RunCascade(const BiquadCoefficients* c, const float* const* in, float* const* out, int signals, int length) {
    SignalPair b0[S], b1[S], b2[S], a1[S], a2[S];
    for (int k = 0; k < S; ++k) {
        b0[k] = SignalPair{c[k].b0, c[k].b0};
        b1[k] = SignalPair{c[k].b1, c[k].b1};
        b2[k] = SignalPair{c[k].b2, c[k].b2};
        a1[k] = SignalPair{c[k].a1, c[k].a1};
        a2[k] = SignalPair{c[k].a2, c[k].a2};
    }
    // The filter memory starts at zero on every call, so a signal must be passed whole and not in
    // pieces.
    SignalPair s1[S][P] = {}, s2[S][P] = {};
    for (int i = 0; i < length; ++i) {
        SignalPair x[P];
        for (int p = 0; p < P; ++p) {
            const int n = 2 * p;
            // With an odd number of signals the last lane is filled with zeros, and in[n + 1] is
            // not read. The matching test below keeps that lane from being written out.
            x[p] = SignalPair{static_cast<double>(in[n][i]), n + 1 < signals ? static_cast<double>(in[n + 1][i]) : 0.0};
        }
        for (int k = 0; k < S; ++k) {
            for (int p = 0; p < P; ++p) {
                // The order matters: y needs the old s1, and the new s1 needs the old s2, so s2 is
                // updated last.
                const SignalPair y = b0[k] * x[p] + s1[k][p];
                s1[k][p] = b1[k] * x[p] - a1[k] * y + s2[k][p];
                s2[k][p] = b2[k] * x[p] - a2[k] * y;
                // Only the value passed to the next section is rounded; s1 and s2 were fed with
                // the full double y.
                x[p] = __builtin_convertvector(__builtin_convertvector(y, SignalPairSingle), SignalPair);
            }
        }
        for (int p = 0; p < P; ++p) {
            const int n = 2 * p;
            out[n][i] = static_cast<float>(x[p][0]);
            if (n + 1 < signals) out[n + 1][i] = static_cast<float>(x[p][1]);
        }
    }
}

template <int S>
void RunCascadeOnPairs(const BiquadCoefficients* c, const float* const* in, float* const* out, int signals, int length) {
    // An odd count rounds up to whole pairs, so five signals run as three. P and S are template
    // arguments to give the inner loops fixed sizes.
    if (signals <= 2) {
        RunCascade<1, S>(c, in, out, signals, length);
    } else if (signals <= 4) {
        RunCascade<2, S>(c, in, out, signals, length);
    } else {
        RunCascade<3, S>(c, in, out, signals, length);
    }
}

}  // namespace

void FilterAlloyBand(const float* const* inputs, float* const* outputs, int signals, int length, double lowerHz,
                     double upperHz, int sampleRate) {
    // Signals beyond the sixth are ignored and their outputs left untouched.
    signals = std::clamp(signals, 0, kMaxSignals);
    if (length <= 0 || signals == 0) return;
    BiquadCoefficients sections[4];
    int count = 0;
    if (lowerHz > 0.0) {
        sections[count++] = ButterworthSection(lowerHz, sampleRate, true);
        // The same section twice gives the fourth order. Each passes about 0.707 at the corner, so
        // the pair passes about half the amplitude there, and neighbouring bands meet at that
        // level.
        sections[count] = sections[count - 1];
        ++count;
    }
    if (upperHz > 0.0) {
        sections[count++] = ButterworthSection(upperHz, sampleRate, false);
        sections[count] = sections[count - 1];
        ++count;
    }
    // Without edges the band is the whole signal, as happens when there is a single band.
    if (count == 0) {
        for (int n = 0; n < signals; ++n) std::copy(inputs[n], inputs[n] + length, outputs[n]);
        return;
    }
    if (count == 2) {
        RunCascadeOnPairs<2>(sections, inputs, outputs, signals, length);
    } else {
        RunCascadeOnPairs<4>(sections, inputs, outputs, signals, length);
    }
}

std::vector<float> AlloyGrainEdges(int bands, int sampleRate) {
    const float half = 0.5f * static_cast<float>(sampleRate);
    const float top = std::min(0.9f * half, 16000.0f);
    std::vector<float> edges(static_cast<std::size_t>(std::max(0, bands - 1)));
    // Edges are evenly spaced in pitch. At 48000 Hz top is 16000, so four bands give about 598,
    // 1789 and 5350 Hz. Top itself is not an edge, and one band or fewer gives an empty list.
    for (int k = 0; k < bands - 1; ++k) {
        edges[static_cast<std::size_t>(k)] =
            200.0f * std::pow(top / 200.0f, static_cast<float>(k + 1) / static_cast<float>(bands));
    }
    return edges;
}

void RenderAlloyGrains(const AlloyGrainInputs& in, const AlloyChannel& sources, std::vector<float>& output) {
    std::vector<float> unused;
    RenderAlloyGrainsChannels(in, MonoAlloyChannels(sources), output, unused);
}

void RenderAlloyGrainsChannels(const AlloyGrainInputs& in, const AlloyChannels& channels, std::vector<float>& left,
                               std::vector<float>& right) {
    const int length = std::max(0, in.length);
    // A channel made of the left's samples alone comes out as the left.
    if (channels.count == 2 && AlloySlotsAlike(channels, {kAlloyPrimary, kAlloyMid, kAlloyHigh})) {
        RenderAlloyGrains(in, channels.channel[0], left);
        right = left;
        return;
    }
    std::vector<float>* outs[2] = {&left, &right};
    const int count = std::clamp(channels.count, 1, 2);
    // The bands are added into these buffers, so they must start at zero; the early return below
    // then leaves silence of the right length. With one channel, right is not touched.
    for (int c = 0; c < count; ++c) outs[c]->assign(static_cast<std::size_t>(length), 0.0f);
    int ids[3];
    int sources = 0;
    // The left channel's loaded flags decide for both channels. Loaded slots are packed together,
    // so with mid absent ids holds primary and high, and later source numbers index ids, not
    // slots.
    for (int l = kAlloyPrimary; l <= kAlloyHigh; ++l) {
        if (channels.channel[0].loaded[l]) ids[sources++] = l;
    }
    if (length == 0 || sources == 0 || in.bands < 1) return;

    // Every distinct signal of both channels goes through the band filters in one pass; a source
    // alike in both channels is filtered once. band[signal[c][n]] is channel c's source n.
    thread_local std::vector<float> band[kMaxSignals], tilt;  // kept from render to render
    const float* inputs[kMaxSignals] = {};
    float* outputs[kMaxSignals] = {};
    int signal[2][3] = {};
    int distinct = 0;
    for (int c = 0; c < count; ++c) {
        for (int n = 0; n < sources; ++n) {
            // With three sources and only the primary alike in both channels, the left uses
            // signals 0, 1, 2 and the right 0, 3, 4, so five are filtered instead of six.
            if (c == 1 && channels.sameInBoth[ids[n]]) {
                signal[1][n] = signal[0][n];
                continue;
            }
            band[distinct].resize(static_cast<std::size_t>(length));
            inputs[distinct] = channels.channel[c].buffer[ids[n]];
            outputs[distinct] = band[distinct].data();
            signal[c][n] = distinct++;
        }
    }
    tilt.resize(static_cast<std::size_t>(length));
    float* tilts = tilt.data();
    // At 48000 Hz a fade is 240 samples and a block 2400; a sound of 800 samples shortens the fade
    // to 100. The fade is shorter than a full block at any rate, so one begun at a block's start
    // ends within it unless the last block is cut short.
    const int xf = std::max(32, std::min(length / 8, in.sampleRate / 200));
    const int block = std::max(64, in.sampleRate / 20);
    // Rounded up: 5000 samples in blocks of 2400 make three, the last holding 200.
    const int blocks = (length + block - 1) / block;
    std::vector<float> levels(static_cast<std::size_t>(blocks) * kMaxSignals);
    std::vector<int> choice(static_cast<std::size_t>(blocks), 0);

    for (int b = 0; b < in.bands; ++b) {
        // An edge of 0 switches that filter off, so the first band reaches down to 0 Hz and the
        // last is open at the top.
        const double lower = b == 0 ? 0.0 : in.edges[b - 1];
        const double upper = b == in.bands - 1 ? 0.0 : in.edges[b];
        FilterAlloyBand(inputs, outputs, distinct, length, lower, upper, in.sampleRate);

        // The RMS of every signal per block, the signals side by side.
        for (int k = 0; k < blocks; ++k) {
            const int first = k * block;
            const int end = std::min(length, first + block);
            double sums[kMaxSignals] = {};
            for (int i = first; i < end; ++i) {
                for (int d = 0; d < distinct; ++d) sums[d] += static_cast<double>(outputs[d][i]) * outputs[d][i];
            }
            for (int d = 0; d < distinct; ++d) {
                // Dividing by the block's real length keeps a short last block comparable;
                // rounding up the count ensures it holds at least one sample.
                levels[static_cast<std::size_t>(k) * kMaxSignals + d] = static_cast<float>(std::sqrt(sums[d] / (end - first)));
            }
        }
        // Runs from -1 in the lowest band to 1 in the highest. A curve value of 0.9 gives the top
        // band a gain of 1.6 and the bottom 0.4, while 0.5 leaves every band at 1.
        const float position = 2.0f * static_cast<float>(b) / static_cast<float>(std::max(1, in.bands - 1)) - 1.0f;
        for (int j = 0; j < length; ++j) tilts[j] = std::clamp((in.curve[j] - 0.5f) * 1.5f * position + 1.0f, 0.15f, 2.5f);

        for (int c = 0; c < count; ++c) {
            const float* own[3] = {};
            for (int n = 0; n < sources; ++n) own[n] = outputs[signal[c][n]];
            // Per block the loudest band signal speaks; the one that spoke before counts 1.4 times.
            for (int k = 0; k < blocks; ++k) {
                // Levels are never negative, so -1 lets the first source win even in silence; on a
                // tie the earlier source stays.
                float best = -1.0f;
                int chosen = 0;
                for (int n = 0; n < sources; ++n) {
                    float level = levels[static_cast<std::size_t>(k) * kMaxSignals + signal[c][n]];
                    // A source that spoke at 0.10 counts as 0.14, so a rival at 0.13 does not take
                    // over but one at 0.15 does. Block 0 has no predecessor, which also keeps
                    // choices left from another band or channel from being read.
                    if (k > 0 && n == choice[static_cast<std::size_t>(k - 1)]) level *= 1.4f;
                    if (level > best) {
                        best = level;
                        chosen = n;
                    }
                }
                choice[static_cast<std::size_t>(k)] = chosen;
            }

            // Starting on the first choice avoids a fade at the very beginning.
            int playing = choice[0];
            int fadingFrom = -1;
            int remaining = 0;  // crossfade samples still to go
            float* out = outs[c]->data();
            for (int k = 0; k < blocks; ++k) {
                const int target = choice[static_cast<std::size_t>(k)];
                const int end = std::min(length, (k + 1) * block);
                int j = k * block;
                while (j < end) {
                    if (remaining == 0 && target != playing) {
                        fadingFrom = playing;
                        playing = target;
                        remaining = xf;
                    }
                    if (remaining > 0) {
                        // The angle starts at 0, where only the old source sounds, and stops one
                        // step short of a quarter turn. Halfway, with 120 of 240 samples left,
                        // both gains are 0.707; the squares always add up to 1, which holds the
                        // power steady for unrelated signals.
                        const double a = (1.0 - static_cast<double>(remaining) / xf) * std::numbers::pi / 2.0;
                        const float sample = static_cast<float>(std::cos(a) * own[fadingFrom][j] + std::sin(a) * own[playing][j]);
                        --remaining;
                        out[j] += tilts[j] * sample;
                        ++j;
                    } else {
                        // Steady to the end of the block.
                        const float* speaking = own[playing];
                        // The target changes only at a block boundary, so once no fade is running
                        // the rest of the block needs no further checks.
                        for (; j < end; ++j) out[j] += tilts[j] * speaking[j];
                    }
                }
            }
        }
    }
}

bool RenderAlloyAlgorithm2(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    const int length = sources.length;
    const int bands = std::clamp(layer.alloyFilterBands, 4, 24);
    const std::vector<float> edges = AlloyGrainEdges(bands, sampleRate);
    thread_local std::vector<float> curve;  // keeps its memory from render to render
    AlloyWeightCurve(layer, length, curve);
    // The struct holds bare pointers into edges and curve, so both must stay alive and unresized
    // until the render returns.
    AlloyGrainInputs in;
    in.length = length;
    in.bands = bands;
    in.edges = edges.data();
    in.half = 0.5f * static_cast<float>(sampleRate);
    in.sampleRate = sampleRate;
    in.curve = curve.data();
    RenderAlloyGrainsChannels(in, AlloyChannelsOf(sources), voice.left, voice.right);
    // Comes last because it works on the voice whose buffers were just filled.
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
