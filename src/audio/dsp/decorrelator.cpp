/*
 * Passes each sample through four all-pass rings in turn, each read and overwritten at its own
 * position, so a stage's delay equals its ring's length.
 */
#include "audio/dsp/decorrelator.h"

#include <algorithm>

namespace {

constexpr int kStageBase[4] = {43, 67, 97, 131};
constexpr int kMinStageLength = 8;

}  // namespace

void SetupDecorrelator(Decorrelator& decorrelator, uint32_t seed) {
    for (int i = 0; i < 4; ++i) {
        // Five seed bits per stage add 0 to 31 samples: seed 0 gives 43, 74, 111 and 152.
        const int length = static_cast<int>((seed >> (5 * i)) & 31u) + 7 * i + kStageBase[i];
        decorrelator.lines[i].assign(static_cast<size_t>(std::max(kMinStageLength, length)), 0.0f);
        decorrelator.positions[i] = 0;
    }
}

float DecorrelateSample(Decorrelator& decorrelator, float x) {
    for (int i = 0; i < 4; ++i) {
        std::vector<float>& ring = decorrelator.lines[i];
        if (ring.empty()) continue;
        int& pos = decorrelator.positions[i];
        if (pos < 0 || pos >= static_cast<int>(ring.size())) pos = 0;
        const float c = decorrelator.coefficients[i];
        const float y = ring[pos] - c * x;
        // The slot is overwritten only after y has used its old value.
        ring[pos] = c * y + x;
        if (++pos == static_cast<int>(ring.size())) pos = 0;
        x = y;
    }
    return x;
}
