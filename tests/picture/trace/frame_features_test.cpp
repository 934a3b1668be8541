// The frame features on small RGBA images of known content: each expected value is worked out by
// hand from the definitions (Rec. 709 luma, the 24-bin histogram, the log-luma and chroma pixel
// difference on every second pixel, the 4x4 grid), then the profile shift and the frame table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/trace/frame_features.h"

namespace {

// Feeds small painted images to the frame analysis and compares the resulting table rows with
// values computed here independently in double. Analysing a frame fills its row and keeps that
// frame as the previous one, so the order of calls decides what a row is measured against.
// ResetTraceReader has to come first, as it sizes the table and drops the previous frame. The
// default size of 160x90 gives 80 x 45 sampled pixels and grid cells 40 columns wide. Separate
// tests cover the profile shift and the reset.
constexpr int kW = 160;
constexpr int kH = 90;
// The rows hold floats and the expected values are doubles, so they are compared within a
// tolerance; exact zeros are checked with EXPECT_EQ instead.
constexpr double kFeatureTolerance = 1e-4;

// Pixels are packed row after row, four bytes each with no padding between rows, so rgba must hold
// w * h * 4 bytes.
struct Image {
    int w = kW;
    int h = kH;
    std::vector<uint8_t> rgba;
};

// The painter gets the address of its pixel's four bytes and sets the first three; a channel it
// leaves alone stays 0.
Image Fill(int w, int h, const std::function<void(int x, int y, uint8_t* p)>& paint) {
    Image image{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * w + x) * 4];
            paint(x, y, p);
            // Alpha is written after the painter has run, so a test image is opaque whatever the
            // painter does.
            p[3] = 255;
        }
    }
    return image;
}

Image Flat(uint8_t r, uint8_t g, uint8_t b, int w = kW, int h = kH) {
    return Fill(w, h, [&](int, int, uint8_t* p) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
    });
}

// Equal channels give a luma of v / 255, because the three weights add up to 1, with no saturation
// and no colour temperature.
Image Grey(uint8_t v) { return Flat(v, v, v); }

// Black left of column `edge`, white from it on.
Image Step(int edge) {
    // Brightness is the white share of the width: edge 88 leaves 72 of 160 columns white, which is
    // 0.45.
    return Fill(kW, kH, [&](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = x < edge ? 0 : 255; });
}

// Grey 128 with a white block over [0, 40) x [0, 23): the top-left cell of the 4x4 grid exactly.
Image TopLeftBlock() {
    // A cell is 22.5 rows high, so rows 0 to 22 belong to the top one. The block covers 920
    // pixels, of which 20 x 12 = 240 are sampled.
    return Fill(kW, kH, [&](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = x < 40 && y < 23 ? 255 : 128; });
}

// The pixel difference of two colours given as bytes.
double Diff(double r1, double g1, double b1, double r2, double g2, double b2) {
    auto luma = [](double r, double g, double b) { return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0; };
    // The green change is taken off the red and blue changes, so a change from one grey to another
    // has no colour part.
    const double dg = (g1 - g2) / 255.0;
    // The 0.01 keeps the logarithm finite for black. Black against white gives ln(1.01 / 0.01) =
    // ln(101), about 4.615.
    return std::fabs(std::log(luma(r1, g1, b1) + 0.01) - std::log(luma(r2, g2, b2) + 0.01)) +
           0.3 * (std::fabs((r1 - r2) / 255.0 - dg) + std::fabs((b1 - b2) / 255.0 - dg));
}

double GreyDiff(double a, double b) { return Diff(a, a, a, b, b, b); }

const double kGrey = 128.0 / 255.0;
const double kLn101 = std::log(101.0);
// Spread of motion equal in all 16 cells: sqrt(mean of (cx - 0.5)^2 + (cy - 0.5)^2) / 0.4.
const double kEvenSpread = std::sqrt(2 * (2 * 0.140625 + 2 * 0.015625) / 4) / 0.4;
// Camera motion of an 8-column shift at 160x90.
const double kEightColumns = 8.0 / (0.08 * std::sqrt(160.0 * 160.0 + 90.0 * 90.0));
// 3600 pixels are sampled at 160x90 (80 x 45).
constexpr double kSamples = 3600.0;

// The cases below fill these fields by position and all are doubles, so reordering them would
// shift the expected values without a compile error.
struct Expected {
    double brightness, saturation, colorTemp, histogramDiff;
    double motion, rawMotion, cameraMotion;
    double panX, panY, spread, foregroundMass, localMotionPeak, brightnessDelta;
};

void ExpectRow(const TraceFrame& row, const Expected& e, const std::string& name) {
    EXPECT_NEAR(row.brightness, e.brightness, kFeatureTolerance) << name;
    EXPECT_NEAR(row.saturation, e.saturation, kFeatureTolerance) << name;
    EXPECT_NEAR(row.colorTemp, e.colorTemp, kFeatureTolerance) << name;
    EXPECT_NEAR(row.histogramDiff, e.histogramDiff, kFeatureTolerance) << name;
    EXPECT_NEAR(row.motion, e.motion, kFeatureTolerance) << name;
    EXPECT_NEAR(row.rawMotion, e.rawMotion, kFeatureTolerance) << name;
    EXPECT_NEAR(row.cameraMotion, e.cameraMotion, kFeatureTolerance) << name;
    EXPECT_NEAR(row.panX, e.panX, kFeatureTolerance) << name;
    EXPECT_NEAR(row.panY, e.panY, kFeatureTolerance) << name;
    EXPECT_NEAR(row.spatialSpread, e.spread, kFeatureTolerance) << name;
    EXPECT_NEAR(row.foregroundMass, e.foregroundMass, kFeatureTolerance) << name;
    EXPECT_NEAR(row.localMotionPeak, e.localMotionPeak, kFeatureTolerance) << name;
    EXPECT_NEAR(row.brightnessDelta, e.brightnessDelta, kFeatureTolerance) << name;
}

// The time step of 0.1 s matches the 10 rows a second that the tests ask for in ResetTraceReader.
void Analyse(TraceAnalysis& ta, int index, const Image& image) {
    AnalyseVideoFrame(ta, index, static_cast<float>(index) * 0.1f, image.rgba.data(), image.w, image.h);
}

TEST(FrameFeatures, AFrameOnItsOwnGivesItsLightAndColour) {
    struct Case {
        const char* name;
        Image image;
        double brightness, saturation, colorTemp;
    };
    // Expected for the warm brown: saturation 20 / 120 = 0.1667, and a colour temperature of
    // 0.0784 / 0.5157, about 0.152, which stays clear of the clamp.
    const double warmR = 120 / 255.0, warmG = 110 / 255.0, warmB = 100 / 255.0;
    // The ramp averages 127.5 / 255 = 0.5. In the half red, half blue image warm and cool cancel
    // to a temperature of 0, while the saturation stays 1.
    const Case cases[] = {
        {"grey", Grey(128), kGrey, 0, 0},
        {"white", Grey(255), 1, 0, 0},
        {"black", Grey(0), 0, 0, 0},
        {"red", Flat(255, 0, 0), 0.2126, 1, 1},  // (1 - 0) / 0.3, clamped
        {"blue", Flat(0, 0, 255), 0.0722, 1, -1},
        {"warm brown", Flat(120, 110, 100), 0.2126 * warmR + 0.7152 * warmG + 0.0722 * warmB, (warmR - warmB) / warmR,
         (warmR - warmB) / (0.5 * warmG + 0.3)},
        {"grey ramp 0..255", Fill(256, 8, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = static_cast<uint8_t>(x); }),
         0.5, 0, 0},
        {"half red, half blue", Fill(kW, kH, [](int x, int, uint8_t* p) {
             p[0] = x < kW / 2 ? 255 : 0;
             p[1] = 0;
             p[2] = x < kW / 2 ? 0 : 255;
         }),
         (0.2126 + 0.0722) / 2, 1, 0},
    };
    for (const Case& c : cases) {
        TraceAnalysis ta;
        ASSERT_TRUE(ResetTraceReader(ta, 1.0f, 10.0f));
        // Starting at row 3 shows that rows may be skipped; one second at 10 rows a second leaves
        // room for it.
        AnalyseVideoFrame(ta, 3, 0.3f, c.image.rgba.data(), c.image.w, c.image.h);
        const TraceFrame& row = ta.frames[3];
        EXPECT_FLOAT_EQ(row.time, 0.3f) << c.name;
        EXPECT_NEAR(row.brightness, c.brightness, kFeatureTolerance) << c.name;
        EXPECT_NEAR(row.saturation, c.saturation, kFeatureTolerance) << c.name;
        EXPECT_NEAR(row.colorTemp, c.colorTemp, kFeatureTolerance) << c.name;
        // The first frame of a read has nothing to compare against.
        EXPECT_EQ(row.histogramDiff, 0.0f) << c.name;
        EXPECT_EQ(row.rawMotion, 0.0f) << c.name;
        EXPECT_EQ(row.cameraMotion, 0.0f) << c.name;
        // Row 2 was never analysed: the delta is against its zero brightness.
        EXPECT_NEAR(row.brightnessDelta, c.brightness, kFeatureTolerance) << c.name;
        // The count is the index of the last row plus one, not the number of frames analysed: one
        // call for row 3 gives 4.
        EXPECT_EQ(ta.framesRead.load(), 4) << c.name;
        EXPECT_EQ(ta.prevWidth, c.image.w) << c.name;
        // The frame's size and histogram stay behind as the previous frame for the next call.
        EXPECT_EQ(ta.prevHistogram.size(), 24u) << c.name;
    }
}

TEST(FrameFeatures, AFrameAgainstThePreviousOneGivesItsChangeAndWhereItLies) {
    struct Case {
        const char* name;
        Image previous, current;
        Expected e;
    };
    // The block's step from 128 to 255 is ln(1.01 / 0.512), about 0.679. Motion is the mean
    // difference over all samples divided by 3, so the 240 changed samples give 240 * block / (3 *
    // 3600).
    const double block = GreyDiff(255, 128);
    const double blockBrightness = (920.0 + 13480.0 * kGrey) / 14400.0;  // 40 x 23 white pixels
    // About 0.439, a pure log-luma step as both colours are grey.
    const double brighten = GreyDiff(200, 128);
    // Green is 150 in both colours, so the colour part is 0.3 * (50 + 50) / 255, about 0.118, and
    // the luma part adds only about 0.047.
    const double hueShift = Diff(150, 150, 150, 100, 150, 200);
    // The 8 columns 80..87 turn black: 4 sampled columns of 45 sampled rows differ by ln(101).
    const double stepRaw = 4 * 45 * kLn101 / (3 * kSamples);
    // In the pans rawMotion sees the changed columns but motion is 0, as the shift is put down to
    // the camera; cameraMotion is the same in both directions. The corner block sits at cell
    // centre 0.125, so its pan is (0.125 - 0.5) * 2 = -0.75 on both axes. In the colour shift
    // green keeps its value while red and blue change, hence a histogram difference of 4 / 6. The
    // hard cut gives a motion of about 1.54, so motion is not capped at 1.
    const Case cases[] = {
        {"nothing changes", Grey(128), Grey(128), {kGrey, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a hard cut from black to white",
         Grey(0),
         Grey(255),
         {1, 0, 0, 1, kLn101 / 3, kLn101 / 3, 0, 0, 0, kEvenSpread, 0, kLn101 / 3, 1}},
        {"a pan: the picture moves 8 columns right",
         Step(80),
         Step(88),
         {0.45, 0, 0, 0.05, 0, stepRaw, kEightColumns, 0, 0, 0, 0, 0, -0.05}},
        {"a pan the other way",
         Step(80),
         Step(72),
         {0.55, 0, 0, 0.05, 0, stepRaw, kEightColumns, 0, 0, 0, 0, 0, 0.05}},
        {"local motion in the top-left cell only",
         Grey(128),
         TopLeftBlock(),
         {blockBrightness, 0, 0, 920.0 / 14400.0, 240 * block / (3 * kSamples), 240 * block / (3 * kSamples), 0, -0.75,
          -0.75, 0, 1, block / 3, blockBrightness - kGrey}},
        {"global change, equal in every cell",
         Grey(128),
         Grey(200),
         {200 / 255.0, 0, 0, 1, brighten / 3, brighten / 3, 0, 0, 0, kEvenSpread, 0, brighten / 3, (200 - 128) / 255.0}},
        {"a colour shift at the same luma range",
         Flat(100, 150, 200),
         Grey(150),
         {150 / 255.0, 0, 0, 4.0 / 6.0, hueShift / 3, hueShift / 3, 0, 0, 0, kEvenSpread, 0, hueShift / 3,
          150 / 255.0 - (0.2126 * 100 + 0.7152 * 150 + 0.0722 * 200) / 255.0}},
    };
    for (const Case& c : cases) {
        // A new reader for each case keeps the previous case's last frame out of the comparison.
        TraceAnalysis ta;
        ASSERT_TRUE(ResetTraceReader(ta, 1.0f, 10.0f));
        // Row 0 serves only as the previous frame; the expected values are for row 1.
        Analyse(ta, 0, c.previous);
        Analyse(ta, 1, c.current);
        ExpectRow(ta.frames[1], c.e, c.name);
        EXPECT_FLOAT_EQ(ta.frames[1].time, 0.1f) << c.name;
        EXPECT_EQ(ta.framesRead.load(), 2) << c.name;
    }
}

TEST(FrameFeatures, MotionNeedsAPreviousFrameOfTheSameSize) {
    TraceAnalysis ta;
    ASSERT_TRUE(ResetTraceReader(ta, 1.0f, 10.0f));
    Analyse(ta, 0, Grey(0));
    Analyse(ta, 1, Flat(255, 255, 255, 80, 45));  // half the size: a hard cut, but no motion
    const TraceFrame& resized = ta.frames[1];
    // The histograms compare shares of the pixels, not counts, so 3600 white pixels against 14400
    // black ones still give a full difference of 1.
    EXPECT_NEAR(resized.histogramDiff, 1.0, kFeatureTolerance);
    EXPECT_NEAR(resized.brightnessDelta, 1.0, kFeatureTolerance);
    // Motion compares pixel with pixel, which needs equal sizes, so the fields built on it stay at
    // 0.
    EXPECT_EQ(resized.motion, 0.0f);
    EXPECT_EQ(resized.rawMotion, 0.0f);
    EXPECT_EQ(resized.cameraMotion, 0.0f);
    EXPECT_EQ(resized.foregroundMass, 0.0f);
    EXPECT_EQ(resized.localMotionPeak, 0.0f);

    // An empty image zeroes its row and moves framesRead on, leaving the previous frame as it was.
    AnalyseVideoFrame(ta, 2, 0.2f, nullptr, 0, 0);
    // Real pixels with a width of 0 count as empty too. The temporary image lives until the call
    // has returned, so its pointer holds long enough.
    AnalyseVideoFrame(ta, 3, 0.3f, Grey(9).rgba.data(), 0, 45);
    EXPECT_EQ(ta.framesRead.load(), 4);
    // The time is stored even though the rest of the row is zeroed.
    EXPECT_FLOAT_EQ(ta.frames[3].time, 0.3f);
    EXPECT_EQ(ta.frames[3].brightness, 0.0f);
    EXPECT_EQ(ta.prevWidth, 80);
    // Same size as the white frame of row 1, so motion is measured again. Had an empty image
    // replaced that frame, there would be nothing of equal size to compare with.
    Analyse(ta, 4, Flat(0, 0, 0, 80, 45));
    EXPECT_NEAR(ta.frames[4].rawMotion, kLn101 / 3, kFeatureTolerance);  // measured against the white 80x45 frame

    // Rows outside the table are not touched.
    const int32_t before = ta.framesRead.load();
    // The two indexes lie just outside the table, one before the first row and one past the last;
    // neither may move framesRead.
    Analyse(ta, -1, Grey(1));
    Analyse(ta, static_cast<int>(ta.frames.size()), Grey(1));
    EXPECT_EQ(ta.framesRead.load(), before);
}

// The shift is the offset into the previous profile: current[i] matches previous[i + shift]. An
// edge that moves from 80 to 88 therefore gives -8, so content moving right has a negative shift.
TEST(ProfileShift, FindsTheShiftOfBestCorrelationWithinTheRadius) {
    auto step = [](int n, int edge, float low, float high) {
        std::vector<float> v(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) v[i] = i < edge ? low : high;
        return v;
    };
    struct Case {
        const char* name;
        std::vector<float> current, previous;
        int radius;
        int shift;
    };
    // The brighter copy matches at 45 - 40 = 5, because a constant offset does not change the
    // correlation. In the half-overlap case the true shift of -6 would leave only 4 of 10 values
    // in common, so -5 with 5 values wins. Flat, empty or unequal profiles and a negative radius
    // offer nothing to correlate and give 0.
    const Case cases[] = {
        {"content moved right by 8", step(160, 88, 0, 90), step(160, 80, 0, 90), 16, -8},
        {"content moved left by 5", step(160, 75, 0, 90), step(160, 80, 0, 90), 16, 5},
        {"no move", step(160, 80, 0, 90), step(160, 80, 0, 90), 16, 0},
        {"a move beyond the radius stops at the radius", step(160, 100, 0, 90), step(160, 80, 0, 90), 4, -4},
        {"a brighter copy still matches", step(90, 40, 10, 50), step(90, 45, 30, 70), 9, 5},
        {"an overlap under half the profile never wins", step(10, 9, 0, 1), step(10, 3, 0, 1), 8, -5},
        {"a flat current profile", std::vector<float>(50, 3.0f), step(50, 20, 0, 1), 5, 0},
        {"a flat previous profile", step(50, 20, 0, 1), std::vector<float>(50, 3.0f), 5, 0},
        {"different sizes", step(50, 20, 0, 1), step(51, 20, 0, 1), 5, 0},
        {"empty", {}, {}, 5, 0},
        {"a negative radius", step(50, 20, 0, 1), step(50, 22, 0, 1), -3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EstimateProfileShift(c.current, c.previous, c.radius), c.shift) << c.name;
    }
}

TEST(TraceReader, AResetSizesTheFrameTableFromTheDurationAndForgetsTheLastRead) {
    struct Case {
        const char* name;
        float duration, fps;
        bool accepted;
        size_t rows;
    };
    // An accepted table has the whole part of duration times rate plus 2 rows: 10.05 * 10 = 100.5
    // gives 102. Negative lengths count as 0 and leave 2 rows, even when the product goes beyond
    // the float range. A year would need over 315 million rows and is refused, like NaN, with an
    // empty table.
    const Case cases[] = {
        {"10.05 s at 10 rows a second", 10.05f, 10, true, 102},
        {"an empty picture", 0, 10, true, 2},
        {"no rate", 5, 0, true, 2},
        {"a negative length", -4, 10, true, 2},
        {"a damaged negative length", -3e38f, 10, true, 2},
        {"24 hours", 24 * 3600.0f, 10, true, 864002},
        {"a damaged length of a year", 365 * 24 * 3600.0f, 10, false, 0},
        {"a length that is not a number", NAN, 10, false, 0},
        {"a rate beyond reason", 60, 1e9f, false, 0},
    };
    for (const Case& c : cases) {
        // Put something into the fields checked below, so that a reset that skipped one of them
        // would show.
        TraceAnalysis ta;
        ta.valid = true;
        ta.viewScale = 3;
        ta.viewScale2 = 4;
        ta.maxComposite = 2;
        ta.events.resize(2);
        ta.frames.resize(7);
        // Row 5 lies within the 7 rows set above, so this call leaves a previous frame behind and
        // moves framesRead to 6.
        Analyse(ta, 5, Grey(3));
        EXPECT_EQ(ResetTraceReader(ta, c.duration, c.fps), c.accepted) << c.name;
        EXPECT_EQ(ta.frames.size(), c.rows) << c.name;
        // ASSERT stops at the first bad row; the 24-hour case has 864002 of them and could
        // otherwise print a message for each.
        for (const TraceFrame& row : ta.frames) ASSERT_EQ(row.time, 0.0f) << c.name;
        // These checks run for refused lengths as well: a refused reset still forgets the last
        // read.
        EXPECT_FALSE(ta.valid) << c.name;
        EXPECT_TRUE(ta.events.empty()) << c.name;
        EXPECT_EQ(ta.viewScale, 1.0f) << c.name;
        EXPECT_EQ(ta.viewScale2, 1.0f) << c.name;
        EXPECT_EQ(ta.maxComposite, 0.0f) << c.name;
        EXPECT_EQ(ta.framesRead.load(), 0) << c.name;
        EXPECT_TRUE(ta.prevRgba.empty() && ta.prevHistogram.empty() && ta.prevColumnProfile.empty() &&
                    ta.prevRowProfile.empty())
            << c.name;
        EXPECT_EQ(ta.prevWidth, 0) << c.name;
        // The rate is kept as given, even when it is 0 or the reset was refused.
        EXPECT_EQ(ta.analysisFps, c.fps) << c.name;
    }
}

}  // namespace
