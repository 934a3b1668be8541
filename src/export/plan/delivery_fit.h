#pragma once
// The window-free half of a plan build: the session's layers copied into a new plan, grouped by the
// channel formats each bus declares, fitted to the declared tracks and given their delivered
// tracks and formats; and the plain-text delivery report. The comp render that may come between the
// two is the render room's (export/render/delivery_plan_build.h). Pure; any thread; holds no lock
// while it fits.
//
// Design note: what a fit leaves behind. Layers of busses without a declaration, muted layers,
// layers of muted events and layers without a file are never offered to a group: they keep their
// session routing and are neither fitted nor deferred. Layers a bus's group cannot place are
// offered to the bus's next group; after the last they are deferred (foldState 3, track -1). A
// folded member takes its comp's bus and tracks (following comps of comps at most 8 steps), so a
// member that later ships unfolded still has a place.

#include <vector>

#include "export/plan/delivery_plan.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"

// The groups of one plan build and what each used, kept for the report.
struct DeliveryFitResult {
    std::vector<DeliveryGroup> groups;   // in creation order
    std::vector<int> usedTracks;         // per group: 1 + the highest track placed, 0 when none
};

// How a plan build fits its busses: at once, on the calling thread and parked helpers as many as
// the CPUs the process may use, when the session is large enough to gain from it; at once whatever
// its size; or one after the other. The plan is the same either way (export/plan/bus_fitting.h).
enum class BusFitThreads { kAuto, kAlways, kNever };

// Replaces `plan` with a new plan of copies of `layers`, fitted to the declarations of `layout`.
// With `keepSourceChannels`, or when no bus declares tracks, the plan is not fitted and its report
// is the one line saying so. A fitted plan gets no report here: WriteDeliveryReport writes it once
// the comps are settled.
void FitDeliveryPlan(DeliveryPlan& plan, const std::vector<Layer>& layers, const std::vector<Event>& events,
                     const TrackLayout& layout, bool keepSourceChannels, DeliveryFitResult& result,
                     BusFitThreads threads = BusFitThreads::kAuto);

// The report of a fitted plan: the declaring busses, the track counts, one line per bus, the Folds
// with their members and, with deferred layers, the warning. Each formatted line is cut at 511
// bytes. Replaces plan.report.
void WriteDeliveryReport(DeliveryPlan& plan, const DeliveryFitResult& result);
