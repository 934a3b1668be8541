/*
 * Carries a layer from search to placement. A ranking scores the event's pool, weighs each score
 * by recent use and drops what falls to 0; when nothing is left, the search tries again with
 * looser demands. The chosen source is then booked in the event's and the run's state, which later
 * rankings read for their penalties, band use and hardness contrast, so booking has to come before
 * the next layer's search. The remaining functions set up layers, fit and place their regions and
 * limit their fades.
 */
#include "library/generate/candidate_search.h"

#include <algorithm>
#include <cmath>

#include "audio/source/channel_interpret_map.h"
#include "library/generate/candidate_scoring.h"
#include "library/records/generation_math.h"
#include "library/records/generation_random.h"
#include "project/project_document.h"

namespace {

constexpr float kWeightStep = 0.15f;
constexpr float kBandUseFloor = 0.01f;
constexpr float kReuseLengthFactor = 1.5f;
constexpr float kPlacementReach = 0.12f;
constexpr float kPitchedLengthFloor = 0.01f;  // semitones below which a region keeps its length

const std::vector<KeywordTerm> kNoTerms;

// Changes the scores in place and may upset their order; a caller that needs the best first sorts
// afterwards.
void WeighByRecentUse(const GenerationRun& run, const EventBuild& build,
                      std::vector<ScoredCandidate>& list) {
    for (ScoredCandidate& c : list) {
        c.score *= ScoreAgainstRecent(*c.file, build.usedInEvent, run.usedSources, build.start,
                                      c.file->groupHash);
    }
}

void DropUnusable(std::vector<ScoredCandidate>& list) {
    // The negated test removes NaN scores as well as those at 0 or below.
    std::erase_if(list, [](const ScoredCandidate& c) { return !(c.score > 0.0f); });
}

// A file the event already plays may come back only when it is long enough for another region.
void RefuseShortReuse(const EventBuild& build, std::vector<ScoredCandidate>& list) {
    // Every earlier use is checked, so the longest one decides: after uses of 1 s and 2 s the file
    // must be longer than 3 s.
    for (ScoredCandidate& c : list) {
        for (const UsedSource& used : build.usedInEvent) {
            if (used.path == c.file->path &&
                !(c.file->duration > kReuseLengthFactor * used.sourceDuration)) {
                c.score = 0.0f;
            }
        }
    }
}

}  // namespace

std::vector<ScoredCandidate> FindCandidatesInPasses(GenerationRun& run, EventBuild& build,
                                                    float targetWeight, float duration, int shape,
                                                    float intensity) {
    // These lists come back already weighed, cleaned and sorted, so an empty one means the pass
    // has failed.
    auto withTerms = [&](float weight, int topN) {
        return RankCandidatesOnce(run, build, weight, duration, shape, topN, intensity, kSteerBandsAndHardness);
    };
    // Leaves out everything that ties the ranking to this event's sound: no terms, middle weight
    // and intensity, no band use, and -1 with a count of 0 to switch off the hardness contrast.
    auto byFeatures = [&](int topN) {
        return ScoreCandidateSources(*run.document, *build.pool, 0.5f, duration, shape, kNoTerms, topN,
                                     0.5f, nullptr, -1.0f, 0, run.searchIndex, run.spread, build.poolTable);
    };

    std::vector<ScoredCandidate> list = withTerms(targetWeight, 12);
    if (!list.empty()) return list;
    // The lighter side is tried only if the heavier gives nothing. The clamp shortens the step at
    // the ends: 0.95 becomes 1, not 1.1.
    list = withTerms(ClampUnit(targetWeight + kWeightStep), 16);
    if (list.empty()) list = withTerms(ClampUnit(targetWeight - kWeightStep), 16);
    if (!list.empty()) return list;

    // Passes 2 and 3 rank alike and differ only in what they do with the ranking.
    const std::vector<ScoredCandidate> featureRanking = byFeatures(20);
    // Works on a copy, because weighing overwrites the scores and pass 3 must start from the
    // unweighed ones.
    list = featureRanking;
    WeighByRecentUse(run, build, list);
    DropUnusable(list);
    if (!list.empty()) return list;
    list = featureRanking;
    RefuseShortReuse(build, list);
    DropUnusable(list);
    if (!list.empty()) return list;

    // Recent use no longer counts here, so a source the event already plays can come back.
    list = byFeatures(30);
    DropUnusable(list);
    return list;
}

std::vector<ScoredCandidate> RankCandidatesOnce(GenerationRun& run, EventBuild& build, float targetWeight,
                                                float duration, int shape, int topN, float intensity,
                                                RankingSteer steer) {
    bool anyBand = false;
    for (const float b : build.bandUse) anyBand = anyBand || b > kBandUseFloor;
    // Null tells the scoring to skip the band step altogether.
    const float* bands = steer == kSteerBandsAndHardness && anyBand ? build.bandUse : nullptr;
    const bool contrast = steer != kSteerNone && build.chosenCount > 0;
    // The contrast flag also guards the division: with no source chosen yet there is no average,
    // and -1 says so.
    const float hardness = contrast ? build.hardnessSum / float(build.chosenCount) : -1.0f;
    std::vector<ScoredCandidate> list =
        ScoreCandidateSources(*run.document, *build.pool, targetWeight, duration, shape, build.terms, topN,
                              intensity, bands, hardness, steer == kSteerNone ? 0 : build.chosenCount,
                              run.searchIndex, run.spread, build.poolTable);
    WeighByRecentUse(run, build, list);
    DropUnusable(list);
    // Must follow the weighing, which can put a fresh sound ahead of a better match that was used
    // nearby.
    SortByScore(list);
    return list;
}

// Scores 6, 3 and 1 with a draw of 0.7 give a target of 7; the running sum goes 6, 9, so index 1
// is picked. The early returns leave the random state untouched, so they do not shift later draws.
int PickWeighted(const std::vector<ScoredCandidate>& list, uint32_t& random) {
    if (list.size() < 2) return 0;
    float sum = 0.0f;
    for (const ScoredCandidate& c : list) sum += c.score;
    if (!(sum > 0.0f)) return 0;
    const float target = NextGenerationFraction(random) * sum;
    float running = 0.0f;
    for (std::size_t i = 0; i < list.size(); ++i) {
        running += list[i].score;
        if (running >= target) return static_cast<int>(i);
    }
    return 0;
}

void SortByScore(std::vector<ScoredCandidate>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const ScoredCandidate& a, const ScoredCandidate& b) { return a.score > b.score; });
}

// BookChosenSource writes to both lists, so a region booked for this event appears twice here.
std::vector<UsedSource> EventAvoidList(const GenerationRun& run, const EventBuild& build, const std::string& path) {
    std::vector<UsedSource> avoid;
    for (const std::vector<UsedSource>* list : {&build.usedInEvent, &run.usedSources}) {
        for (const UsedSource& used : *list) {
            if (used.path == path) avoid.push_back(used);
        }
    }
    return avoid;
}

SourceRegionFit FitEventRegion(GenerationRun& run, const EventBuild& build, const LibraryFile& file, float length,
                               float syncPosition, const float* profile, RegionFades fades) {
    const Event& event = *build.event;
    const std::vector<UsedSource> avoid = EventAvoidList(run, build, file.path);
    return FitSourceRegion(file, length, event.shape, run.random, event.intensity, event.intensityScale,
                           syncPosition, &avoid, profile, fades);
}

// Call once for each source taken: hardnessSum and chosenCount must grow together, or the average
// in RankCandidatesOnce goes wrong.
void BookChosenSource(GenerationRun& run, EventBuild& build, const LibraryFile& file,
                      float sourceOffset, float sourceLength) {
    const UsedSource used{file.path, sourceOffset, sourceLength, build.start, file.groupHash};
    build.usedInEvent.push_back(used);
    run.usedSources.push_back(used);
    // One non-finite energy would otherwise stay in the running sum for the rest of the event.
    for (int b = 0; b < kBandCount; ++b) build.bandUse[b] += FiniteOrZero(file.bandEnergy[b]);
    build.hardnessSum += ComputeHardnessScore(file);
    ++build.chosenCount;
}

// Expects layer.sourceOffset to be set already, since it is rewritten only when the head is cut.
// With the event at 10 s for 2 s, build.start 10, sync offset 0.5 and a 3 s region, the anchor is
// 9.5; the start is cut to 9.88, the end to 12.12, and the source offset moves on by 0.38.
RegionPlacement PlaceFittedRegion(Layer& layer, const EventBuild& build, float regionOffset,
                                  float regionLength, float syncOffset) {
    const Event& event = *build.event;
    const float anchor = event.time - syncOffset;
    RegionPlacement placed;
    placed.start = std::max(build.start - kPlacementReach, anchor);
    placed.end = std::min(build.start + event.duration + kPlacementReach, anchor + regionLength);
    layer.startTime = placed.start;
    // Also covers a region that lies wholly outside the reach, where the end would come before the
    // start.
    layer.duration = std::max(kMinPlacedLength, placed.end - placed.start);
    if (placed.start > anchor) layer.sourceOffset = regionOffset + (placed.start - anchor);
    return placed;
}

// Keeps the ratio of the fades: 0.6 and 0.3 under a limit of 0.45 become 0.3 and 0.15. A negative
// limit counts as 0.
void LimitFadeSum(Layer& layer, float limit) {
    const float sum = layer.fadeIn + layer.fadeOut;
    if (sum > limit && sum > 0.0f) {
        const float scale = std::max(0.0f, limit) / sum;
        layer.fadeIn *= scale;
        layer.fadeOut *= scale;
    }
}

Layer NewEventLayer(const EventBuild& build, float weight, int track, int procMode) {
    Layer layer;
    layer.startTime = build.start;
    layer.duration = build.event->duration;
    layer.weight = weight;
    layer.eventIdx = build.index;
    layer.track = track;
    layer.procMode = procMode;
    return layer;
}

void SetLayerFile(Layer& layer, const LibraryFile& file) {
    layer.name = file.name;
    layer.filepath = file.path;
    layer.fileId = file.fileId;
}

// Raising the pitch shortens the region: 4 s at +12 semitones lasts 2 s, at -12 it lasts 8 s.
float PitchedRegionLength(const Layer& layer, float length) {
    if (std::fabs(layer.pitchVarShift) > kPitchedLengthFloor) {
        return length / std::pow(2.0f, layer.pitchVarShift / 12.0f);
    }
    return length;
}

// Clears path and id so that a source set earlier does not linger behind the placeholder.
void MarkSketchLayer(Layer& layer, std::string_view name) {
    layer.name = name;
    layer.filepath.clear();
    layer.fileId.clear();
    layer.placeholder = true;
}

int NewLayerFormat(const Event& event, const std::string& path) {
    // Without a path the count is 0, which gives mono unless the event's override demands stereo.
    const int channels = path.empty() ? 0 : GetCachedChannelCount(path);
    return FormatOverrideApplies(event, channels) ? kFormatStereo : kFormatMono;
}

float SyncPosition(const Event& event) {
    if (!(event.duration > 0.0f)) return 0.5f;
    return ClampUnit(event.syncOffset / event.duration);
}
