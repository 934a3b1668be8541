#pragma once
// The sound-library metadata of a rendered variation (UCS classification, keywords, description),
// derived from the sources its layers used and from its events' keywords. It fills the variation's
// iXML document and bext description and names its UCS-tagged files.
//
// Words are runs of ASCII letters and digits (any other byte, those of multi-byte UTF-8 characters
// included, separates words) unless an operation says otherwise; case changes are ASCII only.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "project/event.h"
#include "project/layer.h"

struct SoundLibrary;

struct VariationMetadata {
    std::vector<std::string> keywords;  // distinct lower-case words, in order of first appearance
    std::string catIdCandidate;         // the prefix CatID most sources carry, when one has strictly the most
    std::string description;            // "Quorvane variation", the prefix CatIDs, the description phrases
    std::string keywordText;            // the prefix CatIDs, then the title words, joined with ", "
    std::string catId;
    std::string category;
    std::string subCategory;
};

// The working collections of one BuildVariationMetadata call.
struct VariationWordCollections {
    std::vector<std::string> keywords;
    std::set<std::string> keywordSet;
    std::vector<std::string> prefixCatIds;        // distinct, in order of first appearance
    std::map<std::string, int> prefixCounts;
    std::vector<std::string> descriptionPhrases;  // case kept
    std::set<std::string> descriptionForms;       // their lower-case forms
    std::vector<std::string> titleWords;          // title-cased
    std::set<std::string> titleForms;             // their lower-case forms
};

// The metadata of the variation made of `layers` (the take's layers) for the selected events of
// `events`; descriptions of sources come from `library`.
VariationMetadata BuildVariationMetadata(const std::vector<Layer>& layers, const std::set<int>& selected,
                                         const std::vector<Event>& events, const SoundLibrary& library);

// Every word of the text, lower-cased, longer than one character and new, joins the keywords.
void CollectVariationKeywords(VariationWordCollections& words, const std::string& text);

// The text split at blanks and tabs, without the words that hold a digit or an underscore or that
// name a UCS CatID, joined with single blanks; underscores never enter a word.
std::string BuildVariationDescription(const std::string& text);

// The trimmed description of the piece joins the description phrases when it has more than one
// character and its lower-case form is new.
void AddDescriptionKeywords(VariationWordCollections& words, const std::string& piece);

// Feeds every word of the text to AddTitleWord.
void CollectTitleWords(VariationWordCollections& words, const std::string& text);

// A word of more than two characters, without digits, new in lower case and no CatID joins the
// title words, title-cased.
void AddTitleWord(VariationWordCollections& words, const std::string& word);

// ASCII case copies, and the text without leading and trailing blanks and tabs.
std::string ToLowerCopy(const std::string& text);
std::string ToUpperCopy(const std::string& text);
std::string TrimBlanks(const std::string& text);
