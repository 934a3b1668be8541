// Arbitrary bytes as a chain file: reading must never crash, hang or throw; every chain event must
// hold only values the rest of the program can take; and the events it places, written as a chain
// again, must read back and write the same.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/chain_file.h"
#include "project/preset_json.h"
#include "project/project_limits.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("chain_reader", (condition), __LINE__)

const std::string& ChainPath() {
    static const std::string path = MakeFuzzScratchPath("chain", "Fuzz.qvchain");
    return path;
}

void CheckChainEvent(const ChainEvent& c) {
    const EventPreset& p = c.preset;
    Check(Within(c.relTime, 0.0f, kMaxProjectSeconds));
    Check(Within(c.syncOffset, -kMaxProjectSeconds, kMaxProjectSeconds));
    Check(p.name[0] == '\0' && p.syncOffset == 0.0f);
    Check(p.shape >= 0 && p.shape < kEventShapeCount && p.shape != kShapeScatter);
    Check(p.intensityMode >= 0 && p.intensityMode <= 2);
    Check(p.fillLayers >= 0 && p.fillLayers <= 24);
    Check(p.fmtOverride >= -1 && p.fmtOverride <= 1);
    Check(Within(p.duration, 0.0f, kMaxProjectSeconds));
    Check(Within(p.gain, 0.0f, 1.0f));
    Check(p.shape == kShapeBed || p.pinnedFiles.empty());
    Check(p.shape == kShapeClip || p.pinnedFile[0] == '\0');
    Check(p.pinnedFileIds.size() == p.pinnedFiles.size());
    Check(p.bedLayerLoop.empty() || p.bedLayerLoop.size() == p.pinnedFiles.size());
    Check(p.bedLayerWeight.empty() || p.bedLayerWeight.size() == p.pinnedFiles.size());
}

// Reads the chain at path with a registry of its own, places its events at 0 and writes them.
std::string ReadAndWrite(const std::string& path) {
    FileIdRegistry registry;
    const Chain chain = LoadChain(path, registry);
    Check(chain.events.size() <= kMaxChainEvents);
    std::vector<Event> events;
    std::vector<int> indices;
    const std::string group(FixedTextView(chain.name));
    for (const ChainEvent& c : chain.events) {
        CheckChainEvent(c);
        indices.push_back(static_cast<int>(events.size()));
        events.push_back(MakeChainedEvent(c, 0.0f, group));
        Check(Within(events.back().time, 0.0f, kMaxProjectSeconds));
    }
    return BuildChainFileText(group, events, indices, registry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ChainPath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    Check(WriteBackSettles(path, ReadAndWrite));
    return 0;
}
