/*
 * Runs ClampInt and ClampFloat over one table, so both must give the same result for ordered and
 * for crossed bounds, then tries ClampFloat alone on NaN and the infinities.
 */
#include "foundation/clamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ClampTest, LowerBoundWinsWhenBoundsAreCrossed) {
    struct Case {
        int v, lo, hi, expected;
    };
    // With lo 10 above hi 0, the values 5, 20 and -20 all give 10.
    const Case cases[] = {
        {5, 10, 0, 10}, {5, 0, 3, 3}, {-1, 0, 3, 0}, {2, 0, 3, 2}, {20, 10, 0, 10}, {-20, 10, 0, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampInt(c.v, c.lo, c.hi), c.expected) << c.v << " in " << c.lo << ".." << c.hi;
        EXPECT_EQ(ClampFloat(static_cast<float>(c.v), static_cast<float>(c.lo), static_cast<float>(c.hi)),
                  static_cast<float>(c.expected));
    }
}

TEST(ClampTest, FloatEdgeValues) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // NaN comes back as NaN, not as a bound.
    EXPECT_TRUE(std::isnan(ClampFloat(std::nanf(""), 0.0f, 1.0f)));
    EXPECT_EQ(ClampFloat(kInf, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ClampFloat(-kInf, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ClampFloat(0.25f, 0.0f, 1.0f), 0.25f);
}

}  // namespace
