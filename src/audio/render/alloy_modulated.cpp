/*
 * Renders one alloy layer by bending the pitch of a body source and dressing the result with the
 * other sources. FitAlloySources fills the thread's record, the core then works in place on the
 * output vectors, and FinishAlloyVoice sets loudness and fades. The later core steps take their
 * length from the vectors that WanderBodies sized, so that step must come first. Stereo work is
 * shared wherever a slot holds the same samples in both channels.
 */
#include "audio/render/alloy_modulated.h"

#include <algorithm>
#include <cmath>

#include "audio/render/alloy_grains.h"
#include "audio/render/voice.h"
#include "project/layer.h"

namespace {

// Bands 0, 2, 4, ... of each channel's high source, each tilted by its place among them, added at
// `mix`. The two channels' bands come out of one filter pass (a high source alike in both, once).
void AddHighBands(const AlloyCoreInputs& in, const AlloyChannels& channels, std::vector<float>* const* outs) {
    const int length = static_cast<int>(outs[0]->size());
    const int bands = std::clamp(in.layer->alloyFilterBands, 4, 24);
    // At least four bands and at most twelve: a setting of 9 still gives 4, 10 gives 5 and 24
    // gives 12.
    const int n = bands / 2 < 5 ? 4 : bands / 2;
    const float top = std::min(0.9f * static_cast<float>(in.sampleRate) / 2.0f, 14000.0f);
    std::vector<float> edges(static_cast<std::size_t>(n - 1));
    // The edges are evenly spaced in pitch: with n = 4 and a top of 14000 they fall near 784, 2049
    // and 5357 Hz.
    for (int j = 0; j < n - 1; ++j) {
        edges[static_cast<std::size_t>(j)] = 300.0f * std::pow(top / 300.0f, static_cast<float>(j + 1) / static_cast<float>(n));
    }
    const int widest = (n - 1) % 2 == 0 ? n - 1 : n - 2;  // the largest even number below n
    // Buffers that keep their memory from render to render.
    thread_local std::vector<float> curve, band[2];
    AlloyWeightCurve(*in.layer, length, curve);
    const int distinct = channels.count == 2 && !channels.sameInBoth[kAlloyHigh] ? 2 : 1;
    const float* highs[2] = {};
    float* bandOut[2] = {};
    for (int d = 0; d < distinct; ++d) {
        band[d].resize(static_cast<std::size_t>(length));
        highs[d] = channels.channel[d].buffer[kAlloyHigh];
        bandOut[d] = band[d].data();
    }
    const float* weight = curve.data();
    for (int k = 0; k < n; k += 2) {
        const double lower = k == 0 ? 0.0 : edges[static_cast<std::size_t>(k - 1)];
        // The upper edge is 0 only when n is odd. With n even the loop ends at band n - 2, which
        // has a real upper edge.
        const double upper = k == n - 1 ? 0.0 : edges[static_cast<std::size_t>(k)];
        FilterAlloyBand(highs, bandOut, distinct, length, lower, upper, in.sampleRate);
        const float place = widest < 1 ? 0.5f : static_cast<float>(k) / static_cast<float>(widest);
        const float position = 2.0f * place - 1.0f;
        for (int c = 0; c < channels.count; ++c) {
            const float* b = bandOut[distinct == 2 ? c : 0];
            float* out = outs[c]->data();
            for (int i = 0; i < length; ++i) {
                // A weight of 0.5 leaves the bands level. A weight of 1 gives the lowest band 0.25
                // and the highest one used 1.75, and a weight of 0 swaps them, so the clamp acts
                // only on weights outside 0..1.
                out[i] += b[i] * in.mix * std::clamp((weight[i] - 0.5f) * 1.5f * position + 1.0f, 0.15f, 2.5f);
            }
        }
    }
}

}  // namespace

void RenderAlloyModulated(const AlloyCoreInputs& in, const AlloyChannel& sources, std::vector<float>& output) {
    std::vector<float> unused;
    RenderAlloyModulatedChannels(in, MonoAlloyChannels(sources), output, unused);
}

void RenderAlloyModulatedChannels(const AlloyCoreInputs& in, const AlloyChannels& channels, std::vector<float>& left,
                                  std::vector<float>& right) {
    // A channel made of the left's samples alone comes out as the left.
    if (channels.count == 2 && AlloySlotsAlike(channels, {kAlloyPrimary, kAlloyMid, kAlloyHigh, kAlloyEnvelope})) {
        // The mono call has a count of 1, so it cannot enter this branch again.
        RenderAlloyModulated(in, channels.channel[0], left);
        right = left;
        return;
    }
    const bool* loaded = channels.channel[0].loaded;
    std::vector<float>* outs[2] = {&left, &right};
    WanderBodies(in, channels, outs);

    const int modulator = loaded[kAlloyMid] ? kAlloyMid : loaded[kAlloyHigh] ? kAlloyHigh : -1;
    if (modulator >= 0 && in.depth > 0.01f) {
        EnvelopeTransferLaw law;
        law.depth = in.depth;
        law.slope = 0.5f;
        law.lowest = 0.4f;
        law.highest = 2.0f;
        // This holds only while the outputs are nothing but wandered bodies, so the transfer has
        // to run before the high bands and the graft go in.
        const bool bodiesAlike = channels.sameInBoth[AlloyBodySlot(loaded)];
        TransferToward(channels, modulator, outs, bodiesAlike, *in.layer, in.sampleRate, law);
    }
    if (loaded[kAlloyHigh] && in.mix > 0.01f) AddHighBands(in, channels, outs);

    const int graftSource = loaded[kAlloyHigh] ? kAlloyHigh : loaded[kAlloyMid] ? kAlloyMid : -1;
    for (int c = 0; c < channels.count; ++c) {
        if (graftSource >= 0 && in.graft > 4) GraftAttack(*outs[c], channels.channel[c].buffer[graftSource], in.graft);
    }
    if (loaded[kAlloyEnvelope]) {
        ApplyAmplitudeContours(channels, outs, kAlloyEnvelope, in.sampleRate, 0.35f * in.morph + 0.25f);
    }
}

bool RenderAlloyAlgorithm3(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    AlloyCoreInputs in = MakeAlloyCoreInputs(layer, sampleRate, sources.length, 0.15f);
    in.mix = 0.2f * in.morph + 0.15f;
    // The channels point into the thread's record, and FinishAlloyVoice reads it again for the
    // loudness, so nothing may refit the record in between.
    RenderAlloyModulatedChannels(in, AlloyChannelsOf(sources), voice.left, voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
