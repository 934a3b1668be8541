#pragma once
// The deterministic numbers the benchmarks build their documents from, so every run measures the
// same input.

#include <cstdint>

struct BenchRandom {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float Unit() { return float(Next() & 0xFFFF) / 65535.0f; }
    int Below(int n) { return int(Next() % uint32_t(n)); }
};
