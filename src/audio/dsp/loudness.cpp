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

// K-weights the first `end` frames once and sums the squared filtered samples (both channels) per
// hop: `totals` over each whole hop, `heads` over its first `headLength` frames. Every block is then
// the exact sum of its hops, so nothing is subtracted and no error builds up across blocks, and no
// filtered copy of the audio is kept.
template <class Energy>
void SumHopEnergies(Energy energy, std::int64_t end, std::int64_t hop, std::int64_t headLength,
                    std::vector<double>& totals, std::vector<double>& heads) {
    for (std::int64_t start = 0; start < end; start += hop) {
        const std::int64_t stop = std::min(start + hop, end);
        const std::int64_t headStop = std::min(start + headLength, stop);
        double total = 0.0;
        std::int64_t i = start;
        for (; i < headStop; ++i) total += energy(i);
        const double head = total;
        for (; i < stop; ++i) total += energy(i);
        totals.push_back(total);
        heads.push_back(head);
    }
}

void SumEnergies(const KWeighting& k, const float* left, const float* right, std::int64_t end, std::int64_t hop,
                 std::int64_t headLength, std::vector<double>& totals, std::vector<double>& heads) {
    totals.reserve(static_cast<std::size_t>(end / hop + 1));
    heads.reserve(static_cast<std::size_t>(end / hop + 1));
    if (right != nullptr) {
        SumHopEnergies(StereoEnergy{k, left, right, {}, {}}, end, hop, headLength, totals, heads);
    } else {
        SumHopEnergies(MonoEnergy{k, left, {}}, end, hop, headLength, totals, heads);
    }
}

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

float MeasureIntegratedLoudness(const float* left, const float* right, int frames, int rate) {
    if (frames < 1 || rate < 1 || left == nullptr) return kUnmeasured;
    KWeighting k;
    DesignKWeightingShelf(rate, k.shelf, k.highPass);
    const std::int64_t blockLength = std::max(1, static_cast<int>(rate * 0.4));
    const std::int64_t hop = std::max(1, static_cast<int>(rate * 0.1));
    std::vector<double> totals, heads, blocks;

    if (frames < blockLength) {
        // One block over everything there is.
        SumEnergies(k, left, right, frames, frames, 0, totals, heads);
        blocks.push_back(totals[0] / frames);
        return GatedLoudness(blocks);
    }

    const std::int64_t blockCount = (frames - blockLength) / hop + 1;
    const std::int64_t hopsPerBlock = blockLength / hop;
    const std::int64_t remainder = blockLength % hop;
    const std::int64_t end = (blockCount - 1) * hop + blockLength;  // frames after this are in no block
    SumEnergies(k, left, right, end, hop, remainder, totals, heads);
    blocks.reserve(static_cast<std::size_t>(blockCount));
    for (std::int64_t b = 0; b < blockCount; ++b) {
        double sum = 0.0;
        for (std::int64_t j = b; j < b + hopsPerBlock; ++j) sum += totals[static_cast<std::size_t>(j)];
        if (remainder > 0) sum += heads[static_cast<std::size_t>(b + hopsPerBlock)];
        blocks.push_back(sum / static_cast<double>(blockLength));
    }
    return GatedLoudness(blocks);
}
