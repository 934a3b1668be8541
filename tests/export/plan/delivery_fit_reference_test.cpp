// The plan of random sessions, built by FitDeliveryPlan and WriteDeliveryReport, against a plain
// build kept here: every layer placed afresh on every pass, the crowded point from one sorted list
// of boundaries, candidates and facts read from the layers each time, the report through snprintf.
// The two must agree on every layer, fold, figure and byte of the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "export/plan/bus_fitting.h"
#include "export/plan/channel_conform.h"
#include "export/plan/delivery_fit.h"
#include "export/plan/fold_classes.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/hero_layer.h"

namespace plan_reference {

// Times are in seconds: a layer may start up to 0.001 before the track's last one ends. kNoStart
// is larger than any real start time and marks a group in which no usable start was found. Both
// builds must agree on these values, or layers at the margin land on different tracks.
constexpr float kFitTolerance = 0.001f;
constexpr float kGainTolerance = 0.001f;
constexpr float kNudge = 0.0001f;
constexpr float kNoStart = 1e30f;

// Each flag switches on one test in FindPair; a pair must pass all those that are on. The label is
// stored with the fold and printed in the report, so its wording is part of the comparison.
struct Tests {
    const char* label;
    bool sameEvent, unprotected, sameLowBand, sameHero, sameTransient, closeBands;
};
// FitGroup tries the rows from top to bottom and takes the first that yields a pair, so their
// order decides which layers fold. In the last row every flag is off, which leaves only the pins,
// the shared bus and the overlap to rule a pair out.
const Tests kTests[kFitStrategyCount] = {
    {"spectral merge", false, true, true, true, true, true},
    {"event comp", true, true, true, true, true, false},
    {"cross-event merge", false, true, true, true, true, false},
    {"last resort: transient with its tail", false, true, true, true, false, false},
    {"last resort: hero with non-hero", false, true, true, false, false, false},
    {"last resort: separability given up to fit", false, false, false, false, false, false},
};

bool Valid(const std::vector<Layer>& layers, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < layers.size();
}

// The index is not checked, so callers pass only indices known to be valid. The reference points
// into the vector and dies when a comp is appended, which is why Merge looks layers up again after
// its push_back.
const Layer& At(const std::vector<Layer>& layers, int index) { return layers[static_cast<std::size_t>(index)]; }
Layer& At(std::vector<Layer>& layers, int index) { return layers[static_cast<std::size_t>(index)]; }

// The tests run in order of precedence: a layer dominated by its first band gets the low band tier
// even when it is a transient of a hero event, and hero status matters only for transients.
// OrderLess puts the smaller tier value first.
int Tier(const std::vector<Layer>& layers, const std::vector<Event>& events, int index) {
    const Layer& layer = At(layers, index);
    if (IsFirstBandDominant(ComputeBandProfile(layer))) return kTierLowBand;
    if (!IsTransientClass(layer)) return kTierSustained;
    return IsHeroLayer(events, layer) ? kTierHero : kTierOrdinary;
}

// Decides who picks a track first within an event: by tier, then the louder layer, then the
// earlier start, then the lower index. Gains within 0.001 count as equal, so 1.0 and 1.0005 are
// settled by start time, while 1.25 goes ahead of 1.0.
bool OrderLess(const std::vector<Layer>& layers, const std::vector<Event>& events, int i, int j) {
    const int ti = Tier(layers, events, i), tj = Tier(layers, events, j);
    if (ti != tj) return ti < tj;
    const float gi = At(layers, i).layerGain, gj = At(layers, j).layerGain;
    // A gain that is not a number goes after one that is. Comparisons with NaN are false both
    // ways, so without this step such a layer would look equal to all others.
    if (std::isnan(gi) != std::isnan(gj)) return std::isnan(gj);
    if (!std::isnan(gi) && std::fabs(gi - gj) > kGainTolerance) return gi > gj;
    const float si = At(layers, i).startTime, sj = At(layers, j).startTime;
    if (std::isnan(si) != std::isnan(sj)) return std::isnan(sj);
    if (!std::isnan(si) && si != sj) return si < sj;
    // Two different layers never tie, so the order does not depend on how the list was arranged
    // before.
    return i < j;
}

// Every listed layer placed; the track of each list position or -1.
bool Place(const std::vector<Layer>& layers, const std::vector<Event>& events, const std::vector<int>& list,
           int trackCount, std::vector<int>& tracks) {
    // First fit, event by event: events go in order of their earliest start, and all layers of one
    // are placed before the next begins. Only the last end of each track is remembered, so a gap
    // in front of a placed layer is not filled later. Returns false if any layer got no track, but
    // still tries all the others.
    tracks.assign(list.size(), -1);
    std::map<int, std::vector<int>> byEvent;  // event key -> list positions in list order
    for (std::size_t p = 0; p < list.size(); ++p) {
        const int event = At(layers, list[p]).eventIdx;
        // All negative event indices share the key -1, so layers without an event are placed
        // together as one group.
        byEvent[event < 0 ? -1 : event].push_back(static_cast<int>(p));
    }
    struct Group {
        float earliest;
        int key;
        std::vector<int> positions;
    };
    std::vector<Group> groups;
    for (auto& [key, positions] : byEvent) {
        float earliest = kNoStart;
        for (const int p : positions) {
            const float start = At(layers, list[static_cast<std::size_t>(p)]).startTime;
            // NaN is never smaller, so a group whose starts are all NaN keeps kNoStart and sorts
            // behind those with ordinary times.
            if (start < earliest) earliest = start;
        }
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
            return OrderLess(layers, events, list[static_cast<std::size_t>(a)], list[static_cast<std::size_t>(b)]);
        });
        groups.push_back({earliest, key, positions});
    }
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        // Events that start together go by key, which is unique per group, so std::sort has no
        // ties to leave open.
        return a.earliest != b.earliest ? a.earliest < b.earliest : a.key < b.key;
    });
    std::vector<float> ends(static_cast<std::size_t>(std::max(trackCount, 0)), -1e30f);
    bool all = true;
    for (const Group& group : groups) {
        for (const int p : group.positions) {
            const Layer& layer = At(layers, list[static_cast<std::size_t>(p)]);
            int track = -1;
            for (int t = 0; t < trackCount; ++t) {
                // A track that ends at 2.0 takes a layer starting at 1.9995, since 2.0 <= 2.0005,
                // but not one starting at 1.998. With a NaN start the comparison is false on every
                // track, so the layer stays unplaced; a start of minus infinity fails too, being
                // below even the -1e30 of an unused track.
                if (ends[static_cast<std::size_t>(t)] <= layer.startTime + kFitTolerance) {
                    track = t;
                    break;
                }
            }
            tracks[static_cast<std::size_t>(p)] = track;
            // The loop goes on after a failure because FitGroup and the move to wider groups both
            // need to know exactly which layers lack a track.
            if (track < 0) {
                all = false;
                continue;
            }
            // Taking the larger value keeps a negative duration from pulling the track's end back.
            // If the sum is NaN, std::max returns its first argument, the old end.
            ends[static_cast<std::size_t>(track)] = std::max(ends[static_cast<std::size_t>(track)],
                                                              layer.startTime + layer.duration);
        }
    }
    return all;
}

// The first boundary at which the most listed layers meet, touching ones included.
float CrowdedPoint(const std::vector<Layer>& layers, const std::vector<int>& list) {
    std::vector<std::pair<double, int>> boundaries;
    for (const int index : list) {
        const Layer& layer = At(layers, index);
        const float end = layer.startTime + layer.duration;
        // A NaN boundary would break the ordering the sort below relies on, so the layer is left
        // out of the count.
        if (std::isnan(layer.startTime) || std::isnan(end)) continue;
        boundaries.emplace_back(layer.startTime, 1);
        boundaries.emplace_back(end, -1);
    }
    std::sort(boundaries.begin(), boundaries.end(), [](const auto& a, const auto& b) {
        // At equal times starts come before ends, so touching layers count as meeting. For layers
        // 0 to 2 and 2 to 3 the count goes 1, 2, 1, 0 and the result is 2.0; with ends first it
        // would never pass 1 and the result would be 0.0.
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    int running = 0, best = -1;
    float at = 0.0f;
    for (const auto& [time, step] : boundaries) {
        running += step;
        // Only a strictly higher count replaces the best, so the earliest of several equally
        // crowded points wins. With no boundaries at all the result stays 0.0.
        if (running > best) {
            best = running;
            at = static_cast<float>(time);
        }
    }
    return at;
}

// The lower the cost, the better the pair. A band distance of 0.3 with an overlap of 0.75 costs
// 0.3 / 1.0 = 0.3, falls to 0.18 when both layers share an event, and to 0.009 when one also names
// the other as its fold target. The 0.25 keeps the division finite when the overlap is tiny.
float PairCost(const Layer& a, const Layer& b) {
    const float distance = BandProfileDistance(ComputeBandProfile(a), ComputeBandProfile(b));
    // The fraction depends on which layer it is measured against, so the larger of the two
    // directions is used and the cost is the same for (a, b) and (b, a).
    const float overlap = std::max(OverlapFraction(a, b), OverlapFraction(b, a));
    float cost = distance / (overlap + 0.25f);
    if (a.eventIdx == b.eventIdx) cost *= 0.6f;
    if (a.foldPin == kFoldPinTarget || b.foldPin == kFoldPinTarget) cost *= 0.25f;
    // foldTarget holds a layer id, not an index into the list, and a negative one means no target.
    if ((a.foldTarget >= 0 && a.foldTarget == b.id) || (b.foldTarget >= 0 && b.foldTarget == a.id)) cost *= 0.05f;
    return cost;
}

bool FindPair(const std::vector<Layer>& layers, const std::vector<Event>& events, const std::set<int>& protectedLayers,
              const std::vector<int>& candidates, const Tests& tests, int& outA, int& outB) {
    // Pairs are tried in candidate order and only a strictly lower cost replaces the best, so the
    // first of equal pairs wins and the order of the candidates matters. A NaN cost is never lower
    // and never chosen. outA and outB are written only when a pair is found.
    float best = 1e30f;
    bool found = false;
    for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
        const Layer& a = At(layers, candidates[k]);
        const bool aProtected = protectedLayers.count(candidates[k]) != 0;
        if (a.foldPin == kFoldPinNever || (tests.unprotected && aProtected)) continue;
        for (std::size_t j = k + 1; j < candidates.size(); ++j) {
            const Layer& b = At(layers, candidates[j]);
            if (b.foldPin == kFoldPinNever || a.group != b.group) continue;
            // Written as a negated comparison so that a NaN overlap rejects the pair as well; the
            // band distance test below does the same.
            if (!(OverlapFraction(a, b) > 0.0f)) continue;
            if (tests.sameEvent && a.eventIdx != b.eventIdx) continue;
            if (tests.unprotected && protectedLayers.count(candidates[j]) != 0) continue;
            const BandProfile pa = ComputeBandProfile(a), pb = ComputeBandProfile(b);
            if (tests.sameLowBand && IsFirstBandDominant(pa) != IsFirstBandDominant(pb)) continue;
            if (tests.sameHero && IsHeroLayer(events, a) != IsHeroLayer(events, b)) continue;
            if (tests.sameTransient && IsTransientClass(a) != IsTransientClass(b)) continue;
            if (tests.closeBands && !(BandProfileDistance(pa, pb) <= 0.3f)) continue;
            const float cost = PairCost(a, b);
            if (cost < best) {
                best = cost;
                outA = candidates[k];
                outB = candidates[j];
                found = true;
            }
        }
    }
    return found;
}

// Returns the fold whose comp is this layer, or -1. Merge asks only about layers marked as comps,
// and reads -1 as a plain layer.
int FoldOf(const DeliveryPlan& plan, int comp) {
    for (std::size_t f = plan.folds.size(); f-- > 0;) {
        if (plan.folds[f].comp == comp) return static_cast<int>(f);
    }
    return -1;
}

// Starts from a copy of the pair's first layer, so the bus, format, event and band energies come
// from it. All processing is then set to neutral: gains to 1, shifts, fades and offset to 0,
// curves off. Merge sets the name and, where it can, the times.
Layer CompOf(const Layer& source) {
    Layer comp = source;
    // Every comp takes a fresh id from the shared counter, so both builds must create their comps
    // in the same order for the ids to line up in Dump.
    comp.id = TakeLayerId();
    comp.foldState = kFoldComp;
    comp.foldIndex = -1;
    comp.foldPin = kFoldPinNone;
    comp.foldTarget = -1;
    comp.muted = false;
    comp.hasFillGain = false;
    comp.fillGain.Reset();
    comp.hasDeconGain = false;
    comp.deconGain.Reset();
    comp.hasIntGain = false;
    comp.intGain.Reset();
    comp.hasEqGains = false;
    std::fill(std::begin(comp.eqGains), std::end(comp.eqGains), 1.0f);
    comp.deconOffset = 0.0f;
    comp.fadeIn = 0.0f;
    comp.fadeOut = 0.0f;
    comp.layerGain = 1.0f;
    comp.userVolume = 1.0f;
    comp.normGain = 1.0f;
    comp.pitchShift = 0.0f;
    comp.pitchVarShift = 0.0f;
    comp.procMode = kProcRegion;
    comp.fillChunks.clear();
    comp.soundHistory.clear();
    comp.historyCursor = -1;
    return comp;
}

// Keeps the order of the remaining entries, which FindPair relies on to settle equal costs. An
// index that is not listed changes nothing.
void Erase(std::vector<int>& list, int index) {
    const auto at = std::find(list.begin(), list.end(), index);
    if (at != list.end()) list.erase(at);
}

// Folds a and b together in one of three ways: two plain layers get a new comp, two comps become
// one, or a plain layer joins an existing comp. Each way makes the list exactly one entry shorter.
// Fold members are always session layers, never comps, so the times and the name below can be
// worked out from them directly.
void Merge(DeliveryPlan& plan, int a, int b, int group, const char* label, std::vector<int>& list) {
    const int foldA = At(plan.layers, a).foldState == kFoldComp ? FoldOf(plan, a) : -1;
    const int foldB = At(plan.layers, b).foldState == kFoldComp ? FoldOf(plan, b) : -1;
    int kept = -1;
    if (foldA < 0 && foldB < 0) {
        // Comps are appended at the end, so the indices of session layers and earlier comps held
        // in lists, folds and foldIndex stay valid.
        const int c = static_cast<int>(plan.layers.size());
        // CompOf returns a finished copy before push_back may move the vector, so the reference
        // passed in is no longer needed by then.
        plan.layers.push_back(CompOf(At(plan.layers, a)));
        for (const int member : {a, b}) {
            At(plan.layers, member).foldState = kFoldFolded;
            At(plan.layers, member).foldIndex = c;
            Erase(list, member);
        }
        list.push_back(c);
        Fold fold;
        fold.members = {a, b};
        fold.comp = c;
        fold.deliveryGroup = group;
        fold.strategy = label;
        plan.folds.push_back(fold);
        kept = static_cast<int>(plan.folds.size()) - 1;
    } else if (foldA >= 0 && foldB >= 0) {
        // The members of b's fold move to a's and are pointed at a's comp. The emptied fold stays
        // in plan.folds, since removing it would shift the indices of later folds; Report skips
        // folds without members.
        Fold& into = plan.folds[static_cast<std::size_t>(foldA)];
        Fold& from = plan.folds[static_cast<std::size_t>(foldB)];
        for (const int member : from.members) {
            into.members.push_back(member);
            At(plan.layers, member).foldIndex = into.comp;
        }
        from.members.clear();
        At(plan.layers, b).foldState = kFoldFolded;
        Erase(list, b);
        kept = foldA;
    } else {
        // One side is a comp and the other a plain layer. The plain one joins the fold whichever
        // of a and b it was, and the comp keeps its place in the list.
        kept = foldA >= 0 ? foldA : foldB;
        const int other = foldA >= 0 ? b : a;
        Fold& fold = plan.folds[static_cast<std::size_t>(kept)];
        fold.members.push_back(other);
        At(plan.layers, other).foldState = kFoldFolded;
        At(plan.layers, other).foldIndex = fold.comp;
        Erase(list, other);
    }
    const Fold& fold = plan.folds[static_cast<std::size_t>(kept)];
    float start = kNoStart, end = -kNoStart;
    for (const int member : fold.members) {
        const Layer& layer = At(plan.layers, member);
        // The comp spans the time its members really sound, decon offset included, while its own
        // offset is zero. Members at 1.0 with offset 0.1 and length 2, and at 2.0 with length 3,
        // sound from 1.1 to 3.1 and from 2.0 to 5.0, so the comp starts at 1.1 and lasts 3.9.
        start = std::min(start, layer.startTime + layer.deconOffset);
        end = std::max(end, layer.startTime + layer.deconOffset + layer.duration);
    }
    Layer& comp = At(plan.layers, fold.comp);
    // std::min passes over NaN, so start is still kNoStart if no member has a usable time; the
    // comp then keeps the times it had. The floor of 0.001 prevents an empty or negative length.
    if (start < kNoStart) {
        comp.startTime = start;
        comp.duration = std::max(0.001f, end - start);
    }
    // Named after the first member and the number of others, so a fold of three led by "kick"
    // reads "kick +2". The name is built anew after each merge because the count changes.
    comp.name = At(plan.layers, fold.members.front()).name + " +" + std::to_string(fold.members.size() - 1);
}

// Places the group's layers and, as long as they do not fit, folds one pair at the most crowded
// moment and places everything again. The list is passed by value because merging rewrites it. It
// ends when all layers fit, no strategy finds a pair, or kMaxFitPasses is reached; what fitted by
// then is still assigned.
void FitGroup(DeliveryPlan& plan, const std::vector<Event>& events, const std::set<int>& protectedLayers, int group,
              int trackCount, std::vector<int> list, std::map<int, int>& assignment, int& used,
              std::vector<int>* overflow) {
    std::vector<int> tracks;
    bool placed = Place(plan.layers, events, list, trackCount, tracks);
    for (int pass = 0; !placed && pass < kMaxFitPasses; ++pass) {
        // The nudge moves just past the boundary, so layers that start there are taken in and
        // those that end there are not. For layers 0 to 2 and 2 to 3 the point is 2.0001 and only
        // the second layer qualifies.
        const float at = CrowdedPoint(plan.layers, list) + kNudge;
        std::vector<int> candidates;
        for (const int index : list) {
            const Layer& layer = At(plan.layers, index);
            if (layer.startTime <= at && at < layer.startTime + layer.duration) candidates.push_back(index);
        }
        // Layers that merely touch can leave fewer than two candidates at the point, and no pair
        // could be formed; the whole list is searched instead.
        if (candidates.size() < 2) candidates = list;
        int a = -1, b = -1, strategy = 0;
        while (strategy < kFitStrategyCount &&
               !FindPair(plan.layers, events, protectedLayers, candidates, kTests[strategy], a, b)) {
            ++strategy;
        }
        // No strategy yields a pair, so another pass would look at the same layers and fail again.
        if (strategy == kFitStrategyCount) break;
        Merge(plan, a, b, group, kTests[strategy].label, list);
        placed = Place(plan.layers, events, list, trackCount, tracks);
    }
    std::map<int, int> results(std::map<int, int>{});
    // Keyed by layer index, so the assignments and the overflow come out in index order whatever
    // order the merges left in the list.
    for (std::size_t p = 0; p < list.size(); ++p) results[list[p]] = tracks[p];
    for (const auto& [index, track] : results) {
        if (track < 0) {
            // Without an overflow list, as for the last group of a bus, the layer is simply not
            // assigned, and Fit later marks it as deferred.
            if (overflow) overflow->push_back(index);
            continue;
        }
        assignment[index] = track;
        // Holds the highest track taken plus one, not the number of layers placed.
        used = std::max(used, track + 1);
    }
}

// The slot count may be negative or too large, and the random sessions make it so. All reads of
// the slot array here go through this clamp.
int Slots(const Bus& bus) { return std::clamp(bus.slotCount, 0, kMaxBusSlots); }

bool MutedEvent(const std::vector<Event>& events, const Layer& layer) {
    // An index that names no event counts as not muted, so such a layer can still be delivered.
    return layer.eventIdx >= 0 && static_cast<std::size_t>(layer.eventIdx) < events.size() &&
           events[static_cast<std::size_t>(layer.eventIdx)].muted;
}

// layer.group is a bus index here, not an index into the delivery groups. A bus without groups
// declares no tracks, so its layers are neither fitted nor deferred.
bool Deliverable(const Layer& layer, const std::vector<Event>& events, const std::vector<std::vector<int>>& busGroups) {
    if (layer.muted || layer.filepath.empty() || MutedEvent(events, layer)) return false;
    return layer.group >= 0 && static_cast<std::size_t>(layer.group) < busGroups.size() &&
           !busGroups[static_cast<std::size_t>(layer.group)].empty();
}

void Line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& text, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full line would have had, so it is capped at the 511
    // characters that were really written. A longer line loses its tail, line end included, and a
    // name stops at its first null byte because it goes through %s.
    if (written > 0) text.append(line, std::min(static_cast<std::size_t>(written), sizeof line - 1));
}

// Builds the plan in stages that depend on each other: declared slots become groups, layers choose
// a group, crowded layers move to wider groups, the rest are folded, and only then are tracks
// numbered and handed to folded members. Two early returns leave a plan with only a short report
// for sessions that keep their channels or declare no slots.
void Fit(DeliveryPlan& plan, const std::vector<Layer>& layers, const std::vector<Event>& events,
         const TrackLayout& layout, bool keepSourceChannels, DeliveryFitResult& result) {
    plan = DeliveryPlan{};
    result = DeliveryFitResult{};
    plan.layers = layers;
    plan.sessionLayerCount = static_cast<int>(layers.size());
    // Fold marks left over from an earlier plan would be taken for folds of this one, so they are
    // cleared. Muting goes onto the plan's own copies; the caller's layers are const.
    for (Layer& layer : plan.layers) {
        layer.foldState = kFoldNone;
        layer.foldIndex = -1;
        if (MutedEvent(events, layer)) layer.muted = true;
    }
    const int busCount = LiveBusCount(layout);
    plan.sourceTracks = SumDeclaredTracks(layout);
    plan.deliveredTracks = plan.sourceTracks;
    plan.layout = layout;
    for (int b = 0; b < busCount; ++b) plan.busNames.emplace_back(FixedTextView(layout.buses[b].name));
    if (keepSourceChannels) {
        Line(plan.report,
             "Delivery: Channels = \"Keep source channels\" - every layer ships with its own channels, at full "
             "width (%d tracks). Nothing folded, nothing converted. Bus declarations apply to \"Conform to "
             "layout\" deliveries and are not used by this export.\n",
             plan.sourceTracks);
        return;
    }
    bool declared = false;
    // Counts slots, not tracks: a bus whose only slot has zero tracks still makes the session a
    // fitted one, although it gets no group below.
    for (int b = 0; b < busCount; ++b) declared = declared || Slots(layout.buses[b]) >= 1;
    if (!declared) {
        Line(plan.report, "Delivery: no bus declares tracks - the session ships at full width (%d tracks).\n",
             plan.sourceTracks);
        return;
    }
    plan.fitted = true;

    std::vector<DeliveryGroup>& groups = result.groups;
    std::vector<std::vector<int>> busGroups(static_cast<std::size_t>(busCount));
    for (int b = 0; b < busCount; ++b) {
        // The counter runs across all slots of the bus, and slots of one format share a group.
        // Slots of 2 stereo, 1 mono and 1 stereo tracks give the stereo group tracks 0, 1, 3 and
        // the mono group track 2.
        int counter = 0;
        for (int s = 0; s < Slots(layout.buses[b]); ++s) {
            const BusSlot& slot = layout.buses[b].slots[s];
            if (slot.trackCount < 1) continue;
            const int format = std::clamp(slot.fmt, 0, 3);
            int found = -1;
            for (const int g : busGroups[static_cast<std::size_t>(b)]) {
                if (groups[static_cast<std::size_t>(g)].fmt == format) found = g;
            }
            if (found < 0) {
                found = static_cast<int>(groups.size());
                groups.push_back({b, format, {}});
                busGroups[static_cast<std::size_t>(b)].push_back(found);
            }
            for (int k = 0; k < slot.trackCount; ++k) groups[static_cast<std::size_t>(found)].tracks.push_back(counter++);
        }
    }
    std::vector<std::vector<int>> groupLayers(groups.size());
    for (int i = 0; i < plan.sessionLayerCount; ++i) {
        const Layer& layer = At(plan.layers, i);
        if (!Deliverable(layer, events, busGroups)) continue;
        int best = -1, bestScore = 0;
        for (const int g : busGroups[static_cast<std::size_t>(layer.group)]) {
            const int format = groups[static_cast<std::size_t>(g)].fmt;
            // An exact format scores 0, another format of equal width 1, and one a single channel
            // apart 2 * 1 + 1 = 3. Only a lower score replaces the best, so of two equal groups
            // the one declared first is taken.
            const int score = 2 * std::abs(GetChannelFormatWidth(format) - GetChannelFormatWidth(layer.fmt)) +
                              (format != layer.fmt ? 1 : 0);
            if (best < 0 || score < bestScore) {
                best = g;
                bestScore = score;
            }
        }
        groupLayers[static_cast<std::size_t>(best)].push_back(i);
    }
    // Protected are all transient layers of hero events and, for each event that has hero layers,
    // the loudest of them. FindPair keeps them out of folds while the unprotected flag is on,
    // which is the case for every strategy but the last.
    std::set<int> protectedLayers;
    std::map<int, int> loudest;
    for (int i = 0; i < plan.sessionLayerCount; ++i) {
        const Layer& layer = At(plan.layers, i);
        if (!IsHeroLayer(events, layer)) continue;
        if (IsTransientClass(layer)) protectedLayers.insert(i);
        const auto known = loudest.find(layer.eventIdx);
        if (known == loudest.end()) {
            loudest.emplace(layer.eventIdx, i);
        } else if (layer.layerGain > At(plan.layers, known->second).layerGain) {
            known->second = i;
        }
    }
    for (const auto& entry : loudest) protectedLayers.insert(entry.second);

    // Before anything folds, a layer its group cannot place moves to the narrowest wider group of its
    // bus that places it beside its own layers, one layer at a time.
    for (int b = 0; b < busCount; ++b) {
        const std::vector<int>& own = busGroups[static_cast<std::size_t>(b)];
        for (const int g : own) {
            const int width = GetChannelFormatWidth(groups[static_cast<std::size_t>(g)].fmt);
            std::vector<int> wider;
            for (const int m : own) {
                // Groups of equal width do not count, so a layer never moves to a narrower format
                // or sideways in this step.
                if (GetChannelFormatWidth(groups[static_cast<std::size_t>(m)].fmt) > width) wider.push_back(m);
            }
            std::stable_sort(wider.begin(), wider.end(), [&](int x, int y) {
                return GetChannelFormatWidth(groups[static_cast<std::size_t>(x)].fmt) <
                       GetChannelFormatWidth(groups[static_cast<std::size_t>(y)].fmt);
            });
            std::vector<int>& list = groupLayers[static_cast<std::size_t>(g)];
            std::vector<int> tracks, trial;
            const auto trackCount = [&](int group) {
                return static_cast<int>(groups[static_cast<std::size_t>(group)].tracks.size());
            };
            bool moved = true;
            // Places the group afresh after every move, because the layer that left may have made
            // room for others. Each round moves one layer or ends the loop, so it cannot run
            // forever.
            while (moved && !wider.empty() && !list.empty() &&
                   !Place(plan.layers, events, list, trackCount(g), tracks)) {
                moved = false;
                for (std::size_t p = 0; p < list.size() && !moved; ++p) {
                    if (tracks[p] >= 0) continue;
                    for (const int m : wider) {
                        std::vector<int> candidate = groupLayers[static_cast<std::size_t>(m)];
                        candidate.push_back(list[p]);
                        // The wider group takes the layer only if all of its own layers still find
                        // a track beside it; otherwise the next wider one is tried.
                        if (!Place(plan.layers, events, candidate, trackCount(m), trial)) continue;
                        groupLayers[static_cast<std::size_t>(m)].push_back(list[p]);
                        // After this the entries of tracks no longer match the list positions, so
                        // setting moved ends the scan and the group is placed again.
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(p));
                        moved = true;
                        break;
                    }
                }
            }
        }
    }

    std::vector<std::map<int, int>> assignment(groups.size());
    result.usedTracks.assign(groups.size(), 0);
    for (int b = 0; b < busCount; ++b) {
        const std::vector<int>& own = busGroups[static_cast<std::size_t>(b)];
        // Layers that one group cannot place are offered to the next group of the same bus, in
        // declaration order. The last group passes no list, so what it cannot place ends up
        // deferred.
        std::vector<int> overflow;
        for (std::size_t k = 0; k < own.size(); ++k) {
            const int g = own[k];
            // The set puts the group's own layers and the overflow into index order. That fixes
            // the candidate order, and with it which of several equal pairs gets folded.
            std::set<int> merged(groupLayers[static_cast<std::size_t>(g)].begin(),
                                 groupLayers[static_cast<std::size_t>(g)].end());
            merged.insert(overflow.begin(), overflow.end());
            overflow.clear();
            if (merged.empty()) continue;
            FitGroup(plan, events, protectedLayers, g, static_cast<int>(groups[static_cast<std::size_t>(g)].tracks.size()),
                     std::vector<int>(merged.begin(), merged.end()), assignment[static_cast<std::size_t>(g)],
                     result.usedTracks[static_cast<std::size_t>(g)], k + 1 == own.size() ? nullptr : &overflow);
        }
    }
    std::set<int> placed;
    for (const auto& groupAssignment : assignment) {
        for (const auto& entry : groupAssignment) placed.insert(entry.first);
    }
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        Layer& layer = plan.layers[i];
        // Runs after all groups of a bus have had their turn, since a layer missing from one may
        // have been placed by the next. Comps are checked too, as they stand in plan.layers like
        // any other layer.
        if (layer.foldState == kFoldFolded || layer.foldState == kFoldDeferred || placed.count(static_cast<int>(i))) continue;
        if (!Deliverable(layer, events, busGroups)) continue;
        layer.foldState = kFoldDeferred;
        layer.groupTrack = 0;
        layer.track = -1;
        ++plan.deferred;
    }
    for (int b = 0; b < busCount; ++b) {
        Bus& bus = plan.layout.buses[b];
        // Changes the plan's own layout so that a bus with slots takes its declared width, at
        // least one track, while a bus without slots keeps the session's count. It must come
        // before the sums and first tracks below, which are taken from this layout.
        if (Slots(bus) >= 1) bus.tracksUsed = std::max(1, CountDeclaredTracks(bus));
    }
    plan.deliveredTracks = SumDeclaredTracks(plan.layout);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const int first = GetBusFirstTrack(plan.layout, groups[g].bus);
        for (const auto& [index, track] : assignment[g]) {
            Layer& layer = At(plan.layers, index);
            // The assignment holds a position within the group, which groups[g].tracks turns into
            // a track of the bus. For a group with tracks 0, 1, 3, position 2 is bus track 3, and
            // if the bus starts at track 6 the layer lands on 9.
            layer.groupTrack = groups[g].tracks[static_cast<std::size_t>(track)];
            layer.track = first + layer.groupTrack;
            // The old format is noted only when the layer is converted, so srcFmt keeps its
            // earlier value on layers that already match.
            if (layer.fmt != groups[g].fmt) {
                layer.srcFmt = layer.fmt;
                layer.fmt = groups[g].fmt;
            }
        }
    }
    // Must follow the numbering above, as folded layers copy the place of their comp. They are in
    // no assignment themselves.
    for (int i = 0; i < plan.sessionLayerCount; ++i) {
        Layer& member = At(plan.layers, i);
        if (member.foldState != kFoldFolded) continue;
        int comp = member.foldIndex;
        // Follows a comp that was itself folded to the one that stands for it now. The step limit
        // ends the walk even if the links formed a ring.
        for (int step = 0; step < 8 && Valid(plan.layers, comp) && At(plan.layers, comp).foldState == kFoldFolded; ++step) {
            comp = At(plan.layers, comp).foldIndex;
        }
        if (!Valid(plan.layers, comp)) continue;
        const Layer& target = At(plan.layers, comp);
        member.foldIndex = comp;
        member.group = target.group;
        member.groupTrack = target.groupTrack;
        member.track = target.track;
    }
}

const char* Plural(int count) { return count == 1 ? "" : "s"; }

// Writes the report again from the finished plan, so Fit must have run first. usedTracks runs
// parallel to result.groups, and a fold's deliveryGroup is an index into the same list.
void Report(DeliveryPlan& plan, const DeliveryFitResult& result) {
    std::string& text = plan.report;
    text.clear();
    const TrackLayout& layout = plan.layout;
    const int busCount = LiveBusCount(layout);
    int declaring = 0;
    for (int b = 0; b < busCount; ++b) declaring += Slots(layout.buses[b]) >= 1 ? 1 : 0;
    Line(text, "Delivery: %d bus%s declare%s tracks\n", declaring, declaring == 1 ? "" : "ses", declaring == 1 ? "s" : "");
    const int foldCount = static_cast<int>(plan.folds.size());
    Line(text, "Session %d tracks -> delivery %d tracks, %d fold%s\n\n", plan.sourceTracks, plan.deliveredTracks,
         foldCount, Plural(foldCount));
    text += "Busses\n";
    for (int b = 0; b < busCount; ++b) {
        const Bus& bus = layout.buses[b];
        const std::string name(FixedTextView(bus.name));
        // A bus without slots was not fitted, so only its track count is printed and the declared
        // and used figures are passed over.
        if (Slots(bus) < 1) {
            const int tracks = GetBusTrackCount(layout, b);
            Line(text, "  %-20s free  (%d track%s, as the session)\n", name.c_str(), tracks, Plural(tracks));
            continue;
        }
        std::string declaration;
        for (int s = 0; s < Slots(bus); ++s) {
            if (s > 0) declaration += " + ";
            declaration += std::to_string(bus.slots[s].trackCount) + ' ' + ChannelFormatName(bus.slots[s].fmt);
        }
        int used = 0;
        for (std::size_t g = 0; g < result.groups.size(); ++g) {
            if (result.groups[g].bus == b) used += result.usedTracks[g];
        }
        Line(text, "  %-20s declares %-24s  %d used\n", name.c_str(), declaration.c_str(), used);
        int empty = 0, folds = 0;
        for (std::size_t g = 0; g < result.groups.size(); ++g) {
            if (result.groups[g].bus != b) continue;
            // Summed group by group, so a full stereo group does not hide an empty mono one on the
            // same bus.
            empty += std::max(0, static_cast<int>(result.groups[g].tracks.size()) - result.usedTracks[g]);
        }
        for (const Fold& fold : plan.folds) {
            if (!fold.members.empty() && result.groups[static_cast<std::size_t>(fold.deliveryGroup)].bus == b) ++folds;
        }
        // The line appears only when both are true: tracks stayed empty although layers of the
        // same bus were folded.
        if (empty > 0 && folds > 0) {
            Line(text, "  *** %s: %d declared track%s left empty, %d fold%s made\n", name.c_str(), empty,
                 Plural(empty), folds, Plural(folds));
        }
    }
    if (!plan.folds.empty()) {
        text += "\nFolds\n";
        for (const Fold& fold : plan.folds) {
            // This fold was merged into another, which now lists its members.
            if (fold.members.empty()) continue;
            Line(text, "  %s  (%s, %d layers)\n", At(plan.layers, fold.comp).name.c_str(), fold.strategy,
                 static_cast<int>(fold.members.size()));
            for (const int member : fold.members) {
                const Layer& layer = At(plan.layers, member);
                Line(text, "      %-40s  %7.2fs  %5.2fs\n", layer.name.c_str(), layer.startTime, layer.duration);
            }
        }
        text +=
            "\nEvery folded clip carries the Revert-to-Source manifest of its\nmembers, so it can be exploded back into "
            "them - in-project, or from\nthe exported BWAV after a round trip through Pro Tools.\n";
    }
    if (plan.deferred >= 1) {
        Line(text,
             "\n*** WARNING: %d layer%s could not be placed and are NOT in this\ndelivery. Raise the declaration "
             "on the bus that is full, or bounce\nevents together on the timeline.\n",
             plan.deferred, Plural(plan.deferred));
        for (const Layer& layer : plan.layers) {
            if (layer.foldState == kFoldDeferred) {
                Line(text, "      %-40s  %7.2fs  %5.2fs\n", layer.name.c_str(), layer.startTime, layer.duration);
            }
        }
    }
}

// Everything a plan holds, as text: floats by their bits, comp ids counted from `firstCompId`.
std::string Dump(const DeliveryPlan& plan, const DeliveryFitResult& result, int firstCompId) {
    std::string text;
    char line[1024];
    // Boils a curve or array down to one number computed from its raw bytes, which keeps the lines
    // short. A difference in any bit counts, so 0.0 and -0.0 are told apart and equal NaN bits
    // match.
    const auto bits = [](const void* data, std::size_t size) {
        uint64_t h = 1469598103934665603ull;
        for (std::size_t k = 0; k < size; ++k) h = (h ^ static_cast<const unsigned char*>(data)[k]) * 1099511628211ull;
        return static_cast<unsigned long long>(h);
    };
    for (std::size_t i = 0; i < plan.layers.size(); ++i) {
        const Layer& l = plan.layers[i];
        // The id counter keeps rising from one build to the next, so comp ids are printed relative
        // to the first id of their own build. Session layers keep their ids in every build.
        const int id = static_cast<int>(i) >= plan.sessionLayerCount ? l.id - firstCompId : l.id;
        // %a prints floats exactly, with no rounding that could hide a difference. The name's
        // length is printed as well because %s stops at a null byte, and some random names contain
        // one.
        std::snprintf(line, sizeof line,
                      "layer %zu id %d name[%zu] %s file %s ev %d t %a d %a g %d gt %d tr %d fmt %d src %d mute %d "
                      "fs %d fi %d pin %d ft %d gain %a vol %a norm %a fade %a %a proc %d decon %a pitch %a %a "
                      "curves %d%d%d%d %llx %llx %llx %llx chunks %zu hist %zu/%d w %a bands %llx\n",
                      i, id, l.name.size(), l.name.c_str(), l.filepath.c_str(), l.eventIdx, l.startTime, l.duration,
                      l.group, l.groupTrack, l.track, l.fmt, l.srcFmt, l.muted, l.foldState, l.foldIndex, l.foldPin,
                      l.foldTarget, l.layerGain, l.userVolume, l.normGain, l.fadeIn, l.fadeOut, l.procMode,
                      l.deconOffset, l.pitchShift, l.pitchVarShift, l.hasFillGain, l.hasDeconGain, l.hasIntGain,
                      l.hasEqGains, bits(l.fillGain.data(), sizeof(float) * kFillGainPoints), bits(l.deconGain.data(), sizeof(float) * kShortCurvePoints),
                      bits(l.intGain.data(), sizeof(float) * kLayerCurvePoints), bits(l.eqGains, sizeof l.eqGains), l.fillChunks.size(),
                      l.soundHistory.size(), l.historyCursor, l.weight, bits(l.bandEnergy, sizeof l.bandEnergy));
        text += line;
        // What the fit never reads still ships with the plan's copies.
        text += "  rest " + l.fileId + " | " + l.alloyMid.filepath + " | " + l.alloyEnv.name + " |";
        for (const SoundHistoryEntry& entry : l.soundHistory) text += " " + entry.name;
        for (const FillChunk& chunk : l.fillChunks) {
            text += " " + std::to_string(chunk.start) + "/" + std::to_string(chunk.length) + "/" +
                    std::to_string(chunk.crossfade);
        }
        std::snprintf(line, sizeof line,
                      " off %a %a char %a sync %a ph %d miss %d pitch %a %d %a %a %a loop %d curves %d%d %llx %llx %llx "
                      "alloy %a %d %a %a %a %d\n",
                      l.sourceOffset, l.sourceDuration, l.sourceCharacter, l.audioSyncOffset, l.placeholder,
                      l.sourceMissing, l.detectedPitch, l.detectedNote, l.detectedCents, l.pitchConfidence, l.scaleSnap,
                      l.fillLoop, l.hasCrowdGain, l.alloyCurves, bits(l.crowdGain.data(), sizeof(float) * kShortCurvePoints),
                      bits(l.alloyWeight.data(), sizeof(float) * kShortCurvePoints), bits(l.alloyIntensity.data(), sizeof(float) * kShortCurvePoints),
                      l.alloyMorph, l.alloyAlgo, l.alloyTransferDepth, l.alloyAttackGraft, l.alloyMicroPitch,
                      l.alloyFilterBands);
        text += line;
    }
    for (const Fold& fold : plan.folds) {
        text += "fold comp " + std::to_string(fold.comp) + " group " + std::to_string(fold.deliveryGroup) + " " +
                fold.strategy + ":";
        for (const int member : fold.members) text += " " + std::to_string(member);
        text += "\n";
    }
    for (const DeliveryGroup& group : result.groups) {
        text += "group bus " + std::to_string(group.bus) + " fmt " + std::to_string(group.fmt) + " tracks";
        for (const int track : group.tracks) text += " " + std::to_string(track);
        text += "\n";
    }
    for (const int used : result.usedTracks) text += "used " + std::to_string(used) + "\n";
    std::snprintf(line, sizeof line, "session %d deferred %d source %d delivered %d fitted %d busses %d\n",
                  plan.sessionLayerCount, plan.deferred, plan.sourceTracks, plan.deliveredTracks, plan.fitted,
                  plan.layout.busCount);
    text += line;
    // Covers the entire bus array, not just the live busses, so a build that touched an unused
    // entry would be caught.
    for (int b = 0; b < kMaxBusses; ++b) {
        const Bus& bus = plan.layout.buses[b];
        text += "bus " + std::to_string(b) + " used " + std::to_string(bus.tracksUsed) + " slots " +
                std::to_string(bus.slotCount) + "\n";
    }
    for (const std::string& name : plan.busNames) text += "name " + name + "\n";
    text += "report\n" + plan.report;
    return text;
}

// A random session: 1-5 busses with 0-8 slots of 0-4 tracks, mono to 7.1 (and a few out of range),
// events with heroes and mutes, layers with fills, pins, mutes, missing files, bad indices and
// times that are not numbers; in some, layers on a quarter-second grid that touch or nearly do.
struct Session {
    std::vector<Layer> layers;
    std::vector<Event> events;
    TrackLayout layout;
    bool keep = false;
};

Session RandomSession(std::mt19937& random) {
    // Both ends are included, so chance(3) compares a draw from 0 to 99 with 3 and holds in three
    // cases out of a hundred. All draws come from one generator, so adding or removing one changes
    // everything drawn after it.
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto chance = [&](int percent) { return pick(0, 99) < percent; };
    const auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    const float kOdd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::quiet_NaN()};
    Session session;
    session.keep = chance(3);
    TrackLayout& layout = session.layout;
    layout.busCount = pick(1, 5);
    for (int b = 0; b < layout.busCount; ++b) {
        Bus& bus = layout.buses[b];
        // The long name has 31 characters and overruns the 20 wide name column of the report.
        std::snprintf(bus.name, sizeof bus.name, "%s", chance(10) ? "A bus with a name of thirty one" : "FX");
        bus.busId = b;
        bus.tracksUsed = pick(0, 6);
        // A few busses get a count from -2 to 12, which puts the clamping of the slot count to the
        // test. Every slot is filled below, counted or not, so a read past the count would change
        // the plan.
        bus.slotCount = chance(4) ? pick(-2, 12) : pick(0, 3);
        for (BusSlot& slot : bus.slots) {
            slot.trackCount = pick(0, 4);
            slot.fmt = chance(3) ? pick(-1, 5) : pick(kFormatMono, kFormat71);
        }
    }
    if (chance(5)) {
        // With no slots on any live bus the session takes the branch that ships at full width.
        for (int b = 0; b < layout.busCount; ++b) layout.buses[b].slotCount = 0;
    }
    const int eventCount = pick(0, 40);
    session.events.resize(static_cast<std::size_t>(eventCount));
    for (Event& event : session.events) {
        event.time = chance(3) ? kOdd[pick(0, 3)] : real(0.0f, 60.0f);
        event.hero = chance(20);
        event.muted = chance(8);
    }
    const float kGains[] = {0.5f, 0.8f, 1.0f, 1.0f, 1.25f, 1.6f};
    const bool grid = chance(40);
    const int layerCount = pick(0, 160);
    for (int i = 0; i < layerCount; ++i) {
        Layer layer;
        // Some indices fall outside the event list on either side. The check for zero events keeps
        // pick from getting a range that ends below its start.
        layer.eventIdx = chance(5) ? pick(-3, eventCount + 3) : (eventCount > 0 ? pick(0, eventCount - 1) : -1);
        const bool named = layer.eventIdx >= 0 && layer.eventIdx < eventCount;
        const float base = named ? session.events[static_cast<std::size_t>(layer.eventIdx)].time : real(0.0f, 60.0f);
        layer.startTime = chance(3) ? kOdd[pick(0, 3)] : (std::isfinite(base) ? base : 0.0f) + real(0.0f, 0.5f);
        layer.duration = chance(3) ? kOdd[pick(0, 3)] : (chance(3) ? real(-1.0f, 0.0f) : real(0.05f, 5.0f));
        if (grid && std::isfinite(layer.startTime) && std::isfinite(layer.duration)) {
            // Layers that touch, or nearly: a track takes one that starts up to 1 ms early.
            layer.startTime = std::floor(layer.startTime * 4.0f) / 4.0f + 0.0005f * static_cast<float>(pick(-3, 3));
            layer.duration = 0.25f * static_cast<float>(pick(1, 12));
        }
        // The 530 characters overflow the 512 byte report line, so both builds must cut it at the
        // same place.
        layer.name = chance(2) ? std::string(530, 'n') : "layer " + std::to_string(i);
        if (chance(2)) layer.name += std::string(1, '\0') + "hidden";
        layer.filepath = chance(8) ? "" : "/sounds/" + std::to_string(pick(0, 9)) + ".wav";
        layer.group = chance(5) ? pick(-2, layout.busCount + 2) : pick(0, layout.busCount - 1);
        layer.groupTrack = pick(0, 5);
        layer.track = pick(0, 20);
        layer.fmt = chance(2) ? pick(-1, 5) : pick(kFormatMono, kFormat71);
        layer.srcFmt = pick(-1, 3);
        layer.muted = chance(6);
        layer.layerGain = chance(2) ? kOdd[0] : kGains[pick(0, 5)];
        layer.weight = real(0.0f, 1.0f);
        if (chance(30)) {
            for (float& band : layer.bandEnergy) band = real(0.0f, 1.0f);
        }
        layer.transient = chance(30);
        layer.procMode = chance(15) ? kProcFill : kProcRegion;
        layer.deconOffset = chance(10) ? real(-0.1f, 0.1f) : 0.0f;
        layer.foldPin = static_cast<int8_t>(chance(5) ? kFoldPinNever : chance(5) ? kFoldPinTarget : kFoldPinNone);
        if (chance(3)) {
            // Fold marks as an earlier plan might have left them; a build has to clear them before
            // it starts.
            layer.foldState = static_cast<int8_t>(pick(1, 3));
            layer.foldIndex = pick(-1, 5);
        }
        layer.hasIntGain = chance(10);
        if (layer.hasIntGain) layer.intGain.Edit()[pick(0, kLayerCurvePoints - 1)] = real(0.0f, 2.0f);
        if (chance(5)) layer.fillChunks.push_back({1, 2, 0});
        if (chance(30)) {
            // Settings the fit never reads, which a copy must carry all the same.
            layer.fileId = "id-" + std::to_string(pick(0, 99));
            layer.sourceOffset = real(0.0f, 2.0f);
            layer.detectedNote = pick(-1, 127);
            layer.fillLoop = chance(2);
            layer.crowdGain.Edit()[pick(0, kShortCurvePoints - 1)] = real(0.0f, 1.0f);
            layer.alloyWeight.Edit()[pick(0, kShortCurvePoints - 1)] = real(0.0f, 1.0f);
            layer.alloyMid.filepath = std::string(static_cast<std::size_t>(pick(0, 40)), 'm');
            layer.alloyEnv.name = "env";
            layer.alloyFilterBands = pick(1, 20);
            layer.soundHistory.resize(static_cast<std::size_t>(pick(0, 3)));
            for (SoundHistoryEntry& entry : layer.soundHistory) entry.name = "was " + std::to_string(pick(0, 9));
            layer.historyCursor = pick(-1, 2);
        }
        session.layers.push_back(layer);
    }
    for (Layer& layer : session.layers) {
        if (layer.foldPin == kFoldPinTarget && !session.layers.empty()) {
            // Targets are ids, so they can be drawn only once all layers exist. The draw may hit a
            // layer of another bus or the layer itself.
            layer.foldTarget = session.layers[static_cast<std::size_t>(pick(0, layerCount - 1))].id;
        }
    }
    return session;
}

// A larger, regular session: events of five layers on 4 busses declaring a third of what they use.
Session CrowdedSession(std::mt19937& random) {
    Session session;
    session.layout.busCount = 4;
    session.events.resize(300);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (std::size_t e = 0; e < session.events.size(); ++e) {
        session.events[e].time = 200.0f * unit(random);
        session.events[e].hero = e % 25 == 0;
        // Five layers per event make the index of a layer 5 * event + k, and the bus is event % 4.
        // The edits in EditedSessionsGiveTheSamePlan count on this. Each event has three mono
        // layers (k 0, 2, 4) and two stereo ones (k 1, 3).
        for (int k = 0; k < 5; ++k) {
            Layer layer;
            layer.eventIdx = static_cast<int>(e);
            layer.startTime = session.events[e].time + 0.5f * unit(random);
            layer.duration = 0.5f + 3.5f * unit(random);
            layer.layerGain = 0.2f + 1.3f * unit(random);
            layer.weight = unit(random);
            layer.transient = k == 0;
            layer.filepath = "/sounds/layer.wav";
            layer.fmt = k % 2 == 0 ? kFormatMono : kFormatStereo;
            layer.group = static_cast<int>(e % 4);
            layer.name = "e" + std::to_string(e) + " layer " + std::to_string(k);
            session.layers.push_back(layer);
        }
    }
    for (int b = 0; b < 4; ++b) {
        Bus& bus = session.layout.buses[b];
        // Only the last bus counts its second slot, so it alone has a mono group beside the stereo
        // one. The stereo slots hold 3, 4, 5 and 6 tracks.
        bus.slotCount = b == 3 ? 2 : 1;
        bus.slots[0].trackCount = 3 + b;
        bus.slots[0].fmt = kFormatStereo;
        bus.slots[1].trackCount = 2;
        bus.slots[1].fmt = kFormatMono;
    }
    return session;
}

void ExpectSamePlanDumps(const std::string& expected, const std::string& actual, const std::string& what) {
    if (expected == actual) return;
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    // Goes back to the start of the line that holds the first difference, so the failure shows
    // which layer, fold or report line it is and not just a byte number.
    const std::size_t from = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
    ADD_FAILURE() << what << " differs at byte " << at << "\nexpected: " << expected.substr(from, 400)
                  << "\nactual:   " << actual.substr(from, 400);
}

// Builds the session's plan fresh, and twice over `reused`, which holds the plan of an earlier
// session: a rebuild writes over the layers it already holds.
void ExpectSamePlans(const Session& session, const std::string& what, DeliveryPlan& reused) {
    DeliveryPlan reference, built;
    DeliveryFitResult referenceResult, builtResult;
    // Read right before each build, because the build before it has moved the counter on. Dump
    // subtracts it from the comp ids.
    const int referenceIds = layerIdCounter.load() + 1;
    Fit(reference, session.layers, session.events, session.layout, session.keep, referenceResult);
    if (reference.fitted) Report(reference, referenceResult);
    const int builtIds = layerIdCounter.load() + 1;
    FitDeliveryPlan(built, session.layers, session.events, session.layout, session.keep, builtResult);
    if (built.fitted) WriteDeliveryReport(built, builtResult);
    const std::string expected = Dump(reference, referenceResult, referenceIds);
    ExpectSamePlanDumps(expected, Dump(built, builtResult, builtIds), what);
    // The first round overwrites the plan of the previous session, the second one the plan of this
    // same session. Both must match the fresh build, so nothing of the old content may show.
    for (const char* again : {" over an earlier plan", " rebuilt"}) {
        DeliveryFitResult reusedResult;
        const int reusedIds = layerIdCounter.load() + 1;
        FitDeliveryPlan(reused, session.layers, session.events, session.layout, session.keep, reusedResult);
        if (reused.fitted) WriteDeliveryReport(reused, reusedResult);
        ExpectSamePlanDumps(expected, Dump(reused, reusedResult, reusedIds), what + again);
    }
}

}  // namespace plan_reference

TEST(DeliveryFitAgainstPlainBuild, RandomSessionsGiveTheSamePlan) {
    // The fixed seed makes every run produce the same sessions, so the round number in a failure
    // message is enough to find it again.
    std::mt19937 random(63);
    DeliveryPlan reused;
    for (int round = 0; round < 400; ++round) {
        const plan_reference::Session session = plan_reference::RandomSession(random);
        plan_reference::ExpectSamePlans(session, "random session " + std::to_string(round), reused);
        // Stops at the first session that differs. The plan in reused would carry over into later
        // rounds, and their messages would bury the first one.
        if (HasFailure()) return;
    }
}

TEST(DeliveryFitAgainstPlainBuild, CrowdedSessionsGiveTheSamePlan) {
    std::mt19937 random(7);
    DeliveryPlan reused;
    for (int round = 0; round < 2; ++round) {
        plan_reference::ExpectSamePlans(plan_reference::CrowdedSession(random), "crowded session " + std::to_string(round),
                                        reused);
    }
}

// Layers that sound well after they start, on one track a bus: each comp sounds far from where its
// layers start, so its boundaries pile up away from those the merge took away.
TEST(DeliveryFitAgainstPlainBuild, CompsThatSoundElsewhereGiveTheSamePlan) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> offset(20.0f, 60.0f);
    plan_reference::Session session = plan_reference::CrowdedSession(random);
    // Placing looks at startTime alone, while Merge adds the offset to the comp's start. A layer
    // at 10.0 with offset 30 is placed at 10.0, but a comp that has it as its earliest member
    // starts at 40.0.
    for (Layer& layer : session.layers) layer.deconOffset = offset(random);
    for (int b = 0; b < session.layout.busCount; ++b) {
        // Cutting the last bus to one slot takes away its mono group, so each bus is left with a
        // single stereo track.
        session.layout.buses[b].slotCount = 1;
        session.layout.buses[b].slots[0].trackCount = 1;
    }
    DeliveryPlan reused;
    plan_reference::ExpectSamePlans(session, "comps that sound elsewhere", reused);
}

// A session edited between builds over one plan: the groups the edit leaves alone repeat their
// earlier fit, the others fit again, and the comps after a changed group land at other indices.
TEST(DeliveryFitAgainstPlainBuild, EditedSessionsGiveTheSamePlan) {
    using plan_reference::Session;
    struct Edit {
        const char* what;
        void (*apply)(Session&);
    };
    // The edits build on one another, so their order matters. The stereo track counts start at 3,
    // 4, 5, 1 and go to 3, 4, 6, 1 and back, then 4, 5, 6, 2, then 3, 4, 5, 1, then 1, 2, 3, 1,
    // then 4, 5, 6, 4, then 3, 4, 5, 3 and last 3, 5, 5, 3. None drops below one, which would
    // remove a group.
    const Edit kEdits[] = {
        {"a layer of the first bus moves", [](Session& s) { s.layers[0].startTime += 0.37f; }},
        {"the layers of the second bus sound later",
         [](Session& s) {
             // Takes indices 5, 25, 45 and so on, the first layers of events 1, 5, 9, which all
             // lie on the second bus.
             for (std::size_t i = 5; i < s.layers.size(); i += 20) s.layers[i].deconOffset = 1.5f;
         }},
        {"an event becomes a hero", [](Session& s) { s.events[3].hero = !s.events[3].hero; }},
        {"a layer's band energies change", [](Session& s) { s.layers[7].bandEnergy[0] = 3.0f; }},
        // Event 75, a hero on the last bus: its stereo and mono layers go to two groups.
        {"a stereo layer of a hero event is its loudest", [](Session& s) { s.layers[376].layerGain = 8.0f; }},
        {"a mono layer of the hero event is louder still", [](Session& s) { s.layers[375].layerGain = 9.0f; }},
        {"a bus declares a track more", [](Session& s) { ++s.layout.buses[2].slots[0].trackCount; }},
        // The same layers on other track counts: each fit starts from what the last one prepared.
        {"the bus declares that track no more", [](Session& s) { --s.layout.buses[2].slots[0].trackCount; }},
        {"every bus declares a track more",
         [](Session& s) {
             for (int b = 0; b < s.layout.busCount; ++b) ++s.layout.buses[b].slots[0].trackCount;
         }},
        {"every bus declares a track less",
         [](Session& s) {
             for (int b = 0; b < s.layout.busCount; ++b) --s.layout.buses[b].slots[0].trackCount;
         }},
        // Each fit makes the merges of the last one again: onto fewer tracks it merges further, onto
        // more it stops among them.
        {"three busses declare two tracks fewer",
         [](Session& s) {
             for (int b = 0; b < 3; ++b) s.layout.buses[b].slots[0].trackCount -= 2;
         }},
        {"every bus declares three tracks more",
         [](Session& s) {
             for (int b = 0; b < s.layout.busCount; ++b) s.layout.buses[b].slots[0].trackCount += 3;
         }},
        {"every bus declares a track less again",
         [](Session& s) {
             for (int b = 0; b < s.layout.busCount; ++b) --s.layout.buses[b].slots[0].trackCount;
         }},
        {"a bus declares a track more as one of its layers moves",
         [](Session& s) {
             ++s.layout.buses[1].slots[0].trackCount;
             s.layers[1].startTime += 0.21f;
         }},
        {"a layer is pinned to fold into another",
         [](Session& s) {
             // Layer 10 belongs to event 2 and layer 31 to event 6. Both are on bus 2, as they
             // must be, since FindPair turns down pairs from different busses.
             s.layers[10].foldPin = kFoldPinTarget;
             s.layers[10].foldTarget = s.layers[31].id;
         }},
        {"a layer is renamed", [](Session& s) { s.layers[0].name = "renamed"; }},
        {"a layer moves to another bus", [](Session& s) { s.layers[2].group = 1; }},
    };
    std::mt19937 random(17);
    Session session = plan_reference::CrowdedSession(random);
    session.layout.buses[3].slots[0].trackCount = 1;  // its stereo layers fold hard
    DeliveryPlan reused;
    // Fills the reused plan before the first edit, so that even this edit is built over an earlier
    // plan of nearly the same session.
    plan_reference::ExpectSamePlans(session, "before the edits", reused);
    for (const Edit& edit : kEdits) {
        edit.apply(session);
        plan_reference::ExpectSamePlans(session, edit.what, reused);
        if (HasFailure()) return;
    }
}
