/*
 * Works out two things for a voice: the gain that brings it to its bus's loudness target, and the
 * fade times and level it is played with. Loudness and peak are measured once and kept in the
 * voice; a process-wide memo, keyed by a hash of the samples, spares the measurement when another
 * voice holds the same audio. The fade calculation is separate and reads the voice's level through
 * VoiceLevel.
 */
#include "audio/mix/layer_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "audio/dsp/loudness.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/voice.h"
#include "foundation/clamp.h"
#include "project/sounding_time.h"

namespace {

// About -1 dB below full scale: loudness gain may not lift a voice's sample peak above this.
constexpr float kCeilingPeak = 0.891f;

float LargestMagnitude(const std::vector<float>& samples, int frames) {
    return LargestFiniteMagnitude(samples.data(), std::min(frames, static_cast<int>(samples.size())));
}

// A voice's audio by its content: two independent 64-bit hashes of its samples, its length and
// whether it is stereo. Two different sounds share a key with odds of about 2^-128.
struct VoiceContentKey {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    int frames = 0;
    // Part of the key because loudness is measured with the sample rate, so equal samples at
    // another rate need their own entry.
    int rate = 0;
    bool stereo = false;
    bool operator<(const VoiceContentKey& other) const {
        return std::tie(first, second, frames, rate, stereo) <
               std::tie(other.first, other.second, other.frames, other.rate, other.stereo);
    }
};

// Four lanes, each over every fourth pair of samples, so that their multiplications overlap
// instead of waiting on each other; the lanes are folded together, then the pairs and the sample
// left over are mixed in one after the other.
void HashSamples(const float* samples, int count, std::uint64_t& first, std::uint64_t& second) {
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kOther = 0xC2B2AE3D27D4EB4Full;
    constexpr int kLanes = 4;
    const auto mix = [](std::uint64_t& a, std::uint64_t& b, std::uint64_t word) {
        a = (a ^ word) * kOdd;
        b = ((b + word) ^ (b >> 29)) * kOther;
    };
    std::uint64_t a[kLanes];
    std::uint64_t b[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
        // Each lane starts from a different value, so that the same word gives different results
        // in different lanes.
        a[lane] = first + static_cast<std::uint64_t>(lane) * kOther;
        b[lane] = second + static_cast<std::uint64_t>(lane) * kOdd;
    }
    int i = 0;
    // One pass takes eight samples. With 21 samples the lanes cover 16, the pair loop below takes
    // 4 and the last one is mixed in alone.
    for (; i + 2 * kLanes <= count; i += 2 * kLanes) {
        for (int lane = 0; lane < kLanes; ++lane) {
            std::uint64_t word = 0;
            // Copies the bit pattern, so 0.0 and -0.0 hash differently; that costs at most one
            // more measurement.
            std::memcpy(&word, samples + i + 2 * lane, sizeof word);
            mix(a[lane], b[lane], word);
        }
    }
    std::uint64_t foldedA = a[0];
    std::uint64_t foldedB = b[0];
    for (int lane = 1; lane < kLanes; ++lane) mix(foldedA, foldedB, a[lane] ^ (b[lane] << 1));
    for (; i + 2 <= count; i += 2) {
        std::uint64_t word = 0;
        std::memcpy(&word, samples + i, sizeof word);
        mix(foldedA, foldedB, word);
    }
    if (i < count) {
        std::uint32_t last = 0;
        std::memcpy(&last, samples + i, sizeof last);
        mix(foldedA, foldedB, last);
    }
    // Multiplication carries changes only towards the high bits; the shift brings them back into
    // the low ones.
    first = foldedA ^ (foldedA >> 32);
    second = foldedB ^ (foldedB >> 31);
}

VoiceContentKey KeyOf(const Voice& voice, int frames, bool stereo, int rate) {
    VoiceContentKey key;
    key.first = 0x243F6A8885A308D3ull;
    key.second = 0x13198A2E03707344ull;
    HashSamples(voice.left.data(), frames, key.first, key.second);
    // Continues from the left channel's hash instead of starting afresh, so the order of the
    // channels counts.
    if (stereo) HashSamples(voice.right.data(), frames, key.first, key.second);
    key.frames = frames;
    key.rate = rate;
    key.stereo = stereo;
    return key;
}

struct MeasuredLevels {
    float loudness = 0.0f;
    float samplePeak = 0.0f;
};

// What was measured of audio rendered before: a full build renders every layer twice (as it is
// generated, then after the deconfliction passes), mostly to the same samples. Any thread; bounded.
class LevelMemo {
public:
    bool Find(const VoiceContentKey& key, MeasuredLevels& out) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = levels_.find(key);
        if (found == levels_.end()) return false;
        out = found->second;
        return true;
    }
    void Store(const VoiceContentKey& key, const MeasuredLevels& levels) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A full memo is emptied as a whole. This loses no results for good, since a missing entry
        // is just measured again.
        if (levels_.size() >= kMostEntries) levels_.clear();
        levels_[key] = levels;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        levels_.clear();
    }

private:
    static constexpr std::size_t kMostEntries = 16384;
    std::mutex mutex_;
    std::map<VoiceContentKey, MeasuredLevels> levels_;
};

// One memo for the whole process, created on first use; the language makes that creation
// thread-safe.
LevelMemo& GetLevelMemo() {
    static LevelMemo memo;
    return memo;
}

float FadeTime(const std::vector<float>& times, int index, float fallback) {
    return index >= 0 && index < static_cast<int>(times.size()) ? times[static_cast<std::size_t>(index)] : fallback;
}

}  // namespace

// Leaves the gain at 1 when normalisation is off, the voice has no frames or its loudness is -90
// or lower. The result is written in each case, so a gain from an earlier setting does not linger.
void ComputeLayerGain(const MixEngine& engine, Voice& voice, int rate, float* outGain) {
    float gain = 1.0f;
    const int frames = std::min(voice.frameCount, static_cast<int>(voice.left.size()));
    if (engine.normalizeLUFS && frames > 0) {
        const bool stereo = voice.stereo && static_cast<int>(voice.right.size()) >= frames;
        // A loudness below -900 marks a voice not yet measured. Code that changes the samples must
        // set it back there, or the old measurement is used again.
        if (voice.loudness < -900.0f) {
            const VoiceContentKey key = KeyOf(voice, frames, stereo, rate);
            MeasuredLevels levels;
            // The memo is not locked during the measurement, so two threads may measure the same
            // audio at once; both then store a result under the same key.
            if (!GetLevelMemo().Find(key, levels)) {
                levels.loudness =
                    MeasureIntegratedLoudness(voice.left.data(), stereo ? voice.right.data() : nullptr, frames, rate);
                levels.samplePeak = LargestMagnitude(voice.left, frames);
                if (stereo) levels.samplePeak = std::max(levels.samplePeak, LargestMagnitude(voice.right, frames));
                GetLevelMemo().Store(key, levels);
            }
            voice.loudness = levels.loudness;
            voice.samplePeak = levels.samplePeak;
        }
        if (voice.loudness > -90.0f) {
            const float target = engine.busTargetLUFS[ClampInt(voice.group, 0, kEngineBusses - 1)];
            // With a target of -23 and a measured -35 the difference is 12 dB, a gain of 3.98. A
            // sample peak of 0.5 then limits it to 0.891 / 0.5 = 1.78.
            const float difference = ClampFloat(target - voice.loudness, -30.0f, 18.0f);
            gain = std::pow(10.0f, difference / 20.0f);
            if (voice.samplePeak > 0.0f) gain = std::min(gain, kCeilingPeak / voice.samplePeak);
        }
    }
    voice.loudnessGain = gain;
    if (outGain != nullptr) *outGain = gain;
}

void ClearMeasuredLevels() { GetLevelMemo().Clear(); }

VoiceFadeParams ComputeVoiceFadeTimes(const Voice& voice, int voiceIndex, const MixEngine& engine, float gainScale,
                                      int rate, double startTime) {
    VoiceFadeParams params;
    // Only the end of the function sets `valid`, so an early return hands back parameters without
    // that mark.
    if (voice.muted || voice.frameCount <= 0 || rate < 1) return params;
    // Both times are rounded to samples before subtracting, which keeps a voice on the same sample
    // of the timeline wherever rendering starts.
    params.startFrame = SecondsToNearestSample(voice.start, rate) - SecondsToNearestSample(startTime, rate);
    params.gain = VoiceLevel(voice, gainScale);
    // Written as a negation so that a NaN gain is turned away along with an inaudible one.
    if (!(params.gain >= 1e-6f)) return params;

    const float requestedAttack = FadeTime(engine.attackTimes, voiceIndex, kDefaultAttackSeconds);
    const float requestedRelease = FadeTime(engine.releaseTimes, voiceIndex, kDefaultReleaseSeconds);
    const float length = voice.duration;
    const float most = 0.45f * length;
    const float attackFloor = voice.transient ? 0.0015f : 0.015f;
    // A transient's fade-in may not run past its sync offset: with 0.04 s in a voice of 0.2 s the
    // ceiling is 0.04 s, not 0.09 s.
    const float attackCeiling = voice.transient ? std::min(std::max(voice.syncOffset, 0.0015f), most) : most;
    float attack = requestedAttack < attackFloor ? attackFloor
                                                 : std::min(std::max(attackFloor, attackCeiling), requestedAttack);
    float release = requestedRelease < 0.015f ? 0.015f : std::min(std::max(0.015f, most), requestedRelease);
    const float budget = 0.9f * length;
    // In short voices the floors can exceed the 45 percent limit. At 0.02 s both fades start at
    // 0.015 s, and scaling by 0.018 / 0.03 makes each 0.009 s. A zero length gives zero fades.
    if (attack + release > budget) {
        const float scale = budget / (attack + release);
        attack *= scale;
        release *= scale;
    }
    params.attack = attack;
    params.release = release;
    params.secondsPerFrame = 1.0f / static_cast<float>(rate);
    params.inverseDuration = length > 0.0f ? 1.0f / length : 0.0f;
    params.valid = true;
    return params;
}
