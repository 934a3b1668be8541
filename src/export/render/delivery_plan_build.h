#pragma once
// The whole plan build: the session fitted to its bus declarations (export/plan/delivery_fit.h),
// the fold comps rendered when asked, and the delivery report. Three callers: the export job on
// its worker, the once-a-frame update (no comps) and the delivery preview (with comps).
//
// Design note: the build takes no lock and never changes the session. Its callers hold the
// document's layers (the UI thread by a try-lock of layersMutex, the export job by the UI refusing
// edits while it runs). With renderComps it reads the engine's Voices without the engine mutex, so
// its callers make sure nothing replaces them meanwhile (see export/render/fold_comp_render.h).
// A comp member without rendered audio ships unfolded; a comp without any audio is dropped
// (foldState 3, not counted as deferred) and its members ship unfolded on the comp's track.

#include <vector>

#include "export/plan/delivery_plan.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"

struct MixEngine;

// LFE send of a 5.1 or 7.1 comp whose first member's lowest band dominates (-10 dB).
constexpr float kCompLfeGain = 0.3162278f;

// Replaces `plan` with the delivery of `layers`, `events` and `layout`. `keepSourceChannels`: the
// export keeps every layer's own channels (nothing is fitted). `renderComps`: every comp is
// rendered from the members' Voices in `engine` at `sampleRate`. `clipGain`: a comp may carry its
// members' gain curve instead of baking it in.
void BuildDeliveryPlan(DeliveryPlan& plan, const std::vector<Layer>& layers, const std::vector<Event>& events,
                       const TrackLayout& layout, const MixEngine& engine, int sampleRate, bool keepSourceChannels,
                       bool renderComps, bool clipGain);
