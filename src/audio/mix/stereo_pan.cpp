/*
 * Turns a placement into equal-power gain pairs: each source channel gets a position from -1 to 1,
 * and the squares of its two gains add up to 1, so its power holds as it moves.
 */
#include "audio/mix/stereo_pan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Position p in -1 (right) .. 1 (left) to the sine and cosine pair of the equal-power law.
void PanPosition(float p, float& toLeft, float& toRight) {
    const float theta = (1.0f - std::clamp(p, -1.0f, 1.0f)) * (std::numbers::pi_v<float> / 4.0f);
    toLeft = std::cos(theta);
    toRight = std::sin(theta);
}

}  // namespace

void ComputeStereoPan(float azimuth, float width, bool stereo, float amount, float& gLL, float& gLR, float& gRL,
                      float& gRR) {
    const float c = std::clamp(amount, 0.0f, 2.0f);
    const float s = std::sin(azimuth);
    if (!stereo) {
        PanPosition(c * s, gLL, gLR);
        gRL = 0.0f;
        gRR = 0.0f;
        return;
    }
    // Amounts above 1 move only a mono source further: at amount 2, sin(azimuth) 0.5 is already
    // hard left.
    const float d = std::min(c, 1.0f);
    const float e = std::clamp(std::sin(width), 0.0f, 0.9f);
    PanPosition((s + e) * d + (1.0f - d), gLL, gLR);
    PanPosition((s - e) * d - (1.0f - d), gRL, gRR);
}
