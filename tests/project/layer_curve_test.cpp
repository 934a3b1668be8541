/*
 * Pins down the sharing and zero rules of LayerCurve on a small curve of eight points. A curve
 * either holds a block of floats or is absent and reads as zeros; copies share a block until one
 * of them is edited, and Edit then moves that copy to a block of its own. Comparison and the
 * dropping of zero curves go by bytes, not by float equality, so -0.0 and NaN get rows and steps
 * of their own. CurveOf builds the inputs and AllZeroBits checks zeros at the same byte level.
 */
#include "project/layer_curve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

using Curve = LayerCurve<8>;

// Points not listed stay 0, since an edit of an absent curve starts from zeros: {0.25f, 1} gives
// 0.25, 1 and six zeros. A list may hold at most eight points.
Curve CurveOf(std::initializer_list<float> points) {
    Curve curve;
    float* edit = curve.Edit();
    int i = 0;
    for (const float point : points) edit[i++] = point;
    return curve;
}

// Looks at the bits because -0.0f == 0.0f is true; a -0.0 point has its sign bit set and fails
// here.
bool AllZeroBits(const Curve& curve) {
    for (const float point : curve) {
        if (std::bit_cast<std::uint32_t>(point) != 0) return false;
    }
    return true;
}

TEST(LayerCurve, AnAbsentCurveReadsZerosWithoutABlock) {
    const Curve curve;
    EXPECT_FALSE(curve.HoldsBlock());
    // An absent curve still spans its full length, so a reader can loop over it without asking
    // whether it holds a block.
    EXPECT_EQ(curve.end() - curve.begin(), 8);
    EXPECT_EQ(curve.data(), curve.begin());
    EXPECT_TRUE(AllZeroBits(curve));
    EXPECT_EQ(curve[7], 0.0f);
    EXPECT_EQ(Curve::size(), 8);
}

TEST(LayerCurve, CopiesShareTheBlockAndAnEditLeavesTheOtherCopy) {
    Curve first = CurveOf({1, 2, 3, 4, 5, 6, 7, 8});
    Curve second = first;
    EXPECT_TRUE(second.SharesBlockWith(first));
    // The address is kept because equal values alone could not tell a shared block from a copied
    // one.
    const float* shared = first.data();

    float* edit = second.Edit();
    EXPECT_NE(edit, shared) << "an edit never writes a block another curve holds";
    edit[2] = 30.0f;
    EXPECT_FALSE(second.SharesBlockWith(first));
    EXPECT_EQ(first.data(), shared);
    EXPECT_EQ(first[2], 3.0f);
    EXPECT_EQ(second[2], 30.0f);
    EXPECT_EQ(second[7], 8.0f) << "the edit starts from the current points";

    // Assignment shares again, to itself too; a move hands the block over.
    second = first;
    EXPECT_TRUE(second.SharesBlockWith(first));
    // Assigning a curve to itself must not let go of the block before taking it again; the
    // unchanged address shows it survived.
    second = std::as_const(second);
    EXPECT_EQ(second.data(), shared);
    Curve third = std::move(second);
    EXPECT_EQ(third.data(), shared);
    EXPECT_FALSE(second.HoldsBlock());  // NOLINT(bugprone-use-after-move): a moved-from curve is absent
    first.Reset();
    EXPECT_EQ(third[0], 1.0f) << "the last holder keeps the block";
}

TEST(LayerCurve, CurvesCompareByTheirBytes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Setting the lowest bit changes the payload and leaves the number a NaN, so the two differ in
    // bytes alone.
    const float otherNan = std::bit_cast<float>(std::bit_cast<std::uint32_t>(nan) | 1u);
    const Curve absent;
    struct Case {
        const char* what;
        Curve a;
        Curve b;
        bool same;
    };
    const Case cases[] = {
        {"both absent", Curve{}, Curve{}, true},
        {"absent and a block of zeros", absent, CurveOf({}), true},
        {"absent and a -0.0 point", absent, CurveOf({0, 0, -0.0f}), false},
        {"equal points in two blocks", CurveOf({0.25f, 1}), CurveOf({0.25f, 1}), true},
        {"a point differs", CurveOf({0.25f, 1}), CurveOf({0.25f, 2}), false},
        {"the same NaN", CurveOf({nan}), CurveOf({nan}), true},
        {"NaNs of other payloads", CurveOf({nan}), CurveOf({otherNan}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameCurveBytes(c.a, c.b), c.same);
        // Checked both ways round, as an absent curve may stand on either side.
        EXPECT_EQ(SameCurveBytes(c.b, c.a), c.same);
    }
    // A NaN is unequal to itself as a float, so a shared block must still count as the same.
    const Curve shared = CurveOf({nan});
    const Curve copy = shared;
    EXPECT_TRUE(SameCurveBytes(shared, copy));
}

TEST(LayerCurve, AssignFillAndResetKeepTheValuesAndDropZeros) {
    const float ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const float zeros[8] = {};
    Curve curve;
    curve.Assign(ramp);
    ASSERT_TRUE(curve.HoldsBlock());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(curve[i], ramp[i]);

    const float* block = curve.data();
    Curve copy = curve;
    curve.Assign(ramp);
    EXPECT_EQ(curve.data(), block) << "the same bytes keep the block its copies share";
    EXPECT_TRUE(copy.SharesBlockWith(curve));

    // Zeros make this curve absent again, but the block lives on in its copy, which still reads 7
    // at the end.
    curve.Assign(zeros);
    EXPECT_FALSE(curve.HoldsBlock());
    EXPECT_EQ(copy[7], 7.0f);

    curve.Fill(0.5f);
    ASSERT_TRUE(curve.HoldsBlock());
    for (const float point : curve) EXPECT_EQ(point, 0.5f);
    curve.Fill(0.0f);
    EXPECT_FALSE(curve.HoldsBlock());
    // -0.0 compares equal to 0.0, so the test for dropping a block has to look at the bits.
    curve.Fill(-0.0f);
    ASSERT_TRUE(curve.HoldsBlock()) << "-0.0 is kept as it is";
    EXPECT_TRUE(std::signbit(curve[3]));

    copy.Reset();
    EXPECT_FALSE(copy.HoldsBlock());
    EXPECT_TRUE(AllZeroBits(copy));
    // Edit cannot drop a block of zeros, since the caller has yet to write through the pointer it
    // returns.
    copy.Edit();
    EXPECT_TRUE(copy.HoldsBlock()) << "an edit takes a block even while the points stay zeros";
    EXPECT_TRUE(AllZeroBits(copy));
}

}  // namespace
