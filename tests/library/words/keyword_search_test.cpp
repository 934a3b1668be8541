#include "library/words/keyword_search.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "library/words/candidate_pool.h"
#include "project/project_document.h"
#include "text_rows.h"

namespace {

KeywordTerm Term(const std::string& text, int rule = 0) { return KeywordTerm{text, rule}; }

TEST(KeywordSearchTest, TermMatching) {
    const struct {
        const char* text;
        const char* term;
        bool match;
    } cases[] = {
        {"Hit_03", "hit", true},
        {"metal-hit", "hit", true},
        {"hits", "hit", false},
        {"white", "hit", false},
        {"hits", "hit*", true},
        {"whit", "*hit", true},
        {"hits", "*hit", false},
        {"white", "*hit*", true},
        {"HIT", "hit", true},
        {"big hit", "HiT", true},
        {"hit hits", "hits", true},         // a later occurrence that counts
        {"whit hit", "hit", true},          // the first does not, the second does
        {"hit9", "hit", true},              // digits are boundaries
        {"caf\xC3\xA9hit", "hit", true},    // bytes above 127 are boundaries
        {"a.hit.b", "hit", true},
        {"", "hit", false},
        {"hit", "", false},
        {"hit", "*", false},
        {"hit", "**", false},
        {"h", "h", false},
        {"h", "*h", false},
        {"ah", "*h*", false},
        {"h*t", "h*t", true},               // an inner star is an ordinary byte
        {"hat", "h*t", false},
        {"a**b", "***b", true},             // only one star opens each side
        {"Door Slam", "door slam", true},   // a blank is an ordinary byte of the core
        {"x_01_y", "01", true},
        {"a01", "01", false},               // a letter before closes the left side
        {"101", "01", true},
        {"hithithit", "hit", false},
        {"hithithit", "*hit", true},
        {"0123456789abcdefghijklmnopqrstuvwxyz_SLAM_0123456789", "slam", true},
        {"0123456789abcdefghijklmnopqrstuvwxyz_SLAMS_0123456789", "slam", false},
        {"0123456789abcdefghijklmnopqrstuvwxyzslam", "*slam", true},
        {"[0123456789abcdefghijklmnopqrstuvwxyz_a@b_", "a@b", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aab", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*aab", true},
        {"`hit{", "hit", true},             // bytes next to the letters in ASCII are not letters
        {"@hit[", "hit", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextMatchesKeyword(c.text, Term(c.term)), c.match) << c.text << " / " << c.term;
    }
}

TEST(KeywordSearchTest, MatchWeightByField) {
    const LibraryFile file = TextRow("Glass_Break", "/lib/Impacts/glass_break.wav", "Shatter on concrete",
                                 "debris");
    const struct {
        const char* term;
        int weight;
    } cases[] = {
        {"glass", 3}, {"impacts", 2}, {"shatter", 2}, {"debris", 2}, {"wood", 0},
        {"g", 0}, {"*g", 0}, {"", 0}, {"wav", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeywordMatchWeight(file, Term(c.term)), c.weight) << c.term;
    }
}

TEST(KeywordSearchTest, CategoryWordsOfANamesCatIdCountAsTheName) {
    const struct {
        const char* name;
        const char* term;
        int weight;
    } cases[] = {
        {"GLASBrk_Bottle Smash_01", "glass", 3},     // the category
        {"GLASBrk_Bottle Smash_01", "break", 3},     // the subcategory
        {"GLASBrk_Bottle Smash_01", "breaks", 3},    // plural-tolerant, as the UCS words compare
        {"GLASBrk_Bottle Smash_01", "Glasses", 3},
        {"GLASBrk_Bottle Smash_01", "smash", 3},     // the title, as before
        {"GLASBrk_Bottle Smash_01", "glass*", 0},    // a starred term matches only the texts
        {"GLASBrk_Bottle Smash_01", "wood", 0},
        {"glasbrk-bottle", "glass", 3},              // any case, any of the scan's separators
        {"GLASBrk.bottle", "glass", 3},
        {"GLASBrk", "glass", 3},
        {"GLASBrkBottle", "glass", 0},               // no CatID before a separator
        {"Bottle GLASBrk_01", "glass", 0},           // not at the start
        {"DOORWood_Creak_01", "door", 3},            // "doors"
        {"DOORWood_Creak_01", "wood", 3},
        {"DOORWood_Creak_01", "metal", 0},
        {"DSGNWhsh_Laser Sweep Up", "whoosh", 0},    // designed rows name no sound
        {"DSGNWhsh_Laser Sweep Up", "laser", 3},
    };
    for (const auto& c : cases) {
        const LibraryFile file = TextRow(c.name, std::string("/lib/") + c.name + ".wav", "", "");
        EXPECT_EQ(KeywordMatchWeight(file, Term(c.term)), c.weight) << c.name << " / " << c.term;
    }
}

float ScoreOne(const LibraryFile& file, const std::vector<KeywordTerm>& rules) {
    std::vector<KeywordPattern> patterns;
    for (const KeywordTerm& rule : rules) patterns.push_back(CompileKeywordPattern(rule));
    return ScoreKeywordPatterns(file, patterns, 50.0f);
}

TEST(KeywordSearchTest, KeywordScoreOfOneSound) {
    const LibraryFile file = TextRow("Metal_Hit", "/lib/metal_hit.wav", "", "clang");
    const struct {
        std::vector<KeywordTerm> rules;
        float score;
    } cases[] = {
        {{Term("metal"), Term("hit")}, 50.0f},
        {{Term("metal"), Term("clang")}, 5.0f / 6.0f * 50.0f},
        {{Term("metal"), Term("wood")}, 25.0f},               // a miss still counts
        {{Term("wood")}, 0.0f},
        {{Term("metal", 1), Term("wood")}, 25.0f},            // a matching required term adds
        {{Term("wood", 1), Term("metal")}, -1.0f},
        {{Term("m", 1)}, -1.0f},                              // one letter: weight 0 for every sound
        {{Term("*m", 1)}, -1.0f},                             // core under two bytes
        {{Term("clang", 2)}, -1.0f},
        {{Term("m", 2), Term("metal")}, 50.0f},               // a one-letter exclusion rejects nothing
        {{Term("**"), Term("metal")}, 25.0f},                 // two stars count but never match
        {{Term("m"), Term("metal")}, 50.0f},                  // a one-letter optional term is ignored
        {{Term("wood", 2)}, 0.0f},
        {{}, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(ScoreOne(file, c.rules), c.score, 1e-4f) << BuildCandidateCacheKey(c.rules);
    }
}

TEST(KeywordSearchTest, CacheKeyBytes) {
    EXPECT_EQ(BuildCandidateCacheKey({}), "");
    EXPECT_EQ(BuildCandidateCacheKey({Term("Door"), Term("wood", 2), Term("+", 0)}),
              std::string("0Door\x1F") + "2wood\x1F" + "0+\x1F");
    EXPECT_NE(BuildCandidateCacheKey({Term("door")}), BuildCandidateCacheKey({Term("door", 1)}));
}

TEST(KeywordSearchTest, ChunkPlans) {
    using Ranges = std::vector<std::pair<int, int>>;
    EXPECT_EQ(PlanCandidateChunks(0, 8), Ranges{});
    EXPECT_EQ(PlanCandidateChunks(3999, 8), (Ranges{{0, 3999}}));
    EXPECT_EQ(PlanCandidateChunks(5000, 1), (Ranges{{0, 5000}}));
    const Ranges eight = PlanCandidateChunks(4000, 8);
    ASSERT_EQ(eight.size(), 8u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(eight[k], std::make_pair(k * 500, k * 500 + 500));
    const Ranges capped = PlanCandidateChunks(100000, 64);
    ASSERT_EQ(capped.size(), 16u);
    EXPECT_EQ(capped.back(), std::make_pair(93750, 100000));
    // ceil(4001 / 16) = 251: the sixteenth range would begin at 3765 < 4001, all sixteen run.
    EXPECT_EQ(PlanCandidateChunks(4001, 16).back(), std::make_pair(3765, 4001));
    // ceil(4000 / 3) = 1334: the last range is short.
    EXPECT_EQ(PlanCandidateChunks(4000, 3), (Ranges{{0, 1334}, {1334, 2668}, {2668, 4000}}));
}

// Rows whose names hold a few words, so the scores vary over the list.
std::vector<LibraryFile> MakeRows(int n) {
    const char* words[] = {"door", "slam", "metal", "hit", "glass", "wood", "whoosh", "hits"};
    std::vector<LibraryFile> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        rows.push_back(TextRow(std::string(words[i % 8]) + "_" + words[(i / 8) % 8],
                           "/lib/" + std::string(words[(i / 3) % 8]) + "/x.wav", "",
                           i % 5 == 0 ? "wood" : ""));
    }
    return rows;
}

TEST(KeywordSearchTest, ThreadedScoringEqualsSingleThreaded) {
    const std::vector<LibraryFile> rows = MakeRows(9001);
    CandidateList candidates;
    for (const LibraryFile& row : rows) candidates.push_back(&row);
    const std::vector<KeywordTerm> rules = {Term("metal"), Term("hit*"), Term("wood", 2)};

    auto score = [&](const CandidatePoolOptions& threads, int* started) {
        std::vector<float> scores(candidates.size(), 7.0f);
        CandidateSearchJob job;
        job.candidates = &candidates;
        job.scores = &scores;
        for (const KeywordTerm& rule : rules) job.patterns.push_back(CompileKeywordPattern(rule));
        *started = ScoreCandidatesOnThreads(job, threads);
        return scores;
    };
    int started = -1;
    const std::vector<float> single = score({nullptr, 1, {}}, &started);
    EXPECT_EQ(started, 0);
    const std::vector<float> threaded = score({nullptr, 8, {}}, &started);
    EXPECT_EQ(started, 7);
    EXPECT_EQ(threaded, single);
    for (float s : single) EXPECT_NE(s, 7.0f);  // every index written

    // Threads that fail to start: the started ones are joined, the rest scored here.
    for (int failAt : {0, 1, 3, 6}) {
        int calls = 0;
        CandidatePoolOptions faulty;
        faulty.hardwareThreads = 8;
        faulty.startWorker = [&](std::thread& thread, std::function<void()> body) {
            if (calls++ >= failAt) return false;
            thread = std::thread(std::move(body));
            return true;
        };
        EXPECT_EQ(score(faulty, &started), single) << failAt;
        EXPECT_EQ(started, failAt);
        EXPECT_EQ(calls, failAt + 1);  // nothing more is tried after the first failure
    }
}

TEST(KeywordSearchTest, PoolIsCachedByListAndKey) {
    const std::vector<LibraryFile> rows = MakeRows(40);
    CandidateList candidates;
    for (const LibraryFile& row : rows) candidates.push_back(&row);
    ProjectDocumentFields document;
    std::vector<KeywordTerm> rules = {Term("metal"), Term("door")};
    const std::vector<float>& first = BuildCandidatePool(document, candidates, rules);
    ASSERT_EQ(first.size(), 40u);
    EXPECT_TRUE(document.candidateCacheValid);
    EXPECT_EQ(document.candidateCacheList, static_cast<const void*>(candidates.data()));
    EXPECT_EQ(document.candidateCacheCount, 40);
    const std::vector<float> expected = first;

    // A marked score shows whether the second call scored again.
    document.candidateScores[0] = 123.0f;
    EXPECT_EQ(BuildCandidatePool(document, candidates, rules)[0], 123.0f);

    // Another mode of one rule changes the key and scores again.
    rules[1].rule = 1;
    const std::vector<float>& required = BuildCandidatePool(document, candidates, rules);
    EXPECT_NE(required[0], 123.0f);
    EXPECT_EQ(document.candidateCacheKey, BuildCandidateCacheKey(rules));

    // Another list (a copy lives elsewhere) is scored again, as is a cleared cache.
    rules[1].rule = 0;
    BuildCandidatePool(document, candidates, rules);
    document.candidateScores[0] = 123.0f;
    const CandidateList copy = candidates;
    EXPECT_EQ(BuildCandidatePool(document, copy, rules), expected);
    document.candidateScores[0] = 123.0f;
    document.candidateCacheValid = false;
    EXPECT_EQ(BuildCandidatePool(document, copy, rules), expected);
}

TEST(KeywordSearchTest, EmptyCandidateListGivesEmptyScoresAndIsCached) {
    ProjectDocumentFields document;
    document.candidateScores = {1.0f, 2.0f};
    const CandidateList none;
    EXPECT_TRUE(BuildCandidatePool(document, none, {Term("door")}).empty());
    EXPECT_TRUE(document.candidateCacheValid);
    EXPECT_EQ(document.candidateCacheCount, 0);
    EXPECT_EQ(document.candidateCacheKey, BuildCandidateCacheKey({Term("door")}));
}

}  // namespace
