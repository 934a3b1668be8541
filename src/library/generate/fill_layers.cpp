// Fill, scatter and level layers. A Fill event gets long looping beds over the whole event, each
// sounding where the weight curve is near its own weight and crossfaded at scene boundaries; a
// Scatter event gets short grains strewn over it, denser where the intensity is high; any other
// shape gets layers over the stretches where the intensity exceeds rising levels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "library/analysis/generation_curves.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_ranking.h"
#include "library/generate/candidate_search.h"
#include "library/generate/fill_layers.h"
#include "library/generate/layer_variation.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "project/project_document.h"

namespace {

constexpr int kFillTopN = 32;
constexpr std::size_t kFillPickAmong = 8;
constexpr float kFillWeightStep = 0.12f;
constexpr float kFillNarrowRange = 0.1f;
constexpr float kFillRangePad = 0.05f;
constexpr float kFillGainMax = 2.8f;

constexpr float kSlotSeconds = 0.06f;
// Bounds the slot count while it is still a float, so the cast to int cannot overflow for a very
// long event.
constexpr float kMaxSlots = 1.0e6f;
constexpr int kGrainsPerLane = 12;
constexpr int kGrainTopN = 8;
constexpr float kGrainMinLength = 0.04f;
constexpr float kGrainMaxLength = 0.6f;
constexpr float kGrainLastPosition = 0.98f;

constexpr int kLevelTopN = 8;
constexpr float kLevelFloor = 0.05f;
// The levels climb from kLevelFloor by this share of the peak in total: with a peak of 1 and four
// layers they are 0.05, 0.34, 0.64 and 0.93.
constexpr float kLevelShare = 0.88f;
constexpr float kLevelEdgeJitter = 0.05f;
constexpr float kLevelMinLength = 0.06f;

// ---- Fill ----

// The pool's usable files ordered by weight (spectral centroid), for a filter that names only a
// few: banned files are left out, as every ranking leaves them out.
CandidateList SortedUsablePool(const ProjectDocument& document, const CandidateList& pool) {
    CandidateList sorted;
    for (const LibraryFile* file : pool) {
        if (file != nullptr && !IsBannedCandidate(document, *file)) sorted.push_back(file);
    }
    // Stable, so files of equal weight keep their pool order and a rebuild assigns them alike.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LibraryFile* a, const LibraryFile* b) { return a->weight < b->weight; });
    return sorted;
}

// The fill's own pick among the best few, seeded by the project's pick counter and the clock
// rather than by the run's state, so that rebuilding a Fill tries other beds.
const LibraryFile& PickFillCandidate(ProjectDocument& document, const std::vector<ScoredCandidate>& found,
                                     uint32_t callValue) {
    // found must not be empty, since its first entry is the fallback. The negated test on total
    // also catches a sum that is not a number; with nothing to choose between, the pick counter
    // stays as it is.
    const std::size_t n = std::min(kFillPickAmong, found.size());
    float total = 0.0f;
    for (std::size_t i = 0; i < n; ++i) total += found[i].score;
    if (n < 2 || !(total > 0.0f)) return *found[0].file;
    // Counted modulo 2^32, so a long session never overflows the int.
    const uint32_t counter = static_cast<uint32_t>(document.fillPickCounter) + 1u;
    document.fillPickCounter = static_cast<int>(counter);
    const uint32_t clock = static_cast<uint32_t>(GenerationClockSeconds());
    // The multiplication spreads neighbouring counter values over the whole word, so picks made
    // within the same clock second still start from different states.
    uint32_t state = (counter * 0x9E3779B1u) ^ clock ^ callValue;
    const float target = NextGenerationFraction(state) * total;
    float running = 0.0f;
    // Picks in proportion to score: with scores 3, 2 and 1 and a fraction of 0.6 the target is
    // 3.6; the running sum is 3 after the first file and 5 after the second, so the second is
    // taken.
    for (std::size_t i = 0; i < n; ++i) {
        running += found[i].score;
        if (running >= target) return *found[i].file;
    }
    return *found[0].file;
}

// How loud the fill of weight w is along the event: full where the weight curve is near w, fading
// with the distance in weight steps, lifted for very dark and very bright beds, then smoothed.
void BuildFillGain(const Event& event, Layer& layer, float w, float step, float eventLength) {
    // The lift is 1.45 at w = 0, falls to 1 at 0.3, stays there up to 0.8 and rises to 1.16 at w =
    // 1.
    const float boost = w < 0.3f ? (0.3f - w) * 1.5f + 1.0f : w > 0.8f ? (w - 0.8f) * 0.8f + 1.0f : 1.0f;
    // The step is 0 when the weights span nothing; the floor keeps the division below valid.
    const float divisor = std::max(0.05f, step);
    float* gain = layer.fillGain.Edit();
    for (int l = 0; l < kFillGainPoints; ++l) {
        // Half a step away the gain is about 0.64 and a full step away about 0.17, so two
        // neighbouring fills share the stretch between their weights.
        const float d = std::fabs(w - SampleWeightCurve(event, float(l) / float(kFillGainPoints - 1))) / divisor;
        gain[l] = std::clamp(std::exp(-1.8f * d * d) * boost, 0.0f, kFillGainMax);
    }
    // The coefficient grows with the seconds between two gain points: a 10 s event has them about
    // 0.079 s apart, which gives about 0.146. An event of no length gets the 0.005 floor.
    const float c = std::clamp(1.0f - std::exp(-2.0f * eventLength / float(kFillGainPoints - 1)), 0.005f, 1.0f);
    SmoothZeroPhase(gain, kFillGainPoints, c);
    layer.hasFillGain = true;
}

// ---- Scatter ----

struct Grain {
    float position = 0.0f;  // 0..kGrainLastPosition of the event
    float weight = 0.0f;
    float length = 0.0f;    // seconds
    // The scaled intensity at the middle of the grain's slot, not at its own position; never
    // negative, but it may exceed 1.
    float intensity = 0.0f;
    int lane = 0;
};

// Turns one planned grain into a layer at the end of the document's list. Without a usable sound
// the layer keeps its planned start, length and fades and is marked as a sketch. The target
// jitter, the pick and the pitch are drawn in that order; moving one would change the later
// choices of the run.
void PlaceGrain(GenerationRun& run, EventBuild& build, const Grain& grain) {
    const Event& event = *build.event;
    const float eventLength = NonNegativeLength(event.duration);
    Layer layer = NewEventLayer(build, grain.weight, grain.lane, kProcClip);
    layer.startTime = build.start + grain.position * eventLength;
    layer.duration = grain.length;
    layer.fadeIn = 0.005f;
    // The fade-out is 40% of the grain within 0.01 to 0.1 s: 0.016 s for the shortest grain of
    // 0.04 s, and 0.1 s from 0.25 s up.
    layer.fadeOut = std::clamp(0.4f * grain.length, 0.01f, 0.1f);
    if (build.pool->empty()) {
        MarkSketchLayer(layer, "[Sketch] Scatter");
    } else {
        const float target = JitterValue(grain.weight, event.pitchVariation, run.random);
        const std::vector<ScoredCandidate> found = RankCandidatesOnce(
            run, build, target, grain.length, event.shape, kGrainTopN, grain.intensity, kSteerHardness);
        if (found.empty()) {
            MarkSketchLayer(layer, "(no match)");
        } else {
            const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;
            SetLayerFile(layer, file);
            const SourceRegionFit region =
                FitEventRegion(run, build, file, grain.length, 0.5f, nullptr, RegionFades::kSkip);
            layer.sourceOffset = region.offset;
            layer.sourceDuration = region.length;
            layer.audioSyncOffset = region.syncOffset;
            // The pitch has to be set first, because the playable length of the region is worked
            // out from the layer's pitch.
            RandomPitchVariation(layer, event.pitchVariation, run.random);
            const float pitched = PitchedRegionLength(layer, layer.sourceDuration);
            // The grain may ring on by 15% of its length, at most 0.08 s, as far as the pitched
            // region reaches: 0.4 s becomes 0.46 s and 0.6 s becomes 0.68 s.
            layer.duration = std::min(grain.length + std::min(0.08f, 0.15f * grain.length), pitched);
            BookChosenSource(run, build, file, region.offset, region.length);
        }
    }
    // The format is worked out from the layer's path, so this follows SetLayerFile.
    layer.fmt = NewLayerFormat(event, layer.filepath);
    layer.hasIntGain = false;
    run.document->layers.push_back(std::move(layer));
}

}  // namespace

// Settles how many fills there are and which weights they span, then builds one layer per weight.
// The count has three sources: the size of a small filtered pool, the width of the weight curve,
// or the event's own fillLayers. Whichever applies, the space left by pinned layers limits it.
void BuildFillLayers(GenerationRun& run, EventBuild& build) {
    ProjectDocument& document = *run.document;
    const Event& event = *build.event;
    const float eventLength = NonNegativeLength(event.duration);
    const float frame = 1.0f / std::max(1.0f, FiniteOrZero(document.fps));
    // The crossfade is given in frames: 12 frames at 24 fps are 0.5 s. A frame rate below 1 or one
    // that is not finite counts as 1.
    const float xfade = static_cast<float>(std::max(0, event.sceneCrossfade)) * frame;

    float intensitySum = 0.0f;
    for (const float v : event.intensity) intensitySum += FiniteOrZero(v);
    const float averageIntensity = FiniteOrZero(intensitySum * event.intensityScale / float(kCurvePoints));
    const auto [lo, hi] = WeightCurveRange(event, kCurvePoints);
    const float range = hi - lo;
    const int free = std::max(0, build.layerBudget - build.pinnedCount);

    const CandidateList& pool = *build.pool;
    const bool wholePool = event.libFilter[0] != '\0' && !pool.empty() &&
                           static_cast<int>(pool.size()) <= build.layerCap;
    CandidateList sortedPool;
    float base = 0.0f;
    float top = 1.0f;
    int count = 0;
    if (wholePool) {
        sortedPool = SortedUsablePool(document, pool);
        // Counts the pool before banned files are dropped, so there can be more fills than usable
        // files; the index below then wraps round. The weights stay evenly spaced over 0 to 1,
        // whatever the files' own weights are.
        count = std::min(std::max(1, free), static_cast<int>(pool.size()));
    } else if (event.fillLayers < 1) {
        // A nearly flat weight curve is widened by 0.05 at both ends so that the fills differ: a
        // constant 0.5 gives 0.45 to 0.55.
        base = range >= kFillNarrowRange ? lo : std::max(0.0f, lo - kFillRangePad);
        top = range >= kFillNarrowRange ? hi : std::min(1.0f, hi + kFillRangePad);
        // One fill per 0.12 of weight, rounded: a curve from 0.2 to 0.8 gives 5. The narrow case
        // gives 1, which the next lines raise to 3 where there is room.
        const int byRange = static_cast<int>((top - base) / kFillWeightStep + 0.5f);
        const int most = std::max(1, std::min(free, build.layerCap));
        // The lower bound is itself limited by most, because std::clamp needs its bounds in order:
        // with room for 2 layers both bounds are 2.
        count = std::clamp(std::max(3, byRange), std::min(most, 3), most);
    } else {
        count = std::min(std::min(std::max(1, free), build.layerCap), event.fillLayers);
    }
    // The formulas above give at least one fill; pinned layers that use up the whole budget are
    // the one case that gives none.
    if (build.pinnedCount > 0 && free == 0) count = 0;
    const float span = top - base;
    const float step = count < 2 ? span : span / float(count - 1);

    for (int j = 0; j < count; ++j) {
        // A single fill sits in the middle of the span, which also avoids dividing by count - 1 =
        // 0.
        const float w = count == 1 ? (base + top) * 0.5f : base + float(j) / float(count - 1) * span;
        Layer layer = NewEventLayer(build, w, build.pinnedCount + j, kProcFill);
        // The layer outlasts the event by the crossfade, so its fade-out runs after the event's
        // end while the next scene can fade in.
        layer.duration = event.duration + xfade;
        layer.fadeIn = xfade;
        layer.fadeOut = xfade;

        const LibraryFile* chosen = nullptr;
        if (wholePool) {
            // With every file banned, sortedPool is empty and chosen stays null, which ends in a
            // "(no match)" layer.
            if (!sortedPool.empty()) chosen = sortedPool[static_cast<std::size_t>(j) % sortedPool.size()];
        } else if (!pool.empty()) {
            const std::vector<ScoredCandidate> found = RankCandidatesOnce(
                run, build, w, eventLength, kShapeFill, kFillTopN, averageIntensity, kSteerBandsAndHardness);
            // Event 3, layer 2 gives 0x302, so the layers of one event and those of different
            // events seed their picks differently.
            const uint32_t callValue = (static_cast<uint32_t>(build.index) << 8) ^ static_cast<uint32_t>(j);
            if (!found.empty()) chosen = &PickFillCandidate(document, found, callValue);
        }
        if (chosen != nullptr) {
            SetLayerFile(layer, *chosen);
            layer.sourceOffset = 0.0f;
            // The whole file is the loop region, however long the event is.
            layer.sourceDuration = chosen->duration;
            BookChosenSource(run, build, *chosen, 0.0f, chosen->duration);
        } else {
            MarkSketchLayer(layer, pool.empty() ? "[Sketch] Fill" : "(no match)");
            layer.sourceDuration = event.duration;
        }
        BuildFillGain(event, layer, w, step, eventLength);
        layer.fmt = NewLayerFormat(event, layer.filepath);
        layer.hasIntGain = false;
        // Also called for placeholders, so whether a file was found does not decide if this call
        // is made.
        RandomPitchVariation(layer, event.pitchVariation, run.random);
        document.layers.push_back(std::move(layer));
    }
    build.usedInEvent.clear();
}

void BuildScatterLayers(GenerationRun& run, EventBuild& build) {
    const Event& event = *build.event;
    const float eventLength = NonNegativeLength(event.duration);
    // A 10 s event has 166 slots of about 0.0602 s: the count is rounded down and the slots
    // stretched to fill the event exactly.
    const int slots = std::max(1, static_cast<int>(std::min(eventLength / kSlotSeconds, kMaxSlots)));
    const float slotLength = eventLength / float(slots);
    const float base = std::clamp(0.08f * eventLength, 0.05f, 0.4f);
    const float spread = ClampUnit(event.spread);
    const int lanes = std::max(1, build.layerCap);
    // The budget for the whole event, spent from its start onwards: a layer cap of 8 allows 96
    // grains, after which the loop ends.
    int remaining = kGrainsPerLane * lanes;
    int grainNumber = 0;

    for (int t = 0; t < slots && remaining > 0; ++t) {
        const float x = (float(t) + 0.5f) / float(slots);
        const float v = std::max(0.0f, FiniteOrZero(ReadGenerationCurve(event.intensity, x) * event.intensityScale));
        // Drawn before the density is known, so a silent slot uses up a draw as well and the
        // sequence stays in step.
        const float r = NextGenerationFraction(run.random);
        // The density is 30 grains per second times v to the power 1.5: a 0.06 s slot expects 1.8
        // grains at v = 1 but about 0.23 at v = 0.25.
        const float expected = std::min(std::sqrt(v) * v * 30.0f * slotLength, float(lanes));
        int grains = static_cast<int>(expected);
        // The fraction becomes a chance: 1.8 expected grains give one, and a second when r is
        // below 0.8, so the average is kept.
        if (expected - float(grains) > r) ++grains;
        grains = std::min({grains, lanes, remaining});
        for (int i = 0; i < grains; ++i, ++grainNumber, --remaining) {
            Grain grain;
            // The grain falls anywhere inside its slot.
            grain.position =
                std::clamp(x + (NextGenerationFraction(run.random) - 0.5f) / float(slots), 0.0f, kGrainLastPosition);
            // At full spread the weight strays up to 0.3 to either side of the curve.
            grain.weight = ClampUnit(SampleWeightCurve(event, grain.position) +
                                     (NextGenerationFraction(run.random) - 0.5f) * spread * 0.6f);
            // Louder slots get shorter grains: a 2 s event has a base of 0.16 s, so at v = 1 the
            // lengths run from 0.072 to 0.216 s.
            grain.length = std::clamp((1.0f - 0.25f * v) * (NextGenerationFraction(run.random) * 1.2f + 0.6f) * base,
                                      kGrainMinLength, kGrainMaxLength);
            grain.intensity = v;
            // The number runs on across slots, so consecutive grains take different lanes when
            // there are several: with 8 lanes the ninth grain is back on lane 0.
            grain.lane = grainNumber % lanes;
            PlaceGrain(run, build, grain);
        }
    }
    build.usedInEvent.clear();
}

void BuildLevelLayers(GenerationRun& run, EventBuild& build) {
    ProjectDocument& document = *run.document;
    const Event& event = *build.event;
    const float eventLength = NonNegativeLength(event.duration);
    const float peak = build.peak;
    const float spread = ClampUnit(event.spread);
    const int count = std::max(1, std::min(build.layerBudget, build.layerCap));
    const float step = peak * kLevelShare / float(std::max(1, count - 1));

    for (int j = 0; j < count; ++j) {
        const float level = float(j) * step + kLevelFloor;
        // With a low peak the floor lifts the last levels above it: a peak of 0.3 with four layers
        // gives 0.05, 0.138, 0.226 and 0.314, and the last is not built.
        if (!(level <= peak)) break;
        float a0 = 0.0f;
        float b0 = 0.0f;
        if (!IntensitySpanAtLevel(event, level, a0, b0)) continue;
        // Both edges move by up to 0.025 of the event. Holding a at 0.95 or less leaves room for
        // the minimum width of 0.05 that b must keep.
        const float a = std::clamp(a0 + (NextGenerationFraction(run.random) - 0.5f) * kLevelEdgeJitter, 0.0f, 0.95f);
        const float b = std::clamp(b0 + (NextGenerationFraction(run.random) - 0.5f) * kLevelEdgeJitter, a + 0.05f, 1.0f);
        const float len = (b - a) * eventLength;
        if (len < kLevelMinLength) continue;
        const float mid = (a + b) * 0.5f;
        float w = SampleWeightCurve(event, mid);
        // Lower levels lean dark and higher ones bright: with four layers and full spread the
        // offsets go from -0.25 for the first to +0.125 for the last.
        if (count > 1) w = ClampUnit((float(j) / float(count) - 0.5f) * spread * 0.5f + w);

        Layer layer = NewEventLayer(build, w, j, kProcClip);
        layer.startTime = build.start + a * eventLength;
        layer.duration = len;
        if (build.pool->empty()) {
            MarkSketchLayer(layer, "[Sketch] Layer");
        } else {
            const float intensity = ReadGenerationCurve(event.intensity, mid) * event.intensityScale;
            const std::vector<ScoredCandidate> found =
                RankCandidatesOnce(run, build, w, len, event.shape, kLevelTopN, intensity, kSteerBandsAndHardness);
            if (found.empty()) {
                MarkSketchLayer(layer, "(no match)");
            } else {
                const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;
                SetLayerFile(layer, file);
                const SourceRegionFit region = FitEventRegion(run, build, file, len, 0.5f, nullptr, RegionFades::kSkip);
                layer.sourceOffset = region.offset;
                layer.sourceDuration = region.length;
                // The fades are worked out for the planned length; if the region then cuts the
                // duration, FinishLayerList bounds them against the final one.
                CurveExtents(event, a, b, level, len, layer.fadeIn, layer.fadeOut);
                layer.audioSyncOffset = 0.0f;
                layer.duration = std::min(len, region.length);
                BookChosenSource(run, build, file, region.offset, region.length);
            }
        }
        layer.fmt = NewLayerFormat(event, layer.filepath);
        // Comes after the start and duration are settled, since the curve belongs to the layer's
        // final stretch of the event.
        BuildLayerIntensityGain(event, layer);
        document.layers.push_back(std::move(layer));
    }
    build.usedInEvent.clear();
}
