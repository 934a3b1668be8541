#include "audio/mix/binaural_mix.h"

#include <algorithm>

// Interim: silence (headphone monitoring not available) until the headphone monitor mix lands.
void MixBinauralMonitorBlock(MixEngine&, float* left, float* right, int frames) {
    if (frames <= 0) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
}
