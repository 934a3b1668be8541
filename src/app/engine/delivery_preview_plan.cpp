#include "app/engine/delivery_preview_plan.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "app/engine/delivery_preview_fit.h"
#include "app/engine/delivery_preview_stop.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "export/plan/delivery_plan.h"
#include "export/render/delivery_plan_build.h"
#include "foundation/clamp.h"
#include "project/bus_layout.h"
#include "project/project_document.h"

DeliveryPlan gCurrentDeliveryPlan;
bool gDeliveryPlanValid = false;

namespace {

// Stamps each rebuilt plan, so that caches of the timeline keyed on it see every rebuild (a forced
// rebuild keeps the declaration hash).
int planStamp = 0;

int DeclaredSlots(const Bus& bus) { return ClampInt(bus.slotCount, 0, kMaxBusSlots); }

bool AnyBusDeclares(const TrackLayout& layout) {
    for (int b = 0; b < LiveBusCount(layout); ++b) {
        if (DeclaredSlots(layout.buses[b]) >= 1) return true;
    }
    return false;
}

// Whether the preview's audio may be rendered now: its start time has come (the click's delay) and
// the blocks' move has ended. The move begins with the click's next frame and so ends sooner than
// the delay; neither time stands in for the other.
bool PreviewMayStart() {
    return gApp.uiClock >= gApp.deliveryPreviewNotBefore && gApp.uiClock >= gApp.previewHoldUntil;
}

// With the declarations unchanged: installs a missing or outdated preview once its time has come,
// or removes one the user turned off.
void KeepPreviewInStep(int hash) {
    bool installed = false;
    {
        std::unique_lock<std::mutex> lock(gEngine.mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;  // the next frame looks again
        installed = gEngine.previewActive;
        if (!gApp.deliveryPreview) {
            if (!installed) return;
            std::vector<Voice> freed;  // freed after the unlock, so the stream thread waits less
            freed.swap(gEngine.previewVoices);
            ClearPreviewVoices(gEngine);
            lock.unlock();
            gDeliveryPreviewHash = -1;
            return;
        }
    }
    if (gDeliveryPreviewHash == hash && installed) return;
    if (PreviewMayStart()) PreviewDeliveryFit(gCurrentDeliveryPlan, gDeliveryPlanValid);
}

}  // namespace

int DeliveryDeclarationHash(const ProjectDocument& document) {
    uint32_t h = static_cast<uint32_t>(document.layoutGeneration.load()) * 7919u +
                 static_cast<uint32_t>(document.layersEditGeneration.load()) * 131u;
    const TrackLayout& layout = document.trackLayout;
    for (int i = 0; i < LiveBusCount(layout); ++i) {
        const Bus& bus = layout.buses[i];
        const uint32_t slots = static_cast<uint32_t>(DeclaredSlots(bus));
        const uint32_t bus1 = static_cast<uint32_t>(i) + 1u;
        h += 17u * bus1 * slots;
        for (int j = 0; j < DeclaredSlots(bus); ++j) {
            const uint32_t n = static_cast<uint32_t>(bus.slots[j].trackCount);
            const uint32_t fmt = static_cast<uint32_t>(bus.slots[j].fmt);
            h += (static_cast<uint32_t>(i) + 3u) * (31u * n + 7u * fmt);
        }
    }
    return static_cast<int>(h);
}

void UpdateDeliveryPlanIfChanged() {
    if (!AnyBusDeclares(gDoc.trackLayout)) {
        gDeliveryPlanValid = false;
        if (gApp.deliveryPreview) StopDeliveryPreview();
        gApp.deliverySummary = DeliverySummary{};
        return;
    }
    const int hash = DeliveryDeclarationHash(gDoc);
    if (hash == gApp.deliverySummary.hash) {
        KeepPreviewInStep(hash);
        return;
    }
    if (gApp.leftMouseDown && gApp.leftMouseDown()) return;  // rebuilt once the drag ends
    std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the next frame retries
    // Built in place: nothing else reads the current plan meanwhile, and its storage is reused.
    DeliveryPlan& plan = gCurrentDeliveryPlan;
    BuildDeliveryPlan(plan, gDoc.layers, gDoc.events, gDoc.trackLayout, gEngine, gApp.projectSampleRate, false, false,
                      false);
    DeliverySummary& summary = gApp.deliverySummary;
    summary.sourceTracks = plan.sourceTracks;
    summary.deliveredTracks = plan.deliveredTracks;
    summary.folds = static_cast<int>(plan.folds.size());
    summary.deferred = plan.deferred;
    summary.hash = hash;
    planStamp = planStamp == INT32_MAX ? 0 : planStamp + 1;
    plan.layoutHash = planStamp;
    gDeliveryPlanValid = true;
    if (gApp.deliveryPreview && PreviewMayStart()) PreviewDeliveryFit(gCurrentDeliveryPlan, gDeliveryPlanValid);
}

const DeliveryPlan* GetDeliveryPreviewPlan() {
    if (!gApp.deliveryPreview || !gDeliveryPlanValid || !gCurrentDeliveryPlan.fitted) return nullptr;
    return &gCurrentDeliveryPlan;
}

BusUsage CountBusUsage(int busIndex) {
    BusUsage usage;
    const TrackLayout& layout = gDoc.trackLayout;
    if (busIndex < 0 || busIndex >= LiveBusCount(layout)) return usage;
    const Bus& bus = layout.buses[busIndex];
    usage.declares = DeclaredSlots(bus) >= 1;
    if (!usage.declares || !gDeliveryPlanValid) return usage;
    usage.declared = CountDeclaredTracks(bus);
    const DeliveryPlan& plan = gCurrentDeliveryPlan;
    std::set<int> tracks;
    for (const Layer& layer : plan.layers) {
        if (layer.group != busIndex) continue;
        if (layer.foldState == kFoldDeferred) {
            ++usage.deferred;
            continue;
        }
        if (layer.foldState == kFoldFolded || layer.muted || layer.filepath.empty()) continue;
        tracks.insert(layer.groupTrack);
    }
    usage.used = static_cast<int>(tracks.size());
    for (const Fold& fold : plan.folds) {
        if (fold.members.empty() || fold.comp < 0 || static_cast<std::size_t>(fold.comp) >= plan.layers.size()) continue;
        const Layer& comp = plan.layers[static_cast<std::size_t>(fold.comp)];
        if (comp.foldState == kFoldComp && comp.group == busIndex) ++usage.folds;
    }
    return usage;
}
