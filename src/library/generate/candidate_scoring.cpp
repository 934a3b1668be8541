/*
 * Rates one library record against one target, and judges its recent use, hardness and channel
 * format beside that. ScoreCandidate refuses first: a negative keyword score or a distant band
 * centre returns 0 before the costlier work. It then gathers band fit, occupied bands, length,
 * texture, shape and hardness contrast into one running sum, and scales that sum by a spectral
 * factor at the end. Some steps multiply what has gathered so far, so their order is part of the
 * result. The only state kept between calls is a per-thread copy of the last target's band
 * weights.
 */
#include "library/generate/candidate_scoring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "audio/render/band_overlap.h"
#include "library/analysis/sound_features.h"
#include "library/records/generation_math.h"
#include "library/words/keyword_search.h"

namespace {

constexpr float kKeywordScale = 50.0f;

bool HoldsPath(const std::vector<UsedSource>& list, const std::string& path) {
    return std::any_of(list.begin(), list.end(),
                       [&](const UsedSource& used) { return used.path == path; });
}

// How the keyword part of the score is weighed.
struct KeywordPart {
    bool rejected = false;
    float keyword = 0.0f;  // k
    float bonus = 0.0f;    // u
    float gain = 50.0f;    // g
    float floor = 0.01f;   // f
};

// Without terms the defaults stand and a given keywordScore is ignored. With terms the spectral
// gain drops to 30, and the keyword score comes on top as the bonus.
KeywordPart ScoreKeywordPart(const LibraryFile& file, const std::vector<KeywordTerm>& terms,
                             std::optional<float> keywordScore) {
    KeywordPart part;
    if (terms.empty()) return part;
    part.gain = 30.0f;
    part.floor = 0.1f;
    if (keywordScore) {
        part.keyword = *keywordScore;
    } else {
        std::vector<KeywordPattern> patterns;
        patterns.reserve(terms.size());
        for (const KeywordTerm& term : terms) patterns.push_back(CompileKeywordPattern(term));
        part.keyword = ScoreKeywordPatterns(file, patterns, kKeywordScale);
    }
    part.bonus = std::max(0.0f, part.keyword);
    part.rejected = part.keyword < 0.0f;
    return part;
}

// How far the file's band shape is from the target's, as a 0..1 closeness.
float BandShapeCloseness(const LibraryFile& file, float targetWeight) {
    // A ranking scores every candidate against one target: its band weights are worked out once.
    thread_local std::uint32_t lastWeightBits = 0;
    // Needed because the initial bits, 0, are also those of the weight 0.0: without the flag a
    // first call at that weight would use an unfilled target.
    thread_local bool haveLast = false;
    thread_local float target[5];
    // Comparing bits rather than floats lets a NaN weight match itself instead of being worked out
    // again on each call.
    std::uint32_t weightBits = 0;
    std::memcpy(&weightBits, &targetWeight, sizeof weightBits);
    if (!haveLast || weightBits != lastWeightBits) {
        BrightnessToBandWeights(targetWeight, target);
        lastWeightBits = weightBits;
        haveLast = true;
    }
    float bands[5];
    NormalisedBandEnergy(file, bands);
    float sum = 0.0f;
    for (int b = 0; b < 5; ++b) {
        const float d = bands[b] - target[b];
        sum += kBandShapeWeights[b] * d * d;
    }
    // If every band is off by 0.1, the sum is 5.2 x 0.01 = 0.052 and the closeness about 0.43; if
    // every band is off by 0.2, it is already 0.
    return std::max(0.0f, 1.0f - 2.5f * std::sqrt(sum));
}

// The score after the bands that overlapping layers already occupy: free room rewarded, clashes
// in the busy bands penalised.
float AfterBandUse(float score, const LibraryFile& file, const float* bandUse, float closeness) {
    float largest = 0.0f;
    for (int b = 0; b < 5; ++b) largest = std::max(largest, bandUse[b]);
    // Keeps the division below away from zero and leaves the score alone when hardly anything is
    // occupied.
    if (!(largest > 0.01f)) return score;
    float freeRoom = 0.0f;
    float clash = 0.0f;
    for (int b = 0; b < 5; ++b) {
        const float q = bandUse[b] / largest;
        const float energy = file.bandEnergy[b];
        freeRoom += (1.0f - ClampUnit(q)) * energy;
        if (q > 0.5f) {
            // Only bands above half the busiest one clash, and the square makes it gradual: q =
            // 0.75 gives over = 0.5 and counts a quarter of the weighted energy, q = 1 all of it.
            const float over = 2.0f * (q - 0.5f);
            clash += energy * over * over * kBandClashWeights[b];
        }
    }
    return std::max(1.0f, score + 15.0f * closeness * ClampUnit(2.0f * freeRoom) -
                              10.0f * closeness * ClampUnit(clash));
}

// The centroid parts are not clamped, so they can subtract: a centroid 0.5 off the middle gives 5
// x (1 - 1.5) = -2.5 for a bloom or contour.
float ShapeTerm(int shape, const LibraryFile& file, float duration, float fileDuration) {
    const float crest = file.crestDb;
    const float centroidOff = std::fabs(file.temporalCentroid - 0.5f);
    const float flux = file.spectralFlux;
    switch (shape) {
        case kShapeSpot: {
            float r = 5.0f * ClampUnit(1.0f - 3.0f * file.riseTime);
            if (duration > 0.0f && fileDuration >= 0.8f * duration) {
                // Peaks when the file is as long as the layer. For a 2 s layer, a 2 s file has
                // covered = 0.5 and gains 10, a 1.6 s file gains 8, and one of 4 s or more gains
                // nothing.
                const float covered = std::min(2.0f * duration, fileDuration) / (2.0f * duration);
                r += (1.0f - 2.0f * std::fabs(covered - 0.5f)) * 10.0f;
            }
            return r;
        }
        case kShapeBloom:
        case kShapeContour:
            return 5.0f * (1.0f - 3.0f * centroidOff) + 5.0f * ClampUnit(1.0f - crest / 20.0f) +
                   5.0f * ClampUnit(2.0f * file.zeroCrossRate);
        case kShapeFill:
            return 5.0f * ClampUnit(fileDuration / std::max(1.0f, duration)) +
                   3.0f * ClampUnit(1.0f - crest / 20.0f) + 3.0f * ClampUnit(1.0f - 3.0f * flux) +
                   2.0f * ClampUnit(2.0f * file.zeroCrossRate) + 2.0f * (1.0f - 3.0f * centroidOff);
        case kShapeScatter:
            return 10.0f * ClampUnit(2.0f * flux) + 5.0f * ClampUnit(crest / 15.0f);
        default:
            return 7.5f;
    }
}

}  // namespace

bool FormatOverrideApplies(const Event& event, int channelCount) {
    if (event.fmtOverride == 0) return false;
    if (event.fmtOverride == 1) return true;
    return channelCount > 1;
}

float ComputeHardnessScore(const LibraryFile& file) {
    float h = 0.5f - 0.35f * file.harmonicRatio + 0.3f * file.flatness +
              0.15f * ClampUnit(file.zeroCrossRate);
    if (file.pitchConfidence > 0.5f) h -= 0.1f;
    return ClampUnit(h);
}

float ScoreAgainstRecent(const LibraryFile& file, const std::vector<UsedSource>& eventList,
                         const std::vector<UsedSource>& runList, float start, std::uint64_t groupHash) {
    if (HoldsPath(eventList, file.path)) return 0.0f;
    // Hash 0 stands for no group; without this test all ungrouped files would count as channels of
    // one recording.
    if (groupHash != 0 &&
        std::any_of(eventList.begin(), eventList.end(),
                    [&](const UsedSource& used) { return used.groupHash == groupHash; })) {
        return 0.0f;
    }
    if (runList.empty()) return 1.0f;
    int uses = 0;
    // Infinity fails every distance test below, so a file the run has not used keeps the full 1.
    float nearest = std::numeric_limits<float>::infinity();
    for (const UsedSource& used : runList) {
        if (used.path != file.path) continue;
        ++uses;
        nearest = std::min(nearest, std::fabs(start - used.start));
    }
    float base = 1.0f;
    // Distance and count multiply: two uses, the nearest 4 s away, give 0.2 x 0.5 = 0.1.
    if (uses > 0 && nearest < 3.0f) {
        base = 0.1f;
    } else if (nearest < 5.0f) {
        base = 0.2f;
    } else if (nearest < 12.0f) {
        base = 0.5f;
    }
    if (uses == 0) return base;
    if (uses == 1) return 0.75f * base;
    if (uses <= 3) return 0.5f * base;
    return 0.3f * base;
}

float ScoreCandidate(const LibraryFile& file, float targetWeight, float duration, int shape,
                     const std::vector<KeywordTerm>& terms, float intensity, const float* bandUse,
                     float averageHardness, int chosenCount, std::optional<float> keywordScore) {
    const KeywordPart keywords = ScoreKeywordPart(file, terms, keywordScore);
    if (keywords.rejected) return 0.0f;
    const bool withTerms = !terms.empty();
    const float g = keywords.gain;

    const float off = std::fabs(file.bandCentre - (0.8f * targetWeight + 0.1f));  // v
    // Written as a negation so that a NaN band centre is refused too.
    if (!(off <= 0.4f)) return 0.0f;
    const float closeness = BandShapeCloseness(file, targetWeight);  // B
    const float brightFit = std::max(0.02f, 1.0f - (withTerms ? 3.0f : 4.0f) * off);  // W

    // The shares 0.5, 0.3 and 0.2 add up to 1, so a perfect fit yields g itself: 50 without terms,
    // 30 plus the bonus with them.
    float c = 0.5f * g * closeness * brightFit + keywords.bonus + 0.3f * g * brightFit +
              0.2f * g * closeness;
    if (bandUse != nullptr && closeness > 0.1f) c = AfterBandUse(c, file, bandUse, closeness);

    const float fileDuration = std::max(0.0f, file.duration);  // D
    if (duration <= fileDuration) {
        // Full marks up to twice the layer's length, then falling: a 2 s layer from an 8 s file
        // gets 15 x 0.5 = 7.5. The zero test avoids 0 / 0 when both lengths are 0.
        c += 15.0f * (fileDuration > 0.0f ? std::min(1.0f, 2.0f * duration / fileDuration) : 1.0f);
    } else {
        const float ratio = fileDuration / duration;
        c += 7.5f * ratio;
        // Scales everything gathered so far, keyword bonus included, so moving this step would
        // change scores.
        if ((shape == kShapeBloom || shape == kShapeContour) && ratio < 0.85f) c *= ratio;
    }

    const float level = ClampUnit(intensity);
    const float crest = file.crestDb;
    const float centroidOff = std::fabs(file.temporalCentroid - 0.5f);
    const float flux = file.spectralFlux;
    const float soft = 0.3f * ClampUnit(1.0f - 2.5f * flux) + 0.4f * ClampUnit(1.0f - crest / 18.0f) +
                       0.3f * (1.0f - 2.0f * centroidOff);
    const float hard = 0.3f * ClampUnit(1.0f - 5.0f * file.riseTime) + 0.4f * ClampUnit(crest / 18.0f) +
                       0.3f * ClampUnit(2.5f * flux);
    c += 10.0f * (soft * (1.0f - level) + hard * level);

    float r = c + ShapeTerm(shape, file, duration, fileDuration);

    if (averageHardness >= 0.0f && chosenCount > 0) {
        const float delta = std::fabs(ComputeHardnessScore(file) - averageHardness);
        r += 12.0f * ClampUnit(2.0f * delta);
        // Too like the sources already chosen: delta = 0.1 adds 2.4, but from the second chosen
        // source on the whole score then loses 30 %.
        if (delta < 0.15f && chosenCount > 1) r *= 0.7f;
    }

    const float f = keywords.floor;
    const float factor =
        std::sqrt(std::max(0.0f, brightFit) * std::max(0.0f, closeness)) * (1.0f - f) + f;
    float result = r * factor;
    if (withTerms) {
        const float spectral = std::max(0.0f, 1.0f - 3.0f * off) * 0.9f + 0.1f;
        // Replaces the plain result. With off = 0.2, closeness 0.9 and keyword 40: spectral is
        // 0.46, factor 0.64, and the keyword holds 0.72, so r is scaled by 0.72.
        result = std::max(std::min(spectral, factor), keywords.keyword * kHeldPerKeyword) * r;
        if (keywords.keyword < 0.01f) result *= 0.15f;
    }
    // The comparison also turns a NaN result into 0, which the rankings then drop.
    return result > 0.0f ? result : 0.0f;
}
