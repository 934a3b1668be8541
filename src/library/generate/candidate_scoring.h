#pragma once
// The score of one library sound as the source of a layer, and the small judgements beside it:
// its penalty for recent use, its hardness and the channel format of a new layer. Pure functions;
// any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/records/keyword_split.h"
#include "library/records/library_records.h"
#include "library/records/used_source.h"
#include "project/event.h"

// How much each of the five bands counts in a candidate's band shape against the target's, and in
// its clash with the bands that overlapping layers already occupy.
inline constexpr float kBandShapeWeights[5] = {1.4f, 0.8f, 0.6f, 1.0f, 1.4f};
inline constexpr float kBandClashWeights[5] = {1.5f, 0.8f, 0.6f, 1.2f, 1.5f};

// How far a sound that carries the event's words holds its score against the spectral cut: the cut
// never takes it below 0.9 times its keyword share (its keyword score / 50).
inline constexpr float kHeldPerKeyword = 0.9f / 50.0f;

// Whether a new layer of a file with this many channels is stereo: fmtOverride 0 no, 1 yes, any
// other value when the file has more than one channel.
bool FormatOverrideApplies(const Event& event, int channelCount);

// 0..1 hardness: noisy, inharmonic, busy sounds are hard; a confident pitch softens.
float ComputeHardnessScore(const LibraryFile& file);

// 0..1, how welcome the file is at `start` (timeline seconds): 0 when the event already uses the
// file or another channel of its multi-mono recording (groupHash); otherwise lower the nearer and
// the more often the run has used it.
float ScoreAgainstRecent(const LibraryFile& file, const std::vector<UsedSource>& eventList,
                         const std::vector<UsedSource>& runList, float start, std::uint64_t groupHash);

// The score (0 or more) of the file as the source of a layer of the target weight (0..1) lasting
// `duration` seconds for an event of the given shape: keyword fit (the pool's keywordScore when
// given, else computed from the terms), spectral fit to the target, masking against bandUse (five
// floats or null), fit of the file's length, texture for the intensity, shape terms and, with
// averageHardness >= 0 and chosenCount > 0, contrast with the sources already chosen. 0 means
// unusable: rejected by the terms, or its bandCentre more than 0.4 from the target.
//
// Design note: the words come first. With terms, the keyword score (0..50, the pool's or computed
// here, the same either way) is added to the score as a bonus, and the spectral cut that scales the
// whole score (how far the file's brightness and band shape lie from the target) is held at 0.9
// times the keyword share. The band fit then orders sounds that carry the words equally (it still
// counts in the score's sum), but a sound that carries all of them is not cut below one that carries
// half because its spectrum lies further from the target weight: a door slam darker than a middle
// weight stays ahead of a door creak. A file further than 0.4 from the target is still refused, and
// a sound that matches no term keeps 15 % of its score, as before.
float ScoreCandidate(const LibraryFile& file, float targetWeight, float duration, int shape,
                     const std::vector<KeywordTerm>& terms, float intensity, const float* bandUse,
                     float averageHardness, int chosenCount, std::optional<float> keywordScore);
