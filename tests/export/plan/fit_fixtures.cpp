/*
 * Builds the sessions that fit tests run on. FitLayer and FitEvents make the inputs, FitSession
 * stores them and wires its context to them, and Fit passes the layer indices to
 * FitBusToDeclaration.
 */
#include "export/plan/fit_fixtures.h"

#include <algorithm>
#include <string>
#include <utility>

namespace qvtest {

Layer FitLayer(int number, float start, float duration, int eventIdx) {
    Layer layer;
    layer.name = "L" + std::to_string(number);
    layer.filepath = "/sounds/" + layer.name + ".wav";
    layer.startTime = start;
    layer.duration = duration;
    layer.eventIdx = eventIdx;
    layer.group = 0;
    layer.fmt = kFormatStereo;
    return layer;
}

std::vector<Event> FitEvents(int count, const std::vector<int>& heroes) {
    std::vector<Event> events(static_cast<std::size_t>(count));
    // Each hero is an index that must lie below `count`; nothing checks it.
    for (const int hero : heroes) events[static_cast<std::size_t>(hero)].hero = true;
    return events;
}

FitSession::FitSession(std::vector<Layer> layers, std::vector<Event> sessionEvents, int tracks)
    : events(std::move(sessionEvents)) {
    plan.layers = std::move(layers);
    plan.sessionLayerCount = static_cast<int>(plan.layers.size());
    DeliveryGroup group;
    group.bus = 0;
    group.fmt = kFormatStereo;
    for (int t = 0; t < tracks; ++t) group.tracks.push_back(t);
    groups.push_back(group);
    // The context points at the members, so changes a test makes to them before Fit are seen by
    // it.
    context.plan = &plan;
    context.events = &events;
    context.groups = &groups;
}

std::vector<int> FitSession::Fit() {
    std::vector<int> list;
    // Bounded by sessionLayerCount, so layers appended to the plan after construction are not
    // listed.
    for (int i = 0; i < plan.sessionLayerCount; ++i) list.push_back(i);
    std::vector<int> overflow;
    FitBusToDeclaration(context, 0, list, &overflow);
    return overflow;
}

void SetSingleBand(Layer& layer, int band) {
    std::fill(std::begin(layer.bandEnergy), std::end(layer.bandEnergy), 0.0f);
    layer.bandEnergy[band] = 1.0f;
}

}  // namespace qvtest
