#pragma once
// Names the system proposes for what it creates, built from the UCS classification of keywords and
// from candidate name words: display names for groups, recipes and bounces ("Door Slam Wood"),
// short lower-case names for variation sets ("door_slam_wood") and UCS-style file name stems
// ("DOORWood_Slam_Wood"). Pure functions over constant tables: callable from any thread.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "library/words/ucs_classifier.h"

// Descriptive words that never appear in a name, compared exactly after lower-casing.
extern const std::array<std::string_view, 40> UcsDescriptorWords;

// The keywords, lower-cased, usable in a name beside the match: at least 2 characters, no digit,
// not a stop or descriptor word, not a plural-tolerant match of a word of the match's category
// (and of its subcategory when includeSubcategory is set), each once; at most maxCount of them.
// Keywords are not split.
std::vector<std::string> FilterNameKeywords(const std::vector<std::string>& keywords,
                                            const UcsMatch& match, bool includeSubcategory,
                                            int maxCount);

// The word with its first character upper case and the others lower case (ASCII).
std::string TitleCaseWord(std::string_view word);

// The letter and digit words of the text, each made singular when singularize is set ("boxes" to
// "box", "animals" to "animal"; "glass", "status" stay), title-cased and joined with single blanks.
std::string SingularTitleWords(std::string_view text, bool singularize);

// A display name: the singular category of the keywords' classification first (unless it is
// "designed" or nothing was found), then up to two of the words. Empty when nothing results.
std::string AutoNameFromKeywords(const std::vector<std::string>& keywords,
                                 const std::vector<std::string>& words);

// A lower-case name: the CatShort of the keywords' classification (its CatID when the margin is 3
// or more), then "_" and each of up to two words. Empty only when both lists are; the words are
// made fit for a file name as in ComposeUcsFileName.
std::string ComposeUcsShortName(const std::vector<std::string>& keywords,
                                const std::vector<std::string>& words);

// A UCS-style file name stem: the CatID of catIdText when it names a UCS row, else that of the
// keywords' classification, then "_" and each of up to maxWords words, title-cased. The words lose
// the characters a Linux or Windows file system refuses (path separators among them) and blanks
// and dots at their ends; a word that is not valid UTF-8 is left out.
std::string ComposeUcsFileName(const std::vector<std::string>& keywords,
                               const std::vector<std::string>& words, std::string_view catIdText,
                               int maxWords);
