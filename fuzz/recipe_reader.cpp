// Arbitrary bytes as a recipe file: reading must never crash, hang or throw; the record must hold
// only values the rest of the program can take; and what the writer makes of it must read back and
// write the same again.

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/preset_json.h"
#include "project/project_limits.h"
#include "project/recipe_file.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("recipe_reader", (condition), __LINE__)

const std::string& RecipePath() {
    static const std::string path = MakeFuzzScratchPath("recipe", "Fuzz.qvrecipe");
    return path;
}

void CheckRecipe(const EventPreset& p) {
    Check(p.shape >= 0 && p.shape < kEventShapeCount && p.shape != kShapeScatter);
    Check(p.intensityMode >= 0 && p.intensityMode <= 2);
    Check(p.fillLayers >= 0 && p.fillLayers <= 24);
    Check(p.fmtOverride >= -1 && p.fmtOverride <= 1);
    Check(Within(p.duration, 0.0f, kMaxProjectSeconds));
    Check(Within(p.syncOffset, -kMaxProjectSeconds, kMaxProjectSeconds));
    Check(Within(p.pitchVariation, 0.0f, 1.0f));
    Check(Within(p.gain, 0.0f, 1.0f));
    Check(Within(p.clipSourceOffset, 0.0f, kMaxProjectSeconds));
    Check(Within(p.clipSourceDuration, 0.0f, kMaxProjectSeconds));
    Check(p.pinnedFiles.size() <= kMaxPresetPinnedFiles);
    Check(p.pinnedFileIds.size() == p.pinnedFiles.size());
    Check(p.bedLayerLoop.empty() || p.bedLayerLoop.size() == p.pinnedFiles.size());
    Check(p.bedLayerWeight.empty() || p.bedLayerWeight.size() == p.pinnedFiles.size());
    for (const float w : p.bedLayerWeight) Check(w == -1.0f || Within(w, 0.0f, 1.0f));
    for (const std::string& file : p.pinnedFiles) Check(!file.empty());
}

// Reads the file at path with a registry of its own and writes the text the record gives.
std::string ReadAndWrite(const std::string& path) {
    FileIdRegistry registry;
    const EventPreset p = LoadRecipe(path, registry);
    CheckRecipe(p);
    return BuildRecipeFileText(p, registry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = RecipePath();
    if (!PutFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    Check(WriteBackSettles(path, ReadAndWrite));
    return 0;
}
