// Arbitrary bytes as a recipe's preview file: loading it for playback must never crash, hang or
// throw; a load gives a rate above 0 and one sample per frame, at most a minute of them, and a
// failed one leaves the caller's buffer and rate alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/recipe_preview_render.h"
#include "app/engine/recipe_previews.h"
#include "foundation/fixed_text.h"
#include "reader_checks.h"

namespace {

#define Check(condition) FuzzCheckAt("recipe_preview", (condition), __LINE__)

// A recipe read from the scratch folder: its preview lies beside its file.
const EventPreset& FuzzRecipe() {
    static const EventPreset recipe = [] {
        EventPreset p = InitEventPreset();
        CopyFixedText(p.name, "Fuzz");
        p.filePath = MakeFuzzScratchPath("preview", "Fuzz.qvrecipe");
        return p;
    }();
    return recipe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const EventPreset& recipe = FuzzRecipe();
    if (!PutFile(GetRecipePreviewPath(recipe), std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    std::vector<float> samples = {0.5f};
    int rate = -1;
    if (LoadRecipePreview(recipe, samples, rate)) {
        Check(rate > 0);
        Check(!samples.empty());
        Check(static_cast<std::int64_t>(samples.size()) <= static_cast<std::int64_t>(rate) * 60);
    } else {
        Check(rate == -1);
        Check(samples.size() == 1 && samples[0] == 0.5f);
    }
    return 0;
}
