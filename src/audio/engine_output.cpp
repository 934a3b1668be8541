#include "audio/engine_output.h"

#include <algorithm>

MixVideoRefAudioHook mixVideoRefAudio = nullptr;

// Interim: silence until the stereo mix lands.
void MixStereoBlock(MixEngine&, float* left, float* right, int frames) {
    if (frames <= 0) return;
    if (left) std::fill(left, left + frames, 0.0f);
    if (right) std::fill(right, right + frames, 0.0f);
}

// Interim: silence until the monitor output lands.
void RenderEngineOutput(MixEngine&, float* output, int channels, int frames) {
    if (output && channels > 0 && frames > 0) std::fill(output, output + channels * frames, 0.0f);
}
