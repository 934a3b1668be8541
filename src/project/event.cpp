/*
 * Gives events their name, default length and default spread by shape, and holds the single
 * compiled definition of the event's copying, moving and destruction.
 */
#include "project/event.h"

namespace {

constexpr const char* kShapeNames[kEventShapeCount] = {"Spot", "Bloom", "Contour", "Fill",
                                                       "Scatter", "Clip", "Bed"};
// Seconds, indexed by EventShape like the tables around it, so a new shape needs an entry at the
// same position in each.
constexpr float kShapeDurations[kEventShapeCount] = {1.5f, 4.0f, 4.0f, 8.0f, 4.0f, 2.0f, 8.0f};
constexpr float kShapeSpreads[kEventShapeCount] = {0.0f, 0.3f, 0.3f, 0.1f, 0.5f, 0.0f, 0.0f};

// Values outside 0..6 become 0, so no lookup leaves its table.
int ShapeIndex(int shape) {
    return shape >= 0 && shape < kEventShapeCount ? shape : kShapeSpot;
}

}  // namespace

Event::Event() = default;
Event::Event(const Event&) = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(const Event&) = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;

const char* EventShapeName(int shape) {
    return kShapeNames[ShapeIndex(shape)];
}

float DefaultShapeDuration(int shape) {
    return kShapeDurations[ShapeIndex(shape)];
}

float DefaultShapeSpread(int shape) {
    return kShapeSpreads[ShapeIndex(shape)];
}

void InitEvent(Event& event) {
    event = Event{};
}
