/*
 * Turns a multichannel bed into two ear signals and adds delayed, smoothed copies of them as early
 * reflections. Set-up derives delays, gains and filter coefficients from each speaker's direction
 * and the sample rate; processing then uses these and carries ring positions and filter states
 * from block to block. Set-up must come first, and a change of rate has to pass through
 * FollowHeadphoneSampleRate, since delays are stored in samples and coefficients hold for one
 * rate. The reflections work in place on the ears that ProcessVirtualizer has written.
 */
#include "audio/mix/headphone_virtualizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kDefaultRate = 48000;
// Longest interaural delay in samples. A speaker at 90 degrees needs 37 samples at 48000 Hz, but
// 147 at 192000 Hz, which is held to 126.
constexpr int kMaxItd = 126;
constexpr double kHeadSeconds = 0.00076530606;  // largest interaural delay, at 90 degrees
// The two ears' delays differ tap for tap, so the reflections do not arrive as the same pattern on
// both sides.
constexpr double kLeftTapMs[kReflectionTaps] = {7.9, 15.1, 19.3, 27.3, 31.1, 40.7};
constexpr double kRightTapMs[kReflectionTaps] = {9.3, 13.1, 21.7, 24.7, 33.9, 37.9};

// 1 - exp(-2 pi f / rate): the coefficient of a one-pole low-pass at f.
float OnePoleCoef(double hz, double rate) { return static_cast<float>(1.0 - std::exp(-kTwoPi * hz / rate)); }

// A design frequency held below the Nyquist frequency, so that low rates keep the filters stable.
double BelowNyquist(double hz, double rate) { return std::min(hz, 0.45 * rate); }

// Dividing by a0 here spares RunBiquad that term on each sample. The filter memory is cleared too,
// so designing a section again drops its running state.
void SetNormalised(Biquad& section, double b0, double b1, double b2, double a0, double a1, double a2) {
    section.b0 = static_cast<float>(b0 / a0);
    section.b1 = static_cast<float>(b1 / a0);
    section.b2 = static_cast<float>(b2 / a0);
    section.a1 = static_cast<float>(a1 / a0);
    section.a2 = static_cast<float>(a2 / a0);
    section.z1 = 0.0f;
    section.z2 = 0.0f;
}

// Peaking equaliser of the audio-EQ cookbook; `q2` is 2Q.
void DesignPeak(Biquad& section, double hz, double dbOver40, double q2, double rate) {
    const double w0 = kTwoPi * BelowNyquist(hz, rate) / rate;
    // The gain arrives as decibels over 40: 0.1125 is a boost of 4.5 dB, -0.0875 a cut of 3.5 dB.
    const double a = std::pow(10.0, dbOver40);
    const double alpha = std::sin(w0) / q2;
    const double c = std::cos(w0);
    SetNormalised(section, 1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
}

// High shelf of the audio-EQ cookbook with slope 1.
void DesignHighShelf(Biquad& section, double hz, double dbOver40, double rate) {
    const double w0 = kTwoPi * BelowNyquist(hz, rate) / rate;
    const double a = std::pow(10.0, dbOver40);
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / 2.0 * std::sqrt(2.0);
    const double root = 2.0 * std::sqrt(a) * alpha;
    SetNormalised(section, a * ((a + 1.0) + (a - 1.0) * c + root), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
                  a * ((a + 1.0) + (a - 1.0) * c - root), (a + 1.0) - (a - 1.0) * c + root,
                  2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - root);
}

// Transposed direct form II. The order matters: z1 takes the old z2 before z2 is overwritten.
float RunBiquad(Biquad& s, float x) {
    const float y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

void SetUpSpeaker(VirtualSpeaker& speaker, int role, double rate) {
    speaker = VirtualSpeaker{};
    float az = 0.0f, el = 0.0f;
    if (!SpeakerDirection(role, az, el)) {
        // LFE and channels without a position reach both ears unprocessed.
        speaker.enabled = true;
        // Half the signal goes to each ear, with no delay, head shadow or equaliser.
        speaker.bypass = true;
        speaker.nearGain = 0.5f;
        speaker.farGain = 0.5f;
        return;
    }
    const double s = std::sin(az);
    const double c = std::cos(az);
    // The sideways part of the direction, 0 straight ahead or behind and 1 at 90 degrees. It
    // drives the delay, the far ear's level and its low-pass.
    const double e = std::fabs(s);
    speaker.enabled = true;
    // A non-negative sine puts the speaker on the left, so a centre speaker at 0 counts the left
    // ear as near.
    speaker.leftSide = s >= 0.0;
    speaker.itdSamples = std::min(static_cast<int>(e * kHeadSeconds * rate + 0.5), kMaxItd);
    speaker.nearGain = 1.0f;
    speaker.farGain = static_cast<float>(1.0 - 0.52 * e);
    // The far ear's low-pass closes quickly as the speaker moves aside: 9550 Hz at the front, 2800
    // Hz at e = 0.5 and 550 Hz at 90 degrees.
    double farCut = 550.0 + 9000.0 * (1.0 - e) * (1.0 - e);
    double nearCut = 16000.0;
    if (c < 0.0) {
        speaker.nearGain = 0.92f;
        speaker.farGain *= 0.92f;
        // Speakers behind the listener sound duller in both ears: the cutoff falls from 9000 Hz
        // just behind the side to 2000 Hz directly behind. The far ear keeps its own cutoff where
        // that is lower still.
        const double rear = 2000.0 + 7000.0 * (c + 1.0);
        nearCut = std::min(rear, nearCut);
        farCut = std::min(farCut, rear);
    }
    speaker.nearCoef = OnePoleCoef(nearCut, rate);
    speaker.farCoef = OnePoleCoef(farCut, rate);
    if (IsHeightRole(role)) {
        speaker.heightEq = true;
        DesignPeak(speaker.heightBiquads[0], 7800.0, 0.1125, 2.1, rate);
        DesignPeak(speaker.heightBiquads[1], 5000.0, -0.0875, 2.6, rate);
        DesignHighShelf(speaker.heightBiquads[2], 12000.0, 0.05, rate);
        speaker.nearGain *= 1.03f;
        speaker.farGain *= 1.03f;
    }
}

}  // namespace

// Speakers beyond the layout are reset and given no role, so nothing of a longer earlier layout
// remains. Entries past kMonitorChannels are ignored.
void SetupHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer, SpeakerLayout layout, int sampleRate) {
    const int rate = sampleRate >= 1 ? sampleRate : kDefaultRate;
    const int count = std::min(static_cast<int>(layout.size()), kMonitorChannels);
    for (int j = 0; j < kMonitorChannels; ++j) {
        if (j < count) {
            SetUpSpeaker(virtualizer.speakers[j], layout[j], rate);
            virtualizer.roles[j] = layout[j];
        } else {
            virtualizer.speakers[j] = VirtualSpeaker{};
            virtualizer.roles[j] = kRoleNone;
        }
    }
    // Splits the far ear's signal at 1200 Hz: the part below is delayed, the part above is not.
    virtualizer.crossoverCoef = OnePoleCoef(1200.0, rate);
    virtualizer.speakerCount = count;
    virtualizer.sampleRate = rate;
}

void ResetHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer) {
    for (VirtualSpeaker& speaker : virtualizer.speakers) {
        std::fill(std::begin(speaker.ring), std::end(speaker.ring), 0.0f);
        speaker.ringPos = 0;
        std::fill(std::begin(speaker.states), std::end(speaker.states), 0.0f);
        for (Biquad& section : speaker.heightBiquads) {
            section.z1 = 0.0f;
            section.z2 = 0.0f;
        }
    }
}

void SetupEarlyReflections(EarlyReflections& reflections, int sampleRate) {
    const int rate = sampleRate >= 1 ? sampleRate : kDefaultRate;
    std::fill(reflections.ringLeft.begin(), reflections.ringLeft.end(), 0.0f);
    std::fill(reflections.ringRight.begin(), reflections.ringRight.end(), 0.0f);
    reflections.pos = 0;
    for (int k = 0; k < kReflectionTaps; ++k) {
        // Truncated to whole samples: 7.9 ms is 379 samples at 48000 Hz. The cap matters because a
        // delay of a full ring would wrap round to the sample just written.
        reflections.leftTaps[k] = std::min(static_cast<int>(rate * kLeftTapMs[k] / 1000.0), kReflectionRing - 2);
        reflections.rightTaps[k] = std::min(static_cast<int>(rate * kRightTapMs[k] / 1000.0), kReflectionRing - 2);
    }
    reflections.smoothCoef = OnePoleCoef(4500.0, rate);
    reflections.smoothLeft = 0.0f;
    reflections.smoothRight = 0.0f;
    reflections.sampleRate = rate;
}

void FollowHeadphoneSampleRate(HeadphoneVirtualizer& virtualizer, EarlyReflections& reflections, int sampleRate) {
    if (sampleRate < 1) return;
    // A stored rate of 0 means never set up, and such a stage is left alone.
    if (virtualizer.sampleRate != 0 && virtualizer.sampleRate != sampleRate) {
        // The new set-up reads the stored roles and writes the same values back, so the layout
        // survives the change of rate.
        SetupHeadphoneVirtualizer(virtualizer, SpeakerLayout(virtualizer.roles, virtualizer.speakerCount), sampleRate);
        ResetHeadphoneVirtualizer(virtualizer);
    }
    if (reflections.sampleRate != 0 && reflections.sampleRate != sampleRate) SetupEarlyReflections(reflections, sampleRate);
}

void ProcessVirtualizer(HeadphoneVirtualizer& virtualizer, const float* interleaved, int channels, int frames,
                        float* left, float* right) {
    if (frames <= 0) return;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    if (!interleaved || channels <= 0) return;
    // Bed channels without a speaker and speakers without a bed channel are both skipped.
    const int count = std::min({channels, virtualizer.speakerCount, kMonitorChannels});
    const float cross = virtualizer.crossoverCoef;
    // Speaker by speaker over the block: each one's state stays in registers.
    for (int j = 0; j < count; ++j) {
        VirtualSpeaker& sp = virtualizer.speakers[j];
        if (!sp.enabled) continue;
        float* nearOut = sp.leftSide ? left : right;
        float* farOut = sp.leftSide ? right : left;
        // Wrapping with a mask needs a ring length that is a power of two.
        int pos = sp.ringPos & (kVirtualSpeakerRing - 1);
        const int itd = std::clamp(sp.itdSamples, 0, kVirtualSpeakerRing - 1);
        float lowIn = sp.states[0], lowDelayed = sp.states[1], nearState = sp.states[2], farState = sp.states[3];
        const float* in = interleaved + j;
        for (int i = 0; i < frames; ++i, in += channels) {
            float x = *in;
            if (sp.heightEq) {
                for (Biquad& section : sp.heightBiquads) x = RunBiquad(section, x);
            }
            // Written before the delayed read below, so that a delay of 0 returns the current
            // sample.
            sp.ring[pos] = x;
            if (sp.bypass) {
                left[i] += sp.nearGain * x;
                right[i] += sp.farGain * x;
            } else {
                lowIn += cross * (x - lowIn);
                // The same low-pass as lowIn, run on the delayed input. Its output is the low band
                // arriving late, while x - lowIn on the far ear's path is the undelayed rest.
                lowDelayed += cross * (sp.ring[(pos - itd) & (kVirtualSpeakerRing - 1)] - lowDelayed);
                nearState += sp.nearCoef * (x - nearState);
                farState += sp.farCoef * ((x - lowIn) - farState);
                nearOut[i] += sp.nearGain * nearState;
                farOut[i] += sp.farGain * (farState + lowDelayed);
            }
            pos = (pos + 1) & (kVirtualSpeakerRing - 1);
        }
        // The local copies go back into the speaker so that the next block continues without a
        // jump.
        sp.ringPos = pos;
        sp.states[0] = lowIn;
        sp.states[1] = lowDelayed;
        sp.states[2] = nearState;
        sp.states[3] = farState;
    }
}

void ProcessEarlyReflections(EarlyReflections& r, float* left, float* right, int frames) {
    // Rings that are too short would be indexed out of bounds, so the ears are left as they are.
    if (static_cast<int>(r.ringLeft.size()) < kReflectionRing || static_cast<int>(r.ringRight.size()) < kReflectionRing) {
        return;
    }
    constexpr int kMask = kReflectionRing - 1;
    float* ringL = r.ringLeft.data();
    float* ringR = r.ringRight.data();
    int pos = r.pos & kMask;
    for (int i = 0; i < frames; ++i) {
        // The ring takes the dry sample before the reflections are added to it below, so
        // reflections are not fed back into later ones.
        ringL[pos] = left[i];
        ringR[pos] = right[i];
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < kReflectionTaps; ++k) {
            const float lk = ringL[(pos - r.leftTaps[k]) & kMask];
            const float rk = ringR[(pos - r.rightTaps[k]) & kMask];
            // Each ear hears its own tap at full tap gain plus the other ear's tap scaled by
            // crossFeed.
            sumL += r.tapGains[k] * (lk + r.crossFeed * rk);
            sumR += r.tapGains[k] * (rk + r.crossFeed * lk);
        }
        r.smoothLeft += r.smoothCoef * (sumL - r.smoothLeft);
        r.smoothRight += r.smoothCoef * (sumR - r.smoothRight);
        left[i] += r.level * r.smoothLeft;
        right[i] += r.level * r.smoothRight;
        pos = (pos + 1) & kMask;
    }
    r.pos = pos;
}
