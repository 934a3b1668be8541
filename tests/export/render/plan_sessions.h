#pragma once
// Small sessions for whole plan builds: named busses with their declarations, events pinned to
// busses, layers at chosen times, repacked as the program repacks them.

#include <initializer_list>
#include <memory>
#include <utility>

#include "export/plan/delivery_plan.h"
#include "project/project_document.h"

struct MixEngine;

namespace qvtest {

struct PlanSession {
    std::unique_ptr<ProjectDocument> document;

    // `busCount` busses named by `names`, none declaring tracks.
    explicit PlanSession(std::initializer_list<const char*> names);

    // Declares slots of (n, format) on the bus.
    void Declare(int bus, std::initializer_list<std::pair<int, int>> slots);
    // An event pinned to the bus; returns its index.
    int AddEvent(int bus, bool hero = false, bool muted = false);
    // A layer of the event with a file named after it; returns its index.
    int AddLayer(int event, const char* name, float start, float duration, int format, float gain = 1.0f);
    Layer& LayerAt(int index) { return document->layers[static_cast<std::size_t>(index)]; }
    // Routes and packs the layers as a build does.
    void Repack();
    // The plan of the session, built as the export would with `engine` (an empty engine when null).
    DeliveryPlan Build(bool keepSourceChannels = false, const MixEngine* engine = nullptr, bool renderComps = false) const;
};

}  // namespace qvtest
