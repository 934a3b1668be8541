#pragma once
// Folds multichannel source frames to stereo by speaker role, for the source cache when a
// multichannel file is read as stereo.

#include <vector>

#include "audio/dsp/speaker_roles.h"

// L to the left, R to the right, C at 0.70710677 to both, LFE nowhere, the other left-side roles
// (Ls, Lrs, Ltf, Ltr) at 0.70710677 to the left, the right-side ones to the right, and channels
// whose role is outside 0..11 (or missing from the list) whole to both. Both outputs get `frames`
// samples; non-finite samples count as silence.
void DownmixToStereoByRole(const float* interleaved, int frames, int channels, SpeakerLayout roles,
                           std::vector<float>& left, std::vector<float>& right);
