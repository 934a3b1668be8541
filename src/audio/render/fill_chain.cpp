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
    SpliceSourceSpan(source, srcStart, c, g, g, outPos - g, out);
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

// Analysis frames for the chain: a hop of 50 ms (at least 64 samples), a window of four hops.
constexpr double kHopSeconds = 0.05;
constexpr int kMinHop = 64;
constexpr int64_t kWindowHops = 4;
// A source whose neighbouring frames differ by more than this on average is textured: its jumps
// also match the slope of level and noisiness, and its crossfades are longer.
constexpr double kTexturedThreshold = 0.12;
constexpr double kRmsSlopeWeight = 2.0;
constexpr double kNoiseSlopeWeight = 1.5;
// Segments are 0.9 to 1.1 times a base length of at least 0.3 s.
constexpr double kMinSegmentSeconds = 0.3;
constexpr double kShortestSegmentShare = 0.9;
constexpr double kLongestSegmentShare = 1.1;
// Crossfade ranges in seconds, capped at a third of the shortest segment; never under 64 samples.
constexpr double kTexturedCrossfadeSeconds[2] = {0.5, 2.0};
constexpr double kSmoothCrossfadeSeconds[2] = {0.3, 0.5};
constexpr int64_t kMinCrossfade = 64;
// A jump lands at least 20% of the source (0.3 s at least, a third of the source at most) away
// from where the segment ends.
constexpr double kMinJumpShare = 0.2;
constexpr double kMinJumpSeconds = 0.3;
// The pick weighs the best few candidates by the inverse of their cost.
constexpr std::size_t kTexturedChoices = 2;
constexpr std::size_t kSmoothChoices = 4;
constexpr double kCostFloor = 0.001;

struct ChainLimits {
    bool textured = false;
    int64_t segMin = 0, segMax = 0;  // segment length range, in samples
    int64_t xfMin = 0, xfMax = 0;    // crossfade range
    int64_t minJump = 0;             // shortest jump
    int64_t latestStart = 0;         // last source position a whole shortest segment can start at
};

// The average distance between neighbouring analysis frames; 0 for fewer than three frames.
double MeanFrameChange(const std::vector<FillFrame>& frames) {
    const std::size_t count = frames.size();
    if (count <= 2) return 0.0;
    double total = 0.0;
    for (std::size_t f = 1; f < count; ++f) total += FillFrameDistance(frames[f], frames[f - 1]);
    return total / static_cast<double>(count - 1);
}

ChainLimits ComputeChainLimits(const FillPlan& plan, int64_t hop, bool textured) {
    const int64_t k = int64_t{plan.end} - plan.start, t = plan.targetFrames;
    const double rate = plan.rate;
    ChainLimits limits;
    limits.textured = textured;
    const int64_t copies = std::max<int64_t>(1, (t - 1 + k) / k);
    const int64_t base = std::max(std::min(k, t / copies), static_cast<int64_t>(rate * kMinSegmentSeconds));
    int64_t segMin = std::max(static_cast<int64_t>(kShortestSegmentShare * static_cast<double>(base)), 2 * hop);
    int64_t segMax = std::max(static_cast<int64_t>(kLongestSegmentShare * static_cast<double>(base)), hop + segMin);
    limits.segMin = std::min(k, segMin);
    limits.segMax = std::max(std::min(k, segMax), limits.segMin);
    const double* crossfade = textured ? kTexturedCrossfadeSeconds : kSmoothCrossfadeSeconds;
    limits.xfMax = std::min(limits.segMin / 3, static_cast<int64_t>(rate * crossfade[1]));
    limits.xfMin = std::max(kMinCrossfade, std::min(limits.xfMax, static_cast<int64_t>(rate * crossfade[0])));
    limits.minJump = std::min(k / 3, std::max(static_cast<int64_t>(kMinJumpShare * static_cast<double>(k)),
                                              static_cast<int64_t>(rate * kMinJumpSeconds)));
    limits.latestStart = std::max(int64_t{plan.start}, int64_t{plan.end} - limits.segMin);
    return limits;
}

// Where the current segment lies, for keeping jumps away from it.
struct JumpBounds {
    int64_t segmentStart = 0;
    int64_t segmentLength = 0;
    int64_t lastEnd = -1;  // end of the segment before, -1 for none
    int64_t sourceEnd = 0;
};

// Every frame far enough from the segment's ends (and the previous segment's end) to jump to, with
// room for a shortest segment after it, costed by its distance to the reference frame; cheapest
// first, equal costs in frame order.
void RankJumpTargets(const std::vector<FillFrame>& frames, int64_t reference, const JumpBounds& bounds,
                     const ChainLimits& limits, std::vector<Candidate>& candidates) {
    const int64_t frameCount = static_cast<int64_t>(frames.size());
    const FillFrame& ref = frames[static_cast<std::size_t>(reference)];
    double slopeRms = 0.0, slopeNoise = 0.0;
    if (limits.textured && reference > 0) {
        slopeRms = ref.rms - frames[reference - 1].rms;
        slopeNoise = ref.noisiness - frames[reference - 1].noisiness;
    }
    const int64_t s = bounds.segmentStart, segmentEnd = bounds.segmentStart + bounds.segmentLength;
    candidates.clear();
    for (int64_t j = 0; j < frameCount; ++j) {
        const int64_t p = frames[j].position;
        if (std::llabs(p - segmentEnd) < limits.minJump || std::llabs(p - s) < limits.minJump / 2) continue;
        if (bounds.lastEnd >= 0 && std::llabs(p - bounds.lastEnd) < limits.minJump / 2) continue;
        if (p + limits.segMin > bounds.sourceEnd) continue;
        double cost = FillFrameDistance(ref, frames[j]);
        if (limits.textured && j > 0) {
            cost += kRmsSlopeWeight * std::fabs(slopeRms - (frames[j].rms - frames[j - 1].rms)) +
                    kNoiseSlopeWeight * std::fabs(slopeNoise - (frames[j].noisiness - frames[j - 1].noisiness));
        }
        candidates.push_back({cost, static_cast<int>(j)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
}

// One of the first `considered` candidates, each as likely as the inverse of its cost; `draw` is a
// random value in 0..65535. `candidates` is not empty.
const Candidate& PickWeighted(const std::vector<Candidate>& candidates, std::size_t considered, uint32_t draw) {
    considered = std::min(candidates.size(), considered);
    double total = 0.0;
    for (std::size_t i = 0; i < considered; ++i) total += 1.0 / (candidates[i].cost + kCostFloor);
    const double u = draw / 65535.0 * total;
    double running = 0.0;
    for (std::size_t i = 0; i < considered; ++i) {
        running += 1.0 / (candidates[i].cost + kCostFloor);
        if (running >= u) return candidates[i];
    }
    return candidates[0];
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
    const int64_t hop = std::max(kMinHop, static_cast<int>(plan.rate * kHopSeconds));
    const int64_t window = std::min<int64_t>(k, kWindowHops * hop);
    const std::vector<FillFrame> frames =
        AnalyseFillFrames(source, plan.start, plan.end, static_cast<int>(hop), static_cast<int>(window));
    const int64_t frameCount = static_cast<int64_t>(frames.size());
    const ChainLimits limits = ComputeChainLimits(plan, hop, MeanFrameChange(frames) > kTexturedThreshold);

    uint32_t seed = plan.seed;
    const int64_t laneStart = std::min((k / 4) * (plan.lane % 4), std::max<int64_t>(0, k - limits.segMin));
    int64_t pending = start + std::max<int64_t>(0, laneStart);
    int64_t outPos = 0, lastEnd = -1;
    std::vector<Candidate> candidates;
    candidates.reserve(static_cast<std::size_t>(frameCount));
    while (outPos < t) {
        // The segment played next: from where the last jump landed, of a random length.
        const int64_t s = std::clamp(pending, start, std::max(limits.latestStart, start));
        int64_t segment = limits.segMin + RenderRandomDraw(StepRenderRandom(seed)) %
                                              std::max<int64_t>(1, limits.segMax - limits.segMin);
        segment = std::max(std::min(segment, end - s), std::min(end - s, limits.segMin));

        // Where to jump after it: a frame like the one the segment ends on.
        const int64_t reference = std::clamp<int64_t>((s + segment - start - window / 2) / hop, 0, frameCount - 1);
        RankJumpTargets(frames, reference, JumpBounds{s, segment, lastEnd, end}, limits, candidates);
        int64_t next = 0;
        double cost = 1.0;
        seed = StepRenderRandom(StepRenderRandom(seed));
        if (candidates.empty()) {
            next = start + RenderRandomDraw(seed) % std::max<int64_t>(1, limits.latestStart - start);
        } else {
            const Candidate& chosen = PickWeighted(candidates, limits.textured ? kTexturedChoices : kSmoothChoices,
                                                   RenderRandomDraw(seed));
            next = frames[static_cast<std::size_t>(chosen.frame)].position;
            cost = chosen.cost;
        }

        // The worse the match, the longer the crossfade into the segment after this one.
        const int64_t xf = limits.xfMin + static_cast<int64_t>(static_cast<double>(limits.xfMax - limits.xfMin) *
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
