#pragma once
// The layer generator's random numbers: one 32-bit linear congruential state per generation that
// every random choice advances in order, so that a state gives the same layers every time. A
// generation's state is its caller's seed XOR the clock's seconds; the clock can be replaced so
// that tests, and callers that ask for it, get the same layers from the same seed.

#include <cstdint>
#include <functional>

// Advances the state one step (state x 1103515245 + 12345, mod 2^32) and returns the draw:
// the 16 bits above bit 15 of the new state divided by 65535, 0..1 inclusive.
float NextGenerationFraction(uint32_t& state);

// Seconds since 1970 as the generator sees them.
using GenerationClock = std::function<int64_t()>;

// Replaces the clock behind time-seeded states and fill picks; an empty clock restores the
// system clock. Safe to call from any thread.
void SetGenerationClock(GenerationClock clock);

// The current time in seconds since 1970 from the installed clock (the system clock by default).
int64_t GenerationClockSeconds();

// The state a generation starts from: seed XOR the clock's seconds truncated to 32 bits.
uint32_t TimeSeededGenerationState(uint32_t seed);
