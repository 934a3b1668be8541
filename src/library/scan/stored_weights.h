#pragma once
// Weights and descriptions of sounds the library already knows.

#include <string>
#include <vector>

#include "library/records/library_records.h"

struct SoundLibrary;

// The weight of the first library file (palettes and files in order) whose id equals a non-empty
// fileId or whose path equals path, clamped to 0..1. No match: -1 when analyse is false, else the
// weight of an analysis of the file (0.5 when it cannot be analysed).
float FindStoredWeight(const std::string& path, const std::string& fileId,
                       const std::vector<LibraryPalette>* palettes, bool analyse);

// The description of the first library row (palettes and rows in order) whose id equals a non-empty
// fileId or whose path equals a non-empty path; "" when there is none, and always "" while a scan
// runs.
std::string FindLibraryDescription(const SoundLibrary& library, const std::string& fileId, const std::string& path);
