#include "audio/mix/recipe_preview_mix.h"

#include <cmath>

#include "audio/mix/mix_engine.h"

void MixRecipePreview(MixEngine& engine, float* left, float* right, int frames) {
    const int length = engine.recipePreviewLength.load(std::memory_order_acquire);
    int pos = engine.recipePreviewPos.load(std::memory_order_acquire);
    if (pos >= length || engine.sampleRate < 1) return;
    const std::vector<float>& buffer = engine.recipePreviewBuffers[engine.recipePreviewBuffer.load() & 1];
    if (buffer.empty()) return;
    const double ratio = static_cast<double>(engine.recipePreviewRate.load()) / engine.sampleRate;
    const float master = engine.masterGain.load(std::memory_order_relaxed);
    const int start = pos;
    for (int j = 0; j < frames && pos < length; ++j) {
        const double source = ratio * pos;
        if (!(source >= 0.0 && source < static_cast<double>(buffer.size()))) break;  // silent until restarted
        const float sample = buffer[static_cast<size_t>(source)];
        if (std::isfinite(sample)) {
            left[j] += sample * master;
            right[j] += sample * master;
        }
        ++pos;
    }
    // A restart written by the UI during the block wins over this block's advance.
    int expected = start;
    engine.recipePreviewPos.compare_exchange_strong(expected, pos);
}
