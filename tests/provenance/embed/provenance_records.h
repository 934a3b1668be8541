#pragma once
// Records for the provenance tests: events of every kind (curves, nested bounce sources), layers of
// every processing mode (fill chunks, alloy sources), and field-by-field comparisons of what the
// provenance objects carry.

#include <vector>

#include "project/event.h"
#include "project/layer.h"

namespace provtest {

// A Clip event with every conditional member set, whose bounce source holds a Clip with a bounce
// source of its own; pinned paths absolute and on another drive.
Event ClipEventWithNestedSources();
// One event of each other kind, conditional members mostly absent.
std::vector<Event> EventsOfEveryKind();
// Layers of every processing mode; the alloy layer has three extra sources, one relative path.
std::vector<Layer> LayersOfEveryMode();

// Every persisted field equal (curves to the four significant digits they are stored with).
void ExpectSameEvent(const Event& expected, const Event& actual);
void ExpectSameLayer(const Layer& expected, const Layer& actual);
void ExpectSameSource(const LayerSource& expected, const LayerSource& actual);

}  // namespace provtest
