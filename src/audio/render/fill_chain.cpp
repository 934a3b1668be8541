#include "audio/render/fill_chain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "audio/render/fill_analysis.h"
#include "audio/render/fill_splice.h"
#include "audio/render/render_random.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"

namespace {

struct Candidate {
    double cost = 0.0;
    int frame = 0;
};

// Writes c source frames from srcStart at output position outPos - g: the first g enter with an
// equal-power crossfade over what is there. Frames outside either buffer are skipped.
void PlaceSegment(const std::vector<float>& source, int64_t srcStart, std::vector<float>& out, int64_t outPos,
                  int64_t c, int64_t g) {
    const int64_t outLength = static_cast<int64_t>(out.size());
    const int64_t sourceLength = static_cast<int64_t>(source.size());
    for (int64_t i = 0; i < c; ++i) {
        const int64_t o = outPos - g + i, r = srcStart + i;
        if (o < 0 || o >= outLength || r < 0 || r >= sourceLength) continue;
        float& target = out[static_cast<std::size_t>(o)];
        const float incoming = source[static_cast<std::size_t>(r)];
        target = i < g ? EqualPowerSplice(incoming, target, i, g) : incoming;
    }
}

// The shift within +-m of source position s whose next q samples (every second one) correlate best
// with the output's last q samples before outPos; 0 when no shift qualifies.
int64_t BestAlignment(const std::vector<float>& source, int64_t start, int64_t end, int64_t s,
                      const std::vector<float>& out, int64_t outPos, int64_t g, int64_t c) {
    if (g <= 0 || outPos <= 128) return 0;
    const int64_t m = std::min({g / 4, int64_t{128}, s - start, end - c - s});
    if (m <= 4) return 0;
    const int64_t q = std::min<int64_t>(g / 2, 256);
    const int64_t b = outPos - q;
    if (q <= 16 || b < 0) return 0;
    double best = -1e30;
    int64_t bestShift = 0;
    for (int64_t shift = -m; shift <= m; ++shift) {
        const int64_t from = s + shift;
        if (from < start || from + q >= end) continue;
        double dot = 0.0, outEnergy = 0.0, sourceEnergy = 0.0;
        for (int64_t t = 0; t < q; t += 2) {
            const double o = out[static_cast<std::size_t>(b + t)];
            const double x = source[static_cast<std::size_t>(from + t)];
            dot += o * x;
            outEnergy += o * o;
            sourceEnergy += x * x;
        }
        const double norm = std::sqrt(outEnergy * sourceEnergy);
        const double correlation = norm > 1e-12 ? dot / norm : 0.0;
        if (correlation > best) {
            best = correlation;
            bestShift = shift;
        }
    }
    return bestShift;
}

}  // namespace

void RecordFillChunk(Voice& voice, int64_t start, int64_t length, int64_t crossfade) {
    if (voice.fillChunkCount >= kMaxVoiceFillChunks) return;
    voice.fillChunks[voice.fillChunkCount++] =
        FillChunk{static_cast<int>(start), static_cast<int>(length), static_cast<int>(crossfade)};
}

void CutFillWindow(const FillPlan& plan, std::vector<float>& outLeft, std::vector<float>& outRight, Voice& voice) {
    const int64_t span = int64_t{plan.end} - plan.start, t = plan.targetFrames;
    const int64_t pos = plan.start + RenderRandomDraw(StepRenderRandom(plan.seed)) % std::max<int64_t>(1, span - t);
    std::copy_n(plan.left->begin() + pos, t, outLeft.begin());
    if (plan.stereo) std::copy_n(plan.right->begin() + pos, t, outRight.begin());
    RecordFillChunk(voice, pos, t, 0);
}

void LoopFillSource(const FillPlan& plan, bool loop, std::vector<float>& outLeft, std::vector<float>& outRight,
                    Voice& voice) {
    const int64_t k = int64_t{plan.end} - plan.start, t = plan.targetFrames;
    const int64_t shortest = static_cast<int64_t>(plan.rate * 0.3);
    int64_t xf = 0;
    if (loop && k >= shortest) {
        const int64_t quarter = static_cast<int64_t>(plan.rate * 0.25);
        xf = k / 8 < quarter ? quarter : std::min<int64_t>(k / 8, static_cast<int64_t>(plan.rate * 2.0));
        xf = std::min(xf, k / 3);
    } else {
        xf = std::min<int64_t>(k / 4, static_cast<int64_t>(plan.rate * 0.02));
    }
    xf = std::max<int64_t>(1, xf);
    const int64_t step = std::max<int64_t>(1, k - xf);
    for (int64_t position = 0; position < t; position += step) {
        const int64_t length = std::min(k, t - position);
        // A last repeat shorter than the crossfade gets a whole crossfade of its own length, so that its
        // chunk (whose crossfade cannot exceed its length) rebuilds exactly this audio.
        const int64_t crossfade = position > 0 ? std::min(xf, length) : 0;
        PlaceSegment(*plan.left, plan.start, outLeft, position + crossfade, length, crossfade);
        if (plan.stereo) PlaceSegment(*plan.right, plan.start, outRight, position + crossfade, length, crossfade);
        // Markers sit at the centre of each crossfade, where a rebuild from the chunks puts them.
        if (position > 0) RecordFillSplice(voice, position + crossfade - crossfade / 2, crossfade, t);
        RecordFillChunk(voice, plan.start, length, crossfade);
    }
}

void ChainFillSegments(const FillPlan& plan, std::vector<float>& outLeft, std::vector<float>& outRight,
                       Voice& voice) {
    const std::vector<float>& source = *plan.left;
    const int64_t start = plan.start, end = plan.end, k = end - start, t = plan.targetFrames;
    const int rate = plan.rate;
    const int64_t hop = std::max(64, static_cast<int>(rate * 0.05));
    const int64_t window = std::min<int64_t>(k, 4 * hop);
    const std::vector<FillFrame> frames =
        AnalyseFillFrames(source, plan.start, plan.end, static_cast<int>(hop), static_cast<int>(window));
    const int64_t frameCount = static_cast<int64_t>(frames.size());

    double texture = 0.0;
    if (frameCount > 2) {
        for (int64_t f = 1; f < frameCount; ++f) texture += FillFrameDistance(frames[f], frames[f - 1]);
        texture /= static_cast<double>(frameCount - 1);
    }
    const bool textured = texture > 0.12;

    const int64_t copies = std::max<int64_t>(1, (t - 1 + k) / k);
    const int64_t base = std::max(std::min(k, t / copies), static_cast<int64_t>(rate * 0.3));
    int64_t segMin = std::max(static_cast<int64_t>(0.9 * static_cast<double>(base)), 2 * hop);
    int64_t segMax = std::max(static_cast<int64_t>(1.1 * static_cast<double>(base)), hop + segMin);
    segMin = std::min(k, segMin);
    segMax = std::max(std::min(k, segMax), segMin);
    const int64_t xfMax = std::min(segMin / 3, static_cast<int64_t>(rate * (textured ? 2.0 : 0.5)));
    const int64_t xfMin = std::max<int64_t>(64, std::min(xfMax, static_cast<int64_t>(rate * (textured ? 0.5 : 0.3))));
    const int64_t minJump = std::min(k / 3, std::max(static_cast<int64_t>(0.2 * static_cast<double>(k)),
                                                     static_cast<int64_t>(rate * 0.3)));
    const int64_t latestStart = std::max(start, end - segMin);

    uint32_t seed = plan.seed;
    const int64_t laneStart = std::min((k / 4) * (plan.lane % 4), std::max<int64_t>(0, k - segMin));
    int64_t pending = start + std::max<int64_t>(0, laneStart);
    int64_t outPos = 0, lastEnd = -1;
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(frameCount));
    while (outPos < t) {
        const int64_t s = std::clamp(pending, start, std::max(latestStart, start));
        int64_t segment = segMin + RenderRandomDraw(StepRenderRandom(seed)) % std::max<int64_t>(1, segMax - segMin);
        segment = std::max(std::min(segment, end - s), std::min(end - s, segMin));

        const int64_t reference = std::clamp<int64_t>((s + segment - start - window / 2) / hop, 0, frameCount - 1);
        const FillFrame& ref = frames[static_cast<std::size_t>(reference)];
        double slopeRms = 0.0, slopeNoise = 0.0;
        if (textured && reference > 0) {
            slopeRms = ref.rms - frames[reference - 1].rms;
            slopeNoise = ref.noisiness - frames[reference - 1].noisiness;
        }
        candidates.clear();
        for (int64_t j = 0; j < frameCount; ++j) {
            const int64_t p = frames[j].position;
            if (std::llabs(p - (s + segment)) < minJump || std::llabs(p - s) < minJump / 2) continue;
            if (lastEnd >= 0 && std::llabs(p - lastEnd) < minJump / 2) continue;
            if (p + segMin > end) continue;
            double cost = FillFrameDistance(ref, frames[j]);
            if (textured && j > 0) {
                cost += 2.0 * std::fabs(slopeRms - (frames[j].rms - frames[j - 1].rms)) +
                        1.5 * std::fabs(slopeNoise - (frames[j].noisiness - frames[j - 1].noisiness));
            }
            candidates.push_back({cost, static_cast<int>(j)});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });

        int64_t next = 0;
        double cost = 1.0;
        seed = StepRenderRandom(StepRenderRandom(seed));
        if (candidates.empty()) {
            next = start + RenderRandomDraw(seed) % std::max<int64_t>(1, latestStart - start);
        } else {
            const std::size_t considered = std::min<std::size_t>(candidates.size(), textured ? 2 : 4);
            double total = 0.0;
            for (std::size_t i = 0; i < considered; ++i) total += 1.0 / (candidates[i].cost + 0.001);
            const double u = RenderRandomDraw(seed) / 65535.0 * total;
            std::size_t chosen = 0;
            double running = 0.0;
            for (std::size_t i = 0; i < considered; ++i) {
                running += 1.0 / (candidates[i].cost + 0.001);
                if (running >= u) {
                    chosen = i;
                    break;
                }
            }
            next = frames[static_cast<std::size_t>(candidates[chosen].frame)].position;
            cost = candidates[chosen].cost;
        }

        const int64_t xf = xfMin + static_cast<int64_t>(static_cast<double>(xfMax - xfMin) *
                                                        std::clamp(2.0 * cost, 0.3, 1.0));
        const int64_t c = std::min({segment, xf + (t - outPos), end - s});
        const int64_t g = std::min({c, outPos, xf});
        const int64_t shift = BestAlignment(source, start, end, s, outLeft, outPos, g, c);
        const int64_t srcStart = std::clamp(s + shift, start, std::max(start, end - c));
        if (g > 0) RecordFillSplice(voice, outPos - g / 2, g, t);
        PlaceSegment(source, srcStart, outLeft, outPos, c, g);
        if (plan.stereo) PlaceSegment(*plan.right, srcStart, outRight, outPos, c, g);
        RecordFillChunk(voice, srcStart, c, g);
        // A segment that only crossfades would never finish the fill.
        if (c <= g) break;
        outPos += c - g;
        lastEnd = srcStart + c;
        pending = next;
    }
}
