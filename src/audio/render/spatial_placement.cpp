/*
 * Decides where a voice sits and turns that into gains per source channel and speaker.
 * ComputeAutoPlacement derives angles from the voice's features. SpatialiseVoice starts from the
 * speakers that the source's own roles feed, lets ApplySpatialPlacement pull each row toward the
 * voice's angles, and adds the LFE send last. ComputeDiffuseSend is a separate calculation and
 * shares no state with the others.
 */
#include "audio/render/spatial_placement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/render/speaker_panning.h"
#include "audio/render/voice.h"

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// Clamp to 0..1 with NaN read as 0.
float Unit(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

double Power(const std::vector<float>& row) {
    double sum = 0.0;
    for (float g : row) sum += static_cast<double>(g) * g;
    return sum;
}

// Mixing two positions loses power, so the row is scaled back: {1, 0} halfway to {0, 1} is {0.5,
// 0.5}, then about {0.71, 0.71}. When the row or the mix is almost silent, nothing is rescaled.
void MoveRowToward(std::vector<float>& row, const std::vector<float>& target, float amount) {
    const double before = Power(row);
    for (size_t k = 0; k < row.size(); ++k) {
        const float t = k < target.size() ? target[k] : 0.0f;
        row[k] = std::max(0.0f, (1.0f - amount) * row[k] + amount * t);
    }
    const double after = Power(row);
    if (before > 1e-9 && after > 1e-9) {
        const float scale = static_cast<float>(std::sqrt(before / after));
        for (float& g : row) g *= scale;
    }
}

}  // namespace

AutoPlacement ComputeAutoPlacement(float amount, uint32_t seed, float weight, const float* bands) {
    const float a = Unit(amount);
    float e = Unit(weight);
    float g = e;
    float f = e;
    double total = 0.0;
    if (bands) {
        for (int k = 0; k < kBandCount; ++k) total += bands[k];
    }
    if (bands && total > 1e-6) {
        const float t = static_cast<float>(total);
        const float high = Unit(2.0f * (bands[3] + bands[4]) / t);
        const float low = Unit(2.0f * bands[0] / t);
        const float peak = *std::max_element(bands, bands + kBandCount) / t;
        // Five equal bands give a peak of 0.2 and flat = 1; all energy in one band gives 0.
        const float flat = Unit((1.0f - peak) * 1.25f);
        g = Unit((1.0f - 0.5f * low) * e);
        f = 0.5f * high + 0.5f * e;
        e = Unit(0.6f * e + 0.4f * flat);
    }
    const uint32_t hashed = seed * 3635633u;
    // Sixteen middle bits of the hashed seed become -1..1, so the same seed gives the same side.
    // Seed 0 gives -1, the far right.
    const float r = static_cast<float>(static_cast<uint16_t>(hashed >> 8)) / 65535.0f * 2.0f - 1.0f;
    AutoPlacement placement;
    // With amount 1, weight 0.5 and no bands the azimuth reaches at most 170 * 0.65 = 110.5
    // degrees either side, and the elevation is 11 degrees.
    placement.azimuth = (130.0f * a + 40.0f) * kDegrees * r * (0.7f * g + 0.3f);
    placement.spread = (80.0f * a + 50.0f) * kDegrees * (0.65f * e + 0.35f);
    placement.elevation = 22.0f * a * kDegrees * f;
    return placement;
}

void ApplySpatialPlacement(GainMatrix& gains, const Voice& voice, int sourceCount, int /*outputCount*/,
                           SpeakerLayout layout, float amount, float elevation, bool enabled) {
    if (!enabled) return;
    const int rows = std::min(sourceCount, static_cast<int>(gains.size()));
    const bool stereo = sourceCount >= 2;
    if (amount > 0.0f) {
        // A hand-placed voice gets its height from the tilt below; panning it at that elevation
        // too would count the height twice.
        const float panElevation = voice.manualPlacement ? 0.0f : elevation;
        std::vector<float> target;
        for (int i = 0; i < rows; ++i) {
            target.clear();
            if (!stereo) {
                PanToLayout(voice.azimuth, panElevation, layout, target);
            } else if (i < 2) {
                const float side = i == 0 ? voice.spread : -voice.spread;
                PanToLayout(voice.azimuth + side, panElevation, layout, target);
            }
            MoveRowToward(gains[i], target, amount);
        }
    }
    if (voice.manualPlacement && elevation > 1e-4f) {
        if (!stereo && rows >= 1) {
            TiltGainsTowardHeight(gains[0], voice.azimuth, elevation, layout);
        } else if (stereo && rows >= 2) {
            TiltGainsTowardHeight(gains[0], voice.azimuth + voice.spread, elevation, layout);
            TiltGainsTowardHeight(gains[1], voice.azimuth - voice.spread, elevation, layout);
        }
    }
}

void SpatialiseVoice(GainMatrix& result, const Voice& voice, bool stereo, SpeakerLayout layout,
                     float spatialAmount, float lfeSend) {
    static constexpr int kStereoRoles[2] = {kRoleL, kRoleR};
    static constexpr int kMonoRoles[1] = {kRoleC};
    const SpeakerLayout roles = stereo ? SpeakerLayout(kStereoRoles) : SpeakerLayout(kMonoRoles);
    const int sources = static_cast<int>(roles.size());
    result.resize(roles.size());
    for (int i = 0; i < sources; ++i) BuildChannelGainMask(roles[i], layout, result[i]);
    const float amount = voice.manualPlacement ? voice.placementAmount : voice.placementAmount * spatialAmount;
    ApplySpatialPlacement(result, voice, sources, static_cast<int>(layout.size()), layout, amount,
                          voice.elevation, true);
    const int lfe = FindRoleChannel(layout, kRoleLFE);
    // Added after the placement, which would otherwise rescale the send and pull it toward the
    // target. A send of 0.5 for a stereo source puts 0.25 in each row.
    if (lfeSend > 0.0f && lfe >= 0) {
        for (auto& row : result) row[lfe] += lfeSend / sources;
    }
}

float ComputeDiffuseSend(float amount, float weight, float rear) {
    const float a = std::min(amount, 1.0f);
    if (!(a > 0.0f)) return 0.0f;
    // The product tops out at 0.72, so the cap bites only near full amount, rear and weight.
    return std::min(0.67f, a * 0.72f * (0.7f + 0.3f * Unit(rear)) * (0.68f + 0.32f * Unit(weight)));
}
