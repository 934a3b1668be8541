#pragma once
// The generator's random step and the fraction it draws, written out again here so that the tests
// check the product's arithmetic against a copy of their own.

#include <cstdint>

namespace qvtest {

inline uint32_t Step(uint32_t s) { return s * 1103515245u + 12345u; }
inline float Fraction(uint32_t stepped) { return float(stepped >> 16) / 65535.0f; }

}  // namespace qvtest
