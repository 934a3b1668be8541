// Arbitrary bytes as a bus template file: reading must never crash, hang or throw; every template
// kept must hold only values a layout can take; and the list written again must read back and
// write the same.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/plan/bus_templates.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("bus_templates", (condition), __LINE__)

void CheckTemplate(const BusTemplate& t) {
    Check(!t.name.empty());
    Check(t.busCount >= 1 && t.busCount <= kMaxBusses);
    bool seen[kMaxBusses] = {};
    for (int p = 0; p < t.busCount; ++p) {
        Check(t.busOrder[p] >= 0 && t.busOrder[p] < kMaxBusses);
        const int bus = t.busOrder[p] < t.busCount ? t.busOrder[p] : p;
        Check(!seen[bus]);
        seen[bus] = true;
    }
    for (int s = 0; s < kEventShapeCount; ++s) Check(t.shapeHome[s] >= 0 && t.shapeHome[s] < t.busCount);
    for (const TemplateBus& bus : t.buses) {
        Check(bus.name[sizeof bus.name - 1] == '\0');
        Check(Within(bus.targetLUFS, -60.0f, -6.0f));
        Check(bus.slotCount >= 0 && bus.slotCount <= kMaxBusSlots);
        for (int k = 0; k < bus.slotCount; ++k) {
            Check(bus.slots[k].trackCount >= 1 && bus.slots[k].trackCount <= kMaxSlotTracks);
            Check(bus.slots[k].fmt >= kFormatMono && bus.slots[k].fmt <= kFormat71);
            Check(bus.slots[k].label[sizeof bus.slots[k].label - 1] == '\0');
        }
    }
}

std::string ReadAndWrite(const std::string& text) {
    std::vector<BusTemplate> templates;
    ParseBusTemplatesText(text, templates);
    Check(templates.size() <= std::size_t(kMaxBusTemplates));
    for (const BusTemplate& t : templates) CheckTemplate(t);
    return BuildBusTemplatesText(templates);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string once = ReadAndWrite(std::string(reinterpret_cast<const char*>(data), size));
    const std::string twice = ReadAndWrite(once);
    Check(ReadAndWrite(twice) == twice);
    return 0;
}
