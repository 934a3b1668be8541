#include "library/generate/candidate_ranking.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "foundation/text_helpers.h"
#include "library/analysis/sound_features.h"
#include "library/generate/candidate_score_lanes.h"
#include "library/generate/candidate_scoring.h"
#include "library/words/candidate_pool.h"
#include "project/project_document.h"

namespace {

constexpr float kKeepAbove = 5.0f;
constexpr float kLoneBestFloor = 0.01f;
constexpr float kSimilarBelow = 1.5f;
constexpr std::size_t kSimilarKept = 5;
// Candidates per stretch when a ranking is spread: a few tens of microseconds of scoring each, one
// by one or in lanes. A ranking shorter than two stretches is not spread: handing it out would cost
// the caller more than it waits.
constexpr std::size_t kRankingChunk = 512;
constexpr std::size_t kLaneRankingChunk = 4096;
// Candidates scored side by side before their scores are gathered; a multiple of the lanes, as are
// the stretches.
constexpr std::size_t kLaneBlock = 512;

// Weighted sum of squared differences of the compared features; never square-rooted.
float FeatureDistance(const SoundFeatures& a, const SoundFeatures& b) {
    const float* x = a.values;
    const float* y = b.values;
    float bands = 0.0f;
    for (int i = 0; i < 5; ++i) bands += (x[i] - y[i]) * (x[i] - y[i]);
    auto sq = [&](int i) { return (x[i] - y[i]) * (x[i] - y[i]); };
    return 3.0f * bands + 2.0f * sq(5) + 2.0f * sq(6) + 1.5f * sq(7) + 1.5f * sq(8) + sq(9) + sq(10);
}

// What scoring a stretch of the candidates leaves: the scores kept, in candidate order, and the
// first of the best scores above 0.
struct RangeScores {
    std::vector<ScoredCandidate> kept;
    float best = -1.0f;
    const LibraryFile* bestFile = nullptr;
};

// Puts the stretches together as one scan over all of them would have left them: kept scores in
// candidate order (the sort after them sees the same list, ties included), and the earliest best.
void MergeInOrder(std::vector<RangeScores>& parts, RangeScores& out) {
    std::size_t total = 0;
    for (const RangeScores& part : parts) total += part.kept.size();
    out.kept.reserve(total);
    for (RangeScores& part : parts) {
        out.kept.insert(out.kept.end(), part.kept.begin(), part.kept.end());
        if (part.best > out.best) {
            out.best = part.best;
            out.bestFile = part.bestFile;
        }
    }
}

}  // namespace

bool IsBannedCandidate(const ProjectDocumentFields& document, const LibraryFile& file) {
    if (!file.fileId.empty() && ContainsString(document.bannedFileIds, file.fileId)) return true;
    return ContainsString(document.bannedFiles, file.path);
}

std::vector<ScoredCandidate> ScoreCandidateSources(ProjectDocumentFields& document,
                                                   const CandidateList& candidates,
                                                   float targetWeight, float targetLength, int shape,
                                                   const std::vector<KeywordTerm>& rules,
                                                   int keepCount, float level, const float* bandUse,
                                                   float contrastTimbre, int contrastCount,
                                                   const KeywordSearchIndex* searchIndex, const ChunkSpread& spread,
                                                   const CandidateTable* table) {
    if (keepCount <= 0) return {};
    if (table != nullptr && table->files.size() != candidates.size()) table = nullptr;
    const std::vector<float>* pool = nullptr;
    if (!rules.empty()) {
        CandidatePoolOptions options;
        options.index = searchIndex;
        pool = &BuildCandidatePool(document, candidates, rules, options);
    }
    // Without bans the records themselves need not be read at all.
    const bool anyBans = !document.bannedFileIds.empty() || !document.bannedFiles.empty();
    const CandidateTarget target{targetWeight, targetLength, shape, level, bandUse, contrastTimbre, contrastCount};
    // Reads only the rows, the pool and the bans, so stretches may be scored on several threads.
    const auto scoreRange = [&](std::size_t begin, std::size_t end, RangeScores& out) {
        std::vector<ScoredCandidate>& kept = out.kept;
        kept.reserve(end - begin);
        float best = -1.0f;
        const LibraryFile* bestFile = nullptr;
        // A block of candidates is scored side by side when the processor allows, else one by one;
        // without the list's table its block is copied into columns first.
        float laneScores[kLaneBlock];
        float blockColumns[kCandidateFields * kLaneBlock];
        const bool lanes = CpuHasAvx2();
        for (std::size_t from = begin; from < end; from += kLaneBlock) {
            const std::size_t to = std::min(end, from + kLaneBlock);
            bool inLanes = false;
            if (lanes) {
                const float* keywords = pool != nullptr ? pool->data() + from : nullptr;
                if (table != nullptr) {
                    inLanes = ScoreCandidateLanes(ColumnsOf(*table), from, to - from, keywords, target, laneScores);
                } else {
                    FillCandidateColumns(candidates.data() + from, to - from, blockColumns, kLaneBlock);
                    inLanes = ScoreCandidateLanes({blockColumns, kLaneBlock}, 0, to - from, keywords, target, laneScores);
                }
            }
            for (std::size_t i = from; i < to; ++i) {
                const LibraryFile* file = candidates[i];
                if (file == nullptr || (pool != nullptr && (*pool)[i] < 0.0f) ||
                    (anyBans && IsBannedCandidate(document, *file))) {
                    continue;
                }
                float s = 0.0f;
                if (inLanes) {
                    s = laneScores[i - from];
                } else {
                    std::optional<float> keywordScore;
                    if (pool != nullptr) keywordScore = (*pool)[i];
                    s = ScoreCandidate(*file, targetWeight, targetLength, shape, rules, level, bandUse, contrastTimbre,
                                       contrastCount, keywordScore);
                }
                if (s > 0.0f && s > best) {
                    best = s;
                    bestFile = file;
                }
                if (s > kKeepAbove) kept.push_back({file, s});
            }
        }
        out.best = best;
        out.bestFile = bestFile;
    };
    RangeScores all;
    const std::size_t n = candidates.size();
    const std::size_t stretch = CpuHasAvx2() ? kLaneRankingChunk : kRankingChunk;
    if (!spread || n < 2 * stretch) {
        scoreRange(0, n, all);
    } else {
        const std::size_t chunks = (n + stretch - 1) / stretch;
        std::vector<RangeScores> parts(chunks);
        SpreadChunks(spread, static_cast<int>(chunks), [&](int chunk) {
            const std::size_t begin = static_cast<std::size_t>(chunk) * stretch;
            scoreRange(begin, std::min(n, begin + stretch), parts[static_cast<std::size_t>(chunk)]);
        });
        MergeInOrder(parts, all);
    }
    std::vector<ScoredCandidate> kept = std::move(all.kept);
    if (kept.empty() && all.bestFile != nullptr) kept.push_back({all.bestFile, std::max(all.best, kLoneBestFloor)});
    const std::size_t k = std::min(static_cast<std::size_t>(keepCount), kept.size());
    std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(k), kept.end(),
                      [](const ScoredCandidate& a, const ScoredCandidate& b) { return a.score > b.score; });
    kept.resize(k);
    return kept;
}

CandidateList FindSimilarSounds(const CandidateList& candidates, std::string_view path) {
    const auto reference = std::find_if(candidates.begin(), candidates.end(), [&](const LibraryFile* file) {
        return file != nullptr && file->path == path;
    });
    if (reference == candidates.end()) return candidates;
    const SoundFeatures target = ExtractSoundFeatures(**reference);
    std::vector<std::pair<float, const LibraryFile*>> near;
    for (const LibraryFile* file : candidates) {
        if (file == nullptr || file == *reference) continue;
        const float distance = FeatureDistance(ExtractSoundFeatures(*file), target);
        if (distance < kSimilarBelow) near.emplace_back(distance, file);
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CandidateList similar;
    similar.push_back(*reference);
    for (std::size_t i = 0; i < near.size() && i < kSimilarKept; ++i) similar.push_back(near[i].second);
    return similar;
}
