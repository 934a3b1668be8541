#pragma once
// The texts that describe a palette, made from its rows and never stored: `summary` (file count,
// spectral balance, length profile, topics), `keywordSummary` (the topics alone) and `detailText`
// (file counts by channel layout); and the order in which palettes are listed.

#include <cstddef>
#include <string>
#include <vector>

#include "library/records/library_records.h"

// A file count with thousands separators: "999", "1,000", "1,234,567".
std::string FormatFileCount(std::size_t count);

// Rewrites the palette's three texts; a palette without rows ends with all three empty.
void DescribeLibrary(LibraryPalette& palette);

// Rewrites `detailText` alone: "980 mono, 200 stereo, 24 5.1", by layout class in class order, then
// the files of an unrecognised layout with 3 or more channels as "N multi". A row without a stored
// class takes the one its channel count implies under the channel-order preference.
void CountChannelLayouts(LibraryPalette& palette);

// True when palette a is listed before palette b: their names compared byte by byte after ASCII
// lower-casing, a name before every longer name it begins. Indexes outside the list sort last.
bool ComparePaletteNames(const std::vector<LibraryPalette>& palettes, std::size_t a, std::size_t b);
