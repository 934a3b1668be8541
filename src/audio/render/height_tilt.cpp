/*
 * Rotates a row of speaker gains upward by an equal-power mix with a pan over the height ring. The
 * short overload lends its thread's scratch vector to the long one, which does the work.
 */
#include "audio/render/height_tilt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/render/speaker_panning.h"

void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout) {
    thread_local std::vector<float> scratch;
    TiltGainsTowardHeight(gains, azimuth, elevation, layout, scratch);
}

void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout,
                           std::vector<float>& scratch) {
    if (!(elevation >= 1e-4f)) return;
    const double el = std::min(static_cast<double>(elevation), std::numbers::pi / 2.0);
    // The pan adds to what it finds, so the scratch starts at zero; it must not be the gains
    // vector itself, which this would wipe.
    scratch.assign(gains.size(), 0.0f);
    PanToNearestSpeakers(azimuth, layout, true, 1.0f, scratch);
    double heightPower = 0.0, power = 0.0;
    for (size_t i = 0; i < gains.size(); ++i) {
        heightPower += static_cast<double>(scratch[i]) * scratch[i];
        power += static_cast<double>(gains[i]) * gains[i];
    }
    if (heightPower < 1e-9 || power < 1e-12 || !std::isfinite(power)) return;
    const double lift = std::sqrt(power / heightPower) * std::sin(el);
    const double keep = std::cos(el);
    for (size_t i = 0; i < gains.size(); ++i) {
        gains[i] = static_cast<float>(keep * gains[i] + lift * scratch[i]);
    }
}
