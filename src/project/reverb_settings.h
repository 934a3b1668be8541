#pragma once
// The settings of the room effect as a project keeps them; the engine's reverb follows them.
//
// Design note: the engine's copy (MixEngine::reverbSettings) is written by the mixer on the UI
// thread without the engine mutex while the audio thread reads it in its blocks, so every field is
// a relaxed atomic, read and written whole. The record still copies like a plain one: the project
// file, the preferences and the print records take copies of it.

#include <array>
#include <cstddef>

#include "foundation/relaxed_atomic.h"

struct ReverbSettings {
    RelaxedAtomic<float> size = 0.5f;
    RelaxedAtomic<float> decay = 0.5f;
    RelaxedAtomic<float> damping = 0.3f;
    RelaxedAtomic<float> preDelay = 0.015f;  // seconds
    RelaxedAtomic<float> diffusion = 0.7f;
    RelaxedAtomic<float> modulation = 0.5f;
    RelaxedAtomic<bool> enabled = true;
    RelaxedAtomic<float> groupSends[16] = {0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f,
                                           0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f};  // send per bus
    RelaxedAtomic<float> macro = 0.65f;      // the mixer's one-knob space setting
};

// The sends as plain values, for writers of lists.
inline std::array<float, 16> ReverbSendValues(const ReverbSettings& settings) {
    std::array<float, 16> values{};
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = settings.groupSends[i].Load();
    return values;
}
