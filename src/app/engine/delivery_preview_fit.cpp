/*
 * Builds a separate delivery plan with its comps rendered and hands those voices to the engine as
 * the preview. Session layers that were folded or deferred are flagged as hidden, so the comps are
 * heard in their place. The current plan only decides whether to start; its contents are not
 * changed.
 */
#include "app/engine/delivery_preview_fit.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/delivery_preview_install.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "export/render/delivery_plan_build.h"
#include "project/project_document.h"

void PreviewDeliveryFit(const DeliveryPlan& currentPlan, bool currentPlanValid) {
    // Each early return leaves gDeliveryPreviewHash as it was, so a later frame can still see that
    // the preview is outdated.
    if (!currentPlanValid || !currentPlan.fitted || !gEngine.voicesReady.load()) return;
    if (gApp.busyTask.busy.load() || gApp.exportJob.running.load()) return;
    std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;
    DeliveryPlan plan;
    BuildDeliveryPlan(plan, gDoc.layers, gDoc.events, gDoc.trackLayout, gEngine, gApp.projectSampleRate, false, true,
                      false);
    // Indexed by session layer; layers the plan holds beyond sessionLayerCount get no flag.
    std::vector<uint8_t> hidden(static_cast<std::size_t>(plan.sessionLayerCount), 0);
    for (int i = 0; i < plan.sessionLayerCount; ++i) {
        const int state = plan.layers[static_cast<std::size_t>(i)].foldState;
        hidden[static_cast<std::size_t>(i)] = state == kFoldFolded || state == kFoldDeferred ? 1 : 0;
    }
    std::vector<Voice> voices;
    std::vector<float> fadeIns;
    std::vector<float> fadeOuts;
    for (Voice& rendered : plan.compVoices) {
        const int index = rendered.layerIndex;
        if (index < 0 || static_cast<std::size_t>(index) >= plan.layers.size()) continue;
        const Layer& comp = plan.layers[static_cast<std::size_t>(index)];
        if (comp.foldState != kFoldComp) continue;
        // Centred: the comp's members were placed in the image when they were mixed into it.
        rendered.azimuth = 0.0f;
        rendered.spread = 0.0f;
        rendered.placementAmount = 0.0f;
        rendered.manualPlacement = true;
        rendered.evicted = false;
        // The three lists grow together, so voice k takes its fades from entry k even when earlier
        // voices were skipped.
        voices.push_back(std::move(rendered));
        fadeIns.push_back(comp.fadeIn);
        fadeOuts.push_back(comp.fadeOut);
    }
    InstallDeliveryPreview(gEngine, std::move(voices), fadeIns, fadeOuts, hidden);
    // Set last, so the per-frame check finds a matching hash only after the install.
    gDeliveryPreviewHash = gApp.deliverySummary.hash;
}
