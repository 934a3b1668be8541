// The bus fitting (the design note is in the header). Sections, in order:
//   Constants and strategies   the tolerances and the tests each fold strategy asks of a pair
//   Fold order                 what the fold order compares of a layer
//   The fit's lists            the plan's layers and folds as one fit sees them
//   Placement                  what the placement reads of a layer, and the order it takes them in
//   Pair search                the candidates of a pass, the fit's own records, pair costs
//   Comps                      making a comp layer and keeping its extent over its members
//   Sounding layers and crowds the layers sounding at an instant, the sorted runs of boundaries
//   Replays and results        a kept fit made again, merges, delivering a fit's tracks
//   Entry points               the functions of the header

#include "export/plan/bus_fitting.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "export/plan/fold_classes.h"
#include "project/hero_layer.h"
#include "project/layer_copy.h"
#include "project/sounding_time.h"
#include "project/track_packing.h"  // kNoLayerStart

namespace {

// ---- Constants and strategies ----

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

// ---- Fold order ----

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

// ---- The fit's lists ----

// The layers and Folds a fit works on: the plan's own, or its session layers followed by the comps
// and Folds of a bus fitted beside others (FitBusLists). Comps made into a bus's own lists take no id.
class FitLists {
public:
    FitLists(DeliveryPlan& plan, FitBusLists* own)
        : layers_(plan.layers), comps_(own ? own->comps : plan.layers), folds_(own ? own->folds : plan.folds),
          split_(own ? plan.layers.size() : 0), takeIds_(own == nullptr) {}

    std::size_t size() const { return split_ + comps_.size(); }
    bool Valid(int index) const { return index >= 0 && static_cast<std::size_t>(index) < size(); }
    Layer& operator[](std::size_t index) { return index < split_ ? layers_[index] : comps_[index - split_]; }
    const Layer& operator[](std::size_t index) const { return index < split_ ? layers_[index] : comps_[index - split_]; }
    std::vector<Fold>& folds() { return folds_; }

    // A new layer at the end that a comp of layer `source` is made from: a fresh layer with the
    // source's settings, whose id is the comp's own; in a bus's own lists a copy of the source,
    // given its id when the plan build splices it in. MakeCompLayer then sets all that
    // CopyLayerSettings leaves, so the two differ only in their ids. Room first, so that the
    // source stays where it is.
    Layer& NewCompOf(std::size_t source) {
        if (comps_.size() == comps_.capacity()) comps_.reserve(2 * comps_.size() + 1);
        if (!takeIds_) {
            Layer& comp = comps_.emplace_back((*this)[source]);
            comp.id = -1;
            return comp;
        }
        Layer& comp = comps_.emplace_back();
        CopyLayerSettings(comp, (*this)[source]);
        return comp;
    }

private:
    std::vector<Layer>& layers_;
    std::vector<Layer>& comps_;
    std::vector<Fold>& folds_;
    std::size_t split_;  // indices below it are the plan's layers, the rest comps_ from its start
    bool takeIds_;
};

// `index` is in the ascending list.
bool IsListed(const std::vector<int>& ascending, int index) {
    return !ascending.empty() && std::binary_search(ascending.begin(), ascending.end(), index);
}

// ---- Placement ----

// What the placement reads of one layer.
struct FitItem {
    float start = 0.0f;
    float duration = 0.0f;
    float gain = 1.0f;
    float end = 0.0f;   // start + duration
    int eventKey = -1;  // the event index, -1 for every layer without one
    int tier = kTierOrdinary;
    bool valid = false;  // a layer of the plan
};

FitItem FitItemOf(const FitLayerFacts& facts) {
    FitItem item;
    item.start = facts.start;
    item.duration = facts.duration;
    item.gain = facts.gain;
    item.end = facts.start + facts.duration;
    item.eventKey = facts.eventKey;
    item.tier = FoldTierOf(facts.lowBand, facts.transient, facts.hero);
    item.valid = true;
    return item;
}

FitItem FitItemOf(const Layer& layer, FoldTier tier) {
    FitItem item;
    item.start = layer.startTime;
    item.duration = layer.duration;
    item.gain = layer.layerGain;
    item.end = layer.startTime + layer.duration;
    item.eventKey = layer.eventIdx < 0 ? -1 : layer.eventIdx;
    item.tier = tier;
    item.valid = true;
    return item;
}

uint32_t BitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Equal to the bit, so that nothing reading either could tell them apart.
bool SameItem(const FitItem& a, const FitItem& b) {
    return BitsOf(a.start) == BitsOf(b.start) && BitsOf(a.duration) == BitsOf(b.duration) &&
           BitsOf(a.gain) == BitsOf(b.gain) && BitsOf(a.end) == BitsOf(b.end) && a.eventKey == b.eventKey &&
           a.tier == b.tier && a.valid == b.valid;
}

// One listed layer as a placement takes it: where its item is, its layer index (the fold order's
// last key) and its place in the list.
struct PlaceEntry {
    int item = 0;
    int index = 0;
    int rank = 0;
};

// The order in which a placement takes the listed layers: the events by their earliest layer (then
// by event key), each event's layers in the fold order, equal ones in list order. A fit keeps one
// from pass to pass: a merge changes only the events of the layers it touches, and only those are
// sorted again, the same way a fresh order sorts them.
class PlacementOrder {
public:
    // `entries` in list order.
    PlacementOrder(const std::vector<FitItem>& items, std::vector<PlaceEntry> entries) {
        std::stable_sort(entries.begin(), entries.end(), [&](const PlaceEntry& a, const PlaceEntry& b) {
            return KeyOf(items, a) < KeyOf(items, b);
        });
        slots_.reserve(entries.size());
        for (std::size_t k = 0; k < entries.size();) {
            EventSlot slot;
            slot.key = KeyOf(items, entries[k]);
            slot.begin = static_cast<int>(k);
            for (; k < entries.size() && KeyOf(items, entries[k]) == slot.key; ++k) ++slot.count;
            slot.room = slot.count;
            slots_.push_back(slot);
        }
        entries_ = std::move(entries);
        for (EventSlot& slot : slots_) SortSlot(items, slot);
        walk_.resize(slots_.size());
        for (std::size_t s = 0; s < walk_.size(); ++s) walk_[s] = static_cast<int>(s);
        std::sort(walk_.begin(), walk_.end(), [&](int a, int b) { return WalksBefore(a, b); });
        size_ = entries_.size();
    }

    // The entry of the item `item` leaves the event `key`.
    void Remove(int key, int item) {
        const int s = Find(key);
        if (s < 0) return;
        EventSlot& slot = slots_[static_cast<std::size_t>(s)];
        const auto first = EntriesOf(slot);
        const auto last = first + slot.count;
        const auto at = std::find_if(first, last, [&](const PlaceEntry& e) { return e.item == item; });
        if (at == last) return;
        std::copy(at + 1, last, at);
        --slot.count;
        --size_;
        Touch(s);
    }

    // `entry` joins the event `key`.
    void Add(int key, PlaceEntry entry) {
        int s = Find(key);
        if (s < 0) {
            s = static_cast<int>(std::lower_bound(slots_.begin(), slots_.end(), key,
                                                  [](const EventSlot& slot, int k) { return slot.key < k; }) -
                                 slots_.begin());
            EventSlot slot;
            slot.key = key;
            slot.walking = false;
            slots_.insert(slots_.begin() + s, std::move(slot));
            for (int& w : walk_) w += w >= s ? 1 : 0;
            for (int& c : touched_) c += c >= s ? 1 : 0;
        }
        EventSlot& slot = slots_[static_cast<std::size_t>(s)];
        if (slot.count == slot.room) {
            // Moved to the end with room to spare; an event's layers rarely outgrow their place.
            const int room = std::max(4, 2 * slot.room);
            const int begin = static_cast<int>(entries_.size());
            entries_.resize(entries_.size() + static_cast<std::size_t>(room));
            std::copy_n(entries_.begin() + slot.begin, slot.count, entries_.begin() + begin);
            slot.begin = begin;
            slot.room = room;
        }
        EntriesOf(slot)[slot.count++] = entry;
        ++size_;
        Touch(s);
    }

    // Sorts the events that entries joined or left and moves them to their place in the walk.
    void Settle(const std::vector<FitItem>& items) {
        for (const int s : touched_) {
            EventSlot& slot = slots_[static_cast<std::size_t>(s)];
            slot.touched = false;
            const auto before = [&](int a, int b) { return WalksBefore(a, b); };
            // Its place in the walk is still where its old earliest start put it.
            const auto at = slot.walking ? WalkPlaceOf(s) : walk_.end();
            std::sort(EntriesOf(slot), EntriesOf(slot) + slot.count,
                      [](const PlaceEntry& a, const PlaceEntry& b) { return a.rank < b.rank; });
            SortSlot(items, slot);
            if (at == walk_.end()) {
                const auto to = std::lower_bound(walk_.begin(), walk_.end(), s, before);
                Changed(to);
                walk_.insert(to, s);
                slot.walking = true;
                continue;
            }
            // The walk without it is still in order: its new place is on one side of the old, and
            // only the places between the two move.
            Changed(at);
            if (at != walk_.begin() && WalksBefore(s, *(at - 1))) {
                const auto to = std::lower_bound(walk_.begin(), at, s, before);
                Changed(to);
                std::rotate(to, at, at + 1);
            } else {
                std::rotate(at, at + 1, std::lower_bound(at + 1, walk_.end(), s, before));
            }
        }
        touched_.clear();
    }

    // Places the entries on `trackCount` tracks, each onto the lowest track free at its start (1 ms
    // tolerance); `trackByRank` gets the track of each entry's rank, or -1. True when every entry
    // found a track. With `stopAtMiss` it returns at the first entry that finds none, leaving
    // later entries as they were.
    //
    // A placement takes the walk in order, so the events a merge left where they were place as
    // they did before: the track ends at every kCheckpointSlots-th place in the walk are kept, and
    // a placement starts at the last one the walk has not changed before, `trackByRank` still
    // holding the tracks of the events ahead of it from the placement that kept it.
    bool Place(const std::vector<FitItem>& items, int trackCount, bool stopAtMiss, std::vector<int>& trackByRank,
               std::vector<float>& trackEnd) {
        if (size_ == 0) return true;
        const std::size_t tracks = static_cast<std::size_t>(std::max(trackCount, 0));
        if (tracks != savedTracks_) {
            savedTracks_ = tracks;
            savedAll_.clear();
        }
        // Checkpoint c stands before walk place c * kCheckpointSlots; it holds while nothing before
        // that place changed. The one the walk starts at is made again as it passes it.
        const std::size_t holding = std::min(savedAll_.size(), changedFrom_ / kCheckpointSlots + 1);
        std::size_t from = 0;
        bool all = true;
        trackEnd.assign(tracks, kTrackFree);
        if (holding > 0) {
            from = (holding - 1) * kCheckpointSlots;
            std::copy_n(savedEnds_.begin() + static_cast<std::ptrdiff_t>((holding - 1) * tracks), tracks, trackEnd.begin());
            all = savedAll_[holding - 1] != 0;
        }
        savedAll_.resize(holding > 0 ? holding - 1 : 0);
        savedEnds_.resize(savedAll_.size() * tracks);
        changedFrom_ = walk_.size();
        for (std::size_t w = from; w < walk_.size(); ++w) {
            if (w % kCheckpointSlots == 0) {
                savedEnds_.insert(savedEnds_.end(), trackEnd.begin(), trackEnd.end());
                savedAll_.push_back(all ? 1 : 0);
            }
            const EventSlot& slot = slots_[static_cast<std::size_t>(walk_[w])];
            const auto first = entries_.cbegin() + slot.begin;
            for (auto at = first; at != first + slot.count; ++at) {
                const PlaceEntry& entry = *at;
                const FitItem& item = items[static_cast<std::size_t>(entry.item)];
                int track = -1;
                for (int t = 0; item.valid && t < trackCount; ++t) {
                    if (trackEnd[static_cast<std::size_t>(t)] <= item.start + kFitTolerance) {
                        track = t;
                        break;
                    }
                }
                trackByRank[static_cast<std::size_t>(entry.rank)] = track;
                if (track < 0) {
                    if (stopAtMiss) return false;
                    all = false;
                    continue;
                }
                float& end = trackEnd[static_cast<std::size_t>(track)];
                end = std::max(end, item.end);
            }
        }
        return all;
    }

private:
    // An event's entries are entries_[begin, begin + count), with room for `room` there.
    struct EventSlot {
        int key = -1;
        float earliest = kNoLayerStart;  // as EarliestLayerStart: NaN starts passed over
        int begin = 0;
        int count = 0;
        int room = 0;
        bool walking = true;             // listed in walk_
        bool touched = false;            // listed in touched_
    };

    static int KeyOf(const std::vector<FitItem>& items, const PlaceEntry& entry) {
        return items[static_cast<std::size_t>(entry.item)].eventKey;
    }

    // The earliest starts are never NaN and the keys differ, so this is a strict weak order.
    bool WalksBefore(int a, int b) const {
        const EventSlot& x = slots_[static_cast<std::size_t>(a)];
        const EventSlot& y = slots_[static_cast<std::size_t>(b)];
        if (x.earliest != y.earliest) return x.earliest < y.earliest;
        return x.key < y.key;
    }

    // Where slot s stands in the walk; its earliest start is the one it was walked by.
    std::vector<int>::iterator WalkPlaceOf(int s) {
        const auto at = std::lower_bound(walk_.begin(), walk_.end(), s, [&](int a, int b) { return WalksBefore(a, b); });
        return at != walk_.end() && *at == s ? at : std::find(walk_.begin(), walk_.end(), s);
    }

    int Find(int key) const {
        const auto at = std::lower_bound(slots_.begin(), slots_.end(), key,
                                         [](const EventSlot& slot, int k) { return slot.key < k; });
        return at != slots_.end() && at->key == key ? static_cast<int>(at - slots_.begin()) : -1;
    }

    void Touch(int s) {
        EventSlot& slot = slots_[static_cast<std::size_t>(s)];
        if (slot.touched) return;
        slot.touched = true;
        touched_.push_back(s);
    }

    std::vector<PlaceEntry>::iterator EntriesOf(const EventSlot& slot) { return entries_.begin() + slot.begin; }

    // The event's entries, in list order on entry, into the fold order; and its earliest start.
    void SortSlot(const std::vector<FitItem>& items, EventSlot& slot) {
        slot.earliest = kNoLayerStart;
        const auto first = EntriesOf(slot);
        const auto last = first + slot.count;
        for (auto at = first; at != last; ++at) {
            const PlaceEntry& entry = *at;
            const FitItem& item = items[static_cast<std::size_t>(entry.item)];
            if (item.valid && item.start < slot.earliest) slot.earliest = item.start;
        }
        const auto less = [&](const PlaceEntry& a, const PlaceEntry& b) {
            const FitItem& x = items[static_cast<std::size_t>(a.item)];
            const FitItem& y = items[static_cast<std::size_t>(b.item)];
            return OrderKeyLess({x.tier, x.gain, x.start, a.index}, {y.tier, y.gain, y.start, b.index});
        };
        if (last - first <= kInsertionSortMost) {
            // An event's few layers: a stable insertion sort, without the merge sort's buffer.
            for (auto at = first + 1; at < last; ++at) {
                const PlaceEntry held = *at;
                auto to = at;
                for (; to > first && less(held, *(to - 1)); --to) *to = *(to - 1);
                *to = held;
            }
        } else {
            std::stable_sort(first, last, less);
        }
    }

    std::vector<EventSlot> slots_;  // by key
    std::vector<PlaceEntry> entries_;
    static constexpr std::size_t kCheckpointSlots = 16;

    // The walk changes from this place on: no place before it moved or changed its entries.
    void Changed(std::vector<int>::const_iterator at) {
        changedFrom_ = std::min(changedFrom_, static_cast<std::size_t>(at - walk_.cbegin()));
    }

    // By checkpoint, as the last placement passed them: the track ends before it (savedTracks_
    // each), and whether every entry before it found a track.
    std::vector<float> savedEnds_;
    std::vector<char> savedAll_;
    std::size_t savedTracks_ = 0;     // the track count they were made with
    std::size_t changedFrom_ = 0;     // walk place from which the checkpoints may not hold
    std::vector<int> walk_;         // indices into slots_, events in placement order
    std::vector<int> touched_;      // slots whose entries changed since the last Settle
    std::size_t size_ = 0;          // entries over all slots
};

// ---- Pair search ----

// What the pair search reads of one candidate, computed once per pass.
struct Candidate {
    int index = -1;  // into the plan's layers
    int local = -1;  // into the fit's own records
    BandProfile profile;
    float start = 0.0f;
    float duration = 0.0f;
    int eventIdx = -1;
    int group = 0;
    int id = 0;
    int foldTarget = -1;
    int8_t foldPin = kFoldPinNone;
    bool lowBand = false;
    bool hero = false;
    bool transient = false;
    bool isProtected = false;
};

// The fit's own records of the listed layers, by rank: a layer's place in the list, which every
// merge keeps, a new comp joining the end. Each holds the layer's index in the plan, what the
// placement reads of it, and what the passes read of it that its merges never change (a comp keeps
// its first member's bands and event): kept here, the passes read a few compact records instead of
// layers hundreds of bytes apart in the plan.
class FitRecords {
public:
    FitRecords(const FitLists& layers, const std::vector<Event>& events, const std::vector<int>& protectedLayers,
               const std::vector<FitLayerFacts>* facts)
        : layers_(layers), events_(events), protected_(protectedLayers), facts_(facts), heroEvent_(events.size(), -1) {}

    std::size_t size() const { return index_.size(); }
    int Index(int local) const { return index_[static_cast<std::size_t>(local)]; }
    const std::vector<FitItem>& Items() const { return items_; }
    const FitItem& ItemOf(int local) const { return items_[static_cast<std::size_t>(local)]; }

    // A record for layer `index` of the plan, ranked after every other; returns its rank. A comp
    // copied from the layer of record `source` shares its event, so its hero flag.
    int Add(int index, int source = -1) {
        const bool given = facts_ && static_cast<std::size_t>(index) < facts_->size() &&
                           (*facts_)[static_cast<std::size_t>(index)].known;
        const FitLayerFacts facts = given ? (*facts_)[static_cast<std::size_t>(index)]
                                          : FitLayerFactsOf(layers_[static_cast<std::size_t>(index)],
                                                            source >= 0 ? known_[static_cast<std::size_t>(source)].facts.hero
                                                                        : IsHero(layers_[static_cast<std::size_t>(index)]));
        Known known;
        known.facts = facts;
        known.isProtected = IsListed(protected_, index);
        index_.push_back(index);
        known_.push_back(known);
        items_.push_back(FitItemOf(facts));
        return static_cast<int>(index_.size()) - 1;
    }

    struct Known {
        FitLayerFacts facts;  // as the layer was when it joined
        bool isProtected = false;
    };

    // What the records hold, without what they read from: a fit of the same layers starts from it.
    struct Held {
        std::vector<int> index;
        std::vector<Known> known;
        std::vector<FitItem> items;
    };
    Held Hold() const { return {index_, known_, items_}; }
    void Take(const Held& held) {
        index_ = held.index;
        known_ = held.known;
        items_ = held.items;
    }

    // The record's item from its layer as it is now.
    void Refresh(int local) {
        const Layer& layer = layers_[static_cast<std::size_t>(Index(local))];
        const Known& known = known_[static_cast<std::size_t>(local)];
        items_[static_cast<std::size_t>(local)] =
            FitItemOf(layer, FoldTierOf(known.facts.lowBand, IsTransientClass(layer), known.facts.hero));
    }

    // The candidate's fields beside its index; the transient class follows a comp's extent.
    void Describe(Candidate& candidate) const {
        const Known& known = known_[static_cast<std::size_t>(candidate.local)];
        const FitItem& item = items_[static_cast<std::size_t>(candidate.local)];
        candidate.index = Index(candidate.local);
        candidate.profile = known.facts.profile;
        candidate.start = item.start;
        candidate.duration = item.duration;
        candidate.eventIdx = known.facts.eventIdx;
        candidate.group = known.facts.group;
        candidate.id = known.facts.id;
        candidate.foldTarget = known.facts.foldTarget;
        candidate.foldPin = known.facts.foldPin;
        candidate.lowBand = known.facts.lowBand;
        candidate.hero = known.facts.hero;
        // IsTransientClass of the layer as it is now: only a comp's duration changes.
        candidate.transient =
            !known.facts.fill && (known.facts.syncPoint || item.duration <= kTransientMaxSeconds);
        candidate.isProtected = known.isProtected;
    }

private:
    // IsHeroLayer, asking each event once: event records are kilobytes apart.
    bool IsHero(const Layer& layer) {
        if (layer.eventIdx < 0 || static_cast<std::size_t>(layer.eventIdx) >= heroEvent_.size()) {
            return IsHeroLayer(events_, layer);
        }
        int8_t& hero = heroEvent_[static_cast<std::size_t>(layer.eventIdx)];
        if (hero < 0) hero = IsHeroLayer(events_, layer) ? 1 : 0;
        return hero == 1;
    }

    const FitLists& layers_;
    const std::vector<Event>& events_;
    const std::vector<int>& protected_;
    const std::vector<FitLayerFacts>* facts_;
    std::vector<int8_t> heroEvent_;  // by event: -1 not asked yet
    std::vector<int> index_;
    std::vector<Known> known_;
    std::vector<FitItem> items_;
};

// The cost of merging a and b; lower merges first.
float PairCost(const Candidate& a, const Candidate& b) {
    const float distance = BandProfileDistance(a.profile, b.profile);
    const float overlap = std::max(OverlapFraction(a.start, a.duration, b.start, b.duration),
                                   OverlapFraction(b.start, b.duration, a.start, a.duration));
    float cost = distance / (overlap + 0.25f);
    if (a.eventIdx == b.eventIdx) cost *= 0.6f;
    if (a.foldPin == kFoldPinTarget || b.foldPin == kFoldPinTarget) cost *= 0.25f;
    if ((a.foldTarget >= 0 && a.foldTarget == b.id) || (b.foldTarget >= 0 && b.foldTarget == a.id)) cost *= 0.05f;
    return cost;
}

// True when the strategy allows merging a and b, which are already known to be a pair that may merge.
bool Allows(const StrategyTests& tests, const Candidate& a, const Candidate& b) {
    if (tests.sameEvent && a.eventIdx != b.eventIdx) return false;
    if (tests.unprotected && (a.isProtected || b.isProtected)) return false;
    if (tests.sameLowBand && a.lowBand != b.lowBand) return false;
    if (tests.sameHero && a.hero != b.hero) return false;
    if (tests.sameTransient && a.transient != b.transient) return false;
    return !tests.closeBands || BandProfileDistance(a.profile, b.profile) <= kBandDistanceLimit;
}

// The first strategy, in FitStrategy order, that allows some pair of `candidates`, with its cheapest
// pair as positions in `candidates` (the first such pair on equal costs); kFitStrategyCount when none
// does. One scan serves every strategy, as a pair costs the same under each: a pair is offered to the
// strategies up to the first that has found one so far, as no later one can be the answer.
int FindFirstPair(const std::vector<Candidate>& candidates, std::size_t& outA, std::size_t& outB) {
    float best[kFitStrategyCount];
    std::size_t bestA[kFitStrategyCount] = {};
    std::size_t bestB[kFitStrategyCount] = {};
    std::fill(std::begin(best), std::end(best), kNoCost);
    int answer = kFitStrategyCount;
    for (std::size_t k = 0; k + 1 < candidates.size(); ++k) {
        const Candidate& ca = candidates[k];
        if (ca.foldPin == kFoldPinNever) continue;
        for (std::size_t j = k + 1; j < candidates.size(); ++j) {
            const Candidate& cb = candidates[j];
            if (cb.index == ca.index) continue;
            if (cb.foldPin == kFoldPinNever || ca.group != cb.group) continue;
            if (!(OverlapFraction(ca.start, ca.duration, cb.start, cb.duration) > 0.0f)) continue;
            float cost = 0.0f;
            bool costed = false;
            const int last = std::min(answer, kFitStrategyCount - 1);
            for (int strategy = 0; strategy <= last; ++strategy) {
                if (!Allows(kStrategies[strategy], ca, cb)) continue;
                if (!costed) {
                    cost = PairCost(ca, cb);
                    costed = true;
                }
                if (cost < best[strategy]) {
                    best[strategy] = cost;
                    bestA[strategy] = k;
                    bestB[strategy] = j;
                    answer = std::min(answer, strategy);
                }
            }
        }
    }
    if (answer < kFitStrategyCount) {
        outA = bestA[answer];
        outB = bestB[answer];
    }
    return answer;
}

// ---- Comps ----

// Index in the plan's folds of the Fold whose comp is `comp`, -1 when none. Recent Folds are the
// likelier ones, so the search runs from the back.
int FoldOfComp(FitLists& lists, int comp) {
    const std::vector<Fold>& folds = lists.folds();
    for (std::size_t f = folds.size(); f-- > 0;) {
        if (folds[f].comp == comp) return static_cast<int>(f);
    }
    return -1;
}

void RemoveFromList(std::vector<int>& list, int index) {
    const auto at = std::find(list.begin(), list.end(), index);
    if (at != list.end()) list.erase(at);
}

// A comp starts with its first layer's settings and everything that shaped that layer's own sound
// taken off: the comp's audio is its members' mix. `id` is the comp's own, fresh.
void MakeCompLayer(Layer& comp, int id) {
    comp.id = id;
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
}

// The comp's extent over its members as they sound, and its name "<first member> +<others>".
void UpdateCompFromMembers(FitLists& layers, const Fold& fold) {
    if (!layers.Valid(fold.comp)) return;
    float start = kNoLayerStart;
    float end = -kNoLayerStart;
    for (const int member : fold.members) {
        if (!layers.Valid(member)) continue;
        const Layer& layer = layers[static_cast<std::size_t>(member)];
        const float sounds = static_cast<float>(LayerSoundingStart(layer));
        start = std::min(start, sounds);
        end = std::max(end, sounds + layer.duration);
    }
    Layer& comp = layers[static_cast<std::size_t>(fold.comp)];
    if (start < kNoLayerStart) {
        comp.startTime = start;
        comp.duration = std::max(0.001f, end - start);
    }
    if (!fold.members.empty() && layers.Valid(fold.members.front())) {
        char count[24];
        comp.name.assign(layers[static_cast<std::size_t>(fold.members.front())].name);
        comp.name += " +";
        comp.name.append(count, std::to_chars(count, count + sizeof count, fold.members.size() - 1).ptr);
    }
}

// ---- Sounding layers and crowds ----

// The listed layers by start, so that finding those sounding at one instant reads only the ones
// that started at most the longest duration before it. Float addition never decreases when an
// operand grows, so once start + longest is not after the instant, no earlier layer sounds there.
class SoundingAt {
public:
    // Every item, at its index as its local: the order Add would give, sorted once.
    explicit SoundingAt(const std::vector<FitItem>& items) {
        byStart_.reserve(items.size());
        for (std::size_t local = 0; local < items.size(); ++local) {
            const FitItem& item = items[local];
            if (std::isnan(item.start)) continue;
            if (item.duration > longest_) longest_ = item.duration;
            byStart_.push_back({item.start, static_cast<int>(local)});
        }
        std::sort(byStart_.begin(), byStart_.end(), Before);
    }

    void Add(const FitItem& item, int local) {
        if (std::isnan(item.start)) return;  // sounds nowhere
        if (item.duration > longest_) longest_ = item.duration;
        const Entry entry{item.start, local};
        byStart_.insert(std::upper_bound(byStart_.begin(), byStart_.end(), entry, Before), entry);
    }

    // The item of `local` was `was` and is now `now`: when its start stays, to the bit, so does its entry.
    void Replace(const FitItem& was, const FitItem& now, int local) {
        if (!std::isnan(was.start) && BitsOf(was.start) == BitsOf(now.start)) {
            if (now.duration > longest_) longest_ = now.duration;
            return;
        }
        Remove(was, local);
        Add(now, local);
    }

    void Remove(const FitItem& item, int local) {
        if (std::isnan(item.start)) return;
        const Entry entry{item.start, local};
        const auto at = std::lower_bound(byStart_.begin(), byStart_.end(), entry, Before);
        if (at != byStart_.end() && at->local == local) byStart_.erase(at);
    }

    // The locals of the items with start <= at < end, ascending.
    void At(const std::vector<FitItem>& items, float at, std::vector<int>& locals) const {
        locals.clear();
        auto k = std::upper_bound(byStart_.begin(), byStart_.end(), at,
                                  [](float time, const Entry& entry) { return time < entry.start; });
        while (k != byStart_.begin()) {
            --k;
            if (k->start + longest_ <= at) break;
            const FitItem& item = items[static_cast<std::size_t>(k->local)];
            if (item.start <= at && at < item.end) locals.push_back(k->local);
        }
        std::sort(locals.begin(), locals.end());
    }

private:
    struct Entry {
        float start;
        int local;
    };
    static bool Before(const Entry& a, const Entry& b) {
        if (a.start != b.start) return a.start < b.start;
        return a.local < b.local;
    }

    std::vector<Entry> byStart_;  // without NaN starts
    float longest_ = -std::numeric_limits<float>::infinity();  // of every duration added
};

// The boundaries of the listed layers, kept sorted across the passes of one fit: a merge changes
// only the few layers it touches, so a pass updates them instead of sorting the list again. They
// are held in short sorted runs, each knowing its sum of steps and its highest running count, so
// that finding the most crowded point and changing a layer read a few runs, not every boundary.
class Crowd {
public:
    // `touching`: the ends as they are, and a start at the time of an end counts as meeting it
    // (NextFitTimePoint's rule). Otherwise each layer ends a little over 2 ms early and touching
    // layers do not meet: more layers meeting than there are tracks then means that no placement
    // can succeed, whatever its order.
    Crowd() = default;
    Crowd(bool touching, const std::vector<FitItem>& items) : touching_(touching) {
        std::vector<double> starts, ends;
        if (!BoundariesOf(items, starts, ends)) return;
        std::sort(starts.begin(), starts.end());
        std::sort(ends.begin(), ends.end());
        Build(starts, ends);
    }

    // The two crowds of a fit, which share their sorted starts.
    static void MakePair(const std::vector<FitItem>& items, Crowd& touching, Crowd& crowded) {
        touching = Crowd(true, items);
        std::vector<double> starts, ends;
        crowded.touching_ = false;
        if (!crowded.BoundariesOf(items, starts, ends)) return;
        // With every layer in both, the crowded ends are the touching ends moved earlier, each by a
        // step that grows far slower than the ends: they keep their order.
        if (starts.size() != touching.starts_.size()) {
            crowded = Crowd(false, items);
            return;
        }
        ends = touching.ends_;
        for (double& end : ends) end = CrowdedEnd(static_cast<float>(end));
        if (!std::is_sorted(ends.begin(), ends.end())) std::sort(ends.begin(), ends.end());
        crowded.Build(touching.starts_, ends);
        // Needed no more: a copy of the crowd then copies only its runs.
        touching.starts_ = {};
        touching.ends_ = {};
    }

private:
    // The listed layers' boundaries as this crowd counts them; false when there are none.
    bool BoundariesOf(const std::vector<FitItem>& items, std::vector<double>& starts, std::vector<double>& ends) const {
        starts.reserve(items.size());
        ends.reserve(items.size());
        for (const FitItem& item : items) {
            Boundary pair[2];
            if (item.valid && BoundariesOf(item, pair)) {
                starts.push_back(pair[0].time);
                ends.push_back(pair[1].time);
            }
        }
        return !starts.empty();
    }

    // Sorted starts and ends merged into runs: the order of equal boundaries only matters between
    // a start and an end.
    void Build(const std::vector<double>& starts, const std::vector<double>& ends) {
        if (touching_) {
            starts_ = starts;
            ends_ = ends;
        }
        std::vector<Boundary> all;
        all.reserve(starts.size() + ends.size());
        std::size_t s = 0, e = 0;
        while (s < starts.size() || e < ends.size()) {
            const bool start = e == ends.size() ||
                               (s < starts.size() && Less({starts[s], 1}, {ends[e], -1}));
            all.push_back(start ? Boundary{starts[s++], 1} : Boundary{ends[e++], -1});
        }
        runs_.reserve(all.size() / kRunLength + 1);
        blocks_.reserve(all.size() / kRunLength + 1);
        for (std::size_t k = 0; k < all.size(); k += kRunLength) {
            Run run;
            run.block = NewBlock();
            run.count = static_cast<int>(std::min(all.size(), k + kRunLength) - k);
            std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(k), run.count, First(run));
            run.last = First(run)[run.count - 1];
            runs_.push_back(run);
        }
    }

public:
    // Changes wait until the crowd is next read, so that a boundary one change takes away and
    // another puts back, to the bit, stays where it is: a comp starts and mostly ends where one of
    // the layers it takes did. Equal boundaries cannot be told apart, so the crowd counts the same.
    void Add(const FitItem& item) { Change(item, true); }
    void Remove(const FitItem& item) { Change(item, false); }

    void Replace(const FitItem& was, const FitItem& now) {
        Remove(was);
        Add(now);
    }

    // The most layers that meet at once and the first boundary where they do.
    int Peak(float& at) {
        Settle();
        int running = 0;
        int best = -1;
        at = 0.0f;
        for (Run& run : runs_) {
            if (run.changed) Summarise(run);
            if (running + run.peak > best) {
                best = running + run.peak;
                at = static_cast<float>(First(run)[run.peakAt].time);
            }
            running += run.sum;
        }
        return std::max(best, 0);
    }

private:
    struct Boundary {
        double time;
        int step;
    };
    // A sorted run of boundaries, never empty, held in a block of its own.
    struct Run {
        int block = 0;          // in blocks_
        int count = 0;          // boundaries in the block
        Boundary last{0.0, 0};  // the last boundary
        int sum = 0;            // of the steps
        int peak = 0;           // the highest running sum within the run, from its start
        int peakAt = 0;         // the first boundary reaching it
        bool changed = true;    // sum, peak and peakAt are to be worked out again
    };
    static constexpr std::size_t kRunLength = 16;  // runs are split at twice this

    bool Less(const Boundary& a, const Boundary& b) const {
        if (a.time != b.time) return a.time < b.time;
        return touching_ ? a.step > b.step : a.step < b.step;
    }

    // Runs hold at most kBlockSize boundaries: one that reaches it is split in two.
    static constexpr int kBlockSize = 2 * static_cast<int>(kRunLength);
    using Block = std::array<Boundary, kBlockSize>;

    Boundary* First(const Run& run) { return blocks_[static_cast<std::size_t>(run.block)].data(); }

    int NewBlock() {
        if (!freeBlocks_.empty()) {
            const int block = freeBlocks_.back();
            freeBlocks_.pop_back();
            return block;
        }
        blocks_.emplace_back();
        return static_cast<int>(blocks_.size()) - 1;
    }

    void Summarise(Run& run) {
        int running = 0;
        run.peak = -1;
        const Boundary* boundaries = First(run);
        for (int k = 0; k < run.count; ++k) {
            running += boundaries[k].step;
            if (running > run.peak || k == 0) {
                run.peak = running;
                run.peakAt = k;
            }
        }
        run.sum = running;
        run.changed = false;
    }

    // The layer's start and end as this crowd counts them; false when it overlaps nothing.
    bool BoundariesOf(const FitItem& item, Boundary* pair) const {
        const float end = item.end;
        if (std::isnan(item.start) || std::isnan(end)) return false;
        double last = end;
        if (!touching_) {
            last = CrowdedEnd(end);
            if (!(last > item.start)) return false;
        }
        pair[0] = {item.start, 1};
        pair[1] = {last, -1};
        return true;
    }

    void Change(const FitItem& item, bool add) {
        Boundary pair[2];
        if (!BoundariesOf(item, pair)) return;
        for (const Boundary& boundary : pair) Defer(boundary, add);
    }

    static bool Same(const Boundary& a, const Boundary& b) {
        return std::memcmp(&a.time, &b.time, sizeof a.time) == 0 && a.step == b.step;
    }

    // A change waits, or cancels a waiting one of the other kind; a full list is applied first.
    void Defer(const Boundary& boundary, bool add) {
        Boundary* const other = add ? removed_.data() : added_.data();
        int& otherCount = add ? removedCount_ : addedCount_;
        for (int k = 0; k < otherCount; ++k) {
            if (!Same(other[k], boundary)) continue;
            other[k] = other[--otherCount];
            return;
        }
        int& count = add ? addedCount_ : removedCount_;
        if (count == kWaitingMost) Settle();
        (add ? added_ : removed_)[static_cast<std::size_t>(count++)] = boundary;
    }

    // Applies the waiting changes: removals first, as they were asked for before what replaces them.
    void Settle() {
        for (int k = 0; k < removedCount_; ++k) Change(removed_[static_cast<std::size_t>(k)], false);
        for (int k = 0; k < addedCount_; ++k) Change(added_[static_cast<std::size_t>(k)], true);
        removedCount_ = 0;
        addedCount_ = 0;
    }

    void Change(const Boundary& boundary, bool add) {
        const auto less = [&](const Boundary& x, const Boundary& y) { return Less(x, y); };
        // The first run whose last boundary is not before this one holds its place, or the last.
        auto run = std::partition_point(runs_.begin(), runs_.end(), [&](const Run& r) { return Less(r.last, boundary); });
        if (!add) {
            if (run == runs_.end()) return;
            Boundary* const first = First(*run);
            Boundary* const last = first + run->count;
            Boundary* const at = std::lower_bound(first, last, boundary, less);
            if (at == last || at->time != boundary.time || at->step != boundary.step) return;
            std::copy(at + 1, last, at);
            if (--run->count == 0) {
                freeBlocks_.push_back(run->block);
                runs_.erase(run);
            } else {
                run->last = first[run->count - 1];
                run->changed = true;
            }
            return;
        }
        if (run == runs_.end()) {
            if (runs_.empty()) {
                Run fresh;
                fresh.block = NewBlock();
                runs_.push_back(fresh);
            }
            run = runs_.end() - 1;
        }
        Boundary* const first = First(*run);
        Boundary* const last = first + run->count;
        Boundary* const at = std::lower_bound(first, last, boundary, less);
        std::copy_backward(at, last, last + 1);
        *at = boundary;
        ++run->count;
        run->last = first[run->count - 1];
        run->changed = true;
        if (run->count == kBlockSize) {
            Run tail;
            tail.block = NewBlock();  // may move the blocks, never the runs
            tail.count = kBlockSize - static_cast<int>(kRunLength);
            const Boundary* const from = First(*run);
            std::copy_n(from + kRunLength, tail.count, First(tail));
            tail.last = First(tail)[tail.count - 1];
            run->count = static_cast<int>(kRunLength);
            run->last = from[run->count - 1];
            runs_.insert(run + 1, tail);
        }
    }

    // A track takes a layer whose start + 1 ms reaches the track's end; 2 ms and a few float steps
    // of margin keep rounding from ever calling a placeable list crowded.
    static double CrowdedEnd(float end) {
        return static_cast<double>(end) - 0.002 - 4.0 * std::fabs(static_cast<double>(end)) * 1.2e-7;
    }

    static constexpr int kWaitingMost = 8;
    std::array<Boundary, kWaitingMost> removed_{};
    std::array<Boundary, kWaitingMost> added_{};
    int removedCount_ = 0;
    int addedCount_ = 0;
    bool touching_ = true;
    std::vector<Run> runs_;
    std::vector<Block> blocks_;    // the runs' boundaries
    std::vector<int> freeBlocks_;  // blocks no run holds
    std::vector<double> starts_, ends_;  // a touching crowd's sorted boundaries as built
};

// ---- Replays and results ----

// Equal to the bit: a NaN matches the same NaN, and 0 does not match -0.
bool SameFacts(const FitLayerFacts& a, const FitLayerFacts& b) {
    for (int k = 0; k < kBandCount; ++k) {
        if (BitsOf(a.profile.bands[k]) != BitsOf(b.profile.bands[k])) return false;
    }
    return BitsOf(a.start) == BitsOf(b.start) && BitsOf(a.duration) == BitsOf(b.duration) &&
           BitsOf(a.gain) == BitsOf(b.gain) && BitsOf(a.deconOffset) == BitsOf(b.deconOffset) &&
           a.eventKey == b.eventKey && a.eventIdx == b.eventIdx && a.group == b.group && a.id == b.id &&
           a.foldTarget == b.foldTarget && a.foldPin == b.foldPin && a.fill == b.fill && a.syncPoint == b.syncPoint &&
           a.lowBand == b.lowBand && a.hero == b.hero && a.transient == b.transient && a.known == b.known;
}

bool IsProtected(const FitContext& context, int index) { return IsListed(context.protectedLayers, index); }

// The group's replay when the fit may keep or use one: every listed layer a session layer with facts.
FitReplay* ReplayOf(FitContext& context, int groupIndex, const std::vector<int>& list) {
    if (context.replays == nullptr || context.facts == nullptr) return nullptr;
    const std::vector<FitLayerFacts>& facts = *context.facts;
    for (const int index : list) {
        if (static_cast<std::size_t>(index) >= facts.size() || !facts[static_cast<std::size_t>(index)].known) {
            return nullptr;
        }
    }
    if (context.replays->size() <= static_cast<std::size_t>(groupIndex)) {
        context.replays->resize(static_cast<std::size_t>(groupIndex) + 1);
    }
    return &(*context.replays)[static_cast<std::size_t>(groupIndex)];
}

// The replay's list, facts (bit for bit) and protection are those of `list` now.
bool SameLayers(const FitReplay& replay, const FitContext& context, const std::vector<int>& list) {
    if (replay.list != list || replay.facts.size() != list.size() || replay.isProtected.size() != list.size()) return false;
    const std::vector<FitLayerFacts>& facts = *context.facts;
    for (std::size_t p = 0; p < list.size(); ++p) {
        const int index = list[p];
        if (!SameFacts(replay.facts[p], facts[static_cast<std::size_t>(index)]) ||
            (replay.isProtected[p] != 0) != IsProtected(context, index)) {
            return false;
        }
    }
    return true;
}

// What a fit prepared before its first pass. It depends only on the listed layers, their facts and
// protection, so a fit of the same layers onto another track count starts from a copy of it.
struct FitStart {
    FitRecords::Held records;
    PlacementOrder order;
    SoundingAt sounding;
    Crowd touching;
    Crowd crowded;
};

// A layer index as a replay keeps it, given the plan's size as the fit began.
int ReplayIndex(int index, int base) { return index >= base ? -1 - (index - base) : index; }
int PlanIndex(int kept, int base) { return kept >= 0 ? kept : base + (-1 - kept); }

// Enters the fit's results (ascending layer index, track or -1) in the group's track assignment
// and used track count; layers without a track go to `overflow` when given.
void DeliverFit(FitContext& context, int groupIndex, const std::vector<std::pair<int, int>>& results,
                std::vector<int>* overflow) {
    std::vector<std::pair<int, int>>& assignment = context.trackAssignment[static_cast<std::size_t>(groupIndex)];
    int& used = context.usedTracks[static_cast<std::size_t>(groupIndex)];
    // A group's first fit appends in order; a later one into the same group goes to its places.
    const bool append = assignment.empty();
    for (const auto& [index, track] : results) {
        if (track < 0) {
            if (overflow) overflow->push_back(index);
            continue;
        }
        used = std::max(used, track + 1);
        if (append) {
            assignment.emplace_back(index, track);
            continue;
        }
        const auto at = std::lower_bound(assignment.begin(), assignment.end(), index,
                                         [](const std::pair<int, int>& entry, int key) { return entry.first < key; });
        if (at != assignment.end() && at->first == index) {
            at->second = track;
        } else {
            assignment.insert(at, {index, track});
        }
    }
}

// MergeFoldPair within the fit's lists.
void MergePair(FitLists& layers, int a, int b, int groupIndex, const char* label, std::vector<int>& list) {
    if (a == b || !layers.Valid(a) || !layers.Valid(b)) return;
    std::vector<Fold>& folds = layers.folds();
    const int foldA = layers[static_cast<std::size_t>(a)].foldState == kFoldComp ? FoldOfComp(layers, a) : -1;
    const int foldB = layers[static_cast<std::size_t>(b)].foldState == kFoldComp ? FoldOfComp(layers, b) : -1;
    int kept = -1;
    if (foldA < 0 && foldB < 0) {
        const int c = static_cast<int>(layers.size());
        // It takes a's settings but not the curves the comp sets itself.
        Layer& comp = layers.NewCompOf(static_cast<std::size_t>(a));
        MakeCompLayer(comp, comp.id);
        for (const int member : {a, b}) {
            Layer& layer = layers[static_cast<std::size_t>(member)];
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
        folds.push_back(std::move(fold));
        kept = static_cast<int>(folds.size()) - 1;
    } else if (foldA >= 0 && foldB >= 0) {
        Fold& into = folds[static_cast<std::size_t>(foldA)];
        Fold& from = folds[static_cast<std::size_t>(foldB)];
        for (const int member : from.members) {
            into.members.push_back(member);
            if (layers.Valid(member)) layers[static_cast<std::size_t>(member)].foldIndex = into.comp;
        }
        from.members.clear();
        layers[static_cast<std::size_t>(b)].foldState = kFoldFolded;
        RemoveFromList(list, b);
        kept = foldA;
    } else {
        kept = foldA >= 0 ? foldA : foldB;
        const int other = foldA >= 0 ? b : a;
        Fold& fold = folds[static_cast<std::size_t>(kept)];
        fold.members.push_back(other);
        Layer& layer = layers[static_cast<std::size_t>(other)];
        layer.foldState = kFoldFolded;
        layer.foldIndex = fold.comp;
        RemoveFromList(list, other);
    }
    UpdateCompFromMembers(layers, folds[static_cast<std::size_t>(kept)]);
}

// Makes the kept fit's merges again and delivers its results.
void ReplayFit(FitContext& context, int groupIndex, const FitReplay& replay, std::vector<int>* overflow) {
    FitLists layers(*context.plan, context.own);
    const int base = static_cast<int>(layers.size());
    std::vector<int> scratch;
    for (const FitReplay::Merge& merge : replay.merges) {
        scratch.clear();
        MergePair(layers, PlanIndex(merge.a, base), PlanIndex(merge.b, base), groupIndex,
                      kStrategies[merge.strategy].label, scratch);
    }
    std::vector<std::pair<int, int>> results(replay.results);
    for (auto& result : results) result.first = PlanIndex(result.first, base);
    DeliverFit(context, groupIndex, results, overflow);
}

}  // namespace

// ---- Entry points ----

FitLayerFacts FitLayerFactsOf(const Layer& layer, bool hero) {
    return FitLayerFactsOf(layer, hero, ComputeBandProfile(layer));
}

FitLayerFacts FitLayerFactsOf(const Layer& layer, bool hero, const BandProfile& profile) {
    FitLayerFacts facts;
    facts.profile = profile;
    facts.start = layer.startTime;
    facts.duration = layer.duration;
    facts.gain = layer.layerGain;
    facts.eventKey = layer.eventIdx < 0 ? -1 : layer.eventIdx;
    facts.eventIdx = layer.eventIdx;
    facts.group = layer.group;
    facts.id = layer.id;
    facts.foldTarget = layer.foldTarget;
    facts.deconOffset = layer.deconOffset;
    facts.foldPin = layer.foldPin;
    facts.fill = layer.procMode == kProcFill;
    facts.syncPoint = layer.transient;
    facts.lowBand = IsFirstBandDominant(facts.profile);
    facts.hero = hero;
    facts.transient = IsTransientClass(layer);
    facts.known = true;
    return facts;
}

bool FoldPlanOrderLess(const std::vector<Layer>& layers, const std::vector<Event>& events, int i, int j) {
    if (!ValidIndex(layers, i) || !ValidIndex(layers, j)) return ValidIndex(layers, i) && !ValidIndex(layers, j);
    return OrderKeyLess(OrderKeyOf(layers, i, GetFoldTier(layers, events, i)),
                        OrderKeyOf(layers, j, GetFoldTier(layers, events, j)));
}

bool TryPlaceBusLayers(const std::vector<Layer>& layers, const std::vector<Event>& events,
                       const std::vector<int>& list, int trackCount, std::vector<int>& placement) {
    // Indices outside the layers read as the one index past them, which is never placed.
    std::vector<FitItem> items(list.size());
    std::vector<PlaceEntry> entries(list.size());
    for (std::size_t p = 0; p < list.size(); ++p) {
        int index = list[p];
        if (ValidIndex(layers, index)) {
            items[p] = FitItemOf(layers[static_cast<std::size_t>(index)], GetFoldTier(layers, events, index));
        } else {
            index = static_cast<int>(layers.size());
        }
        entries[p] = {static_cast<int>(p), index, static_cast<int>(p)};
    }
    placement.assign(list.size(), -1);
    std::vector<float> trackEnd;
    return PlacementOrder(items, std::move(entries)).Place(items, trackCount, false, placement, trackEnd);
}

float NextFitTimePoint(const std::vector<Layer>& layers, const std::vector<int>& list) {
    std::vector<FitItem> items;
    items.reserve(list.size());
    for (const int index : list) {
        if (ValidIndex(layers, index)) items.push_back(FitItemOf(layers[static_cast<std::size_t>(index)], kTierOrdinary));
    }
    float at = 0.0f;
    Crowd(true, items).Peak(at);
    return at;
}

void MergeFoldPair(DeliveryPlan& plan, int a, int b, int groupIndex, const char* label, std::vector<int>& list) {
    FitLists layers(plan, nullptr);
    MergePair(layers, a, b, groupIndex, label, list);
}

void FitBusToDeclaration(FitContext& context, int groupIndex, std::vector<int> list, std::vector<int>* overflow) {
    if (context.plan == nullptr || context.groups == nullptr || groupIndex < 0 ||
        static_cast<std::size_t>(groupIndex) >= context.groups->size()) {
        return;
    }
    static const std::vector<Event> kNoEvents;
    const std::vector<Event>& events = context.events ? *context.events : kNoEvents;
    FitLists layers(*context.plan, context.own);
    const std::size_t groupCount = context.groups->size();
    if (context.trackAssignment.size() < groupCount) context.trackAssignment.resize(groupCount);
    if (context.usedTracks.size() < groupCount) context.usedTracks.resize(groupCount, 0);
    const int trackCount = static_cast<int>((*context.groups)[static_cast<std::size_t>(groupIndex)].tracks.size());

    // Indices outside the plan and repeats are dropped.
    std::vector<bool> seen(layers.size(), false);
    std::size_t kept = 0;
    for (const int index : list) {
        if (!layers.Valid(index) || seen[static_cast<std::size_t>(index)]) continue;
        seen[static_cast<std::size_t>(index)] = true;
        list[kept++] = index;
    }
    list.resize(kept);
    FitReplay* replay = ReplayOf(context, groupIndex, list);
    const bool sameLayers = replay != nullptr && SameLayers(*replay, context, list);
    if (sameLayers && replay->kept && replay->trackCount == trackCount) {
        ReplayFit(context, groupIndex, *replay, overflow);
        return;
    }
    // What the last fit of these same layers prepared, when there was one.
    std::shared_ptr<const FitStart> start =
        sameLayers ? std::static_pointer_cast<const FitStart>(replay->start) : nullptr;
    const int base = static_cast<int>(layers.size());
    // The merges of the last fit of these same layers, when it was kept, and its track count.
    std::vector<FitReplay::Merge> known;
    int knownTracks = 0;
    if (sameLayers && replay->kept) {
        known = std::move(replay->merges);
        knownTracks = replay->trackCount;
    }
    bool keep = false;
    if (replay != nullptr) {
        // Comps take ids from here on: a fit whose fold targets could name one is not kept.
        const int firstCompId = layerIdCounter.load();
        keep = true;
        replay->kept = false;
        replay->trackCount = trackCount;
        replay->merges.clear();
        replay->results.clear();
        // With the same layers, the list, facts and protection it holds are those of this fit.
        if (!sameLayers) {
            replay->list = list;
            replay->facts.clear();
            replay->isProtected.clear();
            replay->start.reset();
        }
        for (const int index : list) {
            const FitLayerFacts& facts = (*context.facts)[static_cast<std::size_t>(index)];
            if (facts.foldTarget >= firstCompId) keep = false;
            if (sameLayers) continue;
            replay->facts.push_back(facts);
            replay->isProtected.push_back(IsProtected(context, index) ? 1 : 0);
        }
    }
    FitRecords records(layers, events, context.protectedLayers, context.facts);
    std::vector<char> listed(list.size(), true);  // by rank: still in the list
    if (start) {
        records.Take(start->records);
    } else {
        std::vector<PlaceEntry> entries(list.size());
        for (std::size_t p = 0; p < list.size(); ++p) {
            const int local = records.Add(list[p]);
            entries[p] = {local, list[p], local};
        }
        FitStart made{records.Hold(), PlacementOrder(records.Items(), std::move(entries)), SoundingAt(records.Items()),
                      Crowd(), Crowd()};
        Crowd::MakePair(records.Items(), made.touching, made.crowded);
        start = std::make_shared<const FitStart>(std::move(made));
    }
    if (replay != nullptr) replay->start = start;
    PlacementOrder order = start->order;
    SoundingAt sounding = start->sounding;
    Crowd touching = start->touching;
    Crowd crowded = start->crowded;

    // A placement is only tried when it may succeed, and it stops at the first layer without a
    // track; the result is a full placement of what the merges left.
    std::vector<int> trackByRank(list.size(), -1);
    std::vector<float> trackEnd;
    const auto tryPlace = [&]() {
        float unused = 0.0f;
        return crowded.Peak(unused) <= trackCount &&
               order.Place(records.Items(), trackCount, true, trackByRank, trackEnd);
    };
    // A pass's merge does not depend on the track count, so this fit makes the known merges again,
    // in order, as long as it goes on merging. With fewer tracks than the fit that made them, it
    // cannot place before that fit did (a placement onto fewer tracks puts each layer where one
    // onto more puts it), so it does not try.
    if (!keep) known.clear();
    const bool fewerTracks = trackCount < knownTracks;
    const auto localOf = [&](int index) {
        if (index >= base) return static_cast<int>(list.size()) + (index - base);
        const auto at = std::lower_bound(list.begin(), list.end(), index);
        return static_cast<int>((at != list.end() && *at == index ? at : std::find(list.begin(), list.end(), index)) -
                                list.begin());
    };
    bool placed = !known.empty() && fewerTracks ? false : tryPlace();
    std::vector<Candidate> candidates;
    std::vector<int> locals;
    std::vector<int> mergeList;
    for (int pass = 0; !placed && pass < kMaxFitPasses; ++pass) {
        int strategy = 0;
        int indices[2] = {0, 0};
        int touched[2] = {0, 0};
        if (static_cast<std::size_t>(pass) < known.size()) {
            const FitReplay::Merge& merge = known[static_cast<std::size_t>(pass)];
            strategy = merge.strategy;
            indices[0] = PlanIndex(merge.a, base);
            indices[1] = PlanIndex(merge.b, base);
            touched[0] = localOf(indices[0]);
            touched[1] = localOf(indices[1]);
        } else {
            float at = 0.0f;
            touching.Peak(at);
            at += kFitPointNudge;
            // In list order, which is rank order.
            sounding.At(records.Items(), at, locals);
            candidates.clear();
            for (const int local : locals) candidates.emplace_back().local = local;
            if (candidates.size() < 2) {
                candidates.clear();
                for (std::size_t local = 0; local < records.size(); ++local) {
                    if (listed[local]) candidates.emplace_back().local = static_cast<int>(local);
                }
            }
            for (Candidate& candidate : candidates) {
                records.Describe(candidate);
                // The merge reads the fold state of the pair it takes: asked for while the pair is sought.
                __builtin_prefetch(&layers[static_cast<std::size_t>(candidate.index)].foldState);
            }
            std::size_t first = 0, second = 0;
            strategy = FindFirstPair(candidates, first, second);
            if (strategy == kFitStrategyCount) break;
            indices[0] = candidates[first].index;
            indices[1] = candidates[second].index;
            touched[0] = candidates[first].local;
            touched[1] = candidates[second].local;
        }
        if (keep) replay->merges.push_back({ReplayIndex(indices[0], base), ReplayIndex(indices[1], base), strategy});

        // The merged layers leave everything with their extent before the merge; what the merge
        // leaves listed (a new or a grown comp) comes back with its extent after it. A kept comp
        // whose item the merge left as it was stays where it is.
        const std::size_t before = layers.size();
        // The fit keeps its own records of what is listed; the merge's list is only scratch.
        mergeList.clear();
        MergePair(layers, indices[0], indices[1], groupIndex, kStrategies[strategy].label, mergeList);
        // A merge folds the layers it takes off the list; a comp it keeps stays listed.
        const auto stillListed = [&](int index) {
            return layers[static_cast<std::size_t>(index)].foldState != kFoldFolded;
        };
        const auto leave = [&](const FitItem& item, int local) {
            touching.Remove(item);
            crowded.Remove(item);
            sounding.Remove(item, local);
            order.Remove(item.eventKey, local);
        };
        const auto join = [&](int local) {
            touching.Add(records.ItemOf(local));
            crowded.Add(records.ItemOf(local));
            sounding.Add(records.ItemOf(local), local);
            order.Add(records.ItemOf(local).eventKey, {local, records.Index(local), local});
        };
        for (const int local : touched) {
            const FitItem was = records.ItemOf(local);
            if (!stillListed(records.Index(local))) {
                leave(was, local);
                listed[static_cast<std::size_t>(local)] = false;
                continue;
            }
            records.Refresh(local);
            const FitItem& now = records.ItemOf(local);
            if (SameItem(was, now)) continue;
            touching.Replace(was, now);
            crowded.Replace(was, now);
            sounding.Replace(was, now, local);
            order.Remove(was.eventKey, local);
            order.Add(now.eventKey, {local, records.Index(local), local});
        }
        if (layers.size() > before && stillListed(static_cast<int>(before))) {
            // Two plain layers made it: a copy of the first.
            const int local = records.Add(static_cast<int>(before), touched[0]);
            records.Refresh(local);
            join(local);
            listed.push_back(true);
        }
        order.Settle(records.Items());
        trackByRank.resize(records.size(), -1);
        placed = static_cast<std::size_t>(pass) + 1 < known.size() && fewerTracks ? false : tryPlace();
    }
    if (!placed) order.Place(records.Items(), trackCount, false, trackByRank, trackEnd);

    // Results in ascending layer index: a list sorted on entry stays so, as new comps are appended.
    std::vector<std::pair<int, int>> results;  // layer index, track
    results.reserve(list.size());
    for (std::size_t local = 0; local < records.size(); ++local) {
        if (listed[local]) results.emplace_back(records.Index(static_cast<int>(local)), trackByRank[local]);
    }
    std::sort(results.begin(), results.end());
    DeliverFit(context, groupIndex, results, overflow);
    if (keep) {
        replay->results = results;
        for (auto& result : replay->results) result.first = ReplayIndex(result.first, base);
        replay->kept = true;
    }
}
