#pragma once
// Readable names of generated layers: a category code chosen from the event's keywords with a
// small table of its own (not the full UCS list), the event's words and a running number, for
// example "MVMT_Fast Swoosh_03". The name is for display; it may hold blanks.

#include <string>
#include <string_view>
#include <vector>

#include "library/records/keyword_split.h"

// The category code whose keywords best match the terms that are not excluded (a required term
// counts 3 per matching keyword, any other 2; a keyword matches when either text contains the
// other, compared in ASCII lower case). The first best row wins; "DSGNMisc" when nothing matches.
std::string ClassifyKeywordsToCatID(const std::vector<KeywordTerm>& terms);

// The first word of the text as written, words separated by ' ', '_', '-' and '.'; "Sound" when
// the text has none.
std::string FirstNameWord(std::string_view text);

// code + "_" + words + "_" + (number + 1) with at least two digits. The words are the terms that
// are not excluded, each with its first letter upper-cased; without any, the first word of
// primaryName (and of secondaryName when that differs) followed by " Designed".
std::string ComposeLayerName(const std::vector<KeywordTerm>& terms, std::string_view primaryName,
                             std::string_view secondaryName, int number);
