#include "export/plan/bus_fitting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "export/plan/fold_classes.h"
#include "project/hero_layer.h"
#include "project/track_packing.h"  // kNoLayerStart

namespace {

constexpr float kFitTolerance = 0.001f;       // seconds a layer may start before its track is free
constexpr float kGainTolerance = 0.001f;      // layerGains closer than this are equal in the fold order
constexpr float kFitPointNudge = 0.0001f;     // the pass looks just after the most crowded boundary
constexpr float kTrackFree = -1e30f;
constexpr float kBandDistanceLimit = 0.3f;    // "spectral merge" pairs sound alike
constexpr float kNoCost = 1e30f;
constexpr int kInsertionSortMost = 16;        // events with more layers sort by merging

// The tests each strategy asks of a pair, in FitStrategy order.
struct StrategyTests {
    const char* label;
    bool sameEvent;
    bool unprotected;
    bool sameLowBand;
    bool sameHero;
    bool sameTransient;
    bool closeBands;
};
constexpr StrategyTests kStrategies[kFitStrategyCount] = {
    {"spectral merge", false, true, true, true, true, true},
    {"event comp", true, true, true, true, true, false},
    {"cross-event merge", false, true, true, true, true, false},
    {"last resort: transient with its tail", false, true, true, true, false, false},
    {"last resort: hero with non-hero", false, true, true, false, false, false},
    {"last resort: separability given up to fit", false, false, false, false, false, false},
};

// What the fold order compares of one layer.
struct OrderKey {
    int tier = kTierOrdinary;
    float gain = 1.0f;
    float start = 0.0f;
    int index = 0;
};

OrderKey OrderKeyOf(const std::vector<Layer>& layers, int index, int tier) {
    const Layer& layer = layers[static_cast<std::size_t>(index)];
    return {tier, layer.layerGain, layer.startTime, index};
}

// A NaN ranks after every number on both keys; see the design note in the header.
bool OrderKeyLess(const OrderKey& a, const OrderKey& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    const bool aGainNaN = std::isnan(a.gain);
    const bool bGainNaN = std::isnan(b.gain);
    if (aGainNaN != bGainNaN) return bGainNaN;
    if (!aGainNaN && std::fabs(a.gain - b.gain) > kGainTolerance) return a.gain > b.gain;
    const bool aStartNaN = std::isnan(a.start);
    const bool bStartNaN = std::isnan(b.start);
    if (aStartNaN != bStartNaN) return bStartNaN;
    if (!aStartNaN && a.start != b.start) return a.start < b.start;
    return a.index < b.index;
}

bool ValidIndex(const std::vector<Layer>& layers, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < layers.size();
}

// What the placement reads of one layer. The fit keeps these by layer index: layer records are
// kilobytes apart, and a pass over them would miss the cache on nearly every layer.
struct FitItem {
    float start = 0.0f;
    float duration = 0.0f;
    float gain = 1.0f;
    int eventKey = -1;  // the event index, -1 for every layer without one
    int tier = kTierOrdinary;
    bool valid = false;  // a layer of the plan
};

FitItem FitItemOf(const std::vector<Layer>& layers, const std::vector<Event>& events, int index) {
    FitItem item;
    if (!ValidIndex(layers, index)) return item;
    const Layer& layer = layers[static_cast<std::size_t>(index)];
    item.start = layer.startTime;
    item.duration = layer.duration;
    item.gain = layer.layerGain;
    item.eventKey = layer.eventIdx < 0 ? -1 : layer.eventIdx;
    item.tier = GetFoldTier(layers, events, index);
    item.valid = true;
    return item;
}

// The list positions ordered by event key, list order within one key, as a stable sort by the key
// gives them. While the keys are event indices of a few events, a counting sort does it in one pass.
void GroupByEvent(const std::vector<FitItem>& items, const std::vector<int>& list, int eventCount,
                  std::vector<int>& order) {
    const auto keyAt = [&](std::size_t p) { return items[static_cast<std::size_t>(list[p])].eventKey; };
    const bool counted = eventCount >= 0 && static_cast<std::size_t>(eventCount) <= 4 * list.size() + 64 &&
                         std::all_of(list.begin(), list.end(), [&](int index) {
                             return items[static_cast<std::size_t>(index)].eventKey < eventCount;
                         });
    if (!counted) {
        for (std::size_t p = 0; p < list.size(); ++p) order[p] = static_cast<int>(p);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return keyAt(static_cast<std::size_t>(a)) < keyAt(static_cast<std::size_t>(b));
        });
        return;
    }
    // Slot k + 1 for key k, so the layers without an event (-1) come first.
    std::vector<int> next(static_cast<std::size_t>(eventCount) + 2, 0);
    for (std::size_t p = 0; p < list.size(); ++p) ++next[static_cast<std::size_t>(keyAt(p) + 2)];
    for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
    for (std::size_t p = 0; p < list.size(); ++p) {
        order[static_cast<std::size_t>(next[static_cast<std::size_t>(keyAt(p) + 1)]++)] = static_cast<int>(p);
    }
}

// TryPlaceBusLayers over the items of the listed layers (`items` indexed by layer index).
bool PlaceItems(const std::vector<FitItem>& items, const std::vector<int>& list, int trackCount, int eventCount,
                std::vector<int>& placement) {
    placement.assign(list.size(), -1);
    if (list.empty()) return true;
    if (trackCount <= 0) return false;
    const auto itemAt = [&](std::size_t p) -> const FitItem& { return items[static_cast<std::size_t>(list[p])]; };

    // Event groups, list order within each.
    std::vector<int> order(list.size());
    GroupByEvent(items, list, eventCount, order);

    struct EventGroup {
        std::size_t begin = 0;
        std::size_t end = 0;
        int key = -1;
        float earliest = kNoLayerStart;  // as EarliestLayerStart: NaN starts passed over
    };
    std::vector<EventGroup> groups;
    for (std::size_t k = 0; k < order.size();) {
        EventGroup group;
        group.begin = k;
        group.key = itemAt(static_cast<std::size_t>(order[k])).eventKey;
        for (; k < order.size() && itemAt(static_cast<std::size_t>(order[k])).eventKey == group.key; ++k) {
            const FitItem& item = itemAt(static_cast<std::size_t>(order[k]));
            if (item.valid && item.start < group.earliest) group.earliest = item.start;
        }
        group.end = k;
        // The fold order within the event; the group is still in list order, which equal layers keep.
        const auto less = [&](int a, int b) {
            const FitItem& x = itemAt(static_cast<std::size_t>(a));
            const FitItem& y = itemAt(static_cast<std::size_t>(b));
            return OrderKeyLess({x.tier, x.gain, x.start, list[static_cast<std::size_t>(a)]},
                                {y.tier, y.gain, y.start, list[static_cast<std::size_t>(b)]});
        };
        const auto first = order.begin() + static_cast<std::ptrdiff_t>(group.begin);
        const auto last = order.begin() + static_cast<std::ptrdiff_t>(group.end);
        if (last - first <= kInsertionSortMost) {
            // An event's few layers: a stable insertion sort, without the merge sort's buffer.
            for (auto at = first + 1; at < last; ++at) {
                const int held = *at;
                auto to = at;
                for (; to > first && less(held, *(to - 1)); --to) *to = *(to - 1);
                *to = held;
            }
        } else {
            std::stable_sort(first, last, less);
        }
        groups.push_back(group);
    }
    // The earliest starts are never NaN, so this is a strict weak order.
    std::sort(groups.begin(), groups.end(), [](const EventGroup& a, const EventGroup& b) {
        if (a.earliest != b.earliest) return a.earliest < b.earliest;
        return a.key < b.key;
    });

    std::vector<float> trackEnd(static_cast<std::size_t>(trackCount), kTrackFree);
    bool all = true;
    for (const EventGroup& group : groups) {
        for (std::size_t k = group.begin; k < group.end; ++k) {
            const std::size_t p = static_cast<std::size_t>(order[k]);
            const FitItem& item = itemAt(p);
            int track = -1;
            for (int t = 0; item.valid && t < trackCount; ++t) {
                if (trackEnd[static_cast<std::size_t>(t)] <= item.start + kFitTolerance) {
                    track = t;
                    break;
                }
            }
            if (track < 0) {
                all = false;
                continue;
            }
            float& end = trackEnd[static_cast<std::size_t>(track)];
            end = std::max(end, item.start + item.duration);
            placement[p] = track;
        }
    }
    return all;
}

// What the pair search reads of one candidate, computed once per pass.
struct Candidate {
    int index = -1;
    BandProfile profile;
    bool lowBand = false;
    bool hero = false;
    bool transient = false;
    bool isProtected = false;
};

// The cost of merging a and b; lower merges first.
float PairCost(const Layer& a, const Layer& b, const Candidate& ca, const Candidate& cb) {
    const float distance = BandProfileDistance(ca.profile, cb.profile);
    const float overlap = std::max(OverlapFraction(a, b), OverlapFraction(b, a));
    float cost = distance / (overlap + 0.25f);
    if (a.eventIdx == b.eventIdx) cost *= 0.6f;
    if (a.foldPin == kFoldPinTarget || b.foldPin == kFoldPinTarget) cost *= 0.25f;
    if ((a.foldTarget >= 0 && a.foldTarget == b.id) || (b.foldTarget >= 0 && b.foldTarget == a.id)) cost *= 0.05f;
    return cost;
}

// The cheapest pair of `candidates` that the strategy allows; false when there is none.
bool FindPair(const std::vector<Layer>& layers, const std::vector<Candidate>& candidates, const StrategyTests& tests,
              int& outA, int& outB) {
    float best = kNoCost;
    bool found = false;
    for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
        const Candidate& ca = candidates[k];
        const Layer& a = layers[static_cast<std::size_t>(ca.index)];
        if (a.foldPin == kFoldPinNever) continue;
        if (tests.unprotected && ca.isProtected) continue;
        for (std::size_t j = k + 1; j < candidates.size(); ++j) {
            const Candidate& cb = candidates[j];
            if (cb.index == ca.index) continue;
            const Layer& b = layers[static_cast<std::size_t>(cb.index)];
            if (b.foldPin == kFoldPinNever || a.group != b.group) continue;
            if (!(OverlapFraction(a, b) > 0.0f)) continue;
            if (tests.sameEvent && a.eventIdx != b.eventIdx) continue;
            if (tests.unprotected && cb.isProtected) continue;
            if (tests.sameLowBand && ca.lowBand != cb.lowBand) continue;
            if (tests.sameHero && ca.hero != cb.hero) continue;
            if (tests.sameTransient && ca.transient != cb.transient) continue;
            if (tests.closeBands && !(BandProfileDistance(ca.profile, cb.profile) <= kBandDistanceLimit)) continue;
            const float cost = PairCost(a, b, ca, cb);
            if (cost < best) {
                best = cost;
                outA = ca.index;
                outB = cb.index;
                found = true;
            }
        }
    }
    return found;
}

// Index in the plan's folds of the Fold whose comp is `comp`, -1 when none. Recent Folds are the
// likelier ones, so the search runs from the back.
int FoldOfComp(const DeliveryPlan& plan, int comp) {
    for (std::size_t f = plan.folds.size(); f-- > 0;) {
        if (plan.folds[f].comp == comp) return static_cast<int>(f);
    }
    return -1;
}

void RemoveFromList(std::vector<int>& list, int index) {
    const auto at = std::find(list.begin(), list.end(), index);
    if (at != list.end()) list.erase(at);
}

// A comp starts as a copy of its first layer with everything that shaped that layer's own sound
// taken off: the comp's audio is its members' mix.
Layer MakeCompLayer(const Layer& source) {
    Layer comp = source;
    comp.id = TakeLayerId();
    comp.foldState = kFoldComp;
    comp.foldIndex = -1;
    comp.foldPin = kFoldPinNone;
    comp.foldTarget = -1;
    comp.muted = false;
    comp.hasFillGain = false;
    std::fill(std::begin(comp.fillGain), std::end(comp.fillGain), 0.0f);
    comp.hasDeconGain = false;
    std::fill(std::begin(comp.deconGain), std::end(comp.deconGain), 0.0f);
    comp.hasIntGain = false;
    std::fill(std::begin(comp.intGain), std::end(comp.intGain), 0.0f);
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

// The comp's extent over its members as they sound, and its name "<first member> +<others>".
void UpdateCompFromMembers(DeliveryPlan& plan, const Fold& fold) {
    if (!ValidIndex(plan.layers, fold.comp)) return;
    float start = kNoLayerStart;
    float end = -kNoLayerStart;
    for (const int member : fold.members) {
        if (!ValidIndex(plan.layers, member)) continue;
        const Layer& layer = plan.layers[static_cast<std::size_t>(member)];
        start = std::min(start, layer.startTime + layer.deconOffset);
        end = std::max(end, layer.startTime + layer.deconOffset + layer.duration);
    }
    Layer& comp = plan.layers[static_cast<std::size_t>(fold.comp)];
    if (start < kNoLayerStart) {
        comp.startTime = start;
        comp.duration = std::max(0.001f, end - start);
    }
    if (!fold.members.empty() && ValidIndex(plan.layers, fold.members.front())) {
        comp.name = plan.layers[static_cast<std::size_t>(fold.members.front())].name + " +" +
                    std::to_string(fold.members.size() - 1);
    }
}

// The boundaries of the listed layers, kept sorted across the passes of one fit: a merge changes
// only the few layers it touches, so a pass updates them instead of sorting the list again.
class Crowd {
public:
    // `touching`: the ends as they are, and a start at the time of an end counts as meeting it
    // (NextFitTimePoint's rule). Otherwise each layer ends a little over 2 ms early and touching
    // layers do not meet: more layers meeting than there are tracks then means that no placement
    // can succeed, whatever its order.
    Crowd(bool touching, const std::vector<Layer>& layers, const std::vector<int>& list) : touching_(touching) {
        boundaries_.reserve(list.size() * 2);
        for (const int index : list) {
            Boundary pair[2];
            if (ValidIndex(layers, index) && BoundariesOf(layers[static_cast<std::size_t>(index)], pair)) {
                boundaries_.push_back(pair[0]);
                boundaries_.push_back(pair[1]);
            }
        }
        std::sort(boundaries_.begin(), boundaries_.end(),
                  [&](const Boundary& x, const Boundary& y) { return Less(x, y); });
    }

    void Add(const Layer& layer) { Change(layer, true); }
    void Remove(const Layer& layer) { Change(layer, false); }

    // The most layers that meet at once and the first boundary where they do.
    int Peak(float& at) const {
        int running = 0;
        int best = -1;
        at = 0.0f;
        for (const Boundary& boundary : boundaries_) {
            running += boundary.step;
            if (running > best) {
                best = running;
                at = static_cast<float>(boundary.time);
            }
        }
        return std::max(best, 0);
    }

private:
    struct Boundary {
        double time;
        int step;
    };

    bool Less(const Boundary& a, const Boundary& b) const {
        if (a.time != b.time) return a.time < b.time;
        return touching_ ? a.step > b.step : a.step < b.step;
    }

    // The layer's start and end as this crowd counts them; false when it overlaps nothing.
    bool BoundariesOf(const Layer& layer, Boundary* pair) const {
        const float end = layer.startTime + layer.duration;
        if (std::isnan(layer.startTime) || std::isnan(end)) return false;
        double last = end;
        if (!touching_) {
            // A track takes a layer whose start + 1 ms reaches the track's end; 2 ms and a few
            // float steps of margin keep rounding from ever calling a placeable list crowded.
            last = static_cast<double>(end) - 0.002 - 4.0 * std::fabs(static_cast<double>(end)) * 1.2e-7;
            if (!(last > layer.startTime)) return false;
        }
        pair[0] = {layer.startTime, 1};
        pair[1] = {last, -1};
        return true;
    }

    void Change(const Layer& layer, bool add) {
        Boundary pair[2];
        if (!BoundariesOf(layer, pair)) return;
        for (const Boundary& boundary : pair) {
            auto at = std::lower_bound(boundaries_.begin(), boundaries_.end(), boundary,
                                       [&](const Boundary& x, const Boundary& y) { return Less(x, y); });
            if (add) {
                boundaries_.insert(at, boundary);
            } else if (at != boundaries_.end() && at->time == boundary.time && at->step == boundary.step) {
                boundaries_.erase(at);
            }
        }
    }

    bool touching_;
    std::vector<Boundary> boundaries_;
};

}  // namespace

bool FoldPlanOrderLess(const std::vector<Layer>& layers, const std::vector<Event>& events, int i, int j) {
    if (!ValidIndex(layers, i) || !ValidIndex(layers, j)) return ValidIndex(layers, i) && !ValidIndex(layers, j);
    return OrderKeyLess(OrderKeyOf(layers, i, GetFoldTier(layers, events, i)),
                        OrderKeyOf(layers, j, GetFoldTier(layers, events, j)));
}

bool TryPlaceBusLayers(const std::vector<Layer>& layers, const std::vector<Event>& events,
                       const std::vector<int>& list, int trackCount, std::vector<int>& placement) {
    // Indices outside the layers read as the one item past them, which is never placed.
    std::vector<FitItem> items(layers.size() + 1);
    std::vector<int> mapped(list);
    for (int& index : mapped) {
        if (ValidIndex(layers, index)) {
            items[static_cast<std::size_t>(index)] = FitItemOf(layers, events, index);
        } else {
            index = static_cast<int>(layers.size());
        }
    }
    return PlaceItems(items, mapped, trackCount, static_cast<int>(events.size()), placement);
}

float NextFitTimePoint(const std::vector<Layer>& layers, const std::vector<int>& list) {
    float at = 0.0f;
    Crowd(true, layers, list).Peak(at);
    return at;
}

void MergeFoldPair(DeliveryPlan& plan, int a, int b, int groupIndex, const char* label, std::vector<int>& list) {
    if (a == b || !ValidIndex(plan.layers, a) || !ValidIndex(plan.layers, b)) return;
    const int foldA = plan.layers[static_cast<std::size_t>(a)].foldState == kFoldComp ? FoldOfComp(plan, a) : -1;
    const int foldB = plan.layers[static_cast<std::size_t>(b)].foldState == kFoldComp ? FoldOfComp(plan, b) : -1;
    int kept = -1;
    if (foldA < 0 && foldB < 0) {
        Layer comp = MakeCompLayer(plan.layers[static_cast<std::size_t>(a)]);
        const int c = static_cast<int>(plan.layers.size());
        plan.layers.push_back(std::move(comp));
        for (const int member : {a, b}) {
            Layer& layer = plan.layers[static_cast<std::size_t>(member)];
            layer.foldState = kFoldFolded;
            layer.foldIndex = c;
            RemoveFromList(list, member);
        }
        list.push_back(c);
        Fold fold;
        fold.members = {a, b};
        fold.comp = c;
        fold.deliveryGroup = groupIndex;
        fold.strategy = label ? label : "";
        plan.folds.push_back(std::move(fold));
        kept = static_cast<int>(plan.folds.size()) - 1;
    } else if (foldA >= 0 && foldB >= 0) {
        Fold& into = plan.folds[static_cast<std::size_t>(foldA)];
        Fold& from = plan.folds[static_cast<std::size_t>(foldB)];
        for (const int member : from.members) {
            into.members.push_back(member);
            if (ValidIndex(plan.layers, member)) plan.layers[static_cast<std::size_t>(member)].foldIndex = into.comp;
        }
        from.members.clear();
        plan.layers[static_cast<std::size_t>(b)].foldState = kFoldFolded;
        RemoveFromList(list, b);
        kept = foldA;
    } else {
        kept = foldA >= 0 ? foldA : foldB;
        const int other = foldA >= 0 ? b : a;
        Fold& fold = plan.folds[static_cast<std::size_t>(kept)];
        fold.members.push_back(other);
        Layer& layer = plan.layers[static_cast<std::size_t>(other)];
        layer.foldState = kFoldFolded;
        layer.foldIndex = fold.comp;
        RemoveFromList(list, other);
    }
    UpdateCompFromMembers(plan, plan.folds[static_cast<std::size_t>(kept)]);
}

void FitBusToDeclaration(FitContext& context, int groupIndex, std::vector<int> list, std::vector<int>* overflow) {
    if (context.plan == nullptr || context.groups == nullptr || groupIndex < 0 ||
        static_cast<std::size_t>(groupIndex) >= context.groups->size()) {
        return;
    }
    static const std::vector<Event> kNoEvents;
    const std::vector<Event>& events = context.events ? *context.events : kNoEvents;
    DeliveryPlan& plan = *context.plan;
    const int eventCount = static_cast<int>(events.size());
    const std::size_t groupCount = context.groups->size();
    if (context.trackAssignment.size() < groupCount) context.trackAssignment.resize(groupCount);
    if (context.usedTracks.size() < groupCount) context.usedTracks.resize(groupCount, 0);
    const int trackCount = static_cast<int>((*context.groups)[static_cast<std::size_t>(groupIndex)].tracks.size());

    list.erase(std::remove_if(list.begin(), list.end(), [&](int index) { return !ValidIndex(plan.layers, index); }),
               list.end());
    // Items by layer index, for the listed layers; a merge changes only the kept comp's.
    std::vector<FitItem> items(plan.layers.size());
    for (const int index : list) items[static_cast<std::size_t>(index)] = FitItemOf(plan.layers, events, index);

    Crowd touching(true, plan.layers, list);
    Crowd crowded(false, plan.layers, list);
    // A placement is only made when it may succeed, and once more at the end when the last one was
    // skipped.
    std::vector<int> placement;
    bool placementCurrent = false;
    const auto tryPlace = [&]() {
        float unused = 0.0f;
        placementCurrent = crowded.Peak(unused) <= trackCount;
        return placementCurrent && PlaceItems(items, list, trackCount, eventCount, placement);
    };
    bool placed = tryPlace();
    std::vector<Candidate> candidates;
    for (int pass = 0; !placed && pass < kMaxFitPasses; ++pass) {
        float at = 0.0f;
        touching.Peak(at);
        at += kFitPointNudge;
        candidates.clear();
        for (const int index : list) {
            const FitItem& item = items[static_cast<std::size_t>(index)];
            if (item.start <= at && at < item.start + item.duration) candidates.emplace_back().index = index;
        }
        if (candidates.size() < 2) {
            candidates.clear();
            for (const int index : list) candidates.emplace_back().index = index;
        }
        for (Candidate& candidate : candidates) {
            const Layer& layer = plan.layers[static_cast<std::size_t>(candidate.index)];
            candidate.profile = ComputeBandProfile(layer);
            candidate.lowBand = IsFirstBandDominant(layer);
            candidate.hero = IsHeroLayer(events, layer);
            candidate.transient = IsTransientClass(layer);
            candidate.isProtected = context.protectedLayers.count(candidate.index) != 0;
        }
        int a = -1, b = -1, strategy = 0;
        while (strategy < kFitStrategyCount && !FindPair(plan.layers, candidates, kStrategies[strategy], a, b)) {
            ++strategy;
        }
        if (strategy == kFitStrategyCount) break;
        for (const int merged : {a, b}) {
            touching.Remove(plan.layers[static_cast<std::size_t>(merged)]);
            crowded.Remove(plan.layers[static_cast<std::size_t>(merged)]);
        }
        const bool aIsComp = plan.layers[static_cast<std::size_t>(a)].foldState == kFoldComp;
        const bool bIsComp = plan.layers[static_cast<std::size_t>(b)].foldState == kFoldComp;
        MergeFoldPair(plan, a, b, groupIndex, kStrategies[strategy].label, list);
        const int kept = aIsComp ? a : (bIsComp ? b : static_cast<int>(plan.layers.size()) - 1);
        touching.Add(plan.layers[static_cast<std::size_t>(kept)]);
        crowded.Add(plan.layers[static_cast<std::size_t>(kept)]);
        // The kept comp changed its extent, and with it maybe its tier.
        items.resize(plan.layers.size());
        items[static_cast<std::size_t>(kept)] = FitItemOf(plan.layers, events, kept);
        placed = tryPlace();
    }
    if (!placementCurrent) PlaceItems(items, list, trackCount, eventCount, placement);

    // Results in ascending layer index: a list sorted on entry stays so, as new comps are appended.
    std::vector<int> positions(list.size());
    for (std::size_t p = 0; p < positions.size(); ++p) positions[p] = static_cast<int>(p);
    std::stable_sort(positions.begin(), positions.end(), [&](int x, int y) { return list[x] < list[y]; });
    std::map<int, int>& assignment = context.trackAssignment[static_cast<std::size_t>(groupIndex)];
    int& used = context.usedTracks[static_cast<std::size_t>(groupIndex)];
    for (const int p : positions) {
        const int index = list[static_cast<std::size_t>(p)];
        const int track = placement[static_cast<std::size_t>(p)];
        if (track < 0) {
            if (overflow) overflow->push_back(index);
            continue;
        }
        assignment[index] = track;
        used = std::max(used, track + 1);
    }
}
