/*
 * Turns parsed busses into one compact string, so a test can compare a whole result at once;
 * separators are written before later entries, which leaves none at the end.
 */
#include "export/plan/track_list_text.h"

#include "foundation/fixed_text.h"

namespace qvtest {

std::string DescribeTrackListBusses(const std::vector<TrackListBus>& busses) {
    std::string text;
    for (const TrackListBus& bus : busses) {
        text += (text.empty() ? "" : ";") + bus.name + "=";
        for (size_t k = 0; k < bus.slots.size(); ++k) {
            const BusSlot& slot = bus.slots[k];
            text += (k ? "," : "") + std::to_string(slot.trackCount) + "x" + std::to_string(slot.fmt);
            if (slot.label[0]) text += "/" + std::string(FixedTextView(slot.label));
        }
    }
    return text;
}

}  // namespace qvtest
