/*
 * Turns the layers and events of a variation into its UCS classification, keywords and
 * description. Each distinct audible source first feeds the shared word collections through its
 * name prefix and its library description, or its name when there is none; the keywords of the
 * selected events follow. The result is then assembled from the collections, with the commonest
 * prefix CatID deciding the classification and the keyword classifier standing in when there is no
 * clear winner. In each collection a set or map detects repeats while a vector keeps the order of
 * first appearance, so the two must be updated together.
 */
#include "export/wav/variation_metadata.h"

#include <cstddef>

#include "foundation/path_parts.h"
#include "library/records/keyword_split.h"
#include "library/scan/stored_weights.h"
#include "library/words/ucs_classifier.h"
#include "library/words/ucs_names.h"

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool HasDigit(const std::string& word) {
    for (const char c : word) {
        if (IsAsciiDigit(c)) return true;
    }
    return false;
}

// The runs of ASCII letters and digits of the text, in order.
std::vector<std::string> AlnumWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (IsAsciiAlnum(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The set decides whether the word is new, the vector keeps its place. The insert copies `lower`,
// which is why it can still be moved into the vector afterwards.
void AddKeywordWord(VariationWordCollections& words, const std::string& word) {
    if (word.size() <= 1) return;
    std::string lower = ToLowerCopy(word);
    if (!words.keywordSet.insert(lower).second) return;
    words.keywords.push_back(std::move(lower));
}

// An empty word comes from blanks in a row or at the ends of the text; skipping it here keeps the
// result joined by single blanks.
void AddDescriptionWord(std::string& out, const std::string& word, bool dropped) {
    if (word.empty() || dropped || FindUcsCategory(word) != nullptr) return;
    if (!out.empty()) out += ' ';
    out += word;
}

// The characters of the stem before its first blank, '-' or '_'.
std::string StemPrefix(const std::string& stem) {
    const std::size_t end = stem.find_first_of(" -_");
    return end == std::string::npos ? stem : stem.substr(0, end);
}

std::string JoinWithCommas(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    std::string text;
    for (const std::vector<std::string>* list : {&first, &second}) {
        for (const std::string& item : *list) {
            if (!text.empty()) text += ", ";
            text += item;
        }
    }
    return text;
}

// Finds the strict winner in one pass. Counts 2, 2, 3 first set the tie and then clear it, so the
// third wins; counts 3, 1, 3 end in a tie and give an empty string. The lookup with at() relies on
// every listed CatID having a count, which CollectLayerWords ensures.
std::string MostCommonCatId(const VariationWordCollections& words) {
    std::string best;
    int bestCount = 0;
    bool tie = false;
    for (const std::string& catId : words.prefixCatIds) {
        const int count = words.prefixCounts.at(catId);
        if (count > bestCount) {
            best = catId;
            bestCount = count;
            tie = false;
        } else if (count == bestCount) {
            tie = true;
        }
    }
    return tie ? std::string() : best;
}

// The words a layer's source gives: its prefix CatID, then its library description or its name.
void CollectLayerWords(VariationWordCollections& words, const Layer& layer, const SoundLibrary& library) {
    const std::string stem = PathStem(!layer.name.empty() ? layer.name : layer.filepath);
    if (stem.empty()) return;
    const std::string prefix = StemPrefix(stem);
    std::string rest = stem;
    if (const UcsCategory* row = FindUcsCategory(prefix)) {
        const std::string catId(row->CatID);
        // The old count is tested, so a CatID enters the ordered list only with its first source
        // while its count goes on rising. The row's own CatID is the key, not the prefix as it
        // stands in the name.
        if (words.prefixCounts[catId]++ == 0) words.prefixCatIds.push_back(catId);
        // The rest keeps its leading separator: a stem "<prefix>_Door_01" leaves "_Door_01".
        // Without a matching row the whole stem is used.
        rest = stem.substr(prefix.size());
    }
    const std::string description = FindLibraryDescription(library, layer.fileId, layer.filepath);
    if (!description.empty()) {
        CollectVariationKeywords(words, description);
        // Each piece between commas becomes a description phrase of its own. The last piece runs
        // to the end of the text, and empty pieces add nothing because the collectors refuse short
        // text.
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = description.find(',', from);
            const std::string piece = description.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            AddDescriptionKeywords(words, piece);
            CollectTitleWords(words, piece);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        // A library description replaces the words of the name; only the prefix CatID counted
        // above is still taken from it.
        return;
    }
    CollectVariationKeywords(words, rest);
    // Separators become blanks first because BuildVariationDescription drops any word holding an
    // underscore. "_Door_01" would vanish as one word, while " Door 01" loses only "01".
    std::string text = rest;
    for (char& c : text) {
        if (c == '_' || c == '-') c = ' ';
    }
    AddDescriptionKeywords(words, TrimBlanks(text));
    CollectTitleWords(words, text);
}

}  // namespace

std::string ToLowerCopy(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ToUpperCopy(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string TrimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

void CollectVariationKeywords(VariationWordCollections& words, const std::string& text) {
    for (const std::string& word : AlnumWords(text)) AddKeywordWord(words, word);
}

// A single pass that gathers one word at a time, with `dropped` condemning the current word until
// the next blank. "Metal hit_02 big" gives "Metal big", as long as neither word names a CatID.
std::string BuildVariationDescription(const std::string& text) {
    std::string out;
    std::string word;
    bool dropped = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            AddDescriptionWord(out, word, dropped);
            word.clear();
            dropped = false;
            continue;
        }
        if (c == '_' || IsAsciiDigit(c)) dropped = true;
        if (c != '_') word += c;
    }
    // The last word has no blank after it, so it is added here.
    AddDescriptionWord(out, word, dropped);
    return out;
}

// Repeats are judged by the lower-case form, but the phrase is stored as first written: "Wood Hit"
// followed by "wood hit" keeps only "Wood Hit".
void AddDescriptionKeywords(VariationWordCollections& words, const std::string& piece) {
    const std::string phrase = TrimBlanks(BuildVariationDescription(piece));
    if (phrase.size() <= 1) return;
    if (!words.descriptionForms.insert(ToLowerCopy(phrase)).second) return;
    words.descriptionPhrases.push_back(phrase);
}

void CollectTitleWords(VariationWordCollections& words, const std::string& text) {
    for (const std::string& word : AlnumWords(text)) AddTitleWord(words, word);
}

void AddTitleWord(VariationWordCollections& words, const std::string& word) {
    if (word.size() <= 2 || HasDigit(word) || FindUcsCategory(word) != nullptr) return;
    if (!words.titleForms.insert(ToLowerCopy(word)).second) return;
    words.titleWords.push_back(TitleCaseWord(word));
}

// Layers are read before events, so words from sources come ahead of event keywords in every list.
// Muted layers and those of events outside the selection give nothing.
VariationMetadata BuildVariationMetadata(const std::vector<Layer>& layers, const std::set<int>& selected,
                                         const std::vector<Event>& events, const SoundLibrary& library) {
    VariationWordCollections words;
    std::set<std::string> seenSources;
    for (const Layer& layer : layers) {
        if (layer.muted || selected.count(layer.eventIdx) == 0) continue;
        // A source used by several layers counts once, so repeating one sound cannot outvote the
        // others in the CatID count. A layer with neither file id nor name is skipped, even when
        // it has a path.
        const std::string key = !layer.fileId.empty() ? layer.fileId : layer.name;
        if (key.empty() || !seenSources.insert(key).second) continue;
        CollectLayerWords(words, layer, library);
    }
    for (const int index : selected) {
        // The selection may hold indices that no longer fit the event list; they are passed over.
        if (index < 0 || index >= static_cast<int>(events.size())) continue;
        for (const KeywordTerm& term : SplitKeywords(events[static_cast<std::size_t>(index)].keywords)) {
            // Terms with rule 2 add neither title words nor keywords.
            if (term.rule == 2) continue;
            CollectTitleWords(words, term.text);
            CollectVariationKeywords(words, term.text);
        }
    }

    VariationMetadata metadata;
    metadata.catIdCandidate = MostCommonCatId(words);
    const UcsCategory* row = metadata.catIdCandidate.empty() ? nullptr : FindUcsCategory(metadata.catIdCandidate);
    if (row != nullptr) {
        metadata.catId = row->CatID;
        metadata.category = row->Category;
        metadata.subCategory = row->SubCategory;
    } else {
        // The classifier needs the full keyword list, so this has to run before the list is moved
        // into the result below.
        const UcsMatch match = ClassifyUcsCategory(words.keywords);
        metadata.catId = match.CatID;
        metadata.category = match.Category;
        metadata.subCategory = match.SubCategory;
    }
    metadata.description = "Quorvane variation";
    // With one prefix CatID X and the phrases "Wood hit" and "Creak" the text becomes "Quorvane
    // variation, X, Wood hit, Creak".
    for (const std::vector<std::string>* list : {&words.prefixCatIds, &words.descriptionPhrases}) {
        for (const std::string& item : *list) metadata.description += ", " + item;
    }
    metadata.keywordText = JoinWithCommas(words.prefixCatIds, words.titleWords);
    metadata.keywords = std::move(words.keywords);
    return metadata;
}
