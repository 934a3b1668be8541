/*
 * Follows a layer's event index to that event's hero flag; an index out of range gives false.
 */
#include "project/hero_layer.h"

#include <cstddef>

bool IsHeroLayer(const std::vector<Event>& events, const Layer& layer) {
    return layer.eventIdx >= 0 && static_cast<std::size_t>(layer.eventIdx) < events.size() &&
           events[static_cast<std::size_t>(layer.eventIdx)].hero;
}
