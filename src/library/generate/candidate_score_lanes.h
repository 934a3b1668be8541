#pragma once
// ScoreCandidate for a run of candidates at once, eight side by side in AVX2 lanes, for the
// rankings that score a whole pool against one target. The lanes read the candidates' fields from
// columns (a table kept for the pool, or a block copied just before), not from the records, whose
// fields lie apart.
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

// The fields of LibraryFile that ScoreCandidate reads, one column each.
enum CandidateField {
    kFieldBand0,  // bandEnergy[0] .. [4]
    kFieldBandCentre = kFieldBand0 + 5,
    kFieldDuration,
    kFieldCrest,
    kFieldTemporalCentroid,
    kFieldFlux,
    kFieldRiseTime,
    kFieldZeroCrossRate,
    kFieldHarmonicRatio,
    kFieldFlatness,
    kFieldPitchConfidence,
    kCandidateFields
};

// Candidates a lane step takes; a column holds a whole number of steps.
inline constexpr std::size_t kCandidateLanes = 8;

// Columns of candidate fields: field f of candidate i at values[f x stride + i]. stride is a
// multiple of kCandidateLanes, and the slots past the last candidate hold a blank record's fields.
struct CandidateColumns {
    const float* values = nullptr;
    std::size_t stride = 0;
};

// The stride of columns for count candidates.
std::size_t CandidateColumnStride(std::size_t count);

// Writes the columns of files[0..count) into values (kCandidateFields x stride floats, stride at
// least CandidateColumnStride(count)); a null file, and every slot past count, gets a blank record's.
void FillCandidateColumns(const LibraryFile* const* files, std::size_t count, float* values, std::size_t stride);

// scores[i] = ScoreCandidate(candidate first + i, target..., terms, keywordScore) for i < count,
// where the terms are empty when keywordScores is null and otherwise not empty with
// keywordScores[i] the pool's score. A candidate that is no file or has a negative keyword score
// leaves any value in its place. first is a multiple of kCandidateLanes. False, with nothing
// written, when the processor (or AllowAvx2) gives no AVX2: the caller scores one by one.
bool ScoreCandidateLanes(const CandidateColumns& columns, std::size_t first, std::size_t count,
                         const float* keywordScores, const CandidateTarget& target, float* scores);
