#pragma once
// A source the layer generator has already placed. Lists of it steer the choice of later layers
// away from repeats (candidate scoring) and the region fitting away from stretches already played.

#include <cstdint>
#include <string>

struct UsedSource {
    std::string path{};
    float sourceOffset = 0.0f;    // region start in the file, seconds
    float sourceDuration = 0.0f;  // region length, seconds
    float start = 0.0f;           // timeline seconds of the event that placed it
    std::uint64_t groupHash = 0;  // multi-mono group, 0 none
};
