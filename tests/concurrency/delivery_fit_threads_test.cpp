// Two threads building delivery plans at once, each fitting its busses on the parked helpers at the
// same time as the other: both spreads finish, and every plan is the one a build one bus at a time
// gives. Built under ThreadSanitizer by scripts/test.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "export/plan/delivery_fit.h"
#include "project/bus_layout.h"

namespace {

struct Session {
    std::vector<Layer> layers;
    std::vector<Event> events;
    TrackLayout layout;
};

// Events of four overlapping layers on every bus, each bus declaring two stereo tracks and one mono.
Session CrowdedSession(unsigned seed, int events) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Session session;
    session.layout.busCount = kMaxBusses;
    for (int b = 0; b < kMaxBusses; ++b) {
        Bus& bus = session.layout.buses[b];
        std::snprintf(bus.name, sizeof bus.name, "Bus %d", b);
        bus.slotCount = 2;
        bus.slots[0].trackCount = 2;
        bus.slots[0].fmt = kFormatStereo;
        bus.slots[1].trackCount = 1;
        bus.slots[1].fmt = kFormatMono;
    }
    session.events.resize(static_cast<std::size_t>(events));
    for (std::size_t e = 0; e < session.events.size(); ++e) {
        session.events[e].time = 120.0f * unit(random);
        session.events[e].hero = e % 9 == 0;
        for (int k = 0; k < 4; ++k) {
            Layer layer;
            layer.eventIdx = static_cast<int>(e);
            layer.startTime = session.events[e].time + 0.4f * unit(random);
            layer.duration = 0.3f + 3.0f * unit(random);
            layer.layerGain = 0.2f + unit(random);
            layer.weight = unit(random);
            layer.transient = k == 0;
            layer.filepath = "/sounds/layer.wav";
            layer.fmt = k % 2 == 0 ? kFormatMono : kFormatStereo;
            layer.group = static_cast<int>(e % kMaxBusses);
            layer.name = "e" + std::to_string(e) + " layer " + std::to_string(k);
            session.layers.push_back(layer);
        }
    }
    return session;
}

// What a plan shows of its fit: the report names every fold's comp and members, and the layers'
// tracks and fold states; and whether its comps' ids rise in plan order.
std::string Summary(const DeliveryPlan& plan) {
    std::string text = plan.report;
    for (const Layer& layer : plan.layers) {
        text += std::to_string(layer.track) + "/" + std::to_string(layer.foldState) + "/" +
                std::to_string(layer.foldIndex) + " ";
    }
    for (std::size_t i = static_cast<std::size_t>(plan.sessionLayerCount) + 1; i < plan.layers.size(); ++i) {
        if (plan.layers[i].id <= plan.layers[i - 1].id) text += "\ncomp ids out of order";
    }
    return text;
}

std::string BuildSummary(DeliveryPlan& plan, const Session& session, BusFitThreads threads) {
    DeliveryFitResult result;
    FitDeliveryPlan(plan, session.layers, session.events, session.layout, false, result, threads);
    if (plan.fitted) WriteDeliveryReport(plan, result);
    return Summary(plan);
}

TEST(DeliveryFitThreads, TwoThreadsBuildPlansAtOnce) {
    const Session sessions[2] = {CrowdedSession(1, 240), CrowdedSession(2, 200)};
    std::string expected[2];
    std::string declaredLess[2];
    Session fewer[2] = {sessions[0], sessions[1]};
    for (int s = 0; s < 2; ++s) {
        for (int b = 0; b < kMaxBusses; ++b) fewer[s].layout.buses[b].slots[0].trackCount = 1;
        DeliveryPlan plan;
        expected[s] = BuildSummary(plan, sessions[s], BusFitThreads::kNever);
        declaredLess[s] = BuildSummary(plan, fewer[s], BusFitThreads::kNever);
        ASSERT_NE(expected[s].find("Folds"), std::string::npos);
    }
    int mismatches[2] = {0, 0};
    const auto builder = [&](int s) {
        DeliveryPlan plan;
        for (int round = 0; round < 6; ++round) {
            // Fresh fits, replays and fits onto other track counts, with and without the helpers.
            const BusFitThreads threads = round % 3 == 2 ? BusFitThreads::kAuto : BusFitThreads::kAlways;
            const bool less = round % 2 == 1;
            const std::string built = BuildSummary(plan, less ? fewer[s] : sessions[s], threads);
            mismatches[s] += built == (less ? declaredLess[s] : expected[s]) ? 0 : 1;
        }
    };
    std::thread other(builder, 1);
    builder(0);
    other.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
