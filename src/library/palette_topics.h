#pragma once
// The topics of a palette, which its keyword summary lists: the UCS categories that the names of
// its sounds start with most often, then the words most frequent in their names and descriptions
// (words of the UCS vocabulary when there are any).

#include <string>
#include <vector>

#include "library/library_records.h"

// Up to three frequent categories (design sounds left out), then frequent words: at most six
// topics, each once in any case, joined by ", "; empty when nothing is frequent enough.
std::string DescribePaletteTopics(const std::vector<LibraryFile>& rows);
