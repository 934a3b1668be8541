/*
 * Builds a project document in memory and turns it into a delivery plan for tests. Buses come
 * first, since slots and events name them by position; layers then name events by the index
 * AddEvent returned. Build does not repack, so a test that needs packed tracks calls Repack after
 * its last layer.
 */
#include "export/render/plan_sessions.h"

#include <string>

#include "audio/mix/mix_engine.h"
#include "export/render/delivery_plan_build.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/track_packing.h"

namespace qvtest {

PlanSession::PlanSession(std::initializer_list<const char*> names) : document(std::make_unique<ProjectDocument>()) {
    InitProjectDocument(*document);
    TrackLayout& layout = document->trackLayout;
    int b = 0;
    for (const char* name : names) {
        Bus& bus = layout.buses[b];
        CopyFixedText(bus.name, name);
        // An id already present in the initialised document is kept; a negative one takes the next
        // from the counter.
        if (bus.busId < 0) bus.busId = layout.nextBusId++;
        bus.slotCount = 0;
        ++b;
    }
    layout.busCount = b;
}

void PlanSession::Declare(int bus, std::initializer_list<std::pair<int, int>> slots) {
    Bus& record = document->trackLayout.buses[bus];
    // Starting from zero makes a second call replace the earlier declaration.
    record.slotCount = 0;
    for (const auto& slot : slots) {
        record.slots[record.slotCount].trackCount = slot.first;
        record.slots[record.slotCount].fmt = slot.second;
        ++record.slotCount;
    }
}

int PlanSession::AddEvent(int bus, bool hero, bool muted) {
    Event event;
    // The event stores the bus id, which need not equal the bus's position.
    event.groupOverride = document->trackLayout.buses[bus].busId;
    event.hero = hero;
    event.muted = muted;
    document->events.push_back(event);
    return static_cast<int>(document->events.size()) - 1;
}

int PlanSession::AddLayer(int event, const char* name, float start, float duration, int format, float gain) {
    Layer layer;
    layer.name = name;
    layer.filepath = std::string("/sounds/") + name + ".wav";
    layer.eventIdx = event;
    layer.startTime = start;
    layer.duration = duration;
    layer.fmt = format;
    layer.layerGain = gain;
    document->layers.push_back(layer);
    return static_cast<int>(document->layers.size()) - 1;
}

void PlanSession::Repack() { RepackAllTracks(*document); }

DeliveryPlan PlanSession::Build(bool keepSourceChannels, const MixEngine* engine, bool renderComps) const {
    // One engine, built on first use and kept for later calls, serves whenever the argument is
    // null.
    static const std::unique_ptr<MixEngine> empty = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    BuildDeliveryPlan(plan, document->layers, document->events, document->trackLayout, engine ? *engine : *empty, 48000,
                      keepSourceChannels, renderComps, false);
    return plan;
}

}  // namespace qvtest
