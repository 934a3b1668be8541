#pragma once
// Keyword search over library sounds: whether a term matches a text, the match weight of a term
// against one sound, the keyword score of every sound of a candidate list, and the document's
// cache of those scores.
//
// Term syntax: a term may begin and/or end with '*', which opens that side of the match; the core
// is the term without those outer stars (a star anywhere else is an ordinary character). A closed
// side needs a byte that is not an ASCII letter (or the end of the text) next to the occurrence, so
// "hit" matches "Hit_03" and "metal-hit" but not "hits"; "hit*" matches "hits"; "*hit" matches
// "whit". Letters compare without case (A-Z fold to a-z only). An empty term or a core under two
// bytes matches nothing.
//
// Category words count as the name. A sound whose name begins with a UCS CatID (the text before the
// first blank, '-', '.' or '_', as the scan reads it) is named by that row's category and
// subcategory as much as by its title: "GLASBrk_Bottle Smash_01" is a glass break. A term without
// stars that is one of those words, plural-tolerant as the UCS classifier compares them ("door" and
// "doors", "breaks" and "break"), matches such a name with the name's weight. The designed rows
// (CatShort "DSGN") name a way of making a sound rather than what sounds, and count as they do in
// the scan's tags: not at all. Without this a library named by CatID met its own words only through
// the scan's tags, at the weight of a path, and a synonym there ("breaks" of a wood break) weighed
// as much as the category.
//
// Threads: BuildCandidatePool runs on its caller's thread (the busy-task worker). Given the
// library's current keyword search index it answers from the index there; otherwise, from 4000
// candidates up, it spreads the reading of the texts over at most 16 threads. Each worker writes
// only its own index range of the scores and reads the rows and the rules; the caller joins every
// worker before it returns. Neither the library nor the document is locked: the palettes do not
// change while a build or a sound swap runs.

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "library/records/keyword_split.h"
#include "library/records/library_records.h"

struct KeywordSearchIndex;

// A candidate list: rows held inside the library's palettes. Valid only while the palettes are
// unchanged.
using CandidateList = std::vector<const LibraryFile*>;

// A term ready to be searched: its core lower-cased and its open sides.
struct KeywordPattern {
    std::string core{};      // lower-cased
    std::string foldMasks{}; // per byte of the core: 0x20 for a letter, else 0
    bool openLeft = false;
    bool openRight = false;
    bool usable = false;     // false for an empty term or a core under two bytes
    bool longEnough = false; // the term itself (stars included) has two bytes or more
    int rule = 0;            // KeywordTerm rule
    // Lower-cased CatIDs of the rows whose category or subcategory words the core names; empty
    // for a term with a star.
    std::vector<std::string> categoryIds{};
};

KeywordPattern CompileKeywordPattern(const KeywordTerm& term);

// Whether the pattern matches inside the text.
bool PatternMatchesText(const KeywordPattern& pattern, std::string_view text);

// Whether the name begins with a CatID whose category words the pattern names.
bool NameCategoryMatches(const KeywordPattern& pattern, std::string_view name);

// Whether the term matches inside one text.
bool TextMatchesKeyword(std::string_view text, const KeywordTerm& term);

// 3 when the term matches the sound's name or the category words of its CatID, else 2 when it
// matches its path, description or tags, else 0; 0 also for a term (stars included) under two bytes.
int KeywordMatchWeight(const LibraryFile& file, const KeywordTerm& term);
int PatternMatchWeight(const LibraryFile& file, const KeywordPattern& pattern);

// The keyword score of one sound under compiled rules: -1 when a required term is missing or an
// excluded one present, else min(sum / (3 x counted), 1) x scale, where every required term and
// every optional term of two bytes or more counts, a miss too; 0 when nothing counts or matches.
float ScoreKeywordPatterns(const LibraryFile& file, const std::vector<KeywordPattern>& patterns,
                           float scale);

// The rule logic of ScoreKeywordPatterns over match weights that weightOf(pattern index) gives
// (0, 2 or 3), asked in rule order and only while the score is still open.
template <typename WeightOf>
float CombineKeywordWeights(const std::vector<KeywordPattern>& patterns, float scale, WeightOf&& weightOf) {
    int sum = 0;
    int counted = 0;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        const KeywordPattern& pattern = patterns[k];
        if (pattern.rule == 1) {
            const int w = weightOf(k);
            if (w == 0) return -1.0f;
            ++counted;
            sum += w;
        } else if (pattern.rule == 2) {
            if (weightOf(k) > 0) return -1.0f;
        } else if (pattern.longEnough) {
            ++counted;
            sum += weightOf(k);
        }
    }
    if (counted == 0 || sum == 0) return 0.0f;
    const float share = float(sum) / (3.0f * float(counted));
    return (share < 1.0f ? share : 1.0f) * scale;
}

// What the scoring workers share. Only `scores` is written, each worker in its own range.
struct CandidateSearchJob {
    const CandidateList* candidates = nullptr;
    std::vector<KeywordPattern> patterns{};
    std::vector<float>* scores = nullptr;  // one per candidate, sized by the caller
    float scale = 50.0f;
};

// Writes the keyword score of every candidate index in [first, last).
void ScoreSearchMatches(const CandidateSearchJob& job, int first, int last);

// The rules as a cache key: per rule '0' + rule, the term's bytes, then 0x1F. Empty for no rules.
std::string BuildCandidateCacheKey(const std::vector<KeywordTerm>& rules);

// The index ranges [first, last) that score n candidates on the given number of hardware threads:
// one range [0, n) when n < 4000 or fewer than two threads; else min(threads, 16) ranges of
// ceil(n / that) candidates, leaving out ranges that would begin at or beyond n. The first range is
// the calling thread's.
std::vector<std::pair<int, int>> PlanCandidateChunks(int n, int hardwareThreads);

// How the pool is scored. With an index the search runs through it on the calling thread;
// without one the texts are read on threads. An empty startWorker starts a std::thread; a starter
// returns false when it could not start one (the thread is then left unjoinable).
struct CandidatePoolOptions {
    const KeywordSearchIndex* index = nullptr;  // current for the palettes the candidates are in
    int hardwareThreads = 0;                    // 0: the CPUs the process may use
    std::function<bool(std::thread& thread, std::function<void()> body)> startWorker{};
};

// Scores every candidate of the job over the planned ranges: workers for all ranges but the
// first, the first on the calling thread. When a worker cannot be started, no further one is tried
// and every range left is scored on the calling thread; every started worker is joined before the
// return. Returns the number of
// workers started.
int ScoreCandidatesOnThreads(const CandidateSearchJob& job, const CandidatePoolOptions& threads);
