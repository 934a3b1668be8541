#include "app/engine/delivery_summary.h"

#include <cstdio>

// Interim: no delivery plan exists until delivery fitting lands ("not available"), so no summary.
DeliverySummary CurrentDeliverySummary() { return DeliverySummary{}; }

std::string DeliverySummaryText(const DeliverySummary& summary, bool previewing) {
    const char* tail = previewing ? ",  Esc" : "";
    char text[96];
    if (summary.wontFit > 0) {
        std::snprintf(text, sizeof text, "%d \u2192 %d, %d won't fit%s", summary.sourceTracks, summary.deliveredTracks,
                      summary.wontFit, tail);
    } else if (summary.folds > 0) {
        std::snprintf(text, sizeof text, "%d \u2192 %d, %d fold%s%s", summary.sourceTracks, summary.deliveredTracks,
                      summary.folds, summary.folds == 1 ? "" : "s", tail);
    } else {
        std::snprintf(text, sizeof text, "%d \u2192 %d%s", summary.sourceTracks, summary.deliveredTracks, tail);
    }
    return text;
}
