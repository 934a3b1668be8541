#pragma once
// How each library file's channels are to be read, by path, for the source loaders on any thread,
// and a cache of channel counts by path for the layer generator.
//
// The map holds only non-zero interpretations. The library rebuilds it whole on the UI thread
// (library/records/channel_interpret_overrides.h) and swaps it in
// under its mutex, so a reader on a render thread sees the old or the new map, never a half-built
// one. The channel-count cache opens a missed file outside its lock; two threads missing the same
// path both open it and store the same count.

#include <mutex>
#include <string>
#include <unordered_map>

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

// Channel count of a file, cached by path; 0 for an empty path or a file that cannot be opened.
// A failed open is not cached, so a file that appears later is seen. Any thread.
int GetCachedChannelCount(const std::string& path);
