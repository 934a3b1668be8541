#pragma once
// ScoreCandidate for a run of candidates at once, eight side by side in AVX2 lanes, for the
// rankings that score a whole pool against one target.
//
// Design note: same scores to the bit. Every lane runs the operations of ScoreCandidate in its
// order, with the ranking's constants worked out once as ScoreCandidate works them out; AVX2 brings
// no fused multiply-add, sqrt and division are correctly rounded like the scalar ones, and every
// min, max and clamp picks its operand as std::min, std::max and ClampUnit do, NaN and equal values
// included. Branches taken per candidate are computed on both sides and chosen per lane. A change
// to ScoreCandidate must be made here too; the comparison test holds the two together.

#include <cstddef>

#include "library/records/library_records.h"

// What one ranking scores every candidate against: the arguments of ScoreCandidate but the file.
struct CandidateTarget {
    float targetWeight = 0.5f;
    float duration = 0.0f;
    int shape = 0;
    float intensity = 0.0f;
    const float* bandUse = nullptr;  // five floats or null
    float averageHardness = -1.0f;
    int chosenCount = 0;
};

// scores[i] = ScoreCandidate(*files[i], target..., terms, keywordScore) for i < count, where the
// terms are empty when keywordScores is null and otherwise not empty with keywordScores[i] the
// pool's score. A null file or a negative keyword score leaves any value in its place. False, with
// nothing written, when the processor (or AllowAvx2) gives no AVX2: the caller scores one by one.
bool ScoreCandidateLanes(const LibraryFile* const* files, const float* keywordScores, std::size_t count,
                         const CandidateTarget& target, float* scores);
