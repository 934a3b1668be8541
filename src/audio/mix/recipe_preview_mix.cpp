/*
 * Plays a one-shot preview buffer into the live output while another thread may replace it. Two
 * buffers alternate: a start fills the one not in use and then publishes it, and the mix marks the
 * one it reads so that a start cannot overwrite it. Length acts as the gate, closed first and
 * opened last.
 */
#include "audio/mix/recipe_preview_mix.h"

#include <cmath>
#include <thread>

#include "audio/mix/mix_engine.h"

namespace {

// Marks the buffer this block reads; see the header for the protocol.
int MarkPlayingBuffer(MixEngine& engine) {
    int index = engine.recipePreviewBuffer.load() & 1;
    for (;;) {
        engine.recipePreviewReading.store(index);
        const int confirmed = engine.recipePreviewBuffer.load() & 1;
        // A start may have switched buffers between the load and the mark, so the mark counts only
        // once the index reads the same again.
        if (confirmed == index) return index;
        index = confirmed;
    }
}

struct ReadingMark {
    MixEngine& engine;
    ~ReadingMark() { engine.recipePreviewReading.store(-1); }
};

}  // namespace

void StartRecipePreview(MixEngine& engine, std::vector<float> samples, int rate, int lengthFrames) {
    engine.recipePreviewLength.store(0);
    const int spare = (engine.recipePreviewBuffer.load() + 1) & 1;
    while (engine.recipePreviewReading.load() == spare) std::this_thread::yield();
    engine.recipePreviewBuffers[spare] = std::move(samples);
    engine.recipePreviewRate.store(rate);
    engine.recipePreviewBuffer.store(spare);
    engine.recipePreviewPos.store(0);
    engine.recipePreviewLength.store(lengthFrames);
}

void MixRecipePreview(MixEngine& engine, float* left, float* right, int frames) {
    const int length = engine.recipePreviewLength.load(std::memory_order_acquire);
    int pos = engine.recipePreviewPos.load(std::memory_order_acquire);
    if (pos >= length || engine.sampleRate < 1) return;
    // Built before the mark is set, so each return below clears it and a waiting start can go on.
    const ReadingMark mark{engine};
    const std::vector<float>& buffer = engine.recipePreviewBuffers[MarkPlayingBuffer(engine)];
    if (buffer.empty()) return;
    const double ratio = static_cast<double>(engine.recipePreviewRate.load()) / engine.sampleRate;
    const float master = engine.masterGain.load(std::memory_order_relaxed);
    const int start = pos;
    for (int j = 0; j < frames && pos < length; ++j) {
        // No interpolation: a 24000 Hz preview on a 48000 Hz engine has ratio 0.5, so positions 2
        // and 3 both read sample 1.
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
