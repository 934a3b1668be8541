#include "audio/render/alloy_modulated.h"

#include <algorithm>
#include <cmath>

#include "audio/render/alloy_grains.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "project/layer.h"

namespace {

// Bands 0, 2, 4, ... of the high source, each tilted by its place among them, added at `mix`.
void AddHighBands(const AlloyCoreInputs& in, const float* high, std::vector<float>& out) {
    const int length = static_cast<int>(out.size());
    const int bands = std::clamp(in.layer->alloyFilterBands, 4, 24);
    const int n = bands / 2 < 5 ? 4 : bands / 2;
    const float top = std::min(0.9f * static_cast<float>(in.sampleRate) / 2.0f, 14000.0f);
    std::vector<float> edges(static_cast<std::size_t>(n - 1));
    for (int j = 0; j < n - 1; ++j) {
        edges[static_cast<std::size_t>(j)] = 300.0f * std::pow(top / 300.0f, static_cast<float>(j + 1) / static_cast<float>(n));
    }
    const int widest = (n - 1) % 2 == 0 ? n - 1 : n - 2;  // the largest even number below n
    std::vector<float> curve(static_cast<std::size_t>(length), 0.5f);
    if (in.layer->alloyCurves) {
        const float last = static_cast<float>(std::max(1, length - 1));
        for (int i = 0; i < length; ++i) curve[static_cast<std::size_t>(i)] = AlloyCurveAt(in.layer->alloyWeight, i / last);
    }
    std::vector<float> band(static_cast<std::size_t>(length));
    float* bandOut = band.data();
    for (int k = 0; k < n; k += 2) {
        const double lower = k == 0 ? 0.0 : edges[static_cast<std::size_t>(k - 1)];
        const double upper = k == n - 1 ? 0.0 : edges[static_cast<std::size_t>(k)];
        FilterAlloyBand(&high, &bandOut, 1, length, lower, upper, in.sampleRate);
        const float place = widest < 1 ? 0.5f : static_cast<float>(k) / static_cast<float>(widest);
        const float position = 2.0f * place - 1.0f;
        for (int i = 0; i < length; ++i) {
            const std::size_t s = static_cast<std::size_t>(i);
            out[s] += band[s] * in.mix * std::clamp((curve[s] - 0.5f) * 1.5f * position + 1.0f, 0.15f, 2.5f);
        }
    }
}

}  // namespace

void RenderAlloyModulated(const AlloyCoreInputs& in, const AlloyChannel& sources, std::vector<float>& output) {
    const int length = std::max(0, in.length);
    WanderBody(AlloyBodyOf(sources), length, in.spread, HashPathDjb2(in.layer->filepath), in.sampleRate, output);

    const float* modulator = sources.loaded[kAlloyMid]    ? sources.buffer[kAlloyMid]
                             : sources.loaded[kAlloyHigh] ? sources.buffer[kAlloyHigh]
                                                          : nullptr;
    if (modulator && in.depth > 0.01f) {
        EnvelopeTransferLaw law;
        law.depth = in.depth;
        law.slope = 0.5f;
        law.lowest = 0.4f;
        law.highest = 2.0f;
        TransferSpectralEnvelope(output, modulator, *in.layer, in.sampleRate, law);
    }
    if (sources.loaded[kAlloyHigh] && in.mix > 0.01f) AddHighBands(in, sources.buffer[kAlloyHigh], output);

    const float* graftSource = sources.loaded[kAlloyHigh]  ? sources.buffer[kAlloyHigh]
                               : sources.loaded[kAlloyMid] ? sources.buffer[kAlloyMid]
                                                           : nullptr;
    if (graftSource && in.graft > 4) GraftAttack(output, graftSource, in.graft);
    if (sources.loaded[kAlloyEnvelope]) {
        ApplyAmplitudeContour(output, sources.buffer[kAlloyEnvelope], in.sampleRate, 0.35f * in.morph + 0.25f);
    }
}

bool RenderAlloyAlgorithm3(const Layer& layer, int sampleRate, bool wantStereo, Voice& voice) {
    AlloySources& sources = ThreadAlloySources();
    if (!FitAlloySources(layer, sampleRate, wantStereo, sources)) return false;
    AlloyCoreInputs in = MakeAlloyCoreInputs(layer, sampleRate, sources.length, 0.15f);
    in.mix = 0.2f * in.morph + 0.15f;
    RenderAlloyModulated(in, AlloyChannelOf(sources, false), voice.left);
    if (wantStereo) RenderAlloyModulated(in, AlloyChannelOf(sources, true), voice.right);
    FinishAlloyVoice(layer, sampleRate, sources, voice);
    return true;
}
