#include "library/words/keyword_index.h"

#include <string_view>
#include <exception>
#include <thread>

#include "foundation/shared_sorts.h"
#include "library/records/library_word_split.h"
#include "library/words/keyword_search_index.h"

namespace {

constexpr std::size_t kExpectedWords = 32768;
constexpr int kPathComponents = 3;

void CountText(FileNameWordCounts& counts, std::string_view text) {
    SplitFileNameWords(counts, text.data(), text.size());
}

// The file name and its two parent folders, last first. Each component counts only with a "/"
// before it, so the walk stops at the path's first component.
void CountPathTail(FileNameWordCounts& counts, std::string_view path) {
    std::size_t end = path.size();
    for (int i = 0; i < kPathComponents && end > 0; ++i) {
        const std::size_t slash = path.rfind('/', end - 1);
        if (slash == std::string_view::npos) return;
        CountText(counts, path.substr(slash + 1, end - slash - 1));
        end = slash;
    }
}

const std::string& MostFrequentSpelling(const std::unordered_map<std::string, int>& spellings) {
    static const std::string kNone;
    const std::pair<const std::string, int>* best = nullptr;
    for (const auto& entry : spellings) {
        if (best == nullptr || entry.second > best->second ||
            (entry.second == best->second && entry.first < best->first)) {
            best = &entry;
        }
    }
    return best ? best->first : kNone;
}

}  // namespace

void RebuildKeywordIndex(SoundLibrary& library) {
    // The search index is built beside the word counts: both only read the palettes, which do not
    // change while this runs (UI thread). Without a thread it is built here afterwards.
    std::thread searchBuild;
    try {
        searchBuild = std::thread([&library]() { BuildKeywordSearchIndex(library.searchIndex, library.palettes); });
    } catch (const std::exception&) {
        // No thread to spare: built below instead.
    }
    const bool searchBuilding = searchBuild.joinable();

    FileNameWordCounts counts;
    counts.counts.reserve(kExpectedWords);
    counts.spellings.reserve(kExpectedWords);
    for (const LibraryPalette& palette : library.palettes) {
        if (!palette.inProject) continue;
        for (const LibraryFile& file : palette.files) {
            CountText(counts, file.name);
            CountPathTail(counts, file.path);
            CountText(counts, file.description);
            CountText(counts, file.tags);
        }
    }
    library.keywordIndex.clear();
    library.keywordIndex.reserve(counts.counts.size());
    for (const auto& [word, count] : counts.counts) {
        KeywordSuggestion suggestion;
        suggestion.word = word;
        const auto spellings = counts.spellings.find(word);
        if (spellings != counts.spellings.end()) {
            suggestion.spelling = MostFrequentSpelling(spellings->second);
        }
        if (suggestion.spelling.empty()) suggestion.spelling = word;
        suggestion.count = count;
        library.keywordIndex.push_back(std::move(suggestion));
    }
    StableSortRecords(library.keywordIndex,
                      [](const KeywordSuggestion& a, const KeywordSuggestion& b) { return a.word < b.word; });
    if (searchBuilding) {
        searchBuild.join();
    } else {
        BuildKeywordSearchIndex(library.searchIndex, library.palettes);
    }
    library.keywordIndexDirty = false;
}

const KeywordSearchIndex* CurrentSearchIndex(const SoundLibrary& library) {
    return library.keywordIndexDirty ? nullptr : &library.searchIndex;
}
