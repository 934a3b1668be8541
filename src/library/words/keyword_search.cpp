/*
 * Scores sounds against keyword rules. Each rule is first compiled into a pattern holding a
 * lower-cased core, per-byte case masks, open sides and category ids. The pattern is tried against
 * a row's name, path, description and tags, and the weights of all patterns are combined into one
 * score. Large lists are split into contiguous ranges for threads that share one job and write to
 * separate slots of its score vector, which must have its full size before scoring starts.
 */
#include "library/words/keyword_search.h"

#include <algorithm>
#include <bit>
#include <exception>

#include "foundation/allowed_cpus.h"
#include "library/words/ucs_classifier.h"
#include "library/words/ucs_table.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QV_KEYWORD_SSE2 1
#endif

namespace {

constexpr int kThreadedFrom = 4000;
constexpr int kMaxScoringThreads = 16;
// Ends each rule in the cache key. Without it, if a rule value were 1, the single text "a1b" and
// the two texts "a" and "b" would both give "1a1b".
constexpr char kCacheKeySeparator = '\x1F';

// Setting 0x20 lower-cases a letter, and the cast wraps anything below 'a' to a large value, so
// one comparison tests both ends: 'A' gives 0, '@' gives 255 and '{' gives 26.
bool IsAsciiLetter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// The bits that fold a byte of the text onto the pattern's byte: 0x20 for a letter, else none.
// (b | 0x20) equals a lower-case letter only for that letter in either case.
unsigned char FoldMask(unsigned char c) { return IsAsciiLetter(c) ? 0x20 : 0x00; }

// The masks come from the core, not the text, so a non-letter must match exactly. The caller makes
// sure that the text has at least `to` bytes.
bool FoldedEqualAt(const unsigned char* text, const std::string& core, const std::string& masks,
                   std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        if ((text[k] | static_cast<unsigned char>(masks[k])) != static_cast<unsigned char>(core[k])) {
            return false;
        }
    }
    return true;
}

// First position at or after `start` where the core occurs, letters without case; npos when none.
std::size_t FindFolded(std::string_view text, const std::string& core, const std::string& masks,
                       std::size_t start) {
    const std::size_t m = core.size();
    const std::size_t n = text.size();
    // Refuses an empty core before its first and last bytes are read below.
    if (m == 0 || m > n) return std::string_view::npos;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char first = static_cast<unsigned char>(core[0]);
    const unsigned char firstMask = static_cast<unsigned char>(masks[0]);
    const unsigned char last = static_cast<unsigned char>(core[m - 1]);
    const unsigned char lastMask = static_cast<unsigned char>(masks[m - 1]);
    std::size_t i = start;
#ifdef QV_KEYWORD_SSE2
    // Sixteen positions at a time: the first and the last byte of the core must both fit before
    // the middle is compared.
    const __m128i firstVec = _mm_set1_epi8(static_cast<char>(first));
    const __m128i firstMaskVec = _mm_set1_epi8(static_cast<char>(firstMask));
    const __m128i lastVec = _mm_set1_epi8(static_cast<char>(last));
    const __m128i lastMaskVec = _mm_set1_epi8(static_cast<char>(lastMask));
    // The second load reads up to t[i + m + 14], which this bound keeps inside the text. With m =
    // 4 and n = 20 one block covers positions 0 to 15, and the loop after it tries position 16.
    while (i + m - 1 + 16 <= n) {
        const __m128i a = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), firstMaskVec);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1)), lastMaskVec);
        // Bit j is set when both end bytes fit at position i + j.
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, firstVec), _mm_cmpeq_epi8(b, lastVec))));
        while (bits != 0) {
            // Takes the lowest set bit first, so the earliest occurrence is the one returned.
            const unsigned j = static_cast<unsigned>(std::countr_zero(bits));
            if (FoldedEqualAt(t + i + j, core, masks, 1, m - 1)) return i + j;
            bits &= bits - 1;
        }
        i += 16;
    }
#endif
    // Finishes the positions too close to the end for a full block, or does the whole search where
    // SSE2 is not available.
    for (; i + m <= n; ++i) {
        if ((t[i] | firstMask) != first || (t[i + m - 1] | lastMask) != last) continue;
        if (FoldedEqualAt(t + i, core, masks, 1, m - 1)) return i;
    }
    return std::string_view::npos;
}

// Per-byte fold masks of a lower-cased core.
std::string FoldMasks(const std::string& core) {
    std::string masks(core.size(), '\0');
    for (std::size_t k = 0; k < core.size(); ++k) {
        masks[k] = static_cast<char>(FoldMask(static_cast<unsigned char>(core[k])));
    }
    return masks;
}

// A UCS row as the category match reads it: its CatID lower-cased and the words of its category
// and subcategory.
struct CategoryWords {
    std::string id;
    std::vector<std::string> words;
};

// The rows that can name a sound, worked out once: every row but the designed ones.
const std::vector<CategoryWords>& NamingCategories() {
    // Built on first use; C++ makes the initialisation of a local static thread-safe.
    static const std::vector<CategoryWords> rows = [] {
        std::vector<CategoryWords> list;
        for (const UcsCategory& row : UcsCategoryTable) {
            if (row.CatShort == "DSGN") continue;
            CategoryWords entry;
            for (const char c : row.CatID) entry.id.push_back(static_cast<char>(c | (IsAsciiLetter(c) ? 0x20 : 0)));
            entry.words = SplitAlnumWords(row.Category);
            for (std::string& word : SplitAlnumWords(row.SubCategory)) entry.words.push_back(std::move(word));
            list.push_back(std::move(entry));
        }
        return list;
    }();
    return rows;
}

// Collects the ids of the rows where the core matches a category or subcategory word, as
// WordsMatchPlural judges it. An id shared by several rows is listed once.
std::vector<std::string> CategoryIdsNamedBy(std::string_view core) {
    std::vector<std::string> ids;
    for (const CategoryWords& row : NamingCategories()) {
        const bool named = std::any_of(row.words.begin(), row.words.end(),
                                       [&](const std::string& word) { return WordsMatchPlural(core, word); });
        if (named && std::find(ids.begin(), ids.end(), row.id) == ids.end()) ids.push_back(row.id);
    }
    return ids;
}

}  // namespace

// Does the per-rule work once, so that matching many texts does not repeat it. "*Door*" becomes
// the core "door" with both sides open. Just one star is taken from each end; further ones stay in
// the core as literal characters.
KeywordPattern CompileKeywordPattern(const KeywordTerm& term) {
    KeywordPattern pattern;
    pattern.rule = term.rule;
    pattern.longEnough = term.text.size() >= 2;
    std::string_view core = term.text;
    if (!core.empty() && core.front() == '*') {
        pattern.openLeft = true;
        core.remove_prefix(1);
    }
    if (!core.empty() && core.back() == '*') {
        pattern.openRight = true;
        core.remove_suffix(1);
    }
    // Measured without the stars, unlike longEnough: "a*" is long enough with two characters, but
    // its core "a" is not usable.
    pattern.usable = core.size() >= 2;
    pattern.core.reserve(core.size());
    for (const char c : core) {
        const auto u = static_cast<unsigned char>(c);
        pattern.core.push_back(static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u));
    }
    // Must follow the lower-casing, because matching compares the folded text byte with the core
    // byte directly.
    pattern.foldMasks = FoldMasks(pattern.core);
    // A star asks for part of a word, so just the patterns without one can name a category.
    if (pattern.usable && !pattern.openLeft && !pattern.openRight) pattern.categoryIds = CategoryIdsNamedBy(pattern.core);
    return pattern;
}

// Compares the part of the name before the first separator with the category ids.
// "DOORWood_Creak.wav" is cut to "DOORWood" and matches the id "doorwood"; a name with no
// separator is taken whole.
bool NameCategoryMatches(const KeywordPattern& pattern, std::string_view name) {
    if (pattern.categoryIds.empty()) return false;
    const std::string_view prefix = name.substr(0, name.find_first_of(" -._"));
    if (prefix.size() <= 2) return false;
    return std::any_of(pattern.categoryIds.begin(), pattern.categoryIds.end(), [&](const std::string& id) {
        if (id.size() != prefix.size()) return false;
        for (std::size_t k = 0; k < id.size(); ++k) {
            const auto c = static_cast<unsigned char>(prefix[k]);
            if (static_cast<char>(c | FoldMask(c)) != id[k]) return false;
        }
        return true;
    });
}

// A closed side needs the text's edge or a non-letter beside the hit. In "Outdoor door2" the core
// "door" fails at position 3, after a 't', but matches at 8, between a space and a digit.
bool PatternMatchesText(const KeywordPattern& pattern, std::string_view text) {
    const std::size_t m = pattern.core.size();
    if (!pattern.usable || m > text.size()) return false;
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t pos = 0;
    while ((pos = FindFolded(text, pattern.core, pattern.foldMasks, pos)) != std::string_view::npos) {
        if (pattern.openLeft && pattern.openRight) return true;
        const bool leftFree = pattern.openLeft || pos == 0 || !IsAsciiLetter(t[pos - 1]);
        const bool rightFree = pattern.openRight || pos + m == text.size() || !IsAsciiLetter(t[pos + m]);
        if (leftFree && rightFree) return true;
        // Moves one byte rather than the core's length, so overlapping hits are tried too: "a-a"
        // in "xa-a-a" fails at 1 and matches at 3.
        ++pos;
    }
    return false;
}

bool TextMatchesKeyword(std::string_view text, const KeywordTerm& term) {
    return PatternMatchesText(CompileKeywordPattern(term), text);
}

// The name is tried first because it carries the highest weight; the other texts are read only
// when it does not match.
int PatternMatchWeight(const LibraryFile& file, const KeywordPattern& pattern) {
    if (!pattern.longEnough || !pattern.usable) return 0;
    if (PatternMatchesText(pattern, file.name) || NameCategoryMatches(pattern, file.name)) return 3;
    if (PatternMatchesText(pattern, file.path) || PatternMatchesText(pattern, file.description) ||
        PatternMatchesText(pattern, file.tags)) {
        return 2;
    }
    return 0;
}

int KeywordMatchWeight(const LibraryFile& file, const KeywordTerm& term) {
    return PatternMatchWeight(file, CompileKeywordPattern(term));
}

float ScoreKeywordPatterns(const LibraryFile& file, const std::vector<KeywordPattern>& patterns,
                           float scale) {
    return CombineKeywordWeights(patterns, scale,
                                 [&](std::size_t k) { return PatternMatchWeight(file, patterns[k]); });
}

// Scores the half-open range from first to last. Concurrent calls need no lock as long as their
// ranges do not overlap. An empty candidate slot gets -1.
void ScoreSearchMatches(const CandidateSearchJob& job, int first, int last) {
    const CandidateList& candidates = *job.candidates;
    std::vector<float>& scores = *job.scores;
    for (int i = first; i < last; ++i) {
        const LibraryFile* file = candidates[static_cast<std::size_t>(i)];
        scores[static_cast<std::size_t>(i)] =
            file ? ScoreKeywordPatterns(*file, job.patterns, job.scale) : -1.0f;
    }
}

// The rules' order is part of the key, so the same rules in another order count as a different
// search.
std::string BuildCandidateCacheKey(const std::vector<KeywordTerm>& rules) {
    std::string key;
    for (const KeywordTerm& rule : rules) {
        key.push_back(static_cast<char>('0' + rule.rule));
        key += rule.text;
        key.push_back(kCacheKeySeparator);
    }
    return key;
}

std::vector<std::pair<int, int>> PlanCandidateChunks(int n, int hardwareThreads) {
    std::vector<std::pair<int, int>> ranges;
    if (n <= 0) return ranges;
    if (n < kThreadedFrom || hardwareThreads < 2) {
        ranges.emplace_back(0, n);
        return ranges;
    }
    const int threads = std::min(hardwareThreads, kMaxScoringThreads);
    // Rounds up so that the ranges cover the whole list: 10000 candidates on 6 threads give chunks
    // of 1667, the last one holding 1665.
    const int chunk = (n + threads - 1) / threads;
    for (int k = 0; k < threads; ++k) {
        const long long begin = static_cast<long long>(k) * chunk;
        if (begin >= n) break;
        ranges.emplace_back(static_cast<int>(begin), std::min(static_cast<int>(begin) + chunk, n));
    }
    return ranges;
}

// Keeps the first range for the calling thread and offers the others to workers. Ranges whose
// worker cannot start are scored here as well, so every candidate gets its score whatever the
// thread count. Returns how many workers started.
int ScoreCandidatesOnThreads(const CandidateSearchJob& job, const CandidatePoolOptions& threads) {
    const int n = job.candidates ? static_cast<int>(job.candidates->size()) : 0;
    const int hardware = threads.hardwareThreads > 0
                             ? threads.hardwareThreads
                             : AllowedCpuCount();
    const std::vector<std::pair<int, int>> ranges = PlanCandidateChunks(n, hardware);
    if (ranges.empty()) return 0;
    std::vector<std::thread> workers(ranges.size() - 1);
    std::vector<std::pair<int, int>> leftOver;
    int started = 0;
    bool outOfThreads = false;
    for (std::size_t k = 1; k < ranges.size(); ++k) {
        if (outOfThreads) {
            leftOver.push_back(ranges[k]);
            continue;
        }
        const int first = ranges[k].first;
        const int last = ranges[k].second;
        // The job is captured by reference, so every worker has to be joined before this function
        // returns.
        std::function<void()> body = [&job, first, last]() { ScoreSearchMatches(job, first, last); };
        bool ok = false;
        if (threads.startWorker) {
            ok = threads.startWorker(workers[k - 1], std::move(body));
        } else {
            try {
                workers[k - 1] = std::thread(std::move(body));
                ok = true;
            } catch (const std::exception&) {
                ok = false;  // out of threads or memory: this range is scored here instead
            }
        }
        if (ok && workers[k - 1].joinable()) {
            ++started;
        } else {
            // Once one thread cannot start, the next ones would not either.
            outOfThreads = true;
            leftOver.push_back(ranges[k]);
        }
    }
    // Runs after the workers are launched, so the calling thread scores alongside them.
    ScoreSearchMatches(job, ranges[0].first, ranges[0].second);
    for (const auto& [first, last] : leftOver) ScoreSearchMatches(job, first, last);
    for (std::thread& worker : workers) {
        // Slots whose thread never started are not joinable, and joining one would throw.
        if (worker.joinable()) worker.join();
    }
    return started;
}
