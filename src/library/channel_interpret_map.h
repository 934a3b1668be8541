#pragma once
// How each library file's channels are to be read, by path, for the source loaders on any thread,
// and a cache of channel counts by path for the layer generator.
//
// The map holds only non-zero interpretations. It is rebuilt whole on the UI thread and swapped in
// under its mutex, so a reader on a render thread sees the old or the new map, never a half-built
// one. The channel-count cache opens a missed file outside its lock; two threads missing the same
// path both open it and store the same count.

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

struct SoundLibrary;
struct LibraryPalette;

// 0 Auto, 1 Surround, 2 Discrete (multi-mono), 3 Ambisonic.
enum ChannelInterpret : int {
    kInterpretAuto = 0,
    kInterpretSurround = 1,
    kInterpretDiscrete = 2,
    kInterpretAmbisonic = 3,
};

// Menu labels in value order.
inline constexpr const char* kChannelInterpretLabels[4] = {"Auto", "Surround", "Discrete (multi-mono)",
                                                          "Ambisonic"};

// Path (exact bytes) to a non-zero ChannelInterpret; readers take the mutex for each lookup.
struct ChannelInterpretMap {
    std::mutex mutex;
    std::unordered_map<std::string, int> entries;
};

ChannelInterpretMap& GetChannelInterpretMap();

// The interpretation of a path; 0 (Auto) for an empty path or one the map does not hold.
int GetFileChannelInterpret(const std::string& path);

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

// Channel count of a file, cached by path; 0 for an empty path or a file that cannot be opened.
// A failed open is not cached, so a file that appears later is seen. Any thread.
int GetCachedChannelCount(const std::string& path);
