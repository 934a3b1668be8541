#pragma once
// The delivery summary that the footer shows: how the session's tracks fit the declared delivery.

#include <string>

struct DeliverySummary {
    bool valid = false;    // a plan exists
    bool applies = false;  // the delivery declares fewer tracks than the session uses
    int sourceTracks = 0;
    int deliveredTracks = 0;
    int folds = 0;
    int wontFit = 0;       // tracks that fit nowhere
};

// The summary of the current delivery plan.
DeliverySummary CurrentDeliverySummary();

// "%d → %d, %d won't fit%s", else "%d → %d, %d fold%s%s" with folds, else "%d → %d%s"; the tail is
// ",  Esc" while the preview is on.
std::string DeliverySummaryText(const DeliverySummary& summary, bool previewing);
