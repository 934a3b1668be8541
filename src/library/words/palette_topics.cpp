/*
 * Boils the rows of a palette down to one comma-separated line of topics. A single pass over the
 * rows fills two tallies: UCS categories found from the first word of each name, and words split
 * from names and descriptions. Both tallies are then ranked by the same function and cut at a
 * minimum that grows with the row count. Categories are added before words, so a word that repeats
 * a category is the one dropped.
 */
#include "library/words/palette_topics.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/text_helpers.h"
#include "library/records/library_word_split.h"
#include "library/words/ucs_classifier.h"
#include "library/words/ucs_names.h"
#include "library/words/ucs_table.h"

namespace {

// Every word of 3 or more characters between bars in the synonym column of the UCS table.
const std::unordered_set<std::string>& UcsVocabulary() {
    // Built on the first call and reused afterwards, since the table it is drawn from is constant.
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> set;
        for (const UcsCategory& row : UcsCategoryTable) {
            std::string_view synonyms = row.synonyms;
            std::size_t start = synonyms.find('|');
            while (start != std::string_view::npos) {
                const std::size_t end = synonyms.find('|', start + 1);
                if (end == std::string_view::npos) break;
                if (end - start - 1 >= 3) set.emplace(synonyms.substr(start + 1, end - start - 1));
                // The closing bar of one word is the opening bar of the next, so the search
                // resumes on it: "|air|blow|" yields "air", then "blow".
                start = end;
            }
        }
        return set;
    }();
    return words;
}

// The characters of the name before its first ' ', '-', '.' or '_'.
std::string_view LeadingNameWord(std::string_view name) {
    // Without a separator find_first_of gives npos and the whole name is returned;
    // "AIRBlow_Wind-01" gives "AIRBlow".
    return name.substr(0, name.find_first_of(" -._"));
}

std::string CapitaliseWord(std::string_view word) {
    std::string text = ToLowerString(std::string(word));
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// Adds the entry unless the list holds it already, compared in lower case.
void AddTopic(std::vector<std::string>& topics, const std::string& entry) {
    const std::string lower = ToLowerString(entry);
    for (const std::string& topic : topics) {
        if (ToLowerString(topic) == lower) return;
    }
    topics.push_back(entry);
}

}  // namespace

std::string DescribePaletteTopics(const std::vector<LibraryFile>& rows) {
    std::unordered_map<std::string, int> categoryCounts;
    std::unordered_map<std::string, std::string> categoryWords;
    SummaryWordCounts words;
    const std::unordered_set<std::string>& vocabulary = UcsVocabulary();
    for (const LibraryFile& row : rows) {
        const std::string_view first = LeadingNameWord(row.name);
        if (first.size() >= 3) {
            const UcsCategory* category = FindUcsCategory(first);
            if (category != nullptr && category->CatShort != "DSGN") {
                const std::string catShort(category->CatShort);
                // Counting by CatShort lets rows of different subcategories add up to one
                // category.
                ++categoryCounts[catShort];
                categoryWords[catShort] = SingularTitleWords(category->Category, true);
            }
        }
        SplitSummaryWords(words, row.name, vocabulary);
        if (!row.description.empty()) SplitSummaryWords(words, row.description, vocabulary);
    }

    const int n = static_cast<int>(std::min<std::size_t>(rows.size(), INT32_MAX));
    std::vector<std::string> topics;
    // Integer division: below 60 rows a category needs 2 sounds, at 60 it needs 3, at 200 it needs
    // 10.
    const int categoryMinimum = n / 20 < 3 ? 2 : n / 20;
    for (const WordCount& entry : TopWordCounts(categoryCounts, 3)) {
        if (entry.count >= categoryMinimum) AddTopic(topics, categoryWords[entry.word]);
    }
    // Below 75 rows a word needs a count of 2, at 75 it needs 3, at 200 it needs 8.
    const int wordMinimum = n / 25 < 3 ? 2 : n / 25;
    // The other words are a fallback, never mixed in: a single UCS word is enough to shut them
    // out.
    const auto& wordCounts = words.ucsWords.empty() ? words.otherWords : words.ucsWords;
    for (const WordCount& entry : TopWordCounts(wordCounts, 6)) {
        if (topics.size() > 5) break;
        if (entry.count >= wordMinimum) AddTopic(topics, CapitaliseWord(entry.word));
    }

    std::string list;
    for (const std::string& topic : topics) {
        if (!list.empty()) list += ", ";
        list += topic;
    }
    return list;
}

std::vector<WordCount> TopWordCounts(const std::unordered_map<std::string, int>& counts, std::size_t n) {
    std::vector<WordCount> entries;
    entries.reserve(counts.size());
    for (const auto& [word, count] : counts) entries.push_back(WordCount{word, count});
    // The tie-break on the word keeps the result repeatable, because an unordered_map has no fixed
    // order.
    const auto higher = [](const WordCount& a, const WordCount& b) {
        return a.count != b.count ? a.count > b.count : a.word < b.word;
    };
    // partial_sort must not be given a middle beyond the end, hence the clamp for short tallies.
    const std::size_t kept = std::min(n, entries.size());
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(), higher);
    entries.resize(kept);
    return entries;
}
