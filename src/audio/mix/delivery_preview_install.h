#pragma once
// Starting the delivery preview inside the engine: the mix then plays the rendered preview voices
// after the voices, and leaves out the voices whose layers the fit folds together.

#include <cstdint>
#include <vector>

struct MixEngine;
struct Voice;

// Under the engine mutex: takes the preview voices (the previous ones are freed after the unlock)
// with their fade times, marks each voice whose layer `folded` (one byte per project layer)
// flags as hidden, and starts the preview. The caller must not hold the engine mutex.
void InstallDeliveryPreview(MixEngine& engine, std::vector<Voice>&& voices, const std::vector<float>& attack,
                            const std::vector<float>& release, const std::vector<uint8_t>& folded);
