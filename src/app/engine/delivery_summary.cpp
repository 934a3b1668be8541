/*
 * Supplies the delivery figures and their one-line wording. The figures are a copy of the summary,
 * given out only while the plan is valid and fitted.
 */
#include "app/engine/delivery_summary.h"

#include <cstdio>

#include "app/engine/delivery_preview_plan.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "export/plan/delivery_plan.h"

std::optional<DeliverySummary> CurrentDeliverySummary() {
    if (!gDeliveryPlanValid || !gCurrentDeliveryPlan.fitted) return std::nullopt;
    return gApp.deliverySummary;
}

std::string DeliverySummaryText(const DeliverySummary& summary, bool previewing) {
    const char* tail = previewing ? ",  Esc" : "";
    char text[96];
    // Deferred layers win over folds: 40 source tracks, 32 delivered, 2 deferred and 3 folds give
    // "40 → 32, 2 won't fit", with the folds unmentioned.
    if (summary.deferred > 0) {
        std::snprintf(text, sizeof text, "%d \u2192 %d, %d won't fit%s", summary.sourceTracks, summary.deliveredTracks,
                      summary.deferred, tail);
    } else if (summary.folds > 0) {
        std::snprintf(text, sizeof text, "%d \u2192 %d, %d fold%s%s", summary.sourceTracks, summary.deliveredTracks,
                      summary.folds, summary.folds == 1 ? "" : "s", tail);
    } else {
        std::snprintf(text, sizeof text, "%d \u2192 %d%s", summary.sourceTracks, summary.deliveredTracks, tail);
    }
    return text;
}
