#pragma once
// How each library file's channels are to be read, by path, for the source loaders on any thread.
// Interim: the map and its reader only, until the library's channel interpretation lands (it fills
// the map from the palettes).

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

// Path (exact bytes) to a non-zero ChannelInterpret; readers take the mutex for each lookup.
struct ChannelInterpretMap {
    std::mutex mutex;
    std::unordered_map<std::string, int> entries;
};

ChannelInterpretMap& GetChannelInterpretMap();

// The interpretation of a path; 0 (Auto) for an empty path or one the map does not hold.
int GetFileChannelInterpret(const std::string& path);
