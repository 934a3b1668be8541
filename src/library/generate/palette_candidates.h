#pragma once
// Which library sounds an event may draw from: the rows of the palettes in the project that serve
// its bus and pass its palette filter.

#include <string_view>
#include <vector>

#include "library/records/library_records.h"
#include "library/words/keyword_search.h"

// Whether `name` equals an item of the comma-separated list, byte for byte. Items are trimmed of
// blanks (' ' only); empty items are skipped. A null or empty list matches every name; a list of
// only commas and blanks matches none.
bool MatchesCommaList(std::string_view name, const char* list);

// Pointers to every row, in library and row order, of each palette that is in the project, is
// unassigned or assigned to busIndex (any bus when busIndex is negative), and, with a filter,
// whose name or one of its previous names is an item of the filter. The filter "~none~" gives
// nothing; a null filter takes every such palette. The pointers stay valid while the palettes are
// unchanged.
CandidateList CollectPaletteFiles(const std::vector<LibraryPalette>& palettes, int busIndex,
                                  const char* filter);
