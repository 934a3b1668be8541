#pragma once
// Whether a layer belongs to a hero event: the deconfliction passes keep such layers clear and the
// delivery fit places and protects them first, by this one rule.

#include <vector>

#include "project/event.h"
#include "project/layer.h"

// True when the layer's eventIdx names one of `events` and that event is a hero.
bool IsHeroLayer(const std::vector<Event>& events, const Layer& layer);
