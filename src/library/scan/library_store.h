#pragma once
// The library store: the data folder that holds one library file per palette, and loading every
// palette from it. UI thread only: it replaces the library's palette list.

#include <string>
#include <vector>

#include "library/records/sound_library.h"

// Replaces the palettes with those of the data folder's ".qvlib" files, in listing order, each
// described; files that cannot be read, hold nothing or carry a name that could not be saved back
// are skipped. Then rebuilds the keyword index and the channel interpretation map. A failing
// listing keeps the palettes read so far; an empty data folder leaves no palettes. Returns a line
// for the user per file that was damaged (its palette holds what could be read) or refused
// (DescribeLibraryReadProblem).
std::vector<std::string> LoadLibraryFiles(SoundLibrary& library);

// Sets the data folder (the per-user application folder, empty when there is none), creates it
// with its parents (a failure is ignored) and loads the store, returning what LoadLibraryFiles
// does. Called once, on the first UI frame.
std::vector<std::string> InitLibraryStore(SoundLibrary& library, const std::string& dataFolder);
