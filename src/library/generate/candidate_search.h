#pragma once
// The moves every layer construction is built from: rank the event's candidate pool, relaxing the
// search pass by pass until something qualifies; draw one candidate in proportion to its score;
// book the chosen source so later layers avoid it; place a fitted region around the event's sync
// point; and the small steps every new layer shares.

#include <string>
#include <string_view>
#include <vector>

#include "library/analysis/source_region_fit.h"
#include "library/generate/candidate_ranking.h"
#include "library/generate/generation_run.h"
#include "project/layer.h"

// The shortest length in seconds a placed layer gets.
constexpr float kMinPlacedLength = 0.1f;
// The most of a layer's length that either fade may take.
constexpr float kFadeShareMax = 0.45f;

// The five-pass search for a layer of the target weight lasting `duration` seconds: pass 0 with
// the event's terms, the running band use and hardness; pass 1 at the weight moved by +0.15 (then
// -0.15); passes 2 to 4 without terms at weight 0.5. Passes 0 to 2 weigh each score by its recent
// use (build.usedInEvent, run.usedSources); pass 3 refuses a source the event already uses unless
// the file is more than 1.5 times that use; pass 4 takes what it finds. Stops at the first pass
// that leaves a candidate with a score above 0; empty when none does.
std::vector<ScoredCandidate> FindCandidatesInPasses(GenerationRun& run, EventBuild& build,
                                                    float targetWeight, float duration, int shape,
                                                    float intensity);

// What a single ranking steers by beside the target: nothing, the contrast with the hardness of the
// sources the event has chosen, or that and the event's running band use (when any band is above
// 0.01).
enum RankingSteer { kSteerNone, kSteerHardness, kSteerBandsAndHardness };

// One ranking of the event's pool with its terms: at most topN candidates, each score weighed by
// its recent use (build.usedInEvent, run.usedSources), those at 0 or below dropped, best first.
std::vector<ScoredCandidate> RankCandidatesOnce(GenerationRun& run, EventBuild& build, float targetWeight,
                                                float duration, int shape, int topN, float intensity,
                                                RankingSteer steer);

// One draw from the run's state when the list holds two or more candidates with a positive score
// sum: the first candidate at which the running score sum reaches draw x sum. Otherwise, and when
// the sum is never reached, 0 (the best). The list must not be empty.
int PickWeighted(const std::vector<ScoredCandidate>& list, uint32_t& random);

// Sorts by score, highest first, keeping the order of equal scores.
void SortByScore(std::vector<ScoredCandidate>& list);

// The regions of the file at `path` that a new layer's fitting should avoid: the event's used
// sources, then the run's. The fitting only looks at the regions of the file it fits.
std::vector<UsedSource> EventAvoidList(const GenerationRun& run, const EventBuild& build, const std::string& path);

// The region of `file` for a layer of `length` in the event being built: shaped by the event's
// intensity curve, its sync point at `syncPosition` of the region, away from the regions
// EventAvoidList gives, matched to `profile` when one is given; its fades measured only when asked.
SourceRegionFit FitEventRegion(GenerationRun& run, const EventBuild& build, const LibraryFile& file, float length,
                               float syncPosition, const float* profile, RegionFades fades);

// Books a chosen source: appended to the event's and the run's used lists, its band energies added
// to the event's band use and its hardness to the running hardness.
void BookChosenSource(GenerationRun& run, EventBuild& build, const LibraryFile& file,
                      float sourceOffset, float sourceLength);

// Where a placed region ended up on the timeline (before its duration's 0.1 s floor).
struct RegionPlacement {
    float start = 0.0f;
    float end = 0.0f;
};

// Places a fitted region of regionLength seconds so that its sync point meets the event time, cut
// to 0.12 s beyond the event on both sides: sets startTime and duration (at least 0.1 s) and moves
// sourceOffset past a cut head.
RegionPlacement PlaceFittedRegion(Layer& layer, const EventBuild& build, float regionOffset,
                                  float regionLength, float syncOffset);

// Scales both fades down so that they sum to `limit` when they exceed it.
void LimitFadeSum(Layer& layer, float limit);

// A new layer of the event spanning it: start, duration, weight, event index, track, mode.
Layer NewEventLayer(const EventBuild& build, float weight, int track, int procMode);

// Gives the layer the file's name, path and file id.
void SetLayerFile(Layer& layer, const LibraryFile& file);

// Timeline length of a region of `length` seconds played at the layer's varied pitch.
float PitchedRegionLength(const Layer& layer, float length);

// Marks a layer that has no source as a placeholder with its telling name ("[Sketch] Spot", or
// "(no match)" when the pool had sounds but none qualified).
void MarkSketchLayer(Layer& layer, std::string_view name);

// The channel format of a new layer of the event for its file (mono without a file).
int NewLayerFormat(const Event& event, const std::string& path);

// The event's position of its sync point, 0..1; 0.5 for an event without a positive duration.
float SyncPosition(const Event& event);
