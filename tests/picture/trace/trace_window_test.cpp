// The sliding window's median and median absolute deviation against a selection over a copy of
// the window, on random columns with many equal values and signed zeros, for every way the window
// moves (a steady slide, growing and shrinking at shot edges, jumps, a fresh start); and the
// detector's adaptive thresholds, which read the window, against the same selection per row.
//
// The columns the detector slides over are finite (a row that is not is zeroed before), so no case
// holds a value that is not a number.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "picture/trace/trace_detector.h"
#include "picture/trace/trace_window.h"

namespace {

// The median (element at count / 2) and the same of the distances from it, by selection.
RobustSpread WindowReference(const float* column, int lo, int hi) {
    std::vector<float> values(column + lo, column + hi + 1);
    const size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    RobustSpread spread;
    spread.median = values[mid];
    for (float& value : values) value = std::fabs(value - spread.median);
    std::nth_element(values.begin(), values.begin() + mid, values.end());
    spread.mad = values[mid];
    return spread;
}

// A random column: `levels` distinct values (0 for any float), negatives and both zeros included.
std::vector<float> WindowColumn(unsigned seed, int rows, int levels) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::uniform_int_distribution<int> level(0, std::max(0, levels - 1));
    std::vector<float> column(static_cast<size_t>(rows));
    for (float& value : column) {
        if (levels <= 0) {
            value = uniform(random);
        } else {
            const int step = level(random) - levels / 2;
            value = step == 0 ? ((random() & 1) ? 0.0f : -0.0f) : 0.125f * static_cast<float>(step);
        }
    }
    return column;
}

struct WindowCase {
    const char* name;
    unsigned seed;
    int levels;     // distinct values in the column, 0 for any
    int half;       // rows on either side of the window's centre
    int shotEvery;  // rows between shot edges the window stops at, 0 for none
    int jumpEvery;  // rows between jumps of the centre, 0 for none
};

const WindowCase kWindowCases[] = {
    {"steady slide, any values", 1, 0, 20, 0, 0},
    {"steady slide, three values", 2, 3, 20, 0, 0},
    {"steady slide, two values", 3, 2, 7, 0, 0},
    {"narrow, five values", 4, 5, 1, 0, 0},
    {"shot edges, nine values", 5, 9, 20, 97, 0},
    {"shot edges, any values", 6, 0, 12, 31, 0},
    {"jumps, four values", 7, 4, 15, 0, 53},
    {"edges and jumps, two values", 8, 2, 10, 41, 67},
};

TEST(TraceWindow, MedianAndMadEqualASelectionForEveryMove) {
    for (const WindowCase& test : kWindowCases) {
        SCOPED_TRACE(test.name);
        const int rows = 3000;
        const std::vector<float> column = WindowColumn(test.seed, rows, test.levels);
        SortedRowWindow window;
        int checked = 0;
        for (int centre = 0; centre < rows; ++centre) {
            if (test.jumpEvery > 0 && centre % test.jumpEvery == test.jumpEvery - 1) {
                centre += test.half + 3;  // past the window: it starts afresh
                if (centre >= rows) break;
            }
            int first = 0, last = rows - 1;
            if (test.shotEvery > 0) {
                first = centre / test.shotEvery * test.shotEvery;
                last = std::min(rows - 1, first + test.shotEvery - 1);
            }
            const int lo = std::max(first, centre - test.half), hi = std::min(last, centre + test.half);
            if (hi - lo + 1 < 3) {
                window.Forget();
                continue;
            }
            window.MoveTo(column.data(), lo, hi);
            ASSERT_EQ(window.Count(), hi - lo + 1) << "rows " << lo << ".." << hi;
            const RobustSpread got = window.MedianAndMad();
            const RobustSpread want = WindowReference(column.data(), lo, hi);
            ASSERT_EQ(got.median, want.median) << "rows " << lo << ".." << hi;
            ASSERT_EQ(got.mad, want.mad) << "rows " << lo << ".." << hi;
            ++checked;
        }
        EXPECT_GT(checked, rows / 2);
    }
}

// Frames at 10 a second, most of them still and the others of features that take few values (so
// the composite repeats values), with a cut every `cutEvery` rows.
void WindowFrames(TraceAnalysis& ta, unsigned seed, int rows, int cutEvery) {
    ta.frames.assign(static_cast<size_t>(rows), TraceFrame{});
    ta.analysisFps = 10.0f;
    ta.durationSec = static_cast<float>(rows) / 10.0f;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(0, 3);
    for (int i = 0; i < rows; ++i) {
        TraceFrame& frame = ta.frames[i];
        frame.time = static_cast<float>(i) / 10.0f;
        frame.brightness = 0.4f;
        if (step(random) != 0 && i % cutEvery != cutEvery / 2) continue;  // a still row
        frame.motion = 0.1f * static_cast<float>(step(random));
        frame.localMotionPeak = 0.1f * static_cast<float>(step(random));
        frame.foregroundMass = 0.25f * static_cast<float>(step(random));
        frame.histogramDiff = i % cutEvery == cutEvery / 2 ? 0.9f : 0.01f * static_cast<float>(step(random));
        frame.brightness = 0.4f + 0.05f * static_cast<float>(step(random) / 3);
    }
    for (int i = 1; i < rows; ++i) ta.frames[i].brightnessDelta = ta.frames[i].brightness - ta.frames[i - 1].brightness;
    ta.framesRead.store(rows);
}

TEST(TraceWindow, AdaptiveThresholdsEqualASelectionPerRow) {
    struct Case {
        unsigned seed;
        float windowSec;
        int cutEvery;
        int half;  // what the window's length gives at 10 rows a second
    };
    const Case cases[] = {{11, 4.0f, 173, 20}, {12, 0.5f, 59, 2}, {13, 2.3f, 23, 11}, {14, 12.0f, 401, 60}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.windowSec);
        TraceAnalysis ta;
        WindowFrames(ta, test.seed, 2500, test.cutEvery);
        TraceParams params;
        params.adaptiveWindowSec = test.windowSec;
        AnalyseTraceFrames(ta, params);
        const int rows = static_cast<int>(ta.frames.size());
        ASSERT_EQ(rows, 2500);
        std::vector<float> composite(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) composite[i] = ta.frames[i].composite;
        const TraceShots shots = FindTraceShots(ta.frames, ta.analysisFps);
        ASSERT_GT(shots.cuts.size(), 3u);
        int repeats = 0;  // equal values that meet in a window
        for (int i = 0; i < rows; ++i) {
            for (int j = i + 1; j <= std::min(rows - 1, i + 2 * test.half); ++j) repeats += composite[i] == composite[j];
        }
        EXPECT_GT(repeats, rows / 10);
        for (size_t shot = 0; shot + 1 < shots.cuts.size(); ++shot) {
            for (int i = shots.cuts[shot]; i < shots.cuts[shot + 1]; ++i) {
                const int lo = std::max(shots.cuts[shot], i - test.half);
                const int hi = std::min(shots.cuts[shot + 1] - 1, i + test.half);
                float threshold = 0.05f, accent = 0.05f;
                if (hi - lo + 1 >= 3) {
                    const RobustSpread want = WindowReference(composite.data(), lo, hi);
                    const float deviation = 1.4826f * want.mad;
                    threshold = std::max(0.006f, want.median + 1.2f * deviation);
                    accent = std::max(0.012f, want.median + 1.6f * deviation);
                }
                ASSERT_EQ(ta.frames[i].adaptiveThr, threshold) << "row " << i;
                ASSERT_EQ(ta.frames[i].accentThr, accent) << "row " << i;
            }
        }
    }
}

}  // namespace
