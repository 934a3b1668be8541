#pragma once
// New palettes made from a selection of sounds, under names no palette holds yet.

#include <string>
#include <vector>

#include "library/records/sound_library.h"

// `name` when no palette has it; else `name` + " " + the first n in 2..99 that no palette has; when
// all are taken, `name` + " " + (seconds since 1970 modulo 10000).
std::string MakeUniqueLibraryName(const SoundLibrary& library, const std::string& name);

// Builds a saved palette from the paths (empty and repeated ones skipped, missing ones skipped):
// rows the library holds are copied (from the last palette that holds the path), the others
// analysed. Named `name`, else the stem of `sourcePath` + " Palette", else "Palette", made safe and
// unique; grouped, described, appended to the library and written to the data folder. Returns its
// row count; 0 when no path was usable, and then the library is unchanged.
int SaveSelectionAsPalette(SoundLibrary& library, const std::vector<std::string>& paths,
                           const std::string& sourcePath, const std::string& name);
