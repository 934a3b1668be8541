/*
 * Builds sorted word lists with postings from the rows' texts and scores candidate lists from
 * them. The build collects one entry per word and row, then groups the entries by word in byte
 * order. A search turns each letters-only pattern into one weight per indexed row, and
 * CombineKeywordWeights merges those weights into a score for each candidate. Other patterns, and
 * candidates outside the indexed row vectors, are matched against the texts instead. The ranges
 * hold raw pointers into the palettes' row vectors, so an index must not be used after those
 * vectors change.
 */
#include "library/words/keyword_search_index.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// These bits fill the two low bits of an entry and of a posting. Both can be set for one row, and
// the name bit then decides the weight.
constexpr std::uint32_t kInName = 1;
constexpr std::uint32_t kInOther = 2;

// Setting 0x20 folds upper case onto lower case, and the cast to unsigned char makes bytes below
// 'a' wrap to large values, so one comparison is enough. 'Z' gives 25 and passes, '[' gives 26 and
// '@' gives 255, and both fail.
bool IsLetter(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

// FNV-1a: the words are short, and the hash is taken while the word is lower-cased.
struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
        std::uint64_t h = 1469598103934665603ull;
        for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

// Word ids in first-seen order, and one (word, row, fields) entry per word and row.
struct IndexBuilder {
    // The transparent hash and equal_to<> let find take a string_view, so looking up a known word
    // builds no string.
    std::unordered_map<std::string, std::uint32_t, WordHash, std::equal_to<>> ids;
    std::vector<std::string> words;
    // The + 1 leaves 0 free to mean that no row has held the word yet, since row 0 is a real row.
    std::vector<std::uint32_t> lastRow;     // per word: the last row that holds it, + 1
    std::vector<std::size_t> lastEntry;     // per word: that row's entry
    // Rows stay below 2^30, so the shifted row and the two field bits fit the low half and never
    // reach the word id.
    std::vector<std::uint64_t> entries;     // word id << 32 | row << 2 | fields
    std::string lowered;

    // Ids are dense positions, so words, lastRow and lastEntry must grow together. The word is
    // stored as a copy because the caller's buffer is reused for the next word.
    std::uint32_t WordId(std::string_view word) {
        const auto found = ids.find(word);
        if (found != ids.end()) return found->second;
        const auto id = static_cast<std::uint32_t>(words.size());
        words.emplace_back(word);
        ids.emplace(std::string(word), id);
        lastRow.push_back(0);
        lastEntry.push_back(0);
        return id;
    }

    // Splits the text into runs of letters and records each one for the row. Only the last row of
    // a word is remembered, so all texts of one row must be added before the next row begins;
    // otherwise a word would get two entries for the same row.
    void AddText(std::string_view text, std::uint32_t row, std::uint32_t fields) {
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t i = 0;
        while (i < text.size()) {
            if (!IsLetter(t[i])) {
                ++i;
                continue;
            }
            lowered.clear();
            while (i < text.size() && IsLetter(t[i])) lowered.push_back(static_cast<char>(t[i++] | 0x20));
            const std::uint32_t id = WordId(lowered);
            if (lastRow[id] == row + 1) {
                // A word met again in the same row only adds its field bit: "door" in both name
                // and path ends as one entry with fields 3.
                entries[lastEntry[id]] |= fields;
            } else {
                lastRow[id] = row + 1;
                lastEntry[id] = entries.size();
                entries.push_back(std::uint64_t(id) << 32 | std::uint64_t(row) << 2 | fields);
            }
        }
    }
};

// The row of an index id, or null.
const LibraryFile* IndexedRow(const KeywordSearchIndex& index, std::uint32_t id) {
    // Ranges are sorted by address rather than by base, so an id cannot be found by binary search
    // here. Testing id >= base first keeps the unsigned subtraction from wrapping.
    for (const KeywordSearchIndex::RowRange& range : index.ranges) {
        if (id >= range.base && id - range.base < range.count) return range.first + (id - range.base);
    }
    return nullptr;
}

// Names that begin with a CatID the pattern's word names: a CatID is a run of letters, so such a
// name holds it as a word; the rows that hold it in their name are checked for it at the start.
void TakeNamedCategories(const KeywordSearchIndex& index, const KeywordPattern& pattern,
                         std::vector<std::uint8_t>& weights) {
    const auto& words = index.words;
    for (const std::string& id : pattern.categoryIds) {
        // The binary search relies on index.words being in byte order and on the CatIDs being
        // lower-cased like the words.
        const auto it = std::lower_bound(words.begin(), words.end(), id);
        if (it == words.end() || *it != id) continue;
        const auto w = static_cast<std::size_t>(it - words.begin());
        for (std::uint32_t p = index.postingStart[w]; p < index.postingStart[w + 1]; ++p) {
            const std::uint32_t posting = index.postings[p];
            // A CatID that occurs only in the path, description or tags does not name the sound,
            // so such rows are passed over.
            if (!(posting & kInName)) continue;
            const LibraryFile* row = IndexedRow(index, posting >> 2);
            // The posting only says that the word is somewhere in the name, so the start of the
            // name is tested here. 3 is the highest weight, so it can be written without
            // comparing.
            if (row != nullptr && NameCategoryMatches(pattern, row->name)) weights[posting >> 2] = 3;
        }
    }
}

}  // namespace

void BuildKeywordSearchIndex(KeywordSearchIndex& index, const std::vector<LibraryPalette>& palettes) {
    // Clearing first means that the early return below leaves no ranges, and FindRowRange then
    // answers -1 for every row.
    index = KeywordSearchIndex{};
    IndexBuilder builder;
    std::size_t rows = 0;
    for (const LibraryPalette& palette : palettes) rows += palette.files.size();
    // A posting holds the row in 30 bits; a larger library is searched through its texts.
    if (rows >= (std::size_t(1) << 30)) return;
    builder.entries.reserve(rows * 24);
    builder.ids.reserve(rows / 4 + 1024);
    std::uint32_t row = 0;
    for (const LibraryPalette& palette : palettes) {
        if (palette.files.empty()) continue;
        // The running row number becomes the range's base: palettes of 3 and 5 rows get bases 0
        // and 3, and the second one owns ids 3 to 7.
        index.ranges.push_back({palette.files.data(), static_cast<std::uint32_t>(palette.files.size()), row});
        for (const LibraryFile& file : palette.files) {
            builder.AddText(file.name, row, kInName);
            builder.AddText(file.path, row, kInOther);
            builder.AddText(file.description, row, kInOther);
            builder.AddText(file.tags, row, kInOther);
            ++row;
        }
    }
    index.rowCount = row;
    // FindRowRange searches by address, so the ranges are put in that order while each keeps its
    // base. std::less is used because a plain < between pointers into different arrays has no
    // guaranteed order.
    std::sort(index.ranges.begin(), index.ranges.end(), [](const auto& a, const auto& b) {
        return std::less<const LibraryFile*>{}(a.first, b.first);
    });

    // Words in byte order; postings grouped by word, rows ascending.
    std::vector<std::uint32_t> order(builder.words.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return builder.words[a] < builder.words[b]; });
    // The inverse of order, from a first-seen id to its sorted position. With "wood" as id 0 and
    // "door" as id 1, order is {1, 0} and rank[0] is 1.
    std::vector<std::uint32_t> rank(order.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    index.words.reserve(order.size());
    // Moving empties the builder's strings, so this has to come after the sort that compares them.
    for (const std::uint32_t id : order) index.words.push_back(std::move(builder.words[id]));
    // Counts go one slot ahead so that the running sum turns them into start positions: counts 2,
    // 3, 1 are stored as 0, 2, 3, 1 and become 0, 2, 5, 6. The extra last slot lets postingStart[w
    // + 1] end the last word's list.
    index.postingStart.assign(order.size() + 1, 0);
    for (const std::uint64_t e : builder.entries) ++index.postingStart[rank[e >> 32] + 1];
    for (std::size_t w = 0; w < order.size(); ++w) index.postingStart[w + 1] += index.postingStart[w];
    index.postings.resize(builder.entries.size());
    // A separate write position per word, so the starts themselves stay intact. Entries were added
    // in row order, which keeps each word's postings ascending by row.
    std::vector<std::uint32_t> fill(index.postingStart.begin(), index.postingStart.end() - 1);
    for (const std::uint64_t e : builder.entries) {
        // The low half is already row << 2 | fields; the word id is dropped because the posting's
        // place implies it.
        index.postings[fill[rank[e >> 32]]++] = static_cast<std::uint32_t>(e & 0xFFFFFFFFu);
    }
}

std::ptrdiff_t FindRowRange(const KeywordSearchIndex& index, const LibraryFile* row) {
    const std::less<const LibraryFile*> before;
    // Finds the first range that begins after the row; as ranges do not overlap, only the one
    // before it can hold the row.
    auto it = std::upper_bound(index.ranges.begin(), index.ranges.end(), row,
                               [&](const LibraryFile* r, const KeywordSearchIndex::RowRange& range) {
                                   return before(r, range.first);
                               });
    if (it == index.ranges.begin()) return -1;
    --it;
    // The address may lie past the end of that range, in a gap between row vectors or in memory of
    // another owner.
    if (!before(row, it->first + it->count)) return -1;
    return it - index.ranges.begin();
}

std::int64_t FindIndexedRow(const KeywordSearchIndex& index, const LibraryFile* row) {
    const std::ptrdiff_t r = FindRowRange(index, row);
    if (r < 0) return -1;
    const KeywordSearchIndex::RowRange& range = index.ranges[static_cast<std::size_t>(r)];
    return static_cast<std::int64_t>(range.base) + (row - range.first);
}

bool IsIndexablePattern(const KeywordPattern& pattern) {
    // Needed before all_of, which would answer true for an empty core.
    if (!pattern.usable) return false;
    // A core such as "sci-fi" can never lie inside one indexed word, because words are cut at
    // every byte that is not a letter.
    return std::all_of(pattern.core.begin(), pattern.core.end(),
                       [](char c) { return IsLetter(static_cast<unsigned char>(c)); });
}

std::vector<std::uint8_t> IndexedMatchWeights(const KeywordSearchIndex& index, const KeywordPattern& pattern) {
    std::vector<std::uint8_t> weights(index.rowCount, 0);
    if (!pattern.longEnough || !IsIndexablePattern(pattern)) return weights;
    const std::string_view core = pattern.core;
    auto take = [&](std::size_t w) {
        for (std::uint32_t p = index.postingStart[w]; p < index.postingStart[w + 1]; ++p) {
            const std::uint32_t posting = index.postings[p];
            const std::uint8_t weight = (posting & kInName) ? 3 : 2;
            std::uint8_t& slot = weights[posting >> 2];
            // Several words can hit the same row, so the higher weight stays: for "hit*", "hits"
            // in the path gives 2 and "hitter" in the name raises it to 3.
            if (weight > slot) slot = weight;
        }
    };
    const auto& words = index.words;
    TakeNamedCategories(index, pattern, weights);
    if (!pattern.openLeft) {
        // Equal to the core, or beginning with it when the right side is open: one sorted stretch.
        auto it = std::lower_bound(words.begin(), words.end(), core,
                                   [](const std::string& w, std::string_view c) { return std::string_view(w) < c; });
        // Words that begin with the core stand next to each other in byte order. For "door" the
        // stretch may be "door", "doors", "doorway": an open right side takes all three, a closed
        // one just the first.
        for (; it != words.end() && std::string_view(*it).substr(0, core.size()) == core; ++it) {
            if (pattern.openRight || it->size() == core.size()) take(static_cast<std::size_t>(it - words.begin()));
            // The core itself sorts before every longer word that begins with it, so a closed
            // right side is settled by the first word.
            if (!pattern.openRight) break;
        }
        return weights;
    }
    // Sorting by first letters does not help when the left side is open, so every word is tested.
    // "*hit" accepts "whit" but not "hits".
    for (std::size_t w = 0; w < words.size(); ++w) {
        const std::string_view word = words[w];
        const bool hit = pattern.openRight ? word.find(core) != std::string_view::npos
                                           : word.size() >= core.size() &&
                                                 word.substr(word.size() - core.size()) == core;
        if (hit) take(w);
    }
    return weights;
}

void ScoreSearchMatchesIndexed(const CandidateSearchJob& job, const KeywordSearchIndex& index) {
    const CandidateList& candidates = *job.candidates;
    std::vector<float>& scores = *job.scores;
    std::vector<std::vector<std::uint8_t>> weights(job.patterns.size());
    std::vector<bool> indexed(job.patterns.size(), false);
    bool allIndexed = true;
    // Rows that no indexed term matches: when every term is indexed they all share one score.
    std::vector<std::uint8_t> touched(index.rowCount, 0);
    for (std::size_t k = 0; k < job.patterns.size(); ++k) {
        if (IsIndexablePattern(job.patterns[k])) {
            indexed[k] = true;
            weights[k] = IndexedMatchWeights(index, job.patterns[k]);
            // Weights of excluded terms are merged too, so zero means that no indexed term of any
            // rule matched the row.
            for (std::size_t r = 0; r < touched.size(); ++r) touched[r] |= weights[k][r];
        } else {
            allIndexed = false;
        }
    }
    // With every weight 0 this is -1 when a term is required, and 0 otherwise.
    const float untouchedScore =
        CombineKeywordWeights(job.patterns, job.scale, [](std::size_t) { return 0; });

    // Candidate lists run through palettes row by row: the previous row's range usually holds the next.
    std::ptrdiff_t range = index.ranges.empty() ? -1 : 0;
    const std::less<const LibraryFile*> before;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const LibraryFile* file = candidates[i];
        if (file == nullptr) {
            scores[i] = -1.0f;
            continue;
        }
        if (range < 0 || before(file, index.ranges[static_cast<std::size_t>(range)].first) ||
            !before(file, index.ranges[static_cast<std::size_t>(range)].first +
                              index.ranges[static_cast<std::size_t>(range)].count)) {
            range = FindRowRange(index, file);
        }
        // The candidate is in no indexed row vector, so its own texts are read. The range stays -1
        // and the next candidate is looked up afresh.
        if (range < 0) {
            scores[i] = ScoreKeywordPatterns(*file, job.patterns, job.scale);
            continue;
        }
        const KeywordSearchIndex::RowRange& r = index.ranges[static_cast<std::size_t>(range)];
        const auto at = static_cast<std::size_t>(r.base) + static_cast<std::size_t>(file - r.first);
        // The shortcut needs every term indexed, because a term matched through the texts could
        // still hit a row that no indexed term touched.
        if (allIndexed && touched[at] == 0) {
            scores[i] = untouchedScore;
            continue;
        }
        // Weights are asked for one by one, so the texts are read for an unindexed term only if no
        // earlier rule has already rejected the sound.
        scores[i] = CombineKeywordWeights(job.patterns, job.scale, [&](std::size_t k) -> int {
            return indexed[k] ? weights[k][at] : PatternMatchWeight(*file, job.patterns[k]);
        });
    }
}
