#pragma once
// The renderer's random choices: a 32-bit linear congruential generator seeded from the source path,
// region and layer, so that rendering unchanged layers again gives the same audio.

#include <cstdint>
#include <string>

// One step: x * 1103515245 + 12345 (mod 2^32).
inline uint32_t StepRenderRandom(uint32_t x) { return x * 1103515245u + 12345u; }

// A draw: the 16 bits above bit 15 of a stepped value, 0..65535.
inline int RenderRandomDraw(uint32_t stepped) { return static_cast<int>((stepped >> 16) & 0xFFFFu); }

// djb2 over the bytes: h = 5381, then h = h * 33 + byte.
inline uint32_t HashPathDjb2(const std::string& text) {
    uint32_t h = 5381u;
    for (unsigned char c : text) h = h * 33u + c;
    return h;
}
