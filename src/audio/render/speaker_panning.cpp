/*
 * Turns directions into per-speaker gains for a layout. PanToNearestSpeakers splits a gain between
 * the two speakers around an azimuth; PanToLayout runs it once for the ear-level ring and once for
 * the height ring. ComputeStereoSpatialCurves blends from the unplaced position to the voice's,
 * restores the level through MatchRmsGain and tilts hand-placed voices last.
 * MemoStereoSpatialCurves wraps it and skips the work while its inputs stay the same. The scratch
 * and the memo come from the caller and carry state between calls.
 */
#include "audio/render/speaker_panning.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <numbers>

#include "audio/render/voice.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kHalfPower = 0.70710677f;

// The angle wrapped into -pi..pi, halves rounding to even as std::remainder does, but without
// its cost: the live mix pans every voice of every block.
double Wrap(double angle) {
    constexpr double kTurn = 2.0 * kPi;
    // 190 degrees becomes -170; exactly 180 stays, as half a turn rounds to the even 0.
    return angle - kTurn * std::nearbyint(angle / kTurn);
}

// Index -1, as a failed role lookup gives, or one past the vector adds nothing, so callers need no
// test of their own.
void AddAt(std::vector<float>& gains, int index, float gain) {
    if (index >= 0 && index < static_cast<int>(gains.size())) gains[index] += gain;
}

// The first channel of the list of roles that the layout has, or -1.
int FirstPresent(SpeakerLayout layout, std::initializer_list<int> roles) {
    for (int role : roles) {
        const int channel = FindRoleChannel(layout, role);
        if (channel >= 0) return channel;
    }
    return -1;
}

// a x placed + (1 - a) x natural, never negative, at the power of natural.
void BlendTowardPlaced(const std::vector<float>& natural, const std::vector<float>& placed, float a,
                       std::vector<float>& gains) {
    gains.resize(natural.size());
    for (size_t k = 0; k < natural.size(); ++k) {
        const float p = k < placed.size() ? placed[k] : 0.0f;
        gains[k] = std::max(0.0f, a * p + (1.0f - a) * natural[k]);
    }
    // Halfway between two separate speakers the plain mix has half the power; this brings it back
    // to that of the natural pan.
    MatchRmsGain(natural, gains);
}

}  // namespace

// Adds to the gains without clearing them, so both rings can share one vector; the caller sets it
// to zero first. A tiny or NaN gain, an empty layout or a non-finite azimuth adds nothing.
void PanToNearestSpeakers(float azimuth, SpeakerLayout layout, bool heightRing, float gain, std::vector<float>& gains) {
    if (!(gain > 1e-6f) || layout.empty() || !std::isfinite(azimuth)) return;
    int left = -1, right = -1;
    double leftD = 0.0, rightD = 0.0;
    double leftAz = 0.0, rightAz = 0.0;
    for (size_t c = 0; c < layout.size(); ++c) {
        float az = 0.0f, el = 0.0f;
        if (IsHeightRole(layout[c]) != heightRing || !SpeakerDirection(layout[c], az, el)) continue;
        const double d = Wrap(static_cast<double>(az) - azimuth);
        if (d >= 0.0 && (left < 0 || d < leftD)) {
            left = static_cast<int>(c);
            leftD = d;
            leftAz = az;
        } else if (d < 0.0 && (right < 0 || d > rightD)) {
            right = static_cast<int>(c);
            rightD = d;
            rightAz = az;
        }
    }
    if (left >= 0 && right >= 0) {
        // Wrapped so that pairs behind the listener work: for speakers at 110 and -110 degrees and
        // azimuth 180, the span is 140 instead of 220, the position 70 and f = 0.5.
        const double span = Wrap(leftAz - rightAz);
        const double position = Wrap(azimuth - rightAz);
        const double f = std::fabs(span) <= 1e-6 ? 0.5 : std::clamp(position / span, 0.0, 1.0);
        // cos and sin keep the summed power at gain squared. Between speakers at 30 and -30
        // degrees, azimuth 15 gives f = 0.75: about 0.92 left and 0.38 right.
        AddAt(gains, right, static_cast<float>(gain * std::cos(f * kPi / 2.0)));
        AddAt(gains, left, static_cast<float>(gain * std::sin(f * kPi / 2.0)));
    } else if (left >= 0) {
        AddAt(gains, left, gain);
    } else if (right >= 0) {
        AddAt(gains, right, gain);
    }
}

void PanToLayout(float azimuth, float elevation, SpeakerLayout layout, std::vector<float>& gains) {
    gains.assign(layout.size(), 0.0f);
    // Without height speakers the elevation is ignored and the ear ring keeps the full gain
    // instead of dropping to cos(el). With them, 30 degrees gives 0.87 and 0.5, whose squares sum
    // to 1.
    float ear = 1.0f, height = 0.0f;
    if (LayoutHasHeight(layout)) {
        const float el = std::isfinite(elevation) ? std::clamp(elevation, 0.0f, std::numbers::pi_v<float> / 2.0f) : 0.0f;
        ear = std::cos(el);
        height = std::sin(el);
    }
    PanToNearestSpeakers(azimuth, layout, false, ear, gains);
    PanToNearestSpeakers(azimuth, layout, true, height, gains);
}

void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout) {
    thread_local std::vector<float> scratch;
    TiltGainsTowardHeight(gains, azimuth, elevation, layout, scratch);
}

void TiltGainsTowardHeight(std::vector<float>& gains, float azimuth, float elevation, SpeakerLayout layout,
                           std::vector<float>& scratch) {
    if (!(elevation >= 1e-4f)) return;
    const double el = std::min(static_cast<double>(elevation), std::numbers::pi / 2.0);
    scratch.assign(gains.size(), 0.0f);
    PanToNearestSpeakers(azimuth, layout, true, 1.0f, scratch);
    double heightPower = 0.0, power = 0.0;
    for (size_t i = 0; i < gains.size(); ++i) {
        heightPower += static_cast<double>(scratch[i]) * scratch[i];
        power += static_cast<double>(gains[i]) * gains[i];
    }
    // No height speaker was hit, or the gains are silent or not finite: there is no usable ratio
    // to scale by, so the row stays as it is.
    if (heightPower < 1e-9 || power < 1e-12 || !std::isfinite(power)) return;
    // The square root brings the height pan to the row's power before the sine applies. At 30
    // degrees, 0.75 of the power stays and 0.25 goes up; the sum holds where the gains and the
    // height pan share no channel.
    const double lift = std::sqrt(power / heightPower) * std::sin(el);
    const double keep = std::cos(el);
    for (size_t i = 0; i < gains.size(); ++i) {
        gains[i] = static_cast<float>(keep * gains[i] + lift * scratch[i]);
    }
}

// A role the layout has gets gain 1 on its own channel. A missing kRoleC splits over L and R, a
// missing kRoleLFE feeds nothing, and others take the first role present in their list: kRoleLtr
// without Lrs lands on Ls at 0.71.
void BuildChannelGainMask(int role, SpeakerLayout layout, std::vector<float>& mask) {
    mask.assign(layout.size(), 0.0f);
    const int own = FindRoleChannel(layout, role);
    if (own >= 0) {
        mask[own] = 1.0f;
        return;
    }
    int fallback = -1;
    switch (role) {
    case kRoleC:
    case kRoleNone:
        AddAt(mask, FindRoleChannel(layout, kRoleL), kHalfPower);
        AddAt(mask, FindRoleChannel(layout, kRoleR), kHalfPower);
        return;
    case kRoleLFE:
        return;
    case kRoleLs:
    case kRoleLtf:
        fallback = FirstPresent(layout, {kRoleL});
        break;
    case kRoleRs:
    case kRoleRtf:
        fallback = FirstPresent(layout, {kRoleR});
        break;
    case kRoleLrs:
        fallback = FirstPresent(layout, {kRoleLs, kRoleL});
        break;
    case kRoleRrs:
        fallback = FirstPresent(layout, {kRoleRs, kRoleR});
        break;
    case kRoleLtr:
        fallback = FirstPresent(layout, {kRoleLrs, kRoleLs, kRoleL});
        break;
    case kRoleRtr:
        fallback = FirstPresent(layout, {kRoleRrs, kRoleRs, kRoleR});
        break;
    default:
        fallback = FirstPresent(layout, {kRoleL, kRoleR});
        break;
    }
    AddAt(mask, fallback, kHalfPower);
}

void MatchRmsGain(const std::vector<float>& reference, std::vector<float>& gains) {
    double target = 0.0, power = 0.0;
    for (float g : reference) target += static_cast<double>(g) * g;
    for (float g : gains) power += static_cast<double>(g) * g;
    // Near-silent or non-finite gains are left as they are, which avoids a division by zero. A
    // target of 1 against a power of 0.25 scales by 2.
    if (!(power > 1e-9) || !std::isfinite(power) || !std::isfinite(target)) return;
    const float scale = static_cast<float>(std::sqrt(target / power));
    for (float& g : gains) g *= scale;
}

// The natural positions (stereo at +-30 degrees, mono ahead) of the layout, kept in the scratch
// while the layout stays the same: they are the same for every voice of a block.
void RefreshNaturalPositions(SpeakerLayout layout, SpatialCurveScratch& scratch) {
    constexpr float kThirty = std::numbers::pi_v<float> / 6.0f;
    const int count = static_cast<int>(layout.size());
    if (count == scratch.naturalCount && std::equal(layout.begin(), layout.end(), scratch.naturalRoles)) return;
    PanToLayout(kThirty, 0.0f, layout, scratch.natural[0]);
    PanToLayout(-kThirty, 0.0f, layout, scratch.natural[1]);
    PanToLayout(0.0f, 0.0f, layout, scratch.natural[2]);
    const bool cacheable = count <= static_cast<int>(std::size(scratch.naturalRoles));
    // -1 matches no layout, so one too wide for naturalRoles is computed again on each call.
    scratch.naturalCount = cacheable ? count : -1;
    if (cacheable) std::copy(layout.begin(), layout.end(), scratch.naturalRoles);
}

void ComputeStereoSpatialCurves(const Voice& voice, bool stereo, SpeakerLayout layout, float amount,
                                std::vector<float>& gainsA, std::vector<float>& gainsB, SpatialCurveScratch& scratch) {
    RefreshNaturalPositions(layout, scratch);
    const float a = amount > 0.0f ? std::min(amount, 1.0f) : 0.0f;  // NaN reads as 0
    const float azimuth = std::isfinite(voice.azimuth) ? voice.azimuth : 0.0f;
    const float spread = std::isfinite(voice.spread) ? voice.spread : 0.0f;
    const float elevation = std::isfinite(voice.elevation) ? voice.elevation : 0.0f;
    // A hand-placed voice keeps the height for the tilt afterwards.
    const bool tilt = voice.manualPlacement && elevation > 1e-4f;
    const float panElevation = voice.manualPlacement ? 0.0f : elevation;
    if (stereo) {
        PanToLayout(azimuth + spread, panElevation, layout, scratch.placed);
        // Both sides share scratch.placed, so side A is blended before side B's pan overwrites it.
        BlendTowardPlaced(scratch.natural[0], scratch.placed, a, gainsA);
        PanToLayout(azimuth - spread, panElevation, layout, scratch.placed);
        BlendTowardPlaced(scratch.natural[1], scratch.placed, a, gainsB);
        // The tilt does not depend on the amount: even at 0 a hand-placed voice is lifted.
        if (tilt) {
            TiltGainsTowardHeight(gainsA, azimuth + spread, elevation, layout, scratch.tilt);
            TiltGainsTowardHeight(gainsB, azimuth - spread, elevation, layout, scratch.tilt);
        }
        return;
    }
    PanToLayout(azimuth, panElevation, layout, scratch.placed);
    BlendTowardPlaced(scratch.natural[2], scratch.placed, a, gainsA);
    if (tilt) TiltGainsTowardHeight(gainsA, azimuth, elevation, layout, scratch.tilt);
    gainsB.assign(layout.size(), 0.0f);
}

void MemoStereoSpatialCurves(const Voice& voice, bool stereo, SpeakerLayout layout, float amount,
                             SpatialGainMemo& memo, std::vector<float>& gainsA, std::vector<float>& gainsB,
                             SpatialCurveScratch& scratch) {
    // Bits compare a NaN as equal to itself, so a NaN input can still hit; 0 and -0 differ, which
    // costs just a recomputation.
    const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
    const int count = static_cast<int>(layout.size());
    const bool keepable = count <= kMemoSpeakers;
    if (keepable && memo.valid && memo.stereo == stereo && memo.manual == voice.manualPlacement &&
        memo.azimuthBits == bits(voice.azimuth) && memo.spreadBits == bits(voice.spread) &&
        memo.elevationBits == bits(voice.elevation) && memo.amountBits == bits(amount) &&
        memo.roleCount == count && std::equal(layout.begin(), layout.end(), memo.roles)) {
        // On a hit gainsA and gainsB are not written; the gains are those held in the memo.
        return;
    }
    ComputeStereoSpatialCurves(voice, stereo, layout, amount, gainsA, gainsB, scratch);
    for (int s = 0; s < kMemoSpeakers; ++s) {
        // Slots beyond the layout are zeroed, so none from a wider one linger.
        memo.gainsA[s] = s < static_cast<int>(gainsA.size()) ? gainsA[s] : 0.0f;
        memo.gainsB[s] = s < static_cast<int>(gainsB.size()) ? gainsB[s] : 0.0f;
    }
    memo.valid = keepable;
    if (!keepable) return;
    memo.stereo = stereo;
    memo.manual = voice.manualPlacement;
    memo.azimuthBits = bits(voice.azimuth);
    memo.spreadBits = bits(voice.spread);
    memo.elevationBits = bits(voice.elevation);
    memo.amountBits = bits(amount);
    memo.roleCount = count;
    std::copy(layout.begin(), layout.end(), memo.roles);
}
