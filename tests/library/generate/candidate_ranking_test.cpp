#include "library/generate/candidate_ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "audio/render/band_overlap.h"
#include "foundation/chunk_spread.h"
#include "library/generate/candidate_scoring.h"
#include "project/project_document.h"

namespace {

// A sound that suits a target weight of 0.5, moved `off` away from it in band centre, which lowers
// its score as off grows (0.4 and beyond scores 0).
LibraryFile Row(const std::string& name, float off) {
    LibraryFile file = InitLibraryFile();
    file.name = name;
    file.path = "/lib/" + name + ".wav";
    float bands[5];
    BrightnessToBandWeights(0.5f, bands);
    for (int b = 0; b < 5; ++b) file.bandEnergy[b] = bands[b] / bands[2];
    file.bandCentre = 0.5f + off;
    file.duration = 4.0f;
    file.crestDb = 0.0f;
    return file;
}

struct Fixture {
    std::vector<LibraryFile> rows;
    CandidateList candidates;
    ProjectDocumentFields document;

    explicit Fixture(std::vector<LibraryFile> r) : rows(std::move(r)) {
        for (const LibraryFile& row : rows) candidates.push_back(&row);
    }
    std::vector<ScoredCandidate> Rank(const std::vector<KeywordTerm>& rules, int keep, const ChunkSpread& spread = {}) {
        return ScoreCandidateSources(document, candidates, 0.5f, 1.0f, kShapeClip, rules, keep, 0.5f,
                                     nullptr, -1.0f, 0, nullptr, spread);
    }
    float Score(const LibraryFile& file, const std::vector<KeywordTerm>& rules, std::optional<float> pool) {
        return ScoreCandidate(file, 0.5f, 1.0f, kShapeClip, rules, 0.5f, nullptr, -1.0f, 0, pool);
    }
};

std::vector<std::string> Names(const std::vector<ScoredCandidate>& ranked) {
    std::vector<std::string> names;
    for (const ScoredCandidate& c : ranked) names.push_back(c.file->name);
    return names;
}

TEST(CandidateRankingTest, BestFirstAndCutToKeepCount) {
    Fixture f({Row("c", 0.2f), Row("a", 0.0f), Row("gone", 0.45f), Row("b", 0.1f), Row("d", 0.3f)});
    // d scores above 0 but not above 5: dropped while others pass 5.
    EXPECT_GT(f.Score(f.rows[4], {}, std::nullopt), 0.0f);
    EXPECT_LE(f.Score(f.rows[4], {}, std::nullopt), 5.0f);
    const std::vector<ScoredCandidate> all = f.Rank({}, 10);
    EXPECT_EQ(Names(all), (std::vector<std::string>{"a", "b", "c"}));
    for (const ScoredCandidate& c : all) EXPECT_FLOAT_EQ(c.score, f.Score(*c.file, {}, std::nullopt));
    EXPECT_EQ(Names(f.Rank({}, 2)), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(f.Rank({}, 0).empty());
    EXPECT_TRUE(f.Rank({}, -3).empty());
}

TEST(CandidateRankingTest, BannedPathsAndIdsAreSkipped) {
    std::vector<LibraryFile> rows = {Row("a", 0.0f), Row("b", 0.1f), Row("c", 0.2f)};
    rows[1].fileId = "00000000000000bb";
    Fixture f(rows);
    f.document.bannedFiles = {"/lib/a.wav", "/old/place/b.wav"};
    f.document.bannedFileIds = {"", "00000000000000bb"};
    // a: banned by path with an empty id; b: banned by id although its path changed.
    EXPECT_EQ(Names(f.Rank({}, 10)), (std::vector<std::string>{"c"}));
}

TEST(CandidateRankingTest, PoolRejectionsAndKeywordScores) {
    std::vector<LibraryFile> rows = {Row("metal_a", 0.1f), Row("wood_b", 0.0f), Row("metal_wood", 0.0f)};
    Fixture f(rows);
    const std::vector<KeywordTerm> rules = {{"metal", 1}, {"wood", 2}};
    const std::vector<ScoredCandidate> ranked = f.Rank(rules, 10);
    EXPECT_EQ(Names(ranked), (std::vector<std::string>{"metal_a"}));
    EXPECT_FLOAT_EQ(ranked[0].score, f.Score(f.rows[0], rules, 50.0f));
    EXPECT_TRUE(f.document.candidateCacheValid);

    // Every candidate rejected: nothing, and nothing scored.
    EXPECT_TRUE(f.Rank({{"glass", 1}}, 10).empty());
}

TEST(CandidateRankingTest, LowScoresKeepOnlyTheBest) {
    // Unmatched terms keep 15 %: every score lands between 0 and 5.
    Fixture f({Row("x", 0.25f), Row("y", 0.2f), Row("z", 0.3f), Row("gone", 0.5f)});
    const std::vector<KeywordTerm> rules = {{"glass", 0}};
    for (const LibraryFile& row : f.rows) {
        const float s = f.Score(row, rules, 0.0f);
        if (row.name != "gone") {
            EXPECT_GT(s, 0.0f);
            EXPECT_LE(s, 5.0f);
        }
    }
    for (int keep : {1, 3, 20}) {
        const std::vector<ScoredCandidate> ranked = f.Rank(rules, keep);
        ASSERT_EQ(ranked.size(), 1u) << keep;
        EXPECT_EQ(ranked[0].file->name, "y");
        EXPECT_FLOAT_EQ(ranked[0].score, f.Score(f.rows[1], rules, 0.0f));
    }
    Fixture none({Row("gone", 0.5f), Row("gone2", 0.41f)});
    EXPECT_TRUE(none.Rank({}, 5).empty());
    Fixture empty({});
    EXPECT_TRUE(empty.Rank({{"glass", 0}}, 5).empty());
}

// A long list of few distinct sounds (band centres `offsets` away from the target, in turn), so
// equal scores sit on both sides of every stretch the spread ranking cuts; every third one a
// "metal" sound, the rest "wood".
std::vector<LibraryFile> RepeatedRows(int count, const std::vector<float>& offsets) {
    std::vector<LibraryFile> rows;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s_%04d", i % 3 == 0 ? "metal" : "wood", i);
        rows.push_back(Row(name, offsets[static_cast<std::size_t>(i) % offsets.size()]));
    }
    return rows;
}

// Identical rankings: the same sounds (not just equal ones) with the same scores in the same order.
void ExpectSameRanking(const std::vector<ScoredCandidate>& spread, const std::vector<ScoredCandidate>& serial) {
    ASSERT_EQ(spread.size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i) {
        EXPECT_EQ(spread[i].file, serial[i].file) << i << ": " << spread[i].file->name << " for " << serial[i].file->name;
        EXPECT_EQ(spread[i].score, serial[i].score) << i;
    }
}

TEST(CandidateRankingTest, SpreadRankingIsTheSerialRankingTiesIncluded) {
    struct Case {
        const char* what;
        int rows;
        std::vector<float> offsets;
        std::vector<KeywordTerm> rules;
        int keep;
        bool bans;
    };
    const std::vector<float> mixed = {0.0f, 0.1f, 0.25f, 0.3f, 0.45f, 0.1f, 0.0f};
    // Unmatched terms keep 15 %: every score lands between 0 and 5, the best ones equal.
    const std::vector<float> low = {0.25f, 0.2f, 0.3f, 0.2f, 0.25f};
    const Case cases[] = {
        {"best few", 1500, mixed, {}, 12, false},
        {"all kept", 1500, mixed, {}, 5000, false},
        {"a required term", 2600, mixed, {{"metal", 1}}, 16, false},
        {"only low scores: the first best alone", 1500, low, {{"glass", 0}}, 12, false},
        {"bans", 1100, mixed, {}, 30, true},
        {"too short to spread", 900, mixed, {}, 12, false},
    };
    // Scored one by one and, where the processor allows, in lanes, whose stretches are eight times
    // as long: so are the lists.
    struct AvxBack {
        ~AvxBack() { AllowAvx2(true); }
    } avxBack;
    AllowAvx2(true);
    const bool haveLanes = CpuHasAvx2();
    for (const bool lanes : {false, true}) {
        if (lanes && !haveLanes) continue;
        AllowAvx2(lanes);
        const int scale = lanes ? 8 : 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (lanes ? " in lanes" : ""));
            const int rows = c.rows * scale;
            Fixture f(RepeatedRows(rows, c.offsets));
            if (c.bans) {
                for (int i = 0; i < rows; i += 5) f.document.bannedFiles.push_back(f.rows[static_cast<std::size_t>(i)].path);
            }
            const std::vector<ScoredCandidate> serial = f.Rank(c.rules, c.keep);
            ASSERT_FALSE(serial.empty());
            // Chunks run last first, so nothing may hang on the order they run in.
            int chunksRun = 0;
            const ChunkSpread lastFirst = [&](int count, const std::function<void(int)>& body) {
                for (int chunk = count - 1; chunk >= 0; --chunk, ++chunksRun) body(chunk);
            };
            ExpectSameRanking(f.Rank(c.rules, c.keep, lastFirst), serial);
            EXPECT_EQ(chunksRun > 0, rows >= 1024 * scale);
        }
    }
}

LibraryFile FeatureRow(const std::string& path, float weight, float flatness = 0.0f) {
    LibraryFile file = InitLibraryFile();
    file.path = path;
    file.name = path;
    file.weight = weight;
    file.flatness = flatness;
    return file;
}

std::vector<std::string> Paths(const CandidateList& list) {
    std::vector<std::string> paths;
    for (const LibraryFile* file : list) paths.push_back(file->path);
    return paths;
}

TEST(CandidateRankingTest, SimilarSounds) {
    // Distances to the reference: 2 x (d weight)^2.
    std::vector<LibraryFile> rows = {
        FeatureRow("far", 1.5f),    // 2 x 1 = 2: too far
        FeatureRow("ref", 0.5f),
        FeatureRow("w0.9", 0.9f), FeatureRow("w0.6", 0.6f), FeatureRow("w0.2", 0.2f),
        FeatureRow("w0.45", 0.45f), FeatureRow("w1.3", 1.3f), FeatureRow("w0.7", 0.7f),
        FeatureRow("w-0.3", -0.3f), FeatureRow("w0.51", 0.51f),
    };
    CandidateList candidates;
    for (const LibraryFile& row : rows) candidates.push_back(&row);
    EXPECT_EQ(Paths(FindSimilarSounds(candidates, "ref")),
              (std::vector<std::string>{"ref", "w0.51", "w0.45", "w0.6", "w0.7", "w0.2"}));
    EXPECT_EQ(FindSimilarSounds(candidates, "REF"), candidates);  // exact, case-sensitive
    EXPECT_EQ(FindSimilarSounds(candidates, "nowhere"), candidates);
    const CandidateList alone = {&rows[0], &rows[1]};
    EXPECT_EQ(Paths(FindSimilarSounds(alone, "ref")), (std::vector<std::string>{"ref"}));
    EXPECT_TRUE(FindSimilarSounds({}, "ref").empty());

    // A silent candidate compares with bands of 0.2 each: against bands (1, 0, 0, 0, 0) that is
    // 3 x (0.64 + 4 x 0.04) = 2.4, too far; against (1, 1, 1, 1, 1) it is 0.
    LibraryFile loud = FeatureRow("loud", 0.5f);
    for (float& b : loud.bandEnergy) b = 1.0f;
    LibraryFile lowOnly = FeatureRow("low", 0.5f);
    lowOnly.bandEnergy[0] = 1.0f;
    LibraryFile silent = FeatureRow("silent", 0.5f);
    const CandidateList mixed = {&silent, &loud, &lowOnly};
    EXPECT_EQ(Paths(FindSimilarSounds(mixed, "silent")), (std::vector<std::string>{"silent", "loud"}));
}

}  // namespace
