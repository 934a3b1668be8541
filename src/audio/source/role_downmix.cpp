/*
 * Turns each channel's role into a left and a right gain once, then sums every frame's channels
 * through those gains into two separate outputs. The sums are neither normalised nor clamped, so
 * several loud channels can exceed 1.
 */
#include "audio/source/role_downmix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPower = 0.70710677f;

struct SideGains {
    float left;
    float right;
};

SideGains RoleGains(int role) {
    switch (role) {
    case kRoleL: return {1.0f, 0.0f};
    case kRoleR: return {0.0f, 1.0f};
    case kRoleC: return {kHalfPower, kHalfPower};
    case kRoleLFE: return {0.0f, 0.0f};
    case kRoleLs:
    case kRoleLrs:
    case kRoleLtf:
    case kRoleLtr: return {kHalfPower, 0.0f};
    case kRoleRs:
    case kRoleRrs:
    case kRoleRtf:
    case kRoleRtr: return {0.0f, kHalfPower};
    // kRoleNone lands here too, so a channel without a known role is heard on both sides instead
    // of dropping out.
    default: return {1.0f, 1.0f};
    }
}

}  // namespace

void DownmixToStereoByRole(const float* interleaved, int frames, int channels, SpeakerLayout roles,
                           std::vector<float>& left, std::vector<float>& right) {
    const size_t n = static_cast<size_t>(std::max(0, frames));
    left.assign(n, 0.0f);
    right.assign(n, 0.0f);
    // The outputs are already sized and zeroed, so a null block yields silence of the asked
    // length.
    if (!interleaved || channels <= 0) return;
    std::vector<SideGains> gains(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) gains[c] = RoleGains(c < static_cast<int>(roles.size()) ? roles[c] : kRoleNone);
    // Frame by frame, so the interleaved block is read once, in order.
    const float* frame = interleaved;
    for (size_t i = 0; i < n; ++i, frame += channels) {
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < channels; ++c) {
            // One NaN would spoil the whole sum, so only that channel's sample is left out.
            if (!std::isfinite(frame[c])) continue;
            l += gains[c].left * frame[c];
            r += gains[c].right * frame[c];
        }
        left[i] = l;
        right[i] = r;
    }
}
