#include "audio/dsp/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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
