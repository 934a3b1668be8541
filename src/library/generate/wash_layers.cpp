// Wash layers of Bloom and Contour events: the intensity curve is cut into segments at rising
// levels, limited by an occupancy grid so that no stretch of the event carries more layers than its
// intensity level allows; the lowest segments are stretched to the event's edges, and long
// segments whose weight moves much get a contrasting copy. Each segment becomes a layer whose
// source is searched and fitted for it.

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/source/render_preferences.h"
#include "library/analysis/generation_curves.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_search.h"
#include "library/generate/wash_layers.h"
#include "library/generate/layer_variation.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "project/project_document.h"

namespace {

constexpr int kMaxSegments = 32;
constexpr int kCells = 128;
constexpr float kMinSegmentSeconds = 0.08f;
constexpr float kLowestLevelShare = 0.03f;
constexpr float kTopLevelShare = 0.92f;
constexpr float kContrastSeconds = 0.3f;
constexpr float kContrastWeightRange = 0.2f;
constexpr float kEdgeJitter = 0.05f;
constexpr float kShortSourceShare = 0.9f;
constexpr float kBrightnessWindow = 0.15f;

struct WashSegment {
    float start = 0.0f;  // 0..1 of the event
    float end = 0.0f;
    float level = 0.0f;
    float centre = 0.0f;
    float weightHint = -1.0f;  // where to read the weight, -1 the centre
};

// The event's intensity times its scale at curve point k (0..256; the point past the end is 0).
float CurvePointIntensity(const Event& event, int k) {
    if (k >= kCurvePoints) return 0.0f;
    return FiniteOrZero(FiniteOrZero(event.intensity[k]) * event.intensityScale);
}

// Segments of the runs of the curve at or above `level`, taken only where the grid has room.
void CutSegmentsAtLevel(const Event& event, float eventLength, float level, const int* limits, int* counts,
                        std::vector<WashSegment>& segments) {
    int runStart = -1;
    for (int k = 0; k <= kCurvePoints && static_cast<int>(segments.size()) < kMaxSegments; ++k) {
        const bool above = k < kCurvePoints && CurvePointIntensity(event, k) >= level;
        if (above) {
            if (runStart < 0) runStart = k;
            continue;
        }
        if (runStart < 0) continue;
        const float start = float(runStart) / float(kCurvePoints);
        const float end = float(k) / float(kCurvePoints);
        runStart = -1;
        if ((end - start) * eventLength < kMinSegmentSeconds) continue;
        const int first = std::clamp(static_cast<int>(start * kCells), 0, kCells - 1);
        const int last = std::clamp(static_cast<int>(end * kCells - 0.001f), first, kCells - 1);
        int stretch = -1;
        for (int c = first; c <= last + 1 && static_cast<int>(segments.size()) < kMaxSegments; ++c) {
            const bool open = c <= last && counts[c] < limits[c];
            if (open) {
                if (stretch < 0) stretch = c;
                continue;
            }
            if (stretch < 0) continue;
            const float from = float(stretch) / float(kCells);
            const float to = float(c) / float(kCells);
            if ((to - from) * eventLength >= kMinSegmentSeconds) {
                segments.push_back({from, to, level, (from + to) * 0.5f, -1.0f});
                for (int i = stretch; i < c; ++i) ++counts[i];
            }
            stretch = -1;
        }
    }
}

std::vector<WashSegment> CutSegments(const Event& event, float eventLength, float peak, int n) {
    int limits[kCells];
    int counts[kCells] = {};
    for (int i = 0; i < kCells; ++i) {
        const float v = ReadGenerationCurve(event.intensity, (float(i) + 0.5f) / float(kCells)) * event.intensityScale;
        limits[i] = std::min(n, IntensityLevelFromWeight(v));
    }
    std::vector<WashSegment> segments;
    const float lo = kLowestLevelShare * peak;
    const int levels = 4 * n;
    for (int q = 0; q < levels && static_cast<int>(segments.size()) < kMaxSegments; ++q) {
        const float level = float(q) / float(levels - 1) * (kTopLevelShare * peak - lo) + lo;
        if (level > peak) break;
        CutSegmentsAtLevel(event, eventLength, level, limits, counts, segments);
    }
    return segments;
}

// Widens every segment a little and stretches the lowest ones to the event's edges.
void PadAndReachEdges(std::vector<WashSegment>& segments) {
    if (segments.empty()) return;
    float lowest = segments[0].level;
    for (WashSegment& seg : segments) {
        const float pad = std::min(0.05f, 0.2f * (seg.end - seg.start));
        seg.start = ClampUnit(seg.start - pad);
        seg.end = ClampUnit(seg.end + pad);
        seg.centre = (seg.start + seg.end) * 0.5f;
        lowest = std::min(lowest, seg.level);
    }
    WashSegment* first = nullptr;
    WashSegment* last = nullptr;
    for (WashSegment& seg : segments) {
        if (seg.level > 1.01f * lowest) continue;
        if (first == nullptr || seg.start < first->start) first = &seg;
        if (last == nullptr || seg.end > last->end) last = &seg;
    }
    if (first == nullptr || last == nullptr) return;  // only with levels below 0
    first->start = 0.0f;
    first->centre = first->end * 0.5f;
    last->end = 1.0f;
    last->centre = (last->start + 1.0f) * 0.5f;
}

// The segments in order, each long one whose weight moves much followed by a copy aimed at the
// other end of its weight range.
std::vector<WashSegment> AddContrastCopies(const Event& event, float eventLength,
                                           const std::vector<WashSegment>& segments) {
    std::vector<WashSegment> list;
    for (const WashSegment& seg : segments) {
        list.push_back(seg);
        const float seconds = (seg.end - seg.start) * eventLength;
        if (seconds < kContrastSeconds || static_cast<int>(list.size()) >= kMaxSegments) continue;
        const int m = std::max(4, static_cast<int>(std::min(seconds * 4.0f, 1.0e6f)));
        float lo = 2.0f;
        float hi = -1.0f;
        float loAt = seg.start;
        float hiAt = seg.start;
        float first = 0.0f;
        for (int i = 0; i <= m; ++i) {
            const float p = seg.start + float(i) / float(m) * (seg.end - seg.start);
            const float w = SampleWeightCurve(event, p);
            if (i == 0) first = w;
            if (w < lo) {
                lo = w;
                loAt = p;
            }
            if (w > hi) {
                hi = w;
                hiAt = p;
            }
        }
        if (!(hi - lo > kContrastWeightRange)) continue;
        WashSegment copy = seg;
        copy.weightHint = std::fabs(first - lo) < std::fabs(first - hi) ? hiAt : loAt;
        list.push_back(copy);
    }
    return list;
}

// Where segment k reads its weight: its hint, else its centre, or, when several segments share the
// centre, a position spread across the segment by its rank among them.
float WeightPosition(const std::vector<WashSegment>& list, std::size_t k) {
    const WashSegment& seg = list[k];
    if (seg.weightHint >= 0.0f) return seg.weightHint;
    if (list.size() < 2) return seg.centre;
    int sharing = 0;
    int before = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].start <= seg.centre && seg.centre <= list[i].end) {
            ++sharing;
            if (i < k) ++before;
        }
    }
    if (sharing < 2) return seg.centre;
    return seg.start + float(before) / float(sharing - 1) * (seg.end - seg.start);
}

// Keeps the candidates whose brightness is within 0.15 of the nearest to the target's.
void KeepNearBrightness(std::vector<ScoredCandidate>& found, float target) {
    if (found.size() < 2) return;
    const float t = target * 0.8f + 0.1f;
    float nearest = 2.0f;
    for (const ScoredCandidate& c : found) nearest = std::min(nearest, std::fabs(c.file->bandCentre - t));
    std::erase_if(found, [&](const ScoredCandidate& c) {
        return !(std::fabs(c.file->bandCentre - t) <= nearest + kBrightnessWindow);
    });
}

// The layer's intensity over its span, smoothed, lowered where the weight curve leaves the layer's
// weight and never below 3%.
void BuildWashGain(const Event& event, float eventStart, Layer& layer) {
    BuildLayerIntensityGain(event, layer);
    const float span = std::max(0.001f, event.duration);
    float* gain = layer.intGain.Edit();
    for (int i = 0; i < kLayerCurvePoints; ++i) {
        const float x = ClampUnit((float(i) / 255.0f * layer.duration + layer.startTime - eventStart) / span);
        const float d = layer.weight - SampleWeightCurve(event, x);
        gain[i] = std::max(0.03f, gain[i] * std::max(0.05f, std::exp(-5.0f * d * d)));
    }
}

// Places the found source for the segment [a, b]; returns false when no candidate qualifies.
// The layer starts at st and lasts span when it comes in.
bool PlaceWashSource(GenerationRun& run, EventBuild& build, Layer& layer, const WashSegment& seg, float a,
                     float b, float syncPosition) {
    const float st = layer.startTime;
    const float span = layer.duration;
    const Event& event = *build.event;
    const float target = JitterValue(layer.weight, event.pitchVariation, run.random);
    const float intensity = ReadGenerationCurve(event.intensity, seg.centre) * event.intensityScale;
    std::vector<ScoredCandidate> found = FindCandidatesInPasses(run, build, target, span, event.shape, intensity);
    SortByScore(found);
    KeepNearBrightness(found, target);
    if (found.empty()) return false;

    const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;
    SetLayerFile(layer, file);
    const float softness = SourceSoftness(file);
    layer.sourceCharacter = softness;
    float profile[16];
    EventWindowProfile(event, layer.weight, a, b, profile);
    const SourceRegionFit region = FitEventRegion(run, build, file, span, syncPosition, profile, RegionFades::kSkip);
    layer.sourceOffset = region.offset;
    layer.sourceDuration = region.length;
    layer.audioSyncOffset = region.syncOffset;
    RandomPitchVariation(layer, event.pitchVariation, run.random);
    const float pitched = PitchedRegionLength(layer, layer.sourceDuration);
    const bool shortSource = pitched < kShortSourceShare * span;

    const float f = 1.5f * softness + 2.0f;
    float attack = 0.0f;
    float release = 0.0f;
    CurveExtents(event, a, b, seg.level, span, attack, release);
    const bool loop = shortSource && extendShortSources.load(std::memory_order_relaxed) &&
                      file.duration < kShortSourceShare * span && LoopShortSource(layer, file.duration);
    if (loop) {
        layer.startTime = st;
        layer.duration = span;
        layer.fadeIn = std::max(0.2f * softness + 0.04f, attack * f);
        layer.fadeOut = std::max(0.2f * softness + 0.06f, release * f);
    } else {
        const float len = std::min(span + std::min(0.8f, (0.25f * softness + 0.18f) * span), pitched);
        float matchIn = 0.0f;
        float matchOut = 0.0f;
        FadesFromWeightMatch(event, build.start, file, layer.weight, st, len, matchIn, matchOut);
        layer.fadeIn = std::max(matchIn, attack * f);
        layer.fadeOut = std::max(matchOut, release * f);
        layer.startTime = st;
        layer.duration = len;
        // A short source heard at the sync point puts its own sync point there.
        if (shortSource && a <= syncPosition && syncPosition <= b) {
            layer.startTime = std::clamp(build.start + syncPosition * event.duration - layer.audioSyncOffset, st,
                                         std::max(st, st + span - len));
        }
    }
    LimitFadeSum(layer, (0.12f * softness + 0.8f) * layer.duration);
    BookChosenSource(run, build, file, region.offset, region.length);
    return true;
}

}  // namespace

void BuildWashLayers(GenerationRun& run, EventBuild& build) {
    ProjectDocument& document = *run.document;
    const Event& event = *build.event;
    const float eventLength = std::max(0.0f, FiniteOrZero(event.duration));
    const float peak = build.peak;
    const float syncPosition = SyncPosition(event);
    const int n = std::min(build.layerBudget, IntensityLevelFromWeight(peak)) - build.pinnedCount;
    if (n < 1) return;

    std::vector<WashSegment> segments = CutSegments(event, eventLength, peak, n);
    PadAndReachEdges(segments);
    const std::vector<WashSegment> list = AddContrastCopies(event, eventLength, segments);

    for (std::size_t k = 0; k < list.size(); ++k) {
        const WashSegment& seg = list[k];
        const float ra = NextGenerationFraction(run.random);
        const float rb = NextGenerationFraction(run.random);
        const float a = seg.start <= 0.001f ? 0.0f : std::clamp(seg.start + (ra - 0.5f) * kEdgeJitter, 0.0f, 0.95f);
        const float b = seg.end >= 0.999f ? 1.0f : std::clamp(seg.end + (rb - 0.5f) * kEdgeJitter, a + 0.05f, 1.0f);
        const float span = (b - a) * eventLength;
        if (span < kMinSegmentSeconds) continue;

        const float w = SampleWeightCurve(event, WeightPosition(list, k));
        Layer layer = NewEventLayer(build, w, build.pinnedCount + static_cast<int>(k), k < 2 ? kProcRegion : kProcClip);
        layer.startTime = build.start + a * eventLength;
        layer.duration = span;
        if (build.pool->empty()) {
            MarkSketchLayer(layer, "[Sketch] Wash");
        } else if (!PlaceWashSource(run, build, layer, seg, a, b, syncPosition)) {
            continue;
        }
        layer.fmt = NewLayerFormat(event, layer.filepath);
        BuildWashGain(event, build.start, layer);
        document.layers.push_back(std::move(layer));
    }
    build.usedInEvent.clear();
}
