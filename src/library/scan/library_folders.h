#pragma once
// Operations that change the set of palettes: a new root folder for a palette, removing a palette
// with its library file, unique palette names, and saving a selection of sounds as a palette of its
// own. UI thread only: they change `palettes` without a lock, so callers pass the busy-task flag
// where a build could be reading the palettes.

#include <string>
#include <vector>

#include "library/records/sound_library.h"

// The folder without trailing '/' or '\\' separators; a root stays "/".
std::string TrimTrailingSeparators(const std::string& folder);

// Gives palette `paletteIndex` the root `newRoot` (trailing separators ignored). Each row under the
// old root (its path equal to the root or continuing with a separator after it) moves to the same
// place under the new root when a file exists there; the other rows are dropped. The palette is
// regrouped, described and saved, and the indexes marked dirty. Returns the rows kept. Changes
// nothing and returns 0 when `busy` is set, the index is out of range, the new root is empty, or no
// row would be kept; in the last two cases `error` (when given) says why.
int RelocateLibraryFolder(SoundLibrary& library, int paletteIndex, const std::string& newRoot, bool busy,
                          std::string* error = nullptr);

// A source path under a palette's old root, moved to the same place under the new root: when `path`
// begins with `oldRoot` (byte for byte) and `newRoot` followed by the rest of it names a file that
// opens for reading, `path` becomes that; otherwise it is left as it is. True when it changed.
bool RemapPathToNewRoot(const std::string& oldRoot, const std::string& newRoot, std::string& path);

// Deletes palette `paletteIndex` and its library file (a failed delete is ignored), marks the
// indexes dirty and rebuilds the channel interpretation map. Nothing when busy or out of range.
void RemoveLibraryFolder(SoundLibrary& library, int paletteIndex, bool busy);

// A name that can be a palette's library file name inside the data folder: separators and control
// characters become '_', and a name left empty, "." or ".." becomes "Palette".
std::string SafePaletteName(const std::string& name);

// Groups the palette's multi-mono rows, or clears their grouping when it is switched off.
void GroupPaletteRows(LibraryPalette& palette);

// Writes the palette's library file into the library's data folder (nothing without one); a write
// that fails is reported on the console.
void SavePaletteFile(const SoundLibrary& library, const LibraryPalette& palette);
