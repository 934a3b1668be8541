// Arbitrary bytes as a legacy delivery template file: the migration must never crash, hang or
// throw; every migrated template must be one a layout can take; the bus template file it saves must
// read back to the same list; and a second migration must add nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/plan/delivery_templates.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("delivery_templates", (condition), __LINE__)

const std::string& Folder() {
    static const std::string folder = [] {
        // The migration's report lines would drown the fuzzer's own.
        std::freopen("/dev/null", "w", stdout);
        return std::filesystem::path(MakeFuzzScratchPath("delivery", "x")).parent_path().string();
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    std::filesystem::remove(GetBusTemplatesPath(folder));
    if (!PutFile(folder + "/qv_delivery_templates.json", std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    std::vector<BusTemplate> templates;
    MigrateDeliveryTemplates(folder, templates);
    Check(templates.size() <= std::size_t(kMaxBusTemplates));
    for (const BusTemplate& t : templates) {
        Check(!t.name.empty());
        Check(t.busCount >= 1 && t.busCount <= kMaxBusses);
        for (int b = 0; b < t.busCount; ++b) {
            Check(t.buses[b].slotCount >= 1 && t.buses[b].slotCount <= kMaxBusSlots);
            for (int k = 0; k < t.buses[b].slotCount; ++k)
                Check(t.buses[b].slots[k].trackCount >= 1 && t.buses[b].slots[k].trackCount <= kMaxSlotTracks);
        }
    }
    if (templates.empty()) return 0;
    std::vector<BusTemplate> reread;
    LoadBusTemplates(folder, reread);
    Check(BuildBusTemplatesText(reread) == BuildBusTemplatesText(templates));
    MigrateDeliveryTemplates(folder, reread);
    Check(reread.size() == templates.size());
    return 0;
}
