/*
 * Works out first-order encode gains and decode weights from azimuth and elevation. Encoding fills
 * one row of four per source channel, and a positive azimuth gives a positive Y. Decoding fills
 * one flat array, four weights per layout channel, after a first walk over the layout has counted
 * the speakers that share the signal.
 */
#include "audio/dsp/ambix.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kThirtyDegrees = std::numbers::pi_v<float> / 6.0f;

void SetRow(std::vector<float>& row, float azimuth, float elevation) {
    float coefficients[4];
    ComputeAmbixCoefficients(azimuth, elevation, coefficients);
    row.assign(coefficients, coefficients + 4);
}

}  // namespace

void ComputeAmbixCoefficients(float azimuth, float elevation, float (&out)[4]) {
    const float az = std::isfinite(azimuth) ? azimuth : 0.0f;
    const float el = std::isfinite(elevation) ? elevation : 0.0f;
    out[0] = 1.0f;
    out[1] = std::sin(az) * std::cos(el);
    out[2] = std::sin(el);
    out[3] = std::cos(az) * std::cos(el);
}

void ComputeAmbixEncodeGains(int channelCount, bool stereo, SpeakerLayout roles, GainMatrix& gains) {
    if (channelCount <= 0) {
        gains.clear();
        return;
    }
    gains.resize(static_cast<size_t>(channelCount));
    // Rows that already hold four values keep them and only new components start at 0; the stereo
    // and role branches can leave later rows as they are.
    for (auto& row : gains) row.resize(4, 0.0f);
    if (channelCount == 1) {
        SetRow(gains[0], 0.0f, 0.0f);
        return;
    }
    if (stereo) {
        SetRow(gains[0], kThirtyDegrees, 0.0f);
        SetRow(gains[1], -kThirtyDegrees, 0.0f);
        return;
    }
    const size_t n = std::min(static_cast<size_t>(channelCount), roles.size());
    for (size_t i = 0; i < n; ++i) {
        float az = 0.0f, el = 0.0f;
        if (!IsHeightRole(roles[i]) && SpeakerDirection(roles[i], az, el)) {
            SetRow(gains[i], az, 0.0f);
        } else {
            gains[i][0] = 1.0f;
        }
    }
}

void ComputeAmbixDecodeWeights(SpeakerLayout layout, std::vector<float>& weights) {
    weights.assign(layout.size() * 4, 0.0f);
    int speakers = 0;
    float az = 0.0f, el = 0.0f;
    for (int role : layout) {
        if (SpeakerDirection(role, az, el)) ++speakers;
    }
    const float n = static_cast<float>(speakers > 0 ? speakers : 1);
    for (size_t c = 0; c < layout.size(); ++c) {
        if (!SpeakerDirection(layout[c], az, el)) continue;
        // For two speakers at +-30 degrees N is 2, and the first gets 0.5, 0.5, 0, 0.866; a source
        // at +30 then decodes to 1.5 there and 1.0 at the other.
        weights[4 * c + 0] = 1.0f / n;
        weights[4 * c + 1] = 2.0f * std::sin(az) * std::cos(el) / n;
        weights[4 * c + 2] = 2.0f * std::sin(el) / n;
        weights[4 * c + 3] = 2.0f * std::cos(az) * std::cos(el) / n;
    }
}
