/*
 * Proposes names from the words found in events of the open project, without changing the project.
 * Words are collected per event, from keywords first and source files second, then merged over a
 * selection into all words and common words. The library's naming functions turn those lists into
 * a name, and a default or the event's shape name stands in when they return nothing. Group,
 * recipe and bounce names are then numbered until free. Results for a caller's buffer are cut to
 * fit and terminated.
 */
#include "app/edit/name_suggestions.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "foundation/text_helpers.h"
#include "library/records/keyword_split.h"
#include "library/words/ucs_names.h"
#include "project/project_document.h"

namespace {

constexpr int kMaxLayersForStems = 4;
constexpr int kMaxNameNumber = 999;
constexpr std::size_t kNumberedNameBytes = 96;
constexpr const char* kDefaultGroupName = "Group";

// The last path component without its last extension; both separators count.
std::string_view PathStemView(std::string_view path) {
    // "Kits\Snare.v2.wav" gives "Snare.v2", and ".wav" gives an empty stem. The result is a view
    // into the caller's text and must not outlive it.
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
    const std::size_t dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(0, dot);
}

bool IsValidEventIndex(int index) {
    return index >= 0 && index < static_cast<int>(gDoc.events.size());
}

// The lowest valid index of the selection, -1 when none.
int FirstValidSelected(const std::set<int>& selection) {
    // A std::set runs in ascending order, so the first valid index is also the lowest.
    for (int index : selection) {
        if (IsValidEventIndex(index)) return index;
    }
    return -1;
}

// name, or the first "name n" (n = 2..999) that is not taken; name itself when all are.
// bufferBytes > 0 cuts each candidate as a buffer of that size would.
std::string FirstFreeName(const std::string& name, const std::function<bool(const std::string&)>& taken,
                          std::size_t bufferBytes) {
    if (!taken(name)) return name;
    for (int n = 2; n <= kMaxNameNumber; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        // One byte is kept for the terminator, so 96 allows 95 characters. The test for 0 comes
        // first because 0 - 1 would wrap to a huge size.
        if (bufferBytes > 0 && candidate.size() > bufferBytes - 1) candidate.resize(bufferBytes - 1);
        if (!taken(candidate)) return candidate;
    }
    return name;
}

bool IsRecipeName(const std::string& name) {
    for (const EventPreset& recipe : RecipeList) {
        if (FixedTextView(recipe.name) == name) return true;
    }
    return false;
}

std::string UniqueRecipeName(const std::string& name) {
    return FirstFreeName(name, IsRecipeName, kNumberedNameBytes);
}

void CopyCut(char* out, std::size_t outSize, const std::string& text) {
    if (!out || outSize == 0) return;
    // With outSize 8, at most 7 bytes are copied and the eighth holds the terminator.
    const std::size_t n = std::min(text.size(), outSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

std::vector<std::string> CollectEventSourceStems(const Event& event, int eventIndex) {
    std::vector<std::string> words;
    if (event.keywords[0] != '\0') {
        for (const KeywordTerm& term : SplitKeywords(event.keywords)) {
            // Rule 2 marks an excluded term, whose words must not end up in a name.
            if (term.rule != 2) TokenizeWords(words, term.text);
        }
    }
    // Keywords made up only of excluded terms leave the list empty, so such an event goes on to
    // its source files too.
    if (!words.empty()) return words;

    // A Bed stops here even when it has no files, whereas a Clip without a file falls through to
    // its layers.
    if (event.shape == kShapeBed) {
        for (const std::string& file : event.pinnedFiles) TokenizeWords(words, PathStemView(file));
    } else if (event.shape == kShapeClip && event.pinnedFile[0] != '\0') {
        // A negative index stands for an event without layers to look up, and the result stays
        // empty.
        TokenizeWords(words, PathStemView(FixedTextView(event.pinnedFile)));
    } else if (eventIndex >= 0) {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        int taken = 0;
        for (const Layer& layer : gDoc.layers) {
            if (taken >= kMaxLayersForStems) break;
            // Skipped layers do not count towards the limit: after three muted layers, the next
            // four unmuted ones are still read.
            if (layer.eventIdx != eventIndex || layer.muted) continue;
            // A layer's own name is preferred to its path, and it also loses its folder and
            // extension.
            TokenizeWords(words, PathStemView(layer.name.empty() ? layer.filepath : layer.name));
            ++taken;
        }
    }
    return words;
}

SelectionWords CollectSelectionSourceStems(const std::set<int>& selection) {
    std::vector<int> used;
    for (int index : selection) {
        // Hero events take over completely: once one is selected, words of the other selected
        // events are ignored.
        if (IsValidEventIndex(index) && gDoc.events[index].hero) used.push_back(index);
    }
    if (used.empty()) {
        for (int index : selection) {
            if (IsValidEventIndex(index)) used.push_back(index);
        }
    }

    SelectionWords result;
    std::unordered_map<std::string, int> eventsWithWord;
    for (int index : used) {
        for (std::string& word : CollectEventSourceStems(gDoc.events[index], index)) {
            // The count before the increment is 0 only at a word's first appearance, which keeps
            // allWords free of duplicates and in order. Each event delivers a word once, so the
            // count is a number of events. The map stores its own copy of the key, so moving the
            // word afterwards is fine.
            if (eventsWithWord[word]++ == 0) result.allWords.push_back(std::move(word));
        }
    }
    for (const std::string& word : result.allWords) {
        // Events with "deep kick" and "short kick" give deep, kick, short as all words and kick as
        // the common one. A single event could never reach 2, so all its words count as common.
        if (used.size() == 1 || eventsWithWord[word] >= 2) result.commonWords.push_back(word);
    }
    return result;
}

std::string SuggestGroupName(const std::set<int>& selection,
                             const std::set<std::string>& existingNames) {
    const SelectionWords words = CollectSelectionSourceStems(selection);
    std::string name = AutoNameFromKeywords(words.allWords, words.commonWords);
    if (name.empty()) name = kDefaultGroupName;
    // The 0 turns cutting off, since a group name is returned as a string and not written to a
    // buffer.
    return FirstFreeName(
        name, [&](const std::string& candidate) { return existingNames.count(candidate) > 0; }, 0);
}

void SuggestRecipeName(const Event& event, int eventIndex, char* out, std::size_t outSize) {
    const std::vector<std::string> words = CollectEventSourceStems(event, eventIndex);
    // With one event all words are common words, so the same list serves as both arguments.
    std::string name = AutoNameFromKeywords(words, words);
    if (name.empty()) name = GetEventShapeName(gDoc, event);
    CopyCut(out, outSize, UniqueRecipeName(name));
}

void SuggestBounceName(const std::set<int>& selection, char* out, std::size_t outSize) {
    const SelectionWords words = CollectSelectionSourceStems(selection);
    std::string name = AutoNameFromKeywords(words.allWords, words.commonWords);
    if (name.empty()) {
        // The fallback takes the lowest valid index, whether or not that event is a hero.
        const int first = FirstValidSelected(selection);
        if (first >= 0) name = GetEventShapeName(gDoc, gDoc.events[first]);
    }
    // An empty name stays empty: there is nothing to number.
    CopyCut(out, outSize, name.empty() ? name : UniqueRecipeName(name));
}

void SuggestVariationName(const std::set<int>& selection, char* out, std::size_t outSize) {
    const SelectionWords words = CollectSelectionSourceStems(selection);
    std::string name = ComposeUcsShortName(words.allWords, words.commonWords);
    if (name.empty()) {
        const int first = FirstValidSelected(selection);
        if (first >= 0) name = ToLowerString(GetEventShapeName(gDoc, gDoc.events[first]));
    }
    CopyCut(out, outSize, name);
}
