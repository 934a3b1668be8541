#pragma once
// Interim: the fill splice record of the project's layers, until the project records land.

#include <cstdint>

// One segment of a fill's edit list, in frames at the render rate.
struct FillChunk {
    std::int32_t s = 0;  // first source frame of the segment
    std::int32_t l = 0;  // segment length
    std::int32_t x = 0;  // equal-power crossfade into the previous segment, 0..l
};
