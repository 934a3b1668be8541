#include "audio/dsp/loudness.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/dsp/dsp_filters.h"

namespace {

constexpr float kUnmeasured = -100.0f;

struct BiquadState {
    double s1 = 0.0;
    double s2 = 0.0;
};

// Transposed direct form II; s1 adds its state term first to shorten the dependency chain.
inline double RunBiquad(const BiquadCoefficients& c, BiquadState& state, double x) {
    const double y = c.b0 * x + state.s1;
    state.s1 = (c.b1 * x + state.s2) - c.a1 * y;
    state.s2 = c.b2 * x - c.a2 * y;
    return y;
}

struct KWeighting {
    BiquadCoefficients shelf;
    BiquadCoefficients highPass;
};

struct ChannelFilter {
    BiquadState shelf;
    BiquadState highPass;
};

// The shelf's output enters the high-pass in single precision, and the result is kept as float.
inline float KWeight(const KWeighting& k, ChannelFilter& state, float x) {
    const float shelved = static_cast<float>(RunBiquad(k.shelf, state.shelf, x));
    return static_cast<float>(RunBiquad(k.highPass, state.highPass, shelved));
}

// Both channels of a stereo frame side by side, so one packed instruction filters both; each
// lane computes exactly what the single-channel code does.
typedef double DoublePair __attribute__((vector_size(16)));
typedef float FloatPair __attribute__((vector_size(8)));

struct PairState {
    DoublePair s1 = {0.0, 0.0};
    DoublePair s2 = {0.0, 0.0};
};

inline DoublePair RunBiquadPair(const BiquadCoefficients& c, PairState& state, DoublePair x) {
    const DoublePair y = c.b0 * x + state.s1;
    state.s1 = (c.b1 * x + state.s2) - c.a1 * y;
    state.s2 = c.b2 * x - c.a2 * y;
    return y;
}

inline DoublePair RoundToFloat(DoublePair v) {
    return __builtin_convertvector(__builtin_convertvector(v, FloatPair), DoublePair);
}

struct MonoEnergy {
    const KWeighting& k;
    const float* left;
    ChannelFilter state;
    double operator()(std::int64_t i) {
        const double l = KWeight(k, state, left[i]);
        return l * l;
    }
};

struct StereoEnergy {
    const KWeighting& k;
    const float* left;
    const float* right;
    PairState shelf;
    PairState highPass;
    double operator()(std::int64_t i) {
        const DoublePair x = {left[i], right[i]};
        const DoublePair shelved = RoundToFloat(RunBiquadPair(k.shelf, shelf, x));
        const DoublePair y = RoundToFloat(RunBiquadPair(k.highPass, highPass, shelved));
        const DoublePair e = y * y;
        return e[0] + e[1];
    }
};

// Sums the squared filtered samples (both channels) of the next `count` frames per hop: `totals`
// over each whole hop, `heads` over its first `headLength` frames, a hop cut short by the end of
// the measured frames ending there. Every block is then the exact sum of its hops, so nothing is
// subtracted and no error builds up across blocks, and no filtered copy of the audio is kept. The
// sums run in the same order whatever the pieces the frames come in.
template <class Energy>
void SumHopEnergies(LoudnessMeter& m, Energy& energy, std::int64_t count) {
    const std::int64_t usable = std::min(count, m.end - m.fed);
    std::int64_t i = 0;
    while (i < usable) {
        if (!m.headTaken && m.inHop == m.headLength) {
            m.head = m.total;
            m.headTaken = true;
        }
        const std::int64_t boundary = m.headTaken ? m.hop : m.headLength;
        const std::int64_t n = std::min(boundary - m.inHop, usable - i);
        double total = m.total;
        for (std::int64_t j = i; j < i + n; ++j) total += energy(j);
        m.total = total;
        i += n;
        m.inHop += n;
        m.fed += n;
        if (m.inHop == m.hop || m.fed == m.end) {
            if (!m.headTaken) m.head = m.total;
            m.totals.push_back(m.total);
            m.heads.push_back(m.head);
            m.total = 0.0;
            m.head = 0.0;
            m.inHop = 0;
            m.headTaken = false;
        }
    }
}

KWeighting MeterWeighting(const LoudnessMeter& m) { return KWeighting{m.shelf, m.highPass}; }

float GatedLoudness(const std::vector<double>& blocks) {
    const double absoluteGate = std::pow(10.0, -6.9309);
    double sum = 0.0;
    std::int64_t kept = 0;
    for (double z : blocks) {
        if (z > absoluteGate) {
            sum += z;
            ++kept;
        }
    }
    if (kept == 0) return kUnmeasured;
    const double relativeGate = sum / static_cast<double>(kept) / 10.0;
    sum = 0.0;
    kept = 0;
    for (double z : blocks) {
        if (z > absoluteGate && z > relativeGate) {
            sum += z;
            ++kept;
        }
    }
    if (kept == 0) return kUnmeasured;
    return static_cast<float>(-0.691 + 10.0 * std::log10(sum / static_cast<double>(kept)));
}

}  // namespace

float LargestFiniteMagnitude(const float* samples, int count) {
    int i = 0;
    float largest = 0.0f;
#if defined(__SSE2__)
    // Four lanes in each of four registers, so that the maxima do not wait on each other. A
    // magnitude above the largest finite float (infinity) or unordered with it (NaN) counts as 0.
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 finite = _mm_set1_ps(FLT_MAX);
    const auto magnitude = [&](const float* at) {
        const __m128 m = _mm_and_ps(_mm_loadu_ps(at), signless);
        return _mm_and_ps(m, _mm_cmple_ps(m, finite));
    };
    __m128 lanes[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (; i + 16 <= count; i += 16) {
        for (int r = 0; r < 4; ++r) lanes[r] = _mm_max_ps(lanes[r], magnitude(samples + i + 4 * r));
    }
    for (; i + 4 <= count; i += 4) lanes[0] = _mm_max_ps(lanes[0], magnitude(samples + i));
    const __m128 folded = _mm_max_ps(_mm_max_ps(lanes[0], lanes[1]), _mm_max_ps(lanes[2], lanes[3]));
    alignas(16) float four[4];
    _mm_store_ps(four, folded);
    largest = std::max(std::max(four[0], four[1]), std::max(four[2], four[3]));
#endif
    for (; i < count; ++i) {
        if (std::isfinite(samples[i])) largest = std::max(largest, std::fabs(samples[i]));
    }
    return largest;
}

void StartLoudnessMeter(LoudnessMeter& meter, std::int64_t frames, int rate, bool stereo) {
    meter = LoudnessMeter{};
    meter.stereo = stereo;
    meter.rate = rate;
    meter.frames = frames;
    if (frames < 1 || rate < 1) return;
    DesignKWeightingShelf(rate, meter.shelf, meter.highPass);
    const std::int64_t blockLength = std::max(1, static_cast<int>(rate * 0.4));
    const std::int64_t hop = std::max(1, static_cast<int>(rate * 0.1));
    if (frames < blockLength) {
        // One block over everything there is.
        meter.end = frames;
        meter.hop = frames;
        meter.headLength = 0;
    } else {
        const std::int64_t blockCount = (frames - blockLength) / hop + 1;
        meter.end = (blockCount - 1) * hop + blockLength;  // frames after this are in no block
        meter.hop = hop;
        meter.headLength = blockLength % hop;
    }
    meter.totals.reserve(static_cast<std::size_t>(meter.end / meter.hop + 1));
    meter.heads.reserve(static_cast<std::size_t>(meter.end / meter.hop + 1));
}

void FeedLoudnessMeter(LoudnessMeter& meter, const float* left, const float* right, std::int64_t count) {
    if (count <= 0 || left == nullptr || meter.fed >= meter.end) return;
    const KWeighting k = MeterWeighting(meter);
    double* s = meter.filterState;
    if (meter.stereo && right != nullptr) {
        StereoEnergy energy{k, left, right, {{s[0], s[4]}, {s[1], s[5]}}, {{s[2], s[6]}, {s[3], s[7]}}};
        SumHopEnergies(meter, energy, count);
        const DoublePair kept[4] = {energy.shelf.s1, energy.shelf.s2, energy.highPass.s1, energy.highPass.s2};
        for (int j = 0; j < 4; ++j) {
            s[j] = kept[j][0];
            s[j + 4] = kept[j][1];
        }
        return;
    }
    MonoEnergy energy{k, left, {{s[0], s[1]}, {s[2], s[3]}}};
    SumHopEnergies(meter, energy, count);
    s[0] = energy.state.shelf.s1;
    s[1] = energy.state.shelf.s2;
    s[2] = energy.state.highPass.s1;
    s[3] = energy.state.highPass.s2;
}

float FinishLoudnessMeter(const LoudnessMeter& meter) {
    if (meter.frames < 1 || meter.rate < 1 || meter.totals.empty()) return kUnmeasured;
    std::vector<double> blocks;
    const int rate = meter.rate;
    const std::int64_t blockLength = std::max(1, static_cast<int>(rate * 0.4));
    if (meter.frames < blockLength) {
        blocks.push_back(meter.totals[0] / static_cast<double>(meter.frames));
        return GatedLoudness(blocks);
    }
    const std::int64_t hop = meter.hop;
    const std::int64_t blockCount = (meter.frames - blockLength) / hop + 1;
    const std::int64_t hopsPerBlock = blockLength / hop;
    const std::int64_t remainder = blockLength % hop;
    if (static_cast<std::int64_t>(meter.totals.size()) < blockCount + hopsPerBlock - (remainder > 0 ? 0 : 1)) {
        return kUnmeasured;  // fed fewer frames than it was started with
    }
    blocks.reserve(static_cast<std::size_t>(blockCount));
    for (std::int64_t b = 0; b < blockCount; ++b) {
        double sum = 0.0;
        for (std::int64_t j = b; j < b + hopsPerBlock; ++j) sum += meter.totals[static_cast<std::size_t>(j)];
        if (remainder > 0) sum += meter.heads[static_cast<std::size_t>(b + hopsPerBlock)];
        blocks.push_back(sum / static_cast<double>(blockLength));
    }
    return GatedLoudness(blocks);
}

float MeasureIntegratedLoudness(const float* left, const float* right, int frames, int rate) {
    if (frames < 1 || rate < 1 || left == nullptr) return kUnmeasured;
    LoudnessMeter meter;
    StartLoudnessMeter(meter, frames, rate, right != nullptr);
    FeedLoudnessMeter(meter, left, right, frames);
    return FinishLoudnessMeter(meter);
}
