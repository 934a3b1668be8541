#pragma once
// The library's side of the channel interpretation map: the map is filled from the palettes' rows,
// and a changed override is written to the palette's library file.

#include <functional>
#include <string>

#include "audio/source/channel_interpret_map.h"

struct SoundLibrary;
struct LibraryPalette;

// Replaces the map with every row's `interpret`, or its palette's `paletteInterpret` when the row
// has none; a later row with the same path wins. UI thread.
void RebuildChannelInterpretMap(const SoundLibrary& library);

// Writes a palette changed by SetFileChannelInterpret to its library file; true when saved.
using PaletteSaveHook = std::function<bool(const LibraryPalette& palette, const std::string& dataFolder)>;
PaletteSaveHook& GetPaletteSaveHook();

// Sets the override of every row with exactly this path. Each palette that changed is saved
// (through the save hook, when the library has a data folder); then the map is rebuilt and the
// library's file info marked dirty. False, with nothing changed, when no row differed. UI thread.
bool SetFileChannelInterpret(SoundLibrary& library, const std::string& path, int interpret);
