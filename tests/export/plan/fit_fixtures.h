#pragma once
// Small hand-built sessions for the delivery fit: layers at chosen times on bus 0, events, and one
// delivery group whose tracks the fit fills.

#include <vector>

#include "export/plan/bus_fitting.h"
#include "export/plan/delivery_plan.h"
#include "project/event.h"
#include "project/layer.h"

namespace qvtest {

// A region layer on bus 0 named "L<number>", weight 0.5, gain 1, from `start` for `duration` s.
Layer FitLayer(int number, float start, float duration, int eventIdx = -1);

// `count` events; those listed in `heroes` are hero events.
std::vector<Event> FitEvents(int count, const std::vector<int>& heroes = {});

// One plan build's fit state over copies of `layers`, with one stereo group on bus 0 of `tracks`
// tracks. Not copyable: the context points into it.
struct FitSession {
    DeliveryPlan plan;
    std::vector<Event> events;
    std::vector<DeliveryGroup> groups;
    FitContext context;

    FitSession(std::vector<Layer> layers, std::vector<Event> sessionEvents, int tracks);
    FitSession(const FitSession&) = delete;
    FitSession& operator=(const FitSession&) = delete;

    // Fits the group with every session layer listed; returns the overflow.
    std::vector<int> Fit();
};

// A band energy putting all of a layer's energy in one band.
void SetSingleBand(Layer& layer, int band);

}  // namespace qvtest
