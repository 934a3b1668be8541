#include "export/plan/bus_fitting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "export/plan/fit_fixtures.h"

using qvtest::FitEvents;
using qvtest::FitLayer;
using qvtest::FitSession;
using qvtest::SetSingleBand;

namespace {

std::vector<int> AllOf(const std::vector<Layer>& layers) {
    std::vector<int> list;
    for (std::size_t i = 0; i < layers.size(); ++i) list.push_back(static_cast<int>(i));
    return list;
}

}  // namespace

TEST(TryPlaceBusLayers, EmptyListsNoTracksAndTouchingLayers) {
    const std::vector<Event> events = FitEvents(1);
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 1.0f, 0), FitLayer(1, 1.0f, 1.0f, 0)};
    std::vector<int> placement = {9};
    EXPECT_TRUE(TryPlaceBusLayers(layers, events, {}, 2, placement));
    EXPECT_TRUE(placement.empty());

    EXPECT_FALSE(TryPlaceBusLayers(layers, events, AllOf(layers), 0, placement));
    EXPECT_EQ(placement, (std::vector<int>{-1, -1}));

    // The second starts where the first ends: one track takes both.
    EXPECT_TRUE(TryPlaceBusLayers(layers, events, AllOf(layers), 1, placement));
    EXPECT_EQ(placement, (std::vector<int>{0, 0}));
    EXPECT_FLOAT_EQ(NextFitTimePoint(layers, AllOf(layers)), 1.0f);  // yet they count as overlapping there
    EXPECT_FLOAT_EQ(NextFitTimePoint(layers, {}), 0.0f);
}

TEST(TryPlaceBusLayers, GoesEventByEventNotInTimeOrder) {
    // Never more than two layers at once, yet event 3's layer finds no track of two.
    const std::vector<Event> events = FitEvents(4);
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 10.0f, 1), FitLayer(1, 20.0f, 10.0f, 1),
                                 FitLayer(2, 5.0f, 10.0f, 2), FitLayer(3, 12.0f, 13.0f, 3)};
    std::vector<int> placement;
    EXPECT_FALSE(TryPlaceBusLayers(layers, events, AllOf(layers), 2, placement));
    EXPECT_EQ(placement, (std::vector<int>{0, 0, 1, -1}));
    // Grouped the same way when the event indices name no events (no hero either way).
    std::vector<int> unnamed;
    EXPECT_FALSE(TryPlaceBusLayers(layers, {}, {3, 2, 1, 0}, 2, unnamed));
    EXPECT_EQ(unnamed, (std::vector<int>{-1, 1, 0, 0}));

    // The first pass merges the two layers active just after 5 s.
    FitSession session(layers, events, 2);
    const std::vector<int> overflow = session.Fit();
    ASSERT_GE(session.plan.folds.size(), 1u);
    EXPECT_EQ(session.plan.folds[0].members, (std::vector<int>{0, 2}));
    EXPECT_TRUE(overflow.empty());
}

TEST(TryPlaceBusLayers, WithinAnEventTierThenGainThenStart) {
    const std::vector<Event> events = FitEvents(2, {1});
    std::vector<Layer> layers = {
        FitLayer(0, 0.0f, 2.0f, 0),  // sustained: tier 2, placed last
        FitLayer(1, 0.2f, 0.5f, 0),  // ordinary, quieter
        FitLayer(2, 0.4f, 0.5f, 0),  // ordinary, louder: first
        FitLayer(3, 0.1f, 0.5f, 0),  // ordinary, gain within 0.001 of layer 1, earlier start
    };
    layers[1].layerGain = 0.5f;
    layers[2].layerGain = 0.9f;
    layers[3].layerGain = 0.5005f;
    std::vector<int> placement;
    EXPECT_TRUE(TryPlaceBusLayers(layers, events, AllOf(layers), 4, placement));
    EXPECT_EQ(placement, (std::vector<int>{3, 2, 0, 1}));
    EXPECT_TRUE(FoldPlanOrderLess(layers, events, 2, 3));
    EXPECT_TRUE(FoldPlanOrderLess(layers, events, 3, 1));
    EXPECT_FALSE(FoldPlanOrderLess(layers, events, 1, 3));
    EXPECT_TRUE(FoldPlanOrderLess(layers, events, 1, 0));
    EXPECT_FALSE(FoldPlanOrderLess(layers, events, 1, 1));
}

TEST(TryPlaceBusLayers, NaNTimesAndGainsSortTheSameWayEachTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<Event> events = FitEvents(3);
    std::vector<Layer> layers;
    for (int i = 0; i < 40; ++i) {
        Layer layer = FitLayer(i, static_cast<float>(i % 7) * 0.3f, 0.5f, i % 3);
        if (i % 4 == 0) layer.startTime = nan;
        if (i % 5 == 0) layer.layerGain = nan;
        if (i % 6 == 0) layer.duration = nan;
        if (i == 9) layer.layerGain = inf;
        if (i == 11) layer.startTime = -inf;
        layers.push_back(layer);
    }
    std::vector<int> first, second;
    TryPlaceBusLayers(layers, events, AllOf(layers), 3, first);
    std::vector<int> reversed = AllOf(layers);
    std::reverse(reversed.begin(), reversed.end());
    TryPlaceBusLayers(layers, events, reversed, 3, second);
    std::reverse(second.begin(), second.end());
    EXPECT_EQ(first, second);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (std::isnan(layers[i].startTime)) {
            EXPECT_EQ(first[i], -1) << i;  // no track can take it
        }
    }
    // A NaN gain ranks after every number, a NaN start after every start.
    EXPECT_TRUE(FoldPlanOrderLess(layers, events, 3, 15));
    EXPECT_FALSE(FoldPlanOrderLess(layers, events, 15, 3));
    EXPECT_TRUE(FoldPlanOrderLess(layers, events, 3, 8));  // 8: a NaN start, same tier and gain

    FitSession session(layers, events, 2);
    session.Fit();  // returns, whatever it merged
    EXPECT_FLOAT_EQ(NextFitTimePoint(layers, AllOf(layers)), NextFitTimePoint(layers, reversed));
}

TEST(FitBusToDeclaration, LayersThatFitAreLeftAlone) {
    const std::vector<Event> events = FitEvents(2);
    FitSession session({FitLayer(0, 0.0f, 2.0f, 0), FitLayer(1, 1.0f, 2.0f, 1), FitLayer(2, 2.5f, 1.0f, 0)},
                       events, 2);
    EXPECT_TRUE(session.Fit().empty());
    EXPECT_TRUE(session.plan.folds.empty());
    EXPECT_EQ(session.plan.layers.size(), 3u);
    EXPECT_EQ(session.context.trackAssignment[0], (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 0}}));
    EXPECT_EQ(session.context.usedTracks[0], 2);
}

TEST(FitBusToDeclaration, EachStrategyInTurn) {
    // Two overlapping layers on one track; each case arranges them so that the strategies before the
    // expected one refuse the pair.
    struct Case {
        const char* label;
        int eventA, eventB;       // event 2 is a hero event
        int bandA, bandB;         // -1: the weight bell
        float durationA, durationB;
        bool protectB;
    };
    const Case cases[] = {
        {"spectral merge", 0, 1, 1, 1, 0.5f, 0.5f, false},
        {"event comp", 0, 0, 1, 4, 0.5f, 0.5f, false},
        {"cross-event merge", 0, 1, 1, 4, 0.5f, 0.5f, false},
        {"last resort: transient with its tail", 0, 1, 1, 1, 0.5f, 3.0f, false},
        {"last resort: hero with non-hero", 2, 1, 1, 1, 0.5f, 0.5f, false},
        {"last resort: separability given up to fit", 0, 1, 0, 1, 0.5f, 0.5f, false},
        {"last resort: separability given up to fit", 0, 1, 1, 1, 0.5f, 0.5f, true},
    };
    for (const Case& c : cases) {
        Layer a = FitLayer(0, 0.0f, c.durationA, c.eventA);
        Layer b = FitLayer(1, 0.2f, c.durationB, c.eventB);
        if (c.bandA >= 0) SetSingleBand(a, c.bandA);
        if (c.bandB >= 0) SetSingleBand(b, c.bandB);
        FitSession session({a, b}, FitEvents(3, {2}), 1);
        if (c.protectB) session.context.protectedLayers.push_back(1);
        EXPECT_TRUE(session.Fit().empty()) << c.label;
        ASSERT_EQ(session.plan.folds.size(), 1u) << c.label;
        const Fold& fold = session.plan.folds[0];
        EXPECT_STREQ(fold.strategy, c.label);
        EXPECT_EQ(fold.members, (std::vector<int>{0, 1})) << c.label;
        EXPECT_EQ(fold.comp, 2) << c.label;
        EXPECT_EQ(fold.deliveryGroup, 0) << c.label;
        EXPECT_EQ(session.context.trackAssignment[0], (std::vector<std::pair<int, int>>{{2, 0}})) << c.label;
    }
}

TEST(FitBusToDeclaration, PinsAndTargetsChooseThePair) {
    // Three layers at once on two tracks, pairwise equally far apart in band: one merge ("event
    // comp", as none has an event), of the pair the pins favour.
    struct Case {
        const char* what;
        int pinned;        // layer given the pin, -1 none
        int8_t pin;
        int target;        // layer whose id the pinned layer names, -1 none
        std::vector<int> members;
    };
    const Case cases[] = {
        {"first pair found on equal costs", -1, kFoldPinNone, -1, {0, 1}},
        {"fold into names layer 2", 0, kFoldPinNone, 2, {0, 2}},
        {"named by the later layer", 2, kFoldPinNone, 1, {1, 2}},
        {"a fold-into pin is preferred", 2, kFoldPinTarget, -1, {0, 2}},
        {"never fold leaves the others", 0, kFoldPinNever, -1, {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<Layer> layers = {FitLayer(0, 0.0f, 0.5f), FitLayer(1, 0.0f, 0.5f), FitLayer(2, 0.0f, 0.5f)};
        for (int i = 0; i < 3; ++i) SetSingleBand(layers[i], i + 1);
        if (c.pinned >= 0) {
            layers[c.pinned].foldPin = c.pin;
            if (c.target >= 0) layers[c.pinned].foldTarget = layers[c.target].id;
        }
        FitSession session(layers, {}, 2);
        EXPECT_TRUE(session.Fit().empty()) << c.what;
        ASSERT_EQ(session.plan.folds.size(), 1u) << c.what;
        EXPECT_EQ(session.plan.folds[0].members, c.members) << c.what;
        EXPECT_STREQ(session.plan.folds[0].strategy, "event comp") << c.what;
    }
}

TEST(FitBusToDeclaration, NeverFoldLayersAreNeverMergedAndOverflow) {
    // Even the last resort leaves them: one is placed, the other overflows.
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 1.0f), FitLayer(1, 0.5f, 1.0f)};
    layers[0].foldPin = kFoldPinNever;
    FitSession session(layers, {}, 1);
    EXPECT_EQ(session.Fit(), (std::vector<int>{1}));
    EXPECT_TRUE(session.plan.folds.empty());
    EXPECT_EQ(session.context.trackAssignment[0], (std::vector<std::pair<int, int>>{{0, 0}}));

    // Without an overflow list the unplaced layer is simply left out.
    FitSession quiet(layers, {}, 1);
    FitBusToDeclaration(quiet.context, 0, {0, 1}, nullptr);
    EXPECT_EQ(quiet.context.trackAssignment[0].size(), 1u);
}

TEST(FitBusToDeclaration, ProtectedLayersAreMergedOnlyByTheLastResort) {
    // A hero event's transients with the loudest of them protected: alike as they are, the only
    // merge is the last resort's.
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 0.5f, 0), FitLayer(1, 0.1f, 0.5f, 0), FitLayer(2, 0.2f, 0.5f, 0)};
    FitSession session(layers, FitEvents(1, {0}), 2);
    session.context.protectedLayers = {0, 1};
    EXPECT_TRUE(session.Fit().empty());
    ASSERT_EQ(session.plan.folds.size(), 1u);
    // Every pair holds a protected layer, so nothing but the last resort merges.
    EXPECT_STREQ(session.plan.folds[0].strategy, "last resort: separability given up to fit");

    // One unprotected pair among them is merged by an earlier strategy instead.
    FitSession partly(layers, FitEvents(1, {0}), 2);
    partly.context.protectedLayers = {0};
    partly.Fit();
    ASSERT_EQ(partly.plan.folds.size(), 1u);
    EXPECT_EQ(partly.plan.folds[0].members, (std::vector<int>{1, 2}));
    EXPECT_STREQ(partly.plan.folds[0].strategy, "spectral merge");
}

TEST(FitBusToDeclaration, ThreeOnOneTrackGrowOneFold) {
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 0.5f), FitLayer(1, 0.1f, 0.5f), FitLayer(2, 0.2f, 0.6f)};
    layers[0].deconOffset = 0.05f;
    FitSession session(layers, {}, 1);
    const int idBefore = layerIdCounter.load();
    EXPECT_TRUE(session.Fit().empty());
    ASSERT_EQ(session.plan.folds.size(), 1u);
    const Fold& fold = session.plan.folds[0];
    EXPECT_EQ(fold.members.size(), 3u);
    EXPECT_EQ(fold.comp, 3);
    const Layer& comp = session.plan.layers[3];
    EXPECT_EQ(comp.name, session.plan.layers[static_cast<std::size_t>(fold.members[0])].name + " +2");
    EXPECT_EQ(comp.foldState, kFoldComp);
    EXPECT_EQ(comp.foldIndex, -1);
    EXPECT_GE(comp.id, idBefore);  // a fresh id, unlike any session layer's
    for (int i = 0; i < 3; ++i) EXPECT_NE(comp.id, session.plan.layers[i].id);
    // Extent over the members as they sound: 0.05 (deconOffset) .. 0.8.
    EXPECT_FLOAT_EQ(comp.startTime, 0.05f);
    EXPECT_FLOAT_EQ(comp.duration, 0.75f);
    for (const int member : fold.members) {
        EXPECT_EQ(session.plan.layers[static_cast<std::size_t>(member)].foldState, kFoldFolded);
        EXPECT_EQ(session.plan.layers[static_cast<std::size_t>(member)].foldIndex, 3);
    }
}

TEST(MergeFoldPair, CompsAreCleanCopiesAndTwoCompsJoin) {
    std::vector<Layer> layers = {FitLayer(0, 0.0f, 1.0f, 0), FitLayer(1, 0.5f, 1.0f, 0), FitLayer(2, 4.0f, 1.0f, 1),
                                 FitLayer(3, 4.5f, 2.0f, 1)};
    layers[0].hasIntGain = true;
    layers[0].hasFillGain = true;
    layers[0].fadeIn = 0.3f;
    layers[0].layerGain = 0.4f;
    layers[0].procMode = kProcFill;
    layers[0].foldPin = kFoldPinTarget;
    layers[0].foldTarget = layers[1].id;
    layers[0].muted = true;
    layers[0].soundHistory.push_back({});
    DeliveryPlan plan;
    plan.layers = layers;
    std::vector<int> list = {0, 1, 2, 3};
    MergeFoldPair(plan, 0, 1, 5, "event comp", list);
    EXPECT_EQ(list, (std::vector<int>{2, 3, 4}));
    const Layer& comp = plan.layers[4];
    EXPECT_FALSE(comp.hasIntGain || comp.hasFillGain || comp.muted);
    EXPECT_EQ(comp.procMode, kProcRegion);
    EXPECT_EQ(comp.foldPin, kFoldPinNone);
    EXPECT_EQ(comp.foldTarget, -1);
    EXPECT_FLOAT_EQ(comp.fadeIn, 0.0f);
    EXPECT_FLOAT_EQ(comp.layerGain, 1.0f);
    EXPECT_TRUE(comp.soundHistory.empty());
    EXPECT_EQ(comp.eventIdx, 0);  // the rest of a's fields stay
    EXPECT_EQ(comp.name, "L0 +1");
    EXPECT_FLOAT_EQ(comp.duration, 1.5f);

    MergeFoldPair(plan, 2, 3, 6, "cross-event merge", list);
    EXPECT_EQ(list, (std::vector<int>{4, 5}));
    MergeFoldPair(plan, 4, 5, 7, "last resort: separability given up to fit", list);
    EXPECT_EQ(list, (std::vector<int>{4}));
    ASSERT_EQ(plan.folds.size(), 2u);
    EXPECT_EQ(plan.folds[0].members, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_STREQ(plan.folds[0].strategy, "event comp");
    EXPECT_EQ(plan.folds[0].deliveryGroup, 5);
    EXPECT_TRUE(plan.folds[1].members.empty());  // the record stays
    EXPECT_EQ(plan.folds[1].comp, 5);
    EXPECT_EQ(plan.layers[5].foldState, kFoldFolded);
    EXPECT_EQ(plan.layers[5].foldIndex, -1);
    for (int member = 0; member < 4; ++member) EXPECT_EQ(plan.layers[member].foldIndex, 4) << member;
    EXPECT_EQ(plan.layers[4].name, "L0 +3");
    EXPECT_FLOAT_EQ(plan.layers[4].startTime, 0.0f);
    EXPECT_FLOAT_EQ(plan.layers[4].duration, 6.5f);

    // A plain layer joins a comp given second as well as first.
    plan.layers.push_back(FitLayer(6, 6.0f, 2.0f));
    list.push_back(6);
    MergeFoldPair(plan, 6, 4, 7, "spectral merge", list);
    EXPECT_EQ(list, (std::vector<int>{4}));
    EXPECT_EQ(plan.folds[0].members.back(), 6);
    EXPECT_FLOAT_EQ(plan.layers[4].duration, 8.0f);
    EXPECT_STREQ(plan.folds[0].strategy, "event comp");
}

TEST(FitBusToDeclaration, TheSameInputFitsTheSameWay) {
    std::vector<Layer> layers;
    for (int i = 0; i < 60; ++i) {
        Layer layer = FitLayer(i, static_cast<float>(i % 13) * 0.7f, 0.4f + static_cast<float>(i % 5) * 0.6f, i % 9);
        layer.weight = static_cast<float>(i % 4) / 3.0f;
        layer.layerGain = 0.3f + static_cast<float>(i % 6) * 0.1f;
        layers.push_back(layer);
    }
    const std::vector<Event> events = FitEvents(9, {2, 5});
    FitSession first(layers, events, 3);
    FitSession second(layers, events, 3);
    first.context.protectedLayers = second.context.protectedLayers = {2, 11, 20};
    const std::vector<int> overflowA = first.Fit();
    const std::vector<int> overflowB = second.Fit();
    EXPECT_EQ(overflowA, overflowB);
    ASSERT_FALSE(first.plan.folds.empty());
    ASSERT_EQ(first.plan.layers.size(), second.plan.layers.size());
    ASSERT_EQ(first.plan.folds.size(), second.plan.folds.size());
    for (std::size_t f = 0; f < first.plan.folds.size(); ++f) {
        EXPECT_EQ(first.plan.folds[f].members, second.plan.folds[f].members);
        EXPECT_EQ(first.plan.folds[f].comp, second.plan.folds[f].comp);
        EXPECT_STREQ(first.plan.folds[f].strategy, second.plan.folds[f].strategy);
    }
    for (std::size_t i = 0; i < first.plan.layers.size(); ++i) {
        const Layer& a = first.plan.layers[i];
        const Layer& b = second.plan.layers[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.foldState, b.foldState);
        EXPECT_EQ(a.foldIndex, b.foldIndex);
        EXPECT_FLOAT_EQ(a.startTime, b.startTime);
        EXPECT_FLOAT_EQ(a.duration, b.duration);
        if (static_cast<int>(i) < first.plan.sessionLayerCount) {
            EXPECT_EQ(a.id, b.id);
        } else {
            EXPECT_GT(b.id, a.id);  // every comp takes a fresh id
        }
    }
    EXPECT_EQ(first.context.trackAssignment, second.context.trackAssignment);
    EXPECT_EQ(first.context.usedTracks, second.context.usedTracks);

    // The result is a placement of what is left after the merges, made afresh.
    std::vector<int> left;
    for (std::size_t i = 0; i < first.plan.layers.size(); ++i) {
        if (first.plan.layers[i].foldState != kFoldFolded) left.push_back(static_cast<int>(i));
    }
    std::vector<int> placement;
    TryPlaceBusLayers(first.plan.layers, events, left, 3, placement);
    std::vector<std::pair<int, int>> expected;
    std::vector<int> unplaced;
    for (std::size_t p = 0; p < left.size(); ++p) {
        if (placement[p] >= 0) {
            expected.emplace_back(left[p], placement[p]);
        } else {
            unplaced.push_back(left[p]);
        }
    }
    EXPECT_EQ(first.context.trackAssignment[0], expected);
    EXPECT_EQ(overflowA, unplaced);
}

TEST(FitBusToDeclaration, PathologicalInputStopsAtThePassCap) {
    // A chain of layers each overlapping the next, on one track: every pass merges one more into the
    // comp, and the cap stops it two layers short.
    const int count = kMaxFitPasses + 3;
    std::vector<Layer> layers;
    layers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) layers.push_back(FitLayer(i, static_cast<float>(i), 1.5f));
    FitSession session(std::move(layers), {}, 1);
    const std::vector<int> overflow = session.Fit();
    ASSERT_EQ(session.plan.folds.size(), 1u);
    EXPECT_EQ(session.plan.folds[0].members.size(), static_cast<std::size_t>(kMaxFitPasses + 1));
    EXPECT_EQ(session.plan.layers.size(), static_cast<std::size_t>(count + 1));
    EXPECT_EQ(overflow, (std::vector<int>{count - 2}));
}
