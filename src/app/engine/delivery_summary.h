#pragma once
// The delivery summary that the footer shows: how the session's tracks fit the declared delivery.

#include <optional>
#include <string>

#include "app/state/delivery_summary_record.h"

// The figures of the current delivery plan while it is valid and fitted (some bus declares tracks);
// none otherwise.
std::optional<DeliverySummary> CurrentDeliverySummary();

// "%d → %d, %d won't fit%s" with deferred layers, else "%d → %d, %d fold%s%s" with folds, else
// "%d → %d%s"; the tail is ",  Esc" while the preview is on.
std::string DeliverySummaryText(const DeliverySummary& summary, bool previewing);
