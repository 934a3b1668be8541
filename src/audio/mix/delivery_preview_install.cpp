/*
 * Swaps a new set of preview voices, their fade times and the mask of hidden voices into the
 * engine under one lock, so that a thread holding the same mutex sees either the old set or the
 * whole new one.
 */
#include "audio/mix/delivery_preview_install.h"

#include <mutex>
#include <utility>

#include "audio/mix/mix_engine.h"

void InstallDeliveryPreview(MixEngine& engine, std::vector<Voice>&& voices, const std::vector<float>& attack,
                            const std::vector<float>& release, const std::vector<uint8_t>& folded) {
    std::vector<Voice> previous;  // freed after the unlock, so the stream thread waits less
    std::vector<float> previousAttack;
    std::vector<float> previousRelease;
    {
        std::lock_guard<std::mutex> lock(engine.mutex);
        previous.swap(engine.previewVoices);
        engine.previewVoices = std::move(voices);
        previousAttack.swap(engine.previewAttackTimes);
        previousRelease.swap(engine.previewReleaseTimes);
        engine.previewAttackTimes = attack;
        engine.previewReleaseTimes = release;
        // The mask runs parallel to engine.voices, one byte per voice, and is rebuilt from zero so
        // that no mark of an earlier preview survives.
        engine.hiddenByPreview.assign(engine.voices.size(), 0);
        for (size_t k = 0; k < engine.voices.size(); ++k) {
            const int layer = engine.voices[k].layerIndex;
            // Voices without a layer, or with one beyond the end of `folded`, stay audible.
            if (layer >= 0 && static_cast<size_t>(layer) < folded.size() && folded[layer] != 0) {
                engine.hiddenByPreview[k] = 1;
            }
        }
        engine.previewActive = true;
    }
}
