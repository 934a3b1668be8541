#include "library/records/generation_random.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// Restores the system clock when a test ends, however it ends.
struct ClockGuard {
    ~ClockGuard() { SetGenerationClock(nullptr); }
};

TEST(GenerationRandomTest, DrawsFollowTheLinearCongruentialSequence) {
    uint32_t state = 1;
    EXPECT_FLOAT_EQ(NextGenerationFraction(state), 16838.0f / 65535.0f);
    EXPECT_EQ(state, 1103527590u);
    // The same state always gives the same draws.
    uint32_t a = 987654321u, b = 987654321u;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(NextGenerationFraction(a), NextGenerationFraction(b));
    EXPECT_EQ(a, b);
}

TEST(GenerationRandomTest, DrawsCoverZeroToOneInclusive) {
    // States whose next step has all upper bits set or clear give exactly 1 and 0.
    uint32_t high = (0xFFFF0000u - 12345u) * 0xEEB9EB65u;  // inverse of the multiplier mod 2^32
    uint32_t low = (0u - 12345u) * 0xEEB9EB65u;
    ASSERT_EQ(high * 1103515245u + 12345u, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(NextGenerationFraction(high), 1.0f);
    EXPECT_FLOAT_EQ(NextGenerationFraction(low), 0.0f);
    uint32_t state = 5;
    for (int i = 0; i < 10000; ++i) {
        const float r = NextGenerationFraction(state);
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
    }
}

TEST(GenerationRandomTest, TimeSeedUsesTheInstalledClock) {
    ClockGuard guard;
    SetGenerationClock([] { return int64_t{1000}; });
    EXPECT_EQ(GenerationClockSeconds(), 1000);
    EXPECT_EQ(TimeSeededGenerationState(5u), 5u ^ 1000u);
    EXPECT_EQ(TimeSeededGenerationState(5u), TimeSeededGenerationState(5u));
    // Seconds are truncated to their low 32 bits.
    SetGenerationClock([] { return int64_t{0x100000007}; });
    EXPECT_EQ(TimeSeededGenerationState(0u), 7u);
}

TEST(GenerationRandomTest, EmptyClockRestoresTheSystemClock) {
    ClockGuard guard;
    SetGenerationClock([] { return int64_t{42}; });
    SetGenerationClock(nullptr);
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t seen = GenerationClockSeconds();
    const int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(seen, before);
    EXPECT_LE(seen, after);
}

}  // namespace
