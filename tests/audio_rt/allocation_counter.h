#pragma once
// This test program replaces the global allocation functions to count, per thread, how often
// memory is allocated, so a test can check that the stream callback's thread allocates nothing
// in steady state.

#include <cstdint>

// Allocations made so far by the calling thread.
uint64_t AllocationsOnThisThread();
