#include "audio/mix/multichannel_mix.h"

#include <algorithm>

// Interim: silence (speaker-layout monitoring not available) until the multichannel monitor mix lands.
void MixMultichannelBlock(MixEngine&, float* output, int channels, int frames) {
    if (output && channels > 0 && frames > 0) std::fill(output, output + channels * frames, 0.0f);
}
