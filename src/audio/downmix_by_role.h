#pragma once
// Folds interleaved multichannel frames to two channels by each channel's speaker role.
// Interim: the role downmix of the spatial placement helpers, until they land.

#include <vector>

// L to the left, R to the right, C at 0.70710677 to both, LFE nowhere, the left surround and height
// roles (4, 6, 8, 10) at 0.70710677 to the left, the right ones (5, 7, 9, 11) to the right, and any
// other role (or a channel without one) in full to both. The outputs are resized to `frames`.
void DownmixToStereoByRole(const float* interleaved, int frames, int channels, const std::vector<int>& roles,
                           std::vector<float>& left, std::vector<float>& right);
