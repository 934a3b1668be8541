// Alloy layers: one to three main layers spanning the event at weights across its weight curve,
// then band layers over the stretches where the intensity rises above successive levels. Each
// blends a primary source with three more (alloyMid, alloyHigh, alloyEnv) that the renderer
// combines with the project's alloy settings.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "library/analysis/generation_curves.h"
#include "library/analysis/sound_features.h"
#include "library/analysis/source_probes.h"
#include "library/analysis/source_region_probes.h"
#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_search.h"
#include "library/generate/alloy_layers.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "library/words/layer_names.h"
#include "project/project_document.h"

namespace {

constexpr int kWeightSamples = 256;
constexpr int kProfileBins = 16;
constexpr float kEnvelopeBinsPerSecond = 20.0f;  // the rate the region fitting caches too
// Seconds of file left over beyond the region; with no more than this the region starts at 0 and
// no offset is searched or drawn.
constexpr float kMinSlack = 0.01f;
// Full width of the random shift, so a role's weight moves by at most 0.075 either way.
constexpr float kRoleWeightJitter = 0.15f;
constexpr int kMainTopN = 12;
constexpr int kBandTopN = 10;
constexpr int kBandRoleTopN = 8;
constexpr int kBandRoleChoices = 3;
constexpr float kMainExtentLevel = 0.05f;
constexpr float kMainFadeLimit = 0.85f;
// The fade-out probe is told that the sound peaks at 70% of the event, so it measures the last
// 30%: in a 4 s event, the tail from 2.8 s on.
constexpr float kRmsTailShare = 0.3f;
constexpr float kBandMinPeak = 0.15f;
constexpr float kBandLevelFloor = 0.08f;
constexpr float kBandLevelShare = 0.85f;
constexpr float kBandEdgeJitter = 0.06f;
constexpr float kBandMinLength = 0.1f;

// The fields every alloy layer shares, with its 32-point curves over [from, to] of the event.
void SetAlloyFields(const ProjectDocument& document, const Event& event, Layer& layer, float from, float to) {
    layer.procMode = kProcAlloy;
    layer.alloyMorph = event.alloyMorph;
    layer.alloyAlgo = document.alloyAlgorithm;
    layer.alloyTransferDepth = document.alloyTransferDepth;
    layer.alloyAttackGraft = document.alloyAttackGraft;
    layer.alloyMicroPitch = document.alloyMicroPitch;
    layer.alloyFilterBands = document.alloyFilterBands;
    float* weight = layer.alloyWeight.Edit();
    float* intensity = layer.alloyIntensity.Edit();
    for (int j = 0; j < kShortCurvePoints; ++j) {
        // Both ends are included: for a layer over 0.2 to 0.6 of the event, point 0 reads the
        // curves at 0.2 and the last point at 0.6.
        const float x = from + float(j) / float(kShortCurvePoints - 1) * (to - from);
        weight[j] = SampleWeightCurve(event, x);
        intensity[j] = ClampUnit(ReadGenerationCurve(event.intensity, x) * event.intensityScale);
    }
    layer.alloyCurves = true;
}

// The source slot of role k: 0 the layer's own region, 1 alloyMid, 2 alloyHigh, 3 alloyEnv.
LayerSource* RoleSlot(Layer& layer, int k) {
    switch (k) {
        case 1: return &layer.alloyMid;
        case 2: return &layer.alloyHigh;
        case 3: return &layer.alloyEnv;
        default: return nullptr;
    }
}

void SetRoleSource(Layer& layer, int k, const LibraryFile& file, float offset, float length) {
    // Roles 1 to 3 fill their own slot and return; role 0 has no slot and falls through to the
    // layer's own source fields.
    if (LayerSource* slot = RoleSlot(layer, k)) {
        slot->filepath = file.path;
        slot->fileId = file.fileId;
        slot->offset = offset;
        slot->duration = length;
        slot->name = file.name;
        return;
    }
    // The primary carries the file id like every other generated layer, so that relinking, the
    // missing-source list and provenance find it.
    SetLayerFile(layer, file);
    layer.sourceOffset = offset;
    layer.sourceDuration = length;
}

// Where in the file a main role's region of `length` seconds starts: the offset whose loudness
// contour is most like the target contour (the earliest on ties), or a random one when the file
// cannot be read; 0 when the file leaves no room.
float ChooseMainRoleOffset(GenerationRun& run, const LibraryFile& file, float length, const float* target) {
    const float fileLength = NonNegativeLength(file.duration);
    const float slack = fileLength - length;
    if (!(slack > kMinSlack)) return 0.0f;
    const std::vector<float> envelope = ComputeSourceEnvelope(file, kEnvelopeBinsPerSecond);
    // This path takes a random draw and the scan below takes none, so whether a file can be read
    // changes the draws that follow.
    if (envelope.empty()) return NextGenerationFraction(run.random) * slack;
    const int steps = RegionScanOffsetCount(slack);
    float best = -1.0f;
    float bestOffset = 0.0f;
    for (int i = 0; i < steps; ++i) {
        // The offsets run from 0 to the full slack: 4 steps over 3 s of slack try 0, 1, 2 and 3 s.
        // Dividing by steps - 1 relies on a count of at least two.
        const float offset = float(i) * slack / float(steps - 1);
        float bins[kProfileBins];
        BinFeatureRange(envelope, fileLength, offset, length, bins, kProfileBins);
        const float similarity = CosineSimilarity(bins, target, kProfileBins);
        if (similarity > best) {
            best = similarity;
            bestOffset = offset;
        }
    }
    return bestOffset;
}

// The weight nearness of a main layer: where the weight curve is far from the layer's own weight,
// its intensity gain drops (to 5% at least), so each main layer sounds where its weight belongs.
void WeighGainByWeightNearness(const Event& event, float eventStart, Layer& layer) {
    // The floor keeps the division below finite for an event with no duration.
    const float span = std::max(0.001f, event.duration);
    float* gain = layer.intGain.Edit();
    for (int k = 0; k < kLayerCurvePoints; ++k) {
        // Turns a point of the layer's gain curve into a position in the event. For a 2 s layer
        // that starts 1 s into a 4 s event, point 0 reads the weight curve at 0.25 and point 255
        // at 0.75.
        const float x = ClampUnit((float(k) / 255.0f * layer.duration + layer.startTime - eventStart) / span);
        const float d = layer.weight - SampleWeightCurve(event, x);
        // A distance of 0 leaves the gain as it is, 0.5 multiplies it by about 0.37, and 1 would
        // give 0.018 and is held at 0.05.
        gain[k] *= std::max(0.05f, std::exp(-4.0f * d * d));
    }
}

// Returns the number of main layers placed.
int BuildMainAlloyLayers(GenerationRun& run, EventBuild& build) {
    ProjectDocument& document = *run.document;
    const Event& event = *build.event;
    const float eventLength = NonNegativeLength(event.duration);
    const auto [lo, hi] = WeightCurveRange(event, kWeightSamples);
    const float range = hi - lo;
    // The wider the weight curve ranges, the more layers share it. A curve from 0.2 to 0.8 gets
    // three, at 0.2, 0.5 and 0.8; a range of 0.2 gets two, at its ends; a nearly flat curve gets
    // one at its midpoint.
    const int count = range >= 0.45f ? 3 : range >= 0.15f ? 2 : 1;
    const float roleSpread = std::min(0.35f * range, 0.6f * ClampUnit(event.spread));

    for (int c = 0; c < count; ++c) {
        const float w = count == 1 ? (lo + hi) * 0.5f : lo + float(c) / float(count - 1) * range;
        // Numbering starts after the pinned layers, and the band layers continue after the main
        // ones.
        Layer layer = NewEventLayer(build, w, build.pinnedCount + c, kProcAlloy);
        SetAlloyFields(document, event, layer, 0.0f, 1.0f);
        // A sketch layer skips the sources and fades but still gets its format and gain and is
        // added, so it counts in the number returned.
        if (build.pool->empty()) {
            MarkSketchLayer(layer, "[Sketch] Alloy");
        } else {
            float roleWeights[4];
            // The four weights are drawn before the first search, so what a search finds cannot
            // change the weights of the roles after it. With w at 0.5 and a roleSpread of 0.21 the
            // roles centre on 0.395, 0.465, 0.535 and 0.605 before the jitter.
            for (int k = 0; k < 4; ++k) {
                const float r = NextGenerationFraction(run.random);
                roleWeights[k] = ClampUnit((float(k) / 3.0f - 0.5f) * roleSpread + w + (r - 0.5f) * kRoleWeightJitter);
            }
            float target[kProfileBins];
            // One contour of the whole event serves the four roles, so their regions are chosen to
            // rise and fall together.
            EventWindowProfile(event, w, 0.0f, 1.0f, target);
            const LibraryFile* primary = nullptr;
            bool anyRole = false;
            for (int k = 0; k < 4; ++k) {
                const std::vector<ScoredCandidate> found = RankCandidatesOnce(
                    run, build, roleWeights[k], eventLength, event.shape, kMainTopN, 0.5f, kSteerNone);
                // A role without a candidate keeps its slot unset and the others go on; the layer
                // is marked as unmatched only when the four searches all come back empty.
                if (found.empty()) continue;
                const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;
                // A file shorter than the event gives its whole length: a 2 s file in a 5 s event
                // is a 2 s region at offset 0.
                const float length = std::min(NonNegativeLength(file.duration), eventLength);
                const float offset = ChooseMainRoleOffset(run, file, length, target);
                SetRoleSource(layer, k, file, offset, length);
                BookChosenSource(run, build, file, offset, length);
                // The pointer is used after found has gone out of scope, so it must refer to the
                // library's file record and not to something the candidate list owns.
                if (k == 0) primary = &file;
                anyRole = true;
            }
            if (anyRole) {
                layer.name = ComposeLayerName(build.terms, primary != nullptr ? primary->name : std::string(),
                                              layer.alloyMid.name, c);
            } else {
                MarkSketchLayer(layer, "(no match)");
            }
            // The primary's own material sets the shortest fades; a layer without one reads no file.
            float levelFade = 0.0f;
            float rmsFade = 0.0f;
            if (primary != nullptr) {
                levelFade = ChooseFadeIn(*primary, layer.sourceOffset, eventLength);
                rmsFade = ChooseFadeOut(*primary, layer.sourceOffset, eventLength, (1.0f - kRmsTailShare) * eventLength);
            }
            float attack = 0.0f;
            float release = 0.0f;
            CurveExtents(event, 0.0f, 1.0f, kMainExtentLevel, layer.duration, attack, release);
            // The curve's extent counts double and the longer fade wins: an attack of 0.3 s
            // against a measured 0.1 s gives a fade-in of 0.6 s.
            layer.fadeIn = std::max(2.0f * attack, levelFade);
            layer.fadeOut = std::max(2.0f * release, rmsFade);
            LimitFadeSum(layer, kMainFadeLimit * layer.duration);
            // Replaces the length SetRoleSource stored, which was cut to the file. The fades and
            // the booking above do not read this value, so they are unaffected.
            layer.sourceDuration = eventLength;
        }
        layer.fmt = NewLayerFormat(event, layer.filepath);
        BuildLayerIntensityGain(event, layer);
        // Must follow BuildLayerIntensityGain, because it multiplies the gain curve in place. A
        // single main layer has no neighbour to share the weight range with, so it keeps its full
        // gain.
        if (count > 1) WeighGainByWeightNearness(event, build.start, layer);
        document.layers.push_back(std::move(layer));
    }
    return count;
}

// Fills alloyMid, alloyHigh and alloyEnv of a band layer from the best few candidates near w.
void ChooseBandRoles(GenerationRun& run, EventBuild& build, Layer& layer, float w, float length) {
    const Event& event = *build.event;
    const float spread = ClampUnit(event.spread);
    // Starts at 1 because the caller has already set the primary. With full spread a role's weight
    // lies within 0.25 of w.
    for (int k = 1; k < 4; ++k) {
        const float r = NextGenerationFraction(run.random);
        const float roleWeight = ClampUnit((r - 0.5f) * spread * 0.5f + w);
        const std::vector<ScoredCandidate> found =
            RankCandidatesOnce(run, build, roleWeight, length, event.shape, kBandRoleTopN, 0.5f, kSteerNone);
        if (found.empty()) continue;
        // Called for the step it makes in run.random; the pick below takes bits 16 to 31 of the
        // new state. With three choices a value of 10 picks index 1, and the candidates' scores do
        // not weigh in as they do for the primary.
        NextGenerationFraction(run.random);
        const std::size_t choices = std::min<std::size_t>(kBandRoleChoices, found.size());
        const LibraryFile& file = *found[((run.random >> 16) & 0xFFFFu) % choices].file;
        const float roleLength = std::min(length, NonNegativeLength(file.duration));
        const float slack = NonNegativeLength(file.duration) - roleLength;
        // The region is placed at random and not fitted to a contour as the main roles are. The
        // draw is made only when there is room to move.
        const float offset = slack > kMinSlack ? NextGenerationFraction(run.random) * slack : 0.0f;
        SetRoleSource(layer, k, file, offset, roleLength);
        BookChosenSource(run, build, file, offset, roleLength);
    }
}

void BuildBandAlloyLayers(GenerationRun& run, EventBuild& build, int mainCount) {
    ProjectDocument& document = *run.document;
    const Event& event = *build.event;
    const float peak = build.peak;
    // Pinned layers count against the budget but not against the cap: a budget of 8 with 1 pinned
    // and 3 main layers leaves 4, and a cap of 6 leaves 3, so 3 bands are tried.
    const int extra = std::min(std::max(0, build.layerBudget - build.pinnedCount - mainCount),
                               std::max(0, build.layerCap - mainCount));
    if (!(peak > kBandMinPeak) || build.pool->empty() || extra <= 0) return;
    const float eventLength = NonNegativeLength(event.duration);
    const float spread = ClampUnit(event.spread);
    const float syncPosition = SyncPosition(event);

    for (int f = 0; f < extra; ++f) {
        // Levels rise evenly from 0.08. Four bands under a peak of 1 use about 0.08, 0.36, 0.65
        // and 0.93.
        const float level = float(f) / float(std::max(1, extra - 1)) * kBandLevelShare * peak + kBandLevelFloor;
        // Later levels are higher still, so the loop can end. With a peak of 0.5 and three bands
        // the last level is 0.505 and gets no layer.
        if (peak < level) break;
        float a0 = 0.0f;
        float b0 = 0.0f;
        // A level skipped here or below still uses up its f, so the event may get fewer than extra
        // bands and their numbers may have gaps.
        if (!IntensitySpanAtLevel(event, level, a0, b0)) continue;
        // Each edge moves by at most 0.03 of the event. Holding a to 0.95 leaves room for b at a +
        // 0.05, so the lower bound of the next clamp does not pass its upper bound of 1.
        const float a = std::clamp(a0 + (NextGenerationFraction(run.random) - 0.5f) * kBandEdgeJitter, 0.0f, 0.95f);
        const float b = std::clamp(b0 + (NextGenerationFraction(run.random) - 0.5f) * kBandEdgeJitter, a + 0.05f, 1.0f);
        const float length = (b - a) * eventLength;
        // Tested after the jitter, which can shrink a stretch: 0.05 of a 1 s event is 0.05 s and
        // is dropped.
        if (length < kBandMinLength) continue;
        const float mid = (a + b) * 0.5f;
        const float w =
            ClampUnit(SampleWeightCurve(event, mid) + (NextGenerationFraction(run.random) - 0.5f) * spread * 0.4f);

        const float intensity = ReadGenerationCurve(event.intensity, mid) * event.intensityScale;
        const std::vector<ScoredCandidate> found =
            RankCandidatesOnce(run, build, w, length, event.shape, kBandTopN, intensity, kSteerBandsAndHardness);
        if (found.empty()) continue;
        const LibraryFile& file = *found[static_cast<std::size_t>(PickWeighted(found, run.random))].file;

        Layer layer = NewEventLayer(build, w, build.pinnedCount + mainCount + f, kProcAlloy);
        SetAlloyFields(document, event, layer, a, b);
        SetLayerFile(layer, file);
        layer.name = ComposeLayerName(build.terms, file.name, "", f + 1);
        float profile[kProfileBins];
        EventWindowProfile(event, w, a, b, profile);
        const SourceRegionFit region =
            FitEventRegion(run, build, file, length, syncPosition, profile, RegionFades::kMeasure);
        layer.sourceOffset = region.offset;
        layer.sourceDuration = length;
        layer.audioSyncOffset = region.syncOffset;

        if (event.shape == kShapeSpot || event.shape == kShapeBloom) {
            // The region's sync point meets the event time, cut to the event.
            const float anchor = event.time - region.syncOffset;
            // With the event time at 5 s, a sync offset of 1.2 s and the event starting at 4 s,
            // the anchor is 3.8 s and the layer starts at 4 s. Moving the source on by the same
            // 0.2 s keeps the sync point sounding at 5 s.
            const float start = std::max(build.start, anchor);
            const float end = std::min(build.start + event.duration, anchor + length);
            layer.startTime = start;
            // The floor also covers a region whose overlap with the event is empty, where end -
            // start is zero or negative.
            layer.duration = std::max(kBandMinLength, end - start);
            if (start > anchor) layer.sourceOffset += start - anchor;
        } else {
            layer.startTime = build.start + a * eventLength;
            layer.duration = length;
        }

        float attack = 0.0f;
        float release = 0.0f;
        // Needs the final layer.duration, so it comes after both placements above.
        CurveExtents(event, a, b, level, layer.duration, attack, release);
        const float softness = SourceSoftness(file);
        // Softer material gets longer fades: the extents are doubled at a softness of 0 and
        // multiplied by 3.5 at 1.
        attack *= 1.5f * softness + 2.0f;
        release *= 1.5f * softness + 2.0f;
        float matchIn = 0.0f;
        float matchOut = 0.0f;
        FadesFromWeightMatch(event, build.start, file, w, layer.startTime, layer.duration, matchIn, matchOut);
        // The longest of three demands wins: the match of weights, the curve's own slope and what
        // was measured in the region.
        layer.fadeIn = std::max({matchIn, attack, region.fadeIn});
        layer.fadeOut = std::max({matchOut, release, region.fadeOut});
        layer.sourceCharacter = softness;
        // The limit on the two fades together grows with softness, from 80% of the layer at 0 to
        // 92% at 1.
        LimitFadeSum(layer, (0.12f * softness + 0.8f) * layer.duration);
        // Booked after the placement, so the offset recorded includes any cut at the event's
        // start.
        BookChosenSource(run, build, file, layer.sourceOffset, layer.sourceDuration);

        ChooseBandRoles(run, build, layer, w, length);
        layer.fmt = NewLayerFormat(event, layer.filepath);
        document.layers.push_back(std::move(layer));
    }
}

}  // namespace

void BuildAlloyLayers(GenerationRun& run, EventBuild& build) {
    int mainCount = 0;
    // When the pinned layers already fill the budget no main layer is made, and the band step then
    // finds no room either.
    if (build.pinnedCount < build.layerBudget) mainCount = BuildMainAlloyLayers(run, build);
    BuildBandAlloyLayers(run, build, mainCount);
    // Cleared only after both steps, so that main and band layers of one event work with the same
    // record and the next event starts with an empty one.
    build.usedInEvent.clear();
}
