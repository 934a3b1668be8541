/*
 * Checks that candidate scores worked out eight at a time with AVX2 equal, bit for bit, those
 * ScoreCandidate gives one at a time. SweptRows supplies the sounds and TargetCases the targets; a
 * test lays the sounds out through CandidateTableFor and hands the columns to ScoreCandidateLanes,
 * or ranks the list through ScoreCandidateSources with the lanes off and then on. The AllowAvx2
 * switch outlives a test, so the fixture puts it back. Two smaller tests pin that each list keeps
 * its own table and that nothing is written while the lanes are off.
 */
#include "library/generate/candidate_score_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "foundation/chunk_spread.h"
#include "library/generate/candidate_ranking.h"
#include "library/generate/candidate_scoring.h"
#include "library/generate/candidate_tables.h"
#include "project/event.h"
#include "project/project_document.h"
#include "support/test_constants.h"

namespace {

using qvtest::kNaN;
constexpr float kEndless = std::numeric_limits<float>::infinity();

// Rows whose fields sweep the ranges the analysis gives and a little past them; every seventh has
// one field damaged or on an edge, every thirteenth is silent (no band above 0). There are as many
// edge values as fields.
std::vector<LibraryFile> SweptRows(int count) {
    // The seed is fixed, so a row depends only on its number: SweptRows(20) is the start of
    // SweptRows(2600), and a row named in a failure can be rebuilt.
    uint32_t state = 12345u;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits over 2^24: a float holds each such value exactly, so the result starts
        // at 0 and stays below 1.
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    const float edges[] = {kNaN, kEndless, -kEndless, 0.0f, -0.0f, 1.0f, -1.0f, 0.4f, 0.5f, 1e30f, 1e-30f, 0.1f};
    std::vector<LibraryFile> rows;
    for (int i = 0; i < count; ++i) {
        LibraryFile file = InitLibraryFile();
        char name[48];
        std::snprintf(name, sizeof name, "%s_%04d", i % 3 == 0 ? "metal" : "wood", i);
        file.name = name;
        file.path = std::string("/lib/") + name + ".wav";
        for (int b = 0; b < 5; ++b) file.bandEnergy[b] = b == i % 5 ? 1.0f : next();
        file.bandCentre = next();
        // Runs from -0.5 to about 5.5, so roughly one row in twelve has a length of 0 or less.
        file.duration = 6.0f * next() - 0.5f;
        file.crestDb = 30.0f * next();
        file.temporalCentroid = next();
        file.spectralFlux = 0.6f * next();
        file.riseTime = 0.5f * next();
        file.zeroCrossRate = next();
        file.harmonicRatio = next();
        file.flatness = next();
        file.pitchConfidence = next();
        // These point into the local row, so the damage has to be done before push_back copies it.
        float* fields[] = {&file.bandCentre,    &file.duration,      &file.crestDb,      &file.temporalCentroid,
                           &file.spectralFlux,  &file.riseTime,      &file.zeroCrossRate, &file.harmonicRatio,
                           &file.flatness,      &file.pitchConfidence, &file.bandEnergy[i % 5], &file.bandEnergy[(i + 2) % 5]};
        // Every field meets every edge value once in 1008 rows.
        const std::size_t k = static_cast<std::size_t>(i / 7);
        // k counts the damaged rows. Adding k / 12 shifts the pairing by one after each round of
        // twelve; without it a field would meet the same edge every time. Row 7 has k = 1 and puts
        // edge 1 into field 1; row 91 has k = 13 and puts edge (1 + 13) % 12 = 2 into that same
        // field.
        if (i % 7 == 0) *fields[k % std::size(fields)] = edges[(k / std::size(fields) + k) % std::size(edges)];
        // Comes after the damage, so a row divisible by both 7 and 13 is silent even where the
        // edge value went into a band.
        if (i % 13 == 0) {
            for (float& b : file.bandEnergy) b = 0.0f;
        }
        rows.push_back(file);
    }
    return rows;
}

struct TargetCase {
    const char* what;
    CandidateTarget target;
    // Says whether the score test passes keyword scores or a null pointer, which pairs with no
    // terms and an empty optional in ScoreCandidate. The ranking test ignores it and brings its
    // own rules.
    bool terms;
};

std::vector<TargetCase> TargetCases() {
    // The targets keep bare pointers to these arrays, which are static because the returned list
    // is read after the call has ended.
    static const float busy[5] = {0.3f, 0.9f, 0.2f, 0.0f, 0.6f};
    static const float faint[5] = {0.001f, 0.005f, 0.0f, 0.002f, 0.0f};
    static const float low[5] = {1.2f, 0.1f, 0.0f, 0.0f, 0.0f};
    // Target weight, length, shape, intensity, band use, average hardness, sources chosen.
    return {
        {"spot", {0.5f, 1.0f, kShapeSpot, 0.6f, nullptr, -1.0f, 0}, true},
        {"spot, no terms", {0.3f, 1.0f, kShapeSpot, 0.6f, nullptr, -1.0f, 0}, false},
        {"spot of no length", {0.7f, 0.0f, kShapeSpot, 0.2f, busy, 0.4f, 1}, true},
        {"spot of negative length", {0.5f, -1.0f, kShapeSpot, 0.2f, nullptr, -1.0f, 0}, true},
        {"bloom with bands and contrast", {0.2f, 3.0f, kShapeBloom, 0.8f, busy, 0.4f, 2}, true},
        {"contour, faint bands", {0.9f, 2.5f, kShapeContour, 0.5f, faint, 0.7f, 1}, false},
        {"fill", {0.5f, 8.0f, kShapeFill, 0.3f, low, 0.2f, 3}, true},
        {"fill shorter than a second", {0.6f, 0.4f, kShapeFill, 1.5f, nullptr, -1.0f, 0}, false},
        {"scatter", {0.4f, 2.0f, kShapeScatter, 0.0f, busy, 0.0f, 5}, true},
        {"level", {0.1f, 1.5f, kShapeClip, 0.9f, nullptr, 0.5f, 0}, true},
        {"intensity not a number", {0.5f, 1.0f, kShapeSpot, kNaN, busy, 0.3f, 2}, true},
        // Nothing fits these: every score is 0.
        {"target weight not a number", {kNaN, 1.0f, kShapeBloom, 0.5f, nullptr, -1.0f, 0}, false},
        {"target length not a number", {0.5f, kNaN, kShapeSpot, 0.5f, busy, 0.3f, 2}, true},
        {"endless target", {1.0f, kEndless, kShapeBloom, -2.0f, nullptr, 0.9f, 2}, false},
    };
}

// Turns the AVX2 copies back on whatever a test left.
class CandidateScoreLanesTest : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, which leaves the test body before it can turn the lanes back
    // on.
    void TearDown() override { AllowAvx2(true); }
};

TEST_F(CandidateScoreLanesTest, EveryLaneScoresAsScoreCandidateToTheBit) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    // 1011 rows: a last step of three lanes, and a missing file in the middle.
    const std::vector<LibraryFile> rows = SweptRows(1011);
    CandidateList files;
    for (const LibraryFile& row : rows) files.push_back(&row);
    // The gap must not shift the rows behind it: row 501 still belongs to lane 501.
    files[500] = nullptr;
    CandidateTables tables;
    const CandidateTable& table = CandidateTableFor(tables, files);
    EXPECT_EQ(&CandidateTableFor(tables, files), &table);  // kept
    std::vector<float> keywords;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const float edges[] = {0.0f, 0.0099f, 0.01f, 50.0f, -1.0f};
        keywords.push_back(i % 11 < 5 ? edges[i % 11] : static_cast<float>(i % 37));
    }
    // The lanes get no terms, only keyword scores. Row 25 is a "wood" sound with a score of 50, so
    // both ways must take that score as given although the required word is not in its name.
    const std::vector<KeywordTerm> terms = {{"metal", 1}};
    for (const TargetCase& c : TargetCases()) {
        SCOPED_TRACE(c.what);
        // In two runs, the second from the middle of the table.
        std::vector<float> lanes(rows.size(), -7.0f);
        const float* keywordScores = c.terms ? keywords.data() : nullptr;
        ASSERT_TRUE(ScoreCandidateLanes(ColumnsOf(table), 0, 504, keywordScores, c.target, lanes.data()));
        // The columns are addressed by the start row, while the keyword scores and the output
        // begin at the run's own first row, so only those two pointers move on by 504. The first
        // run is 63 x 8 rows, this one 63 x 8 + 3. A null pointer stays null, as it means no
        // terms.
        ASSERT_TRUE(ScoreCandidateLanes(ColumnsOf(table), 504, files.size() - 504,
                                        keywordScores != nullptr ? keywordScores + 504 : nullptr, c.target,
                                        lanes.data() + 504));
        int positive = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // What lands in the lane of a missing file or a rejected candidate is not compared, so
            // nothing may be built on it.
            if (files[i] == nullptr || (c.terms && keywords[i] < 0.0f)) continue;
            const std::optional<float> keyword = c.terms ? std::optional<float>(keywords[i]) : std::nullopt;
            const float one = ScoreCandidate(rows[i], c.target.targetWeight, c.target.duration, c.target.shape,
                                             c.terms ? terms : std::vector<KeywordTerm>{}, c.target.intensity,
                                             c.target.bandUse, c.target.averageHardness, c.target.chosenCount, keyword);
            // Bits rather than values: == would take 0 for -0 and would call two identical NaNs
            // different.
            EXPECT_EQ(std::bit_cast<uint32_t>(lanes[i]), std::bit_cast<uint32_t>(one))
                << "row " << i << ": " << lanes[i] << " for " << one;
            positive += one > 0.0f ? 1 : 0;
        }
        // Only a target weight or length that is not a number must leave every row at 0. An
        // infinite length or an intensity that is not a number goes to the other branch and needs
        // more than 100 rows above 0.
        if (std::isnan(c.target.targetWeight) || std::isnan(c.target.duration)) {
            EXPECT_EQ(positive, 0);
        } else {
            // The sweep reaches both sides of the band-centre cut.
            EXPECT_GT(positive, 100);
            EXPECT_LT(positive, 950);
        }
    }
}

// The same sounds in the same order with the same score bits.
void ExpectBitForBit(const std::vector<ScoredCandidate>& got, const std::vector<ScoredCandidate>& want) {
    // A length mismatch ends only this helper, before an index runs past the shorter list; the
    // calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].file, want[i].file) << i;
        EXPECT_EQ(std::bit_cast<uint32_t>(got[i].score), std::bit_cast<uint32_t>(want[i].score)) << i;
    }
}

TEST_F(CandidateScoreLanesTest, RankingsAreTheSameWithAndWithoutLanes) {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2";
    std::vector<LibraryFile> rows = SweptRows(2600);
    CandidateList candidates;
    for (const LibraryFile& row : rows) candidates.push_back(&row);
    candidates[77] = nullptr;
    const ChunkSpread lastFirst = [](int count, const std::function<void(int)>& body) {
        for (int chunk = count - 1; chunk >= 0; --chunk) body(chunk);
    };
    struct Case {
        const char* what;
        std::vector<KeywordTerm> rules;
        bool bans;
        // The last case keeps 2600, the length of the list, so there the count cuts nothing off.
        int keep;
    };
    const Case cases[] = {
        {"by features", {}, false, 30},
        {"a required term", {{"metal", 1}}, false, 12},
        {"a term and bans", {{"wood", 0}}, true, 2600},
    };
    CandidateTables tables;
    const CandidateTable& table = CandidateTableFor(tables, candidates);
    for (const Case& c : cases) {
        for (const TargetCase& t : TargetCases()) {
            SCOPED_TRACE(std::string(c.what) + ", " + t.what);
            // Ranking with terms sets candidateCacheValid in the document, so each pair of rules
            // and target starts with a fresh one, which its six rankings then share.
            ProjectDocumentFields document;
            if (c.bans) {
                for (std::size_t i = 0; i < rows.size(); i += 9) document.bannedFiles.push_back(rows[i].path);
            }
            const auto rank = [&](const ChunkSpread& spread, const CandidateTable* table) {
                return ScoreCandidateSources(document, candidates, t.target.targetWeight, t.target.duration, t.target.shape,
                                             c.rules, c.keep, t.target.intensity, t.target.bandUse,
                                             t.target.averageHardness, t.target.chosenCount, nullptr, spread, table);
            };
            // The reference has to be made while the lanes are off; otherwise the lanes would only
            // be compared with themselves.
            AllowAvx2(false);
            const std::vector<ScoredCandidate> one = rank({}, nullptr);
            ExpectBitForBit(rank({}, &table), one);  // no lanes: the table is not read
            AllowAvx2(true);
            // The braces are evaluated before the first pass, so all four rankings are made with
            // the lanes already back on.
            for (const std::vector<ScoredCandidate>& lanes :
                 {rank({}, nullptr), rank(lastFirst, nullptr), rank({}, &table), rank(lastFirst, &table)}) {
                ExpectBitForBit(lanes, one);
            }
        }
    }
}

TEST_F(CandidateScoreLanesTest, EachListHasItsOwnTable) {
    const std::vector<LibraryFile> rows = SweptRows(20);
    CandidateList all;
    CandidateList some;
    for (const LibraryFile& row : rows) all.push_back(&row);
    for (std::size_t i = 0; i < rows.size(); i += 3) some.push_back(&rows[i]);
    CandidateTables tables;
    // Both references are used again after further lookups, so adding a list must not move a table
    // that is already there.
    const CandidateTable& whole = CandidateTableFor(tables, all);
    const CandidateTable& part = CandidateTableFor(tables, some);
    EXPECT_NE(&whole, &part);
    EXPECT_EQ(&CandidateTableFor(tables, all), &whole);
    EXPECT_EQ(&CandidateTableFor(tables, some), &part);
    EXPECT_EQ(part.files, some);
    EXPECT_EQ(part.stride, 8u);
    for (std::size_t i = 0; i < some.size(); ++i) {
        // Values lie field by field: here field f of file i is at f x 8 + i, the seven files being
        // padded to a stride of 8. Bits are compared because the band centre of row 0 is not a
        // number and would not equal itself as a float.
        const auto column = [&](int field) { return std::bit_cast<uint32_t>(part.values[field * part.stride + i]); };
        EXPECT_EQ(column(kFieldBandCentre), std::bit_cast<uint32_t>(some[i]->bandCentre)) << i;
        EXPECT_EQ(column(kFieldBand0 + 3), std::bit_cast<uint32_t>(some[i]->bandEnergy[3])) << i;
        EXPECT_EQ(column(kFieldPitchConfidence), std::bit_cast<uint32_t>(some[i]->pitchConfidence)) << i;
    }
}

TEST_F(CandidateScoreLanesTest, NothingWrittenWithoutAvx2) {
    const std::vector<LibraryFile> rows = SweptRows(9);
    CandidateList files;
    for (const LibraryFile& row : rows) files.push_back(&row);
    CandidateTables tables;
    const CandidateTable& table = CandidateTableFor(tables, files);
    EXPECT_EQ(table.stride, 16u);
    std::vector<float> scores(rows.size(), -7.0f);
    AllowAvx2(false);
    // A false return means the output was left alone, so a caller has to score the run another
    // way. No skip is needed, as the switch keeps the lanes off on any processor.
    EXPECT_FALSE(ScoreCandidateLanes(ColumnsOf(table), 0, files.size(), nullptr, TargetCases()[0].target, scores.data()));
    AllowAvx2(true);
    for (const float s : scores) EXPECT_EQ(s, -7.0f);
}

}  // namespace
