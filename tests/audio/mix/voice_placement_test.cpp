/*
 * Tests how a voice gets its direction, either from an event's pad position or from an automatic
 * placement seeded by event and source. The first tests call the calculation for a single voice;
 * the last goes through the engine, which applies it to the voices of one event while holding the
 * engine mutex. Azimuth is positive to the left and negative to the right, with 0 straight ahead.
 */
#include "audio/mix/voice_placement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/mix/mix_engine.h"
#include "audio/render/spatial_placement.h"
#include "audio/render/voice.h"
#include "project/event.h"
#include "support/test_constants.h"

namespace {

using qvtest::kDeg;

// Setting panManual is what makes the position count; without it the event is placed
// automatically.
Event PadEvent(float x, float y, float z = 0.0f) {
    Event event;
    event.panManual = true;
    event.panX = x;
    event.panY = y;
    event.panZ = z;
    return event;
}

TEST(ComputeLayerSpatialParams, PadPositions) {
    const struct {
        float x, y, z;
        // The azimuth is the angle of (-x, y) from straight ahead, so x = y = 0.5 gives -45
        // degrees. The amount is the distance from the centre, sqrt(0.5) = 0.7071, capped at 1:
        // (-1, -1) has 1.414 and gives 1. The rear share is (1 - y) / 2, so y = 0.5 gives 0.25.
        // Elevation is z times 90 degrees.
        float azimuth, amount, rear, elevation;
    } cases[] = {
        {0.5f, 0.5f, 0.0f, -45 * kDeg, 0.70710677f, 0.25f, 0.0f},  // front right
        {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},                // ahead at full amount
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f},                // ahead, natural stereo
        {1.0f, 0.0f, 0.0f, -90 * kDeg, 1.0f, 0.5f, 0.0f},          // hard right
        {-1.0f, -1.0f, 1.0f, 135 * kDeg, 1.0f, 1.0f, 90 * kDeg},   // rear left, overhead; amount capped
    };
    for (const auto& c : cases) {
        Voice voice;
        const Event event = PadEvent(c.x, c.y, c.z);
        ComputeLayerSpatialParams(voice, &event);
        EXPECT_TRUE(voice.manualPlacement);
        EXPECT_NEAR(voice.azimuth, c.azimuth, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(voice.placementAmount, c.amount, 1e-5f) << c.x << "," << c.y;
        EXPECT_NEAR(voice.rearAmount, c.rear, 1e-6f) << c.x << "," << c.y;
        EXPECT_NEAR(voice.elevation, c.elevation, 1e-5f) << c.x << "," << c.y;
        // The spread of a hand-placed voice is fixed and does not depend on the pad position.
        EXPECT_NEAR(voice.spread, 35 * kDeg, 1e-6f);
    }
}

TEST(ComputeLayerSpatialParams, AutomaticPlacementFollowsEventAndSource) {
    Voice voice;
    voice.eventIdx = 3;
    voice.placementSeed = 0xABCDEFu;
    voice.weight = 0.8f;
    const float bands[kBandCount] = {0.1f, 0.2f, 0.3f, 0.2f, 0.2f};
    std::copy(std::begin(bands), std::end(bands), voice.bandEnergy);
    // Leftovers of an earlier placement by hand, which the automatic one must overwrite: amount
    // back to 1 and rear back to 0.
    voice.manualPlacement = true;
    voice.placementAmount = 0.3f;
    voice.rearAmount = 0.4f;

    Event automatic;  // an event not placed by hand
    // No event at all and an event without a manual position must give the same result.
    const Event* events[] = {nullptr, &automatic};
    for (const Event* event : events) {
        ComputeLayerSpatialParams(voice, event);
        // The seed mixes the event index 3 with the voice's placementSeed. Multiplication binds
        // tighter than the exclusive or, and unsigned products wrap, so the value is the same on
        // each run and the placement repeatable.
        const uint32_t seed = 3u * 0x9E3779B1u ^ 0xABCDEFu * 0x9E37u ^ 0x9E3779B9u;
        const AutoPlacement expected = ComputeAutoPlacement(0.0f, seed, 0.8f, bands);
        EXPECT_FLOAT_EQ(voice.azimuth, expected.azimuth);
        EXPECT_FLOAT_EQ(voice.spread, expected.spread);
        EXPECT_FLOAT_EQ(voice.elevation, expected.elevation);
        EXPECT_FALSE(voice.manualPlacement);
        EXPECT_FLOAT_EQ(voice.placementAmount, 1.0f);
        EXPECT_FLOAT_EQ(voice.rearAmount, 0.0f);
    }
}

TEST(ApplyEventSpatialPosition, PlacesOnlyTheEventsVoicesUnderTheMutex) {
    auto engine = std::make_unique<MixEngine>();
    engine->voices.resize(3);
    engine->voices[0].eventIdx = 1;
    engine->voices[1].eventIdx = 0;
    engine->voices[2].eventIdx = 1;
    // Event 0 lies straight ahead and event 1 hard right, so -90 degrees on voices 0 and 2 shows
    // that event 1's position was used.
    std::vector<Event> events = {PadEvent(0.0f, 1.0f), PadEvent(1.0f, 0.0f)};

    ApplyEventSpatialPosition(*engine, 1, events.data(), static_cast<int>(events.size()));
    EXPECT_NEAR(engine->voices[0].azimuth, -90 * kDeg, 1e-5f);
    EXPECT_NEAR(engine->voices[2].azimuth, -90 * kDeg, 1e-5f);
    EXPECT_TRUE(engine->voices[2].manualPlacement);
    EXPECT_FALSE(engine->voices[1].manualPlacement);  // event 0's voice is untouched

    // An index outside the list places that index's voices automatically.
    engine->voices[1].eventIdx = 7;
    // Set by hand so that the false below must come from the call and not from the default.
    engine->voices[1].manualPlacement = true;
    ApplyEventSpatialPosition(*engine, 7, events.data(), static_cast<int>(events.size()));
    EXPECT_FALSE(engine->voices[1].manualPlacement);
    engine->voices[1].manualPlacement = true;
    // A null list with a count of 0 is allowed and acts like an index outside the list.
    ApplyEventSpatialPosition(*engine, 7, nullptr, 0);
    EXPECT_FALSE(engine->voices[1].manualPlacement);

    // It waits for the engine mutex.
    engine->mutex.lock();
    // Runs on a second thread, since this one holds the mutex.
    auto done = std::async(std::launch::async, [&] { ApplyEventSpatialPosition(*engine, 0, events.data(), 2); });
    // Still waiting after 50 ms shows that the call is blocked on the lock.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // The unlock has to come before the wait; the other order would leave both threads waiting for
    // each other.
    engine->mutex.unlock();
    done.wait();
}

}  // namespace
