/*
 * Scores candidates eight at a time with AVX2, reading their features from columns instead of
 * records. ScoreCandidateLanes derives the constants that depend on the target alone, ScoreAll
 * walks the rows in groups of eight, and ScoreEight does the arithmetic for one group. When the
 * processor or the build lacks AVX2, the entry point returns false and the ranking scores each
 * candidate by itself. FillCandidateColumns lays out the columns, padded so that whole-vector
 * loads stay inside them. The arithmetic has to follow ScoreCandidate step by step, because the
 * ranking promises the same result either way.
 */
#include "library/generate/candidate_score_lanes.h"

#include "audio/dsp/cpu_features.h"

#ifdef QV_AVX2_CLONES

#include <immintrin.h>

#include <algorithm>

#include "audio/render/band_overlap.h"
#include "library/generate/candidate_scoring.h"
#include "library/records/generation_math.h"
#include "project/event.h"

namespace {

// Has to be 8, the floats in a __m256, since ScoreAll loads and stores whole vectors through
// arrays of this length.
constexpr std::size_t kLanes = kCandidateLanes;

// What ScoreCandidate works out from the target alone, worked out the same way once per ranking.
struct Uniform {
    bool withTerms = false;
    float centre = 0.0f;      // 0.8 x targetWeight + 0.1
    float target[5] = {};     // the target's band weights
    float halfGain = 0.0f;    // 0.5 g
    float gain03 = 0.0f;      // 0.3 g
    float gain02 = 0.0f;      // 0.2 g
    float offSlope = 0.0f;    // 3 with terms, else 4
    float floor = 0.0f;
    float keptShare = 0.0f;   // 1 - floor
    bool bandUse = false;     // bandUse given and its largest band above 0.01
    float freeShare[5] = {};  // 1 - ClampUnit(q)
    bool clashes[5] = {};     // q > 0.5
    float over[5] = {};       // 2 (q - 0.5)
    float duration = 0.0f;
    float twiceDuration = 0.0f;
    float level = 0.0f;
    float quiet = 0.0f;       // 1 - level
    int shape = 0;
    float spotReach = 0.0f;   // 0.8 x duration
    float fillSpan = 0.0f;    // max(1, duration)
    bool contrast = false;    // averageHardness >= 0 and chosenCount > 0
    bool damp = false;        // chosenCount > 1
    float averageHardness = 0.0f;
};

Uniform MakeUniform(const CandidateTarget& t, bool withTerms) {
    Uniform u;
    u.withTerms = withTerms;
    u.centre = 0.8f * t.targetWeight + 0.1f;
    BrightnessToBandWeights(t.targetWeight, u.target);
    // The spectral part is worth at most g points, split 0.5, 0.3 and 0.2: 30 when keyword scores
    // add their own bonus, 50 otherwise.
    const float g = withTerms ? 30.0f : 50.0f;
    u.halfGain = 0.5f * g;
    u.gain03 = 0.3f * g;
    u.gain02 = 0.2f * g;
    u.offSlope = withTerms ? 3.0f : 4.0f;
    u.floor = withTerms ? 0.1f : 0.01f;
    u.keptShare = 1.0f - u.floor;
    if (t.bandUse != nullptr) {
        float largest = 0.0f;
        for (int b = 0; b < 5; ++b) largest = std::max(largest, t.bandUse[b]);
        // Guards the division below: with no band above 0.01 the loop ends at once and ScoreEight
        // skips the band-use step. With a largest band of 0.8, a band at 0.2 gives q = 0.25, so
        // freeShare 0.75 and no clash; the largest itself gives freeShare 0 and over 1.
        u.bandUse = largest > 0.01f;
        for (int b = 0; b < 5 && u.bandUse; ++b) {
            const float q = t.bandUse[b] / largest;
            u.freeShare[b] = 1.0f - ClampUnit(q);
            u.clashes[b] = q > 0.5f;
            u.over[b] = 2.0f * (q - 0.5f);
        }
    }
    u.duration = t.duration;
    u.twiceDuration = 2.0f * t.duration;
    u.level = ClampUnit(t.intensity);
    u.quiet = 1.0f - u.level;
    u.shape = t.shape;
    u.spotReach = 0.8f * t.duration;
    u.fillSpan = std::max(1.0f, t.duration);
    u.contrast = t.averageHardness >= 0.0f && t.chosenCount > 0;
    u.damp = t.chosenCount > 1;
    u.averageHardness = t.averageHardness;
    return u;
}

// The target attribute lets these helpers use AVX2 without the whole file being built for it, so
// they may be inlined only into functions with that target. It names avx2 alone, which does not
// enable fused multiply-add; fusing would round differently from separate steps.
#define QV_LANES [[gnu::target("avx2"), gnu::always_inline]] inline

QV_LANES __m256 Splat(float v) { return _mm256_set1_ps(v); }
QV_LANES __m256 Add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
QV_LANES __m256 Sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
QV_LANES __m256 Mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
QV_LANES __m256 Div(__m256 a, __m256 b) { return _mm256_div_ps(a, b); }
QV_LANES __m256 Mul(float a, __m256 b) { return _mm256_mul_ps(Splat(a), b); }
QV_LANES __m256 Sub(float a, __m256 b) { return _mm256_sub_ps(Splat(a), b); }
// std::min(a, b) is b < a ? b : a, and _mm256_min_ps(x, y) is x < y ? x : y.
QV_LANES __m256 StdMin(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }
// std::max(a, b) is a < b ? b : a, and _mm256_max_ps(x, y) is x > y ? x : y.
QV_LANES __m256 StdMax(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
// The comparisons are ordered, so a NaN on either side gives false, as the C++ operators do.
QV_LANES __m256 Less(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
QV_LANES __m256 LessEqual(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
QV_LANES __m256 Greater(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
QV_LANES __m256 GreaterEqual(__m256 a, __m256 b) { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
// mask ? a : b, lane by lane.
QV_LANES __m256 Pick(__m256 mask, __m256 a, __m256 b) { return _mm256_blendv_ps(b, a, mask); }
// -0.0f has just the sign bit set, and andnot clears that bit.
QV_LANES __m256 Abs(__m256 v) { return _mm256_andnot_ps(Splat(-0.0f), v); }
// ClampUnit: 0 unless v > 0 (NaN included), then v < 1 ? v : 1.
QV_LANES __m256 Unit(__m256 v) {
    // For NaN the minimum returns its second operand, 1, and the comparison then masks the lane to
    // 0.
    return _mm256_and_ps(_mm256_min_ps(v, Splat(1.0f)), Greater(v, _mm256_setzero_ps()));
}

// Eight candidates' columns from `at` on.
struct Lanes {
    const float* values;
    std::size_t stride;
    std::size_t at;
};

// Reads eight floats whatever the count, so each column must extend to a whole group. The load is
// unaligned, so `at` may be any row.
QV_LANES __m256 Field(const Lanes& f, int field) {
    return _mm256_loadu_ps(f.values + static_cast<std::size_t>(field) * f.stride + f.at);
}

// Choices that depend on a candidate are computed both ways and picked by mask; choices that
// depend on the target are ordinary branches, being equal for all eight lanes.
[[gnu::target("avx2")]] __m256 ScoreEight(const Lanes& f, __m256 keyword, const Uniform& u) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = Splat(1.0f);

    const __m256 off = Abs(Sub(Field(f, kFieldBandCentre), Splat(u.centre)));
    // Applied at the very end. With targetWeight 0.5 the centre is 0.5, so a band centre outside
    // 0.1 to 0.9 scores 0.
    const __m256 usable = LessEqual(off, Splat(0.4f));

    // BandShapeCloseness, with NormalisedBandEnergy.
    __m256 energy[5];
    __m256 energySum = zero;
    for (int b = 0; b < 5; ++b) {
        energy[b] = Field(f, kFieldBand0 + b);
        energySum = Add(energySum, energy[b]);
    }
    // A nearly silent spectrum counts as flat, 0.2 per band. The division still runs in those
    // lanes, but Pick drops its result, so 0/0 does not reach the score.
    const __m256 spread = Greater(energySum, Splat(0.01f));
    __m256 distance = zero;
    for (int b = 0; b < 5; ++b) {
        const __m256 share = Pick(spread, Div(energy[b], energySum), Splat(0.2f));
        const __m256 d = Sub(share, Splat(u.target[b]));
        distance = Add(distance, Mul(Mul(kBandShapeWeights[b], d), d));
    }
    // Reaches 0 at a weighted distance of 0.16, whose root 0.4 times 2.5 is 1.
    const __m256 closeness = StdMax(zero, Sub(1.0f, Mul(2.5f, _mm256_sqrt_ps(distance))));
    const __m256 brightFit = StdMax(Splat(0.02f), Sub(1.0f, Mul(u.offSlope, off)));

    const __m256 bonus = u.withTerms ? StdMax(zero, keyword) : zero;
    __m256 c = Add(Add(Add(Mul(Mul(u.halfGain, closeness), brightFit), bonus), Mul(u.gain03, brightFit)),
                   Mul(u.gain02, closeness));
    // Up to 15 points for energy in bands that are still free, up to 10 off for energy in crowded
    // ones, with the sum held at 1 or more. It uses the raw energies, not the shares, and leaves
    // lanes with closeness of 0.1 or less as they were.
    if (u.bandUse) {
        __m256 freeRoom = zero;
        __m256 clash = zero;
        for (int b = 0; b < 5; ++b) {
            freeRoom = Add(freeRoom, Mul(u.freeShare[b], energy[b]));
            if (u.clashes[b]) clash = Add(clash, Mul(Mul(Mul(energy[b], Splat(u.over[b])), Splat(u.over[b])), Splat(kBandClashWeights[b])));
        }
        const __m256 after = StdMax(one, Sub(Add(c, Mul(Mul(15.0f, closeness), Unit(Mul(2.0f, freeRoom)))),
                                             Mul(Mul(10.0f, closeness), Unit(clash))));
        c = Pick(Greater(closeness, Splat(0.1f)), after, c);
    }

    const __m256 fileDuration = StdMax(zero, Field(f, kFieldDuration));
    {
        // Full marks up to twice the wanted length, then falling: for 2 s wanted, an 8 s file gets
        // reach 0.5, so 7.5 points.
        const __m256 reach = Pick(Greater(fileDuration, zero), StdMin(one, Div(Splat(u.twiceDuration), fileDuration)), one);
        const __m256 longEnough = Add(c, Mul(15.0f, reach));
        // A wanted duration of 0 makes this infinite or NaN, but then every lane takes longEnough
        // below.
        const __m256 ratio = Div(fileDuration, Splat(u.duration));
        __m256 tooShort = Add(c, Mul(7.5f, ratio));
        if (u.shape == kShapeBloom || u.shape == kShapeContour) {
            // Scales the whole sum so far, not just the length points: at half the wanted length,
            // c + 3.75 is halved.
            tooShort = Pick(Less(ratio, Splat(0.85f)), Mul(tooShort, ratio), tooShort);
        }
        c = Pick(LessEqual(Splat(u.duration), fileDuration), longEnough, tooShort);
    }

    const __m256 crest = Field(f, kFieldCrest);
    const __m256 centroidOff = Abs(Sub(Field(f, kFieldTemporalCentroid), Splat(0.5f)));
    const __m256 flux = Field(f, kFieldFlux);
    const __m256 rise = Field(f, kFieldRiseTime);
    const __m256 soft = Add(Add(Mul(0.3f, Unit(Sub(1.0f, Mul(2.5f, flux)))), Mul(0.4f, Unit(Sub(1.0f, Div(crest, Splat(18.0f)))))),
                            Mul(0.3f, Sub(1.0f, Mul(2.0f, centroidOff))));
    const __m256 hard = Add(Add(Mul(0.3f, Unit(Sub(1.0f, Mul(5.0f, rise)))), Mul(0.4f, Unit(Div(crest, Splat(18.0f))))),
                            Mul(0.3f, Unit(Mul(2.5f, flux))));
    c = Add(c, Mul(10.0f, Add(Mul(soft, Splat(u.quiet)), Mul(hard, Splat(u.level)))));

    // ShapeTerm.
    __m256 shapeTerm;
    switch (u.shape) {
        case kShapeSpot: {
            shapeTerm = Mul(5.0f, Unit(Sub(1.0f, Mul(3.0f, rise))));
            if (u.duration > 0.0f) {
                const __m256 twice = Splat(u.twiceDuration);
                // A file of exactly the wanted length covers half of twice that length and earns
                // the full 10 points; 0.8 of it earns 8, and twice it or more earns 0.
                const __m256 covered = Div(StdMin(twice, fileDuration), twice);
                const __m256 fit = Mul(Sub(1.0f, Mul(2.0f, Abs(Sub(covered, Splat(0.5f))))), Splat(10.0f));
                shapeTerm = Pick(GreaterEqual(fileDuration, Splat(u.spotReach)), Add(shapeTerm, fit), shapeTerm);
            }
            break;
        }
        case kShapeBloom:
        case kShapeContour:
            // The centroid part is not clamped, so a centroid at 0 or 1 costs 2.5 points.
            shapeTerm = Add(Add(Mul(5.0f, Sub(1.0f, Mul(3.0f, centroidOff))), Mul(5.0f, Unit(Sub(1.0f, Div(crest, Splat(20.0f)))))),
                            Mul(5.0f, Unit(Mul(2.0f, Field(f, kFieldZeroCrossRate)))));
            break;
        case kShapeFill:
            shapeTerm = Add(Add(Add(Add(Mul(5.0f, Unit(Div(fileDuration, Splat(u.fillSpan)))),
                                        Mul(3.0f, Unit(Sub(1.0f, Div(crest, Splat(20.0f)))))),
                                    Mul(3.0f, Unit(Sub(1.0f, Mul(3.0f, flux))))),
                                Mul(2.0f, Unit(Mul(2.0f, Field(f, kFieldZeroCrossRate))))),
                            Mul(2.0f, Sub(1.0f, Mul(3.0f, centroidOff))));
            break;
        case kShapeScatter:
            shapeTerm = Add(Mul(10.0f, Unit(Mul(2.0f, flux))), Mul(5.0f, Unit(Div(crest, Splat(15.0f)))));
            break;
        default:
            shapeTerm = Splat(7.5f);
            break;
    }
    __m256 r = Add(c, shapeTerm);

    if (u.contrast) {
        // ComputeHardnessScore.
        __m256 h = Add(Add(Sub(0.5f, Mul(0.35f, Field(f, kFieldHarmonicRatio))), Mul(0.3f, Field(f, kFieldFlatness))),
                       Mul(0.15f, Unit(Field(f, kFieldZeroCrossRate))));
        h = Pick(Greater(Field(f, kFieldPitchConfidence), Splat(0.5f)), Sub(h, Splat(0.1f)), h);
        h = Unit(h);
        const __m256 delta = Abs(Sub(h, Splat(u.averageHardness)));
        r = Add(r, Mul(12.0f, Unit(Mul(2.0f, delta))));
        // With several sounds already chosen, one too close in hardness is damped: a delta of 0.1
        // adds 2.4 points, then the whole sum is cut to 70 percent.
        if (u.damp) r = Pick(Less(delta, Splat(0.15f)), Mul(r, Splat(0.7f)), r);
    }

    // Geometric mean of the two fits, mapped onto floor to 1, so a closeness of 0 leaves just the
    // floor share of r.
    const __m256 factor =
        Add(Mul(_mm256_sqrt_ps(Mul(StdMax(zero, brightFit), StdMax(zero, closeness))), Splat(u.keptShare)), Splat(u.floor));
    __m256 result = Mul(r, factor);
    if (u.withTerms) {
        const __m256 spectral = Add(Mul(StdMax(zero, Sub(1.0f, Mul(3.0f, off))), Splat(0.9f)), Splat(0.1f));
        // Replaces the plain product: the weaker spectral factor applies, unless the keyword score
        // holds the share higher. A keyword score below 0.01 then keeps 15 percent.
        result = Mul(StdMax(StdMin(spectral, factor), Mul(keyword, Splat(kHeldPerKeyword))), r);
        result = Pick(Less(keyword, Splat(0.01f)), Mul(result, Splat(0.15f)), result);
    }
    // Turns negative and NaN results into 0, which the ranking neither keeps nor takes as best.
    result = _mm256_and_ps(result, Greater(result, zero));
    return _mm256_and_ps(result, usable);
}

// keywordScores and scores start at row `first`, not at row 0 of the columns.
[[gnu::target("avx2")]] void ScoreAll(const CandidateColumns& columns, std::size_t first, std::size_t count,
                                      const float* keywordScores, const Uniform& u, float* scores) {
    float keyword[kLanes] = {};
    for (std::size_t done = 0; done < count; done += kLanes) {
        const std::size_t n = std::min<std::size_t>(kLanes, count - done);
        // In a short last group the other lanes keep old keyword values; their results are not
        // copied out.
        if (keywordScores != nullptr) std::copy(keywordScores + done, keywordScores + done + n, keyword);
        const __m256 result = ScoreEight({columns.values, columns.stride, first + done}, _mm256_loadu_ps(keyword), u);
        if (n == kLanes) {
            _mm256_storeu_ps(scores + done, result);
        } else {
            // Goes through a buffer so that nothing is written past scores + count.
            float all[kLanes];
            _mm256_storeu_ps(all, result);
            std::copy(all, all + n, scores + done);
        }
    }
}

}  // namespace

// On false, scores is left untouched. Passing keywordScores, even all zeros, switches to the
// scoring with terms.
bool ScoreCandidateLanes(const CandidateColumns& columns, std::size_t first, std::size_t count,
                         const float* keywordScores, const CandidateTarget& target, float* scores) {
    if (!CpuHasAvx2()) return false;
    ScoreAll(columns, first, count, keywordScores, MakeUniform(target, keywordScores != nullptr), scores);
    return true;
}

#else

bool ScoreCandidateLanes(const CandidateColumns&, std::size_t, std::size_t, const float*, const CandidateTarget&,
                         float*) {
    return false;
}

#endif

namespace {

// Any field not listed is taken as a band, so a new field needs its own case or it would index
// bandEnergy wrongly.
float FieldOf(const LibraryFile& file, int field) {
    switch (field) {
        case kFieldBandCentre: return file.bandCentre;
        case kFieldDuration: return file.duration;
        case kFieldCrest: return file.crestDb;
        case kFieldTemporalCentroid: return file.temporalCentroid;
        case kFieldFlux: return file.spectralFlux;
        case kFieldRiseTime: return file.riseTime;
        case kFieldZeroCrossRate: return file.zeroCrossRate;
        case kFieldHarmonicRatio: return file.harmonicRatio;
        case kFieldFlatness: return file.flatness;
        case kFieldPitchConfidence: return file.pitchConfidence;
        default: return file.bandEnergy[field - kFieldBand0];
    }
}

}  // namespace

// Rounds up to whole groups: with eight lanes, 13 rows give 16, 512 stays 512 and 0 stays 0.
std::size_t CandidateColumnStride(std::size_t count) {
    return (count + kCandidateLanes - 1) / kCandidateLanes * kCandidateLanes;
}

// values must hold kCandidateFields x stride floats. Null entries and the rows from count to
// stride take a blank record, so rows keep their list positions and group loads read initialised
// numbers.
void FillCandidateColumns(const LibraryFile* const* files, std::size_t count, float* values, std::size_t stride) {
    static const LibraryFile blank = InitLibraryFile();
    for (std::size_t i = 0; i < stride; ++i) {
        const LibraryFile& file = i < count && files[i] != nullptr ? *files[i] : blank;
        for (int field = 0; field < kCandidateFields; ++field) {
            values[static_cast<std::size_t>(field) * stride + i] = FieldOf(file, field);
        }
    }
}
