/*
 * Turns each channel's role into one left and one right gain first, then sums every frame through
 * those two tables, so the sample loop decides nothing about roles. The sums are neither
 * normalised nor clipped: with roles 0 to 5 and every sample at 1, left is 1 + 0.707 + 0.707,
 * about 2.414.
 */
#include "audio/downmix_by_role.h"

#include <algorithm>
#include <cstddef>

void DownmixToStereoByRole(const float* interleaved, int frames, int channels, const std::vector<int>& roles,
                           std::vector<float>& left, std::vector<float>& right) {
    const int count = std::max(frames, 0);
    left.assign(static_cast<std::size_t>(count), 0.0f);
    right.assign(static_cast<std::size_t>(count), 0.0f);
    // The outputs already hold `count` zeros here, so a call without input still gives silence of
    // the full length.
    if (channels < 1 || interleaved == nullptr) return;
    constexpr float kSide = 0.70710677f;
    // Per channel: what it adds to the left and to the right.
    std::vector<float> toLeft(static_cast<std::size_t>(channels)), toRight(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        // A channel past the end of the role list gets -1, which takes the default branch and
        // keeps both gains at 1.
        const int role = c < static_cast<int>(roles.size()) ? roles[static_cast<std::size_t>(c)] : -1;
        float l = 1.0f, r = 1.0f;
        switch (role) {
            case 0: l = 1.0f; r = 0.0f; break;
            case 1: l = 0.0f; r = 1.0f; break;
            case 2: l = kSide; r = kSide; break;
            case 3: l = 0.0f; r = 0.0f; break;
            case 4: case 6: case 8: case 10: l = kSide; r = 0.0f; break;
            case 5: case 7: case 9: case 11: l = 0.0f; r = kSide; break;
            default: break;
        }
        toLeft[static_cast<std::size_t>(c)] = l;
        toRight[static_cast<std::size_t>(c)] = r;
    }
    for (int i = 0; i < count; ++i) {
        const float* frame = interleaved + static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < channels; ++c) {
            l += toLeft[static_cast<std::size_t>(c)] * frame[c];
            r += toRight[static_cast<std::size_t>(c)] * frame[c];
        }
        left[static_cast<std::size_t>(i)] = l;
        right[static_cast<std::size_t>(i)] = r;
    }
}
