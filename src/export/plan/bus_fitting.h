#pragma once
// Fitting one delivery group (the tracks of one channel format that a bus declares): the group's
// layers are placed event by event on its tracks; while some find no track, the cheapest pair of
// overlapping layers is merged into a fold comp and the placement is tried again.
//
// Design note: the merge. A pass looks only at the layers active just after the most crowded
// boundary of the list (all listed layers when fewer than two are active there) and tries the
// strategies of FitStrategy in order; the first that finds a pair merges it. The first five keep
// what the mix needs apart (protected hero layers, low-band dominance, hero against non-hero,
// transients against tails); the last gives separability up to fit. A layer pinned "never fold"
// is never merged, so it may end without a track. The passes stop when everything is placed, when
// no strategy finds a pair, or after kMaxFitPasses merges.
//
// A pass skips the placement while more layers meet at one instant than the group has tracks,
// which no placement order could fit; the boundaries behind that count and behind the crowded
// point are kept sorted from pass to pass, as a merge changes only the layers it touches.
//
// A fit of a group given the same inputs as an earlier one makes the same decisions, so a plan build
// keeps what each group's fit decided (FitReplay) and replays it. A fit reads of its listed layers
// only their FitLayerFacts (the deconOffset among them, for comp extents) and protection, besides the
// track count and the order of the list; every comp it makes is a copy of a listed layer, with the
// extent of its members. Hence a fit is replayed when every listed layer is a session layer with
// facts and the list, the facts (bit for bit), the protection and the track count all match. The
// replay makes its merges through MergeFoldPair from the layers as they are now, so comps, Folds
// and ids are made by the same code in the same order. A comp's id is fresh on every build: a fit
// in which some fold target could name one (a target at or above the counter's value as the fit
// began) is not kept. The inputs are compared, never an edit count, as not every writer raises one.
// What a fit prepares before its first pass (its records of the listed layers, their placement
// order, their starts and the two crowds) depends only on the list, the facts and the protection:
// a fit of the same layers onto another track count starts from a copy of what the last one
// prepared. Its passes make the same merges as the last one's, in the same order: a pass chooses its
// merge without reading the track count, which decides only when the passes stop. So it makes the
// kept merges again without searching (when it may keep its own), and searches only past them. Onto
// fewer tracks it does not try to place before the last fit placed: a placement onto fewer tracks
// puts each layer where one onto more would, so it cannot succeed earlier.
//
// Busses may be fitted at once, each by its own thread: a bus's fits read and write only its own
// session layers, groups and replays, and make their comps and Folds in lists of the bus's own
// (FitBusLists), numbered as if the bus were fitted first. Its comps take no id there: the plan
// build splices the lists in bus order, renumbers them and gives the comps their ids in plan order,
// so the plan is the one a fit of the busses one after the other makes. A comp's id is read only
// where a fold target could name it, and the plan build fits such a session one bus at a time.
//
// The fold order within an event compares gains with a tolerance, which is not a strict weak
// order: it is only ever used with a stable sort, and a NaN gain or start ranks after every number,
// so damaged layers sort the same way each time.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "export/plan/delivery_plan.h"
#include "export/plan/fold_classes.h"
#include "project/event.h"
#include "project/layer.h"

// The merge strategies in the order the fit tries them; a Fold records the label of the one that
// made it ("spectral merge", "event comp", "cross-event merge", "last resort: transient with its
// tail", "last resort: hero with non-hero", "last resort: separability given up to fit").
enum FitStrategy : int {
    kFitSpectralMerge = 0,
    kFitEventComp = 1,
    kFitCrossEventMerge = 2,
    kFitTransientWithTail = 3,
    kFitHeroWithNonHero = 4,
    kFitSeparabilityGivenUp = 5,
};
constexpr int kFitStrategyCount = 6;
constexpr int kMaxFitPasses = 4097;

// What the fit reads of a session layer that its merges never change. A plan build works these
// out while it copies each layer, as layer records are a dozen memory lines apart; a fit without them reads
// the layers.
struct FitLayerFacts {
    BandProfile profile;
    float start = 0.0f;       // startTime
    float duration = 0.0f;
    float gain = 1.0f;        // layerGain
    int eventKey = -1;        // eventIdx, -1 for every layer without one
    int eventIdx = -1;
    int group = 0;
    int id = 0;
    int foldTarget = -1;
    float deconOffset = 0.0f; // a comp's extent follows its members as they sound
    int8_t foldPin = kFoldPinNone;
    bool fill = false;        // procMode is kProcFill
    bool syncPoint = false;   // the layer's transient flag
    bool lowBand = false;     // IsFirstBandDominant
    bool hero = false;        // IsHeroLayer
    bool transient = false;   // IsTransientClass
    bool known = false;       // worked out; false for layers the build never offers to a group
};

// The facts of `layer`, whose event is a hero event when `hero`; the second with its band profile
// (ComputeBandProfile) known.
FitLayerFacts FitLayerFactsOf(const Layer& layer, bool hero);
FitLayerFacts FitLayerFactsOf(const Layer& layer, bool hero, const BandProfile& profile);

// What the fit of one group decided, with the inputs it decided from (see the design note).
// Layer indices at or above the plan's size as the fit began name the comps it made, in the order
// made; they are kept as -1 - (index - that size).
struct FitReplay {
    struct Merge {
        int a = 0;
        int b = 0;
        int strategy = 0;  // FitStrategy
    };
    bool kept = false;                   // the rest holds a fit
    int trackCount = 0;
    std::vector<int> list;               // the listed layers
    std::vector<FitLayerFacts> facts;    // by list position
    std::vector<char> isProtected;       // by list position
    std::vector<Merge> merges;           // in the order made
    std::vector<std::pair<int, int>> results;  // listed layers at the end, ascending, and track or -1
    std::shared_ptr<const void> start;         // what the fit prepared before its first pass, for a
                                               // fit of the same list, facts and protection
};

// The comps and Folds made by the fits of one bus while busses are fitted at once. The k-th comp
// stands for plan layer plan.layers.size() + k (the plan's size while the busses are fitted), and
// the Folds and the bus's layers name it so; its id is -1 until the plan build gives it one.
struct FitBusLists {
    std::vector<Layer> comps;
    std::vector<Fold> folds;
};

// What one plan build lends the fit of its groups.
struct FitContext {
    DeliveryPlan* plan = nullptr;                  // grows by the comps and their Folds
    FitBusLists* own = nullptr;                    // when set, these grow instead and the plan does not
    const std::vector<Event>* events = nullptr;    // the session's events
    const std::vector<DeliveryGroup>* groups = nullptr;
    std::vector<int> protectedLayers;              // layer indices only the last strategy merges, ascending
    // Per group: (layer index, track in the group), ascending by layer index.
    std::vector<std::vector<std::pair<int, int>>> trackAssignment;
    std::vector<int> usedTracks;                   // per group: tracks used, starting at 0
    const std::vector<FitLayerFacts>* facts = nullptr;  // by layer index, when the build has them
    std::vector<FitReplay>* replays = nullptr;     // by group, kept from build to build; with facts
};

// True when layer i is placed before layer j of the same event: lower tier, then the larger
// layerGain (when they differ by more than 0.001), then the earlier startTime, then the lower index.
// Use with a stable sort only.
bool FoldPlanOrderLess(const std::vector<Layer>& layers, const std::vector<Event>& events, int i, int j);

// Places the listed layers (indices into `layers`) on `trackCount` tracks: events ordered by their
// earliest layer, each event's layers in the fold order, each layer onto the lowest track free at
// its start (1 ms tolerance). `placement` gets, per list position, the track or -1. True when every
// layer found a track (an empty list succeeds; no track at all fails every layer).
bool TryPlaceBusLayers(const std::vector<Layer>& layers, const std::vector<Event>& events,
                       const std::vector<int>& list, int trackCount, std::vector<int>& placement);

// The earliest time at which the most listed layers overlap (a layer starting where another ends
// counts as overlapping it); 0 for an empty list. Layers whose start or end is not a number overlap
// nothing and are passed over.
float NextFitTimePoint(const std::vector<Layer>& layers, const std::vector<int>& list);

// Merges layers a and b (indices into the plan's layers) within group `groupIndex`: two plain
// layers make a new comp (a fresh-id copy of a) and a Fold; a comp takes the other layer as a
// member; two comps join into a's Fold, b's Fold keeping no members. The merged layers leave
// `list`, a new comp joins its end; the kept comp's extent and name follow its members.
void MergeFoldPair(DeliveryPlan& plan, int a, int b, int groupIndex, const char* label, std::vector<int>& list);

// Fits the group's layers (`list`: ascending, without duplicates) to its tracks, merging while they
// do not fit. Placed layers enter the group's track assignment and used track count; layers left
// without a track go to `overflow` when given.
void FitBusToDeclaration(FitContext& context, int groupIndex, std::vector<int> list, std::vector<int>* overflow);
