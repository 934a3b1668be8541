// The trace detector (the design note is in the header). Sections, in order:
//   Constants           the tunings, by the step that reads them
//   Row helpers         order statistics of a column, rows of times, box means
//   Thresholds          each row's shot span and its adaptive thresholds
//   Peaks               prominences, peak measures, prominence order, suppression of peaks and swells
//   Events of a pass    the working event record, the events of peaks and swells, thinning, notches
//   Columns             impact, flow and the composite
//   After the passes    scores, regular runs, the background layer, ranks
//   Entry points        the functions of the header

#include "picture/trace/trace_detector.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "foundation/shared_sorts.h"
#include "picture/trace/trace_sampling.h"
#include "picture/trace/trace_window.h"

namespace {

// ---- Constants ----

// The detector's constants, by the step that reads them. Levels are of the composite, times and
// widths in seconds, reaches in rows.

constexpr float kRobustSpread = 1.4826f;  // a median absolute deviation as a standard deviation
constexpr int kCurvePoints = 256;         // samples of an event's intensity curve

// The columns: impact mixes a motion kick, a flash and a histogram change; the default composite
// weighs flow, impact, histogram change, motion and the local motion peak, the motion terms by
// the foreground mass (kMassBase + kMassShare x mass).
constexpr float kNormaliserFloor = 0.001f;  // a largest motion below this is not scaled up
constexpr float kKickScale = 2.0f;
constexpr float kFlashScale = 3.0f;
constexpr float kHistogramScale = 2.0f;
constexpr float kFlowHalfSec = 0.25f;       // half the flow's box
constexpr float kMassBase = 0.3f;
constexpr float kMassShare = 0.7f;
constexpr float kFlowWeight = 0.26f;
constexpr float kImpactWeight = 0.32f;
constexpr float kHistogramWeight = 0.14f;
constexpr float kMotionWeight = 0.13f;
constexpr float kLocalPeakWeight = 0.15f;
constexpr float kModelMeanFloor = 0.001f;   // means below this leave the model's composite unscaled

// The cuts: a histogram change above max(kCutFloor, median + kCutSpreads robust spreads).
constexpr float kCutFloor = 0.25f;
constexpr float kCutSpreads = 5.0f;
constexpr int kCutSpacingRows = 2;          // a cut this near the previous one is not another

// The adaptive thresholds: median + spreads x robust spread of the window, with floors.
constexpr int kNarrowWindowRows = 6;        // windows narrower than this reach kNarrowHalfRows
constexpr int kNarrowHalfRows = 2;
constexpr int kMinWindowRows = 3;           // fewer rows in the shot's window: kThinWindowThreshold
constexpr float kThinWindowThreshold = 0.05f;
constexpr float kThresholdFloor = 0.006f;
constexpr float kFirstPassSpreads = 1.2f;
constexpr float kLaterPassSpreads = 1.35f;
constexpr float kAccentSpreads = 1.6f;
constexpr float kAccentFloor = 0.012f;

// The peeling passes. A pass runs while the residual reaches kPassStopShare of the composite's
// largest; later passes weigh confidence, intensity and gain less, by 1 / (1 + falloff x pass).
constexpr int kPasses = 4;
constexpr float kPassStopShare = 0.06f;
constexpr float kFlatFloor = 0.000001f;       // a largest composite below this counts as 1
constexpr float kEventGapSteps = 3.0f;        // the gap between events, at least this many rows
constexpr float kPassGapSteps = 2.0f;         // the gap within a later pass, at least this many rows
constexpr float kConfidenceFalloff = 0.5f;
constexpr float kIntensityFalloff = 1.0f;
constexpr float kGainFalloff = 0.7f;

// The peaks of a pass: a peak qualifies above (1 - kMassEase x mass) x its threshold (at least
// kPeakFloorShare of the pass's largest), or when it rises kLocalRiseShare of that largest above
// the rows within kLocalRiseRows.
constexpr float kMassEase = 0.35f;
constexpr float kPeakFloorShare = 0.006f;
constexpr int kLocalRiseRows = 3;
constexpr float kLocalRiseShare = 0.08f;
constexpr float kProminenceFloor = 0.001f;    // a strongest prominence below this counts as 1
constexpr float kLevelFloor = 0.001f;         // the least largest an intensity is measured against

// The events of peaks: narrower than the Spot width a Spot, else a Cluster. A Spot moves to the
// strongest impact peak within kImpactReachRows when that is above kImpactFloor; the time is
// refined by a parabola through the three rows around it, by at most one row.
constexpr float kSpotWidthFirst = 0.5f;
constexpr float kSpotWidthLater = 0.3f;
constexpr int kImpactReachRows = 2;
constexpr float kImpactFloor = 0.05f;
constexpr float kCurvatureFloor = 0.000001f;
constexpr float kExtentDepth = 0.85f;         // the extent is the span above peak - this x prominence
constexpr float kLaterExtentShare = 0.7f;     // later passes take this much of the extent
constexpr float kSpotShortestFirst = 0.3f, kSpotLongestFirst = 2.5f;
constexpr float kSpotShortestLater = 0.2f, kSpotLongestLater = 1.5f;
constexpr float kClusterShortestFirst = 0.6f, kClusterLongestFirst = 6.0f;
constexpr float kClusterShortestLater = 0.4f, kClusterLongestLater = 4.0f;
constexpr float kSpreadOfWidth = 0.2f;
constexpr float kSpreadLeast = 0.1f, kSpreadMost = 0.5f;
constexpr float kGainOfProminence = 0.85f, kGainBase = 0.15f;
constexpr float kGainLeast = 0.05f;

// An event's weight centre: brighter and stiller pictures weigh higher.
constexpr float kCentreOfBrightness = 0.7f, kCentreBase = 0.15f, kCentreOfMotion = 0.15f, kCentreOfColour = 0.05f;
constexpr float kCentreLeast = 0.05f, kCentreMost = 0.95f;

// The swells: tops of the composite smoothed over kSwellBoxSec on either side (at least
// kSwellBoxMinRows) that stand above the kSwellReach rows on either side by kSwellTopMargin and reach
// twice the swell floor (kSwellFloorShare of the pass's largest).
constexpr float kSwellBoxSec = 0.75f;
constexpr int kSwellBoxMinRows = 3;
constexpr int kSwellReach = 5;
constexpr float kSwellTopMargin = 0.0005f;
constexpr float kSwellFloorShare = 0.02f;
constexpr float kSwellFloorLeast = 0.0001f;
constexpr float kSwellFloorTimes = 2.0f;
constexpr float kSwellBaseFirst = 1.0f;       // seconds a standing swell keeps others away, at least
constexpr float kSwellBaseLater = 0.5f;
constexpr int kShortReachRows = 128;          // reaches up to this are looked up along the rows
constexpr float kSwellWidthFirst = 0.5f;      // narrower swells make no event
constexpr float kSwellWidthLater = 0.3f;
constexpr float kSwellDurationOfWidth = 1.1f;
constexpr float kSwellShortestFirst = 0.8f, kSwellShortestLater = 0.4f, kSwellLongest = 8.0f;
constexpr float kSwellGainOfConfidence = 0.8f, kSwellGainBase = 0.2f;
constexpr float kSwellSpreadOfDuration = 0.08f;
constexpr float kClusterReachLeast = 0.5f;    // seconds a Cluster keeps a swell's event away
constexpr float kClusterReachShare = 0.3f;    // of its duration, when longer

// The notch a kept event cuts into the residual: up to kNotchDepth deep, a Gaussian of
// kNotchSharpness over sigma = max(kNotchSigmaLeast, kNotchSigmaShare x duration).
constexpr float kNotchDepth = 0.9f;
constexpr float kNotchSharpness = 4.5f;
constexpr float kNotchSigmaLeast = 0.3f;
constexpr float kNotchSigmaShare = 0.6f;
constexpr int kNotchMarginRows = 2;

// The background layer: an event stays in front when its composite (the largest within kNearRows)
// drops by kLeastDrop toward the least within kDipHalfSec (at least kDipMinRows), and reaches its
// accent threshold eased by the mass or kShotPeakShare of its shot's peak.
constexpr int kNearRows = 2;
constexpr float kDipHalfSec = 0.5f;
constexpr int kDipMinRows = 2;
constexpr float kLeastDrop = 0.2f;
constexpr float kShotPeakShare = 0.35f;
constexpr float kDropFloor = 0.000001f;

// Regular runs: like events at most kRunGapSec apart, at least kRunLeastEvents of them, spacing
// spread at most kRunSpacingSpread of the mean, intensity spread at most kRunIntensitySpread of the
// mean and none above kRunPeakOverMedian x the median.
constexpr float kRunGapSec = 1.2f;
constexpr int kRunLeastEvents = 5;
constexpr float kRunSpacingSpread = 0.22f;
constexpr float kRunIntensitySpread = 0.5f;
constexpr float kRunPeakOverMedian = 1.6f;
constexpr float kRunFloor = 0.0001f;

// Ranks and keep scores: strength = kIntensityShare x intensity + kConfidenceShare x confidence.
constexpr float kIntensityShare = 0.6f;
constexpr float kConfidenceShare = 0.4f;
constexpr float kBestFloor = 0.00001f;
constexpr float kBackgroundSalienceFloor = 0.1f;
constexpr float kKeepExponent = 0.72f;
constexpr float kMaxCompositeFloor = 0.001f;

// ---- Row helpers ----

// Median and median absolute deviation of values[0..count); the values are reordered.
RobustSpread MedianAndMad(float* values, int count) {
    if (count <= 0) return {};
    const int mid = count / 2;
    std::nth_element(values, values + mid, values + count);
    RobustSpread spread;
    spread.median = values[mid];
    for (int i = 0; i < count; ++i) values[i] = std::fabs(values[i] - spread.median);
    std::nth_element(values, values + mid, values + count);
    spread.mad = values[mid];
    return spread;
}

// A float count of rows made an int without leaving 0..limit (NaN gives 0).
int RowsOf(float value, int limit) {
    if (!(value > 0)) return 0;
    return value >= static_cast<float>(limit) ? limit : static_cast<int>(value);
}

// Row of a time: truncated toward zero and kept within the rows.
int RowOfTime(float time, float fps, int rowCount) {
    const float row = time * fps;
    if (!(row > 0)) return 0;
    return row >= static_cast<float>(rowCount - 1) ? rowCount - 1 : static_cast<int>(row);
}

// out[i] = the mean of column[i - radius .. i + radius] cut to the rows, summed from the left. The
// rows whose box lies whole within the rows add the same values in the same order a box at a time,
// so the compiler can take several rows at once.
void BoxMeans(const float* column, int rowCount, int radius, float* out) {
    auto plain = [&](int i) {
        const int lo = std::max(0, i - radius), hi = std::min(rowCount - 1, i + radius);
        float sum = 0;
        for (int j = lo; j <= hi; ++j) sum += column[j];
        out[i] = sum / static_cast<float>(hi - lo + 1);
    };
    const int first = std::min(radius, rowCount), end = std::max(first, rowCount - radius);  // [first, end): whole boxes
    for (int i = 0; i < first; ++i) plain(i);
    if (end > first) {
        float* __restrict sums = out;
        const float* __restrict in = column;
        for (int i = first; i < end; ++i) sums[i] = 0;
        for (int offset = -radius; offset <= radius; ++offset) {
            for (int i = first; i < end; ++i) sums[i] += in[i + offset];
        }
        const float width = static_cast<float>(2 * radius + 1);
        for (int i = first; i < end; ++i) sums[i] /= width;
    }
    for (int i = end; i < rowCount; ++i) plain(i);
}

// ---- Thresholds ----

// Where each row's shot begins and ends.
struct ShotSpans {
    std::vector<int> first;
    std::vector<int> last;
    std::vector<float> peak;  // the largest composite of the row's shot (after the passes)
};

ShotSpans SpansOf(const TraceShots& shots, int rowCount) {
    ShotSpans spans;
    spans.first.resize(static_cast<size_t>(rowCount));
    spans.last.resize(static_cast<size_t>(rowCount));
    for (size_t k = 0; k + 1 < shots.cuts.size(); ++k) {
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) {
            spans.first[i] = shots.cuts[k];
            spans.last[i] = shots.cuts[k + 1] - 1;
        }
    }
    return spans;
}

// The adaptive threshold of every row over the curve within the row's shot, into threshold:
// median + spreads x robust spread of the window, at least kThresholdFloor (kThinWindowThreshold
// for windows of fewer than kMinWindowRows rows). With accent, the accent threshold likewise with
// kAccentSpreads, at least kAccentFloor. With need, only the rows it marks get theirs (the window
// still moves over every row).
void AdaptiveThresholds(const std::vector<float>& curve, const ShotSpans& spans, int half, float spreads,
                        float* threshold, float* accent, const char* need = nullptr) {
    const int rowCount = static_cast<int>(curve.size());
    SortedRowWindow window;
    for (int i = 0; i < rowCount; ++i) {
        const int lo = std::max(spans.first[i], i - half);
        const int hi = std::min(spans.last[i], i + half);
        if (hi - lo + 1 < kMinWindowRows) {
            threshold[i] = kThinWindowThreshold;
            if (accent) accent[i] = kThinWindowThreshold;
            window.Forget();
            continue;
        }
        window.MoveTo(curve.data(), lo, hi);
        if (need && !need[i]) continue;
        const RobustSpread stats = window.MedianAndMad();
        const float deviation = kRobustSpread * stats.mad;
        threshold[i] = std::max(kThresholdFloor, stats.median + spreads * deviation);
        if (accent) accent[i] = std::max(kAccentFloor, stats.median + kAccentSpreads * deviation);
    }
}

// ---- Peaks ----

// One peak of a curve: its row, value, prominence and width at half prominence (seconds); tie
// orders peaks of equal prominence (the higher first).
struct Peak {
    int row = 0;
    float value = 0;
    float prominence = 0;
    float width = 0;
    float tie = 0;
};

// The lowest points of a curve on either side of every row before the curve rises above it: the
// least of the curve over the rows from i back to (not including) the nearest earlier row above it,
// and likewise forward. Among equal least values the one nearest i counts, as a walk outward from i
// keeps it. One walk each way with a stack of falling values, whose entries carry the least of the
// rows they stand for, gives every row's at once.
//
// A row strictly between its neighbours (on a slope) changes no other row's lowest points: were it
// the nearest row above, the neighbour beyond it is above too and the rows between are not lower;
// within a span, the lower neighbour is in the span as well. So the walks skip such rows unless
// their own prominence is asked for, and on a smooth curve they walk few rows.
struct LowSides {
    std::vector<float> prominence;   // of the rows walked: its value less the higher of its two lowest points
    std::vector<int> walked;         // the rows walked, in order
    std::vector<float> leftLow;      // each walked row's lowest point on the left
    std::vector<float> stackValue;   // the stack of falling values, above a bottom no value reaches
    std::vector<float> stackLeast;   // the least of the rows each entry stands for
    bool ready = false;              // prominence is that of the curve at hand

    // The prominences of every row of the curve that is not on a slope, and of the rows `asked`
    // marks (all rows when it is null and the curve holds a value that is not a number).
    void Of(const std::vector<float>& curve, const char* asked = nullptr) {
        const int rowCount = static_cast<int>(curve.size());
        prominence.resize(curve.size());
        walked.resize(curve.size());
        leftLow.resize(curve.size());
        stackValue.resize(curve.size() + 1);
        stackLeast.resize(curve.size() + 1);
        // The bottom stops every walk without a test of the stack's height; a value that is not a
        // number (which nothing stands above) takes the walk with the test, over every row.
        bool finite = true;
        for (int i = 0; i < rowCount; ++i) finite &= !std::isnan(curve[i]) && curve[i] != INFINITY;
        int count = 0;
        if (finite && rowCount > 2) {
            const float* row = curve.data();
            walked[count++] = 0;
            for (int i = 1; i < rowCount - 1; ++i) {
                // Counted, not short-circuit: on a restless curve either way is as likely.
                const int rising = static_cast<int>(row[i - 1] < row[i]) + static_cast<int>(row[i] < row[i + 1]);
                const int falling = static_cast<int>(row[i - 1] > row[i]) + static_cast<int>(row[i] > row[i + 1]);
                const bool slope = (rising == 2) | (falling == 2);
                walked[count] = i;
                count += !slope || (asked && asked[i]);
            }
            walked[count++] = rowCount - 1;
        } else {
            for (int i = 0; i < rowCount; ++i) walked[count++] = i;
        }
        float* value = stackValue.data();
        float* least = stackLeast.data();
        value[0] = INFINITY;
        auto walk = [&](int i, int& top) {
            const float here = curve[i];
            float low = here;
            if (finite) {
                while (!(value[top] > here)) low = std::min(low, least[top--]);
            } else {
                while (top > 0 && !(value[top] > here)) low = std::min(low, least[top--]);
            }
            ++top;
            value[top] = here;
            least[top] = low;
            return low;
        };
        int top = 0;
        for (int k = 0; k < count; ++k) leftLow[k] = walk(walked[k], top);
        top = 0;
        for (int k = count - 1; k >= 0; --k) {
            const int row = walked[k];
            const float right = walk(row, top);
            prominence[row] = curve[row] - std::max(leftLow[k], right);
        }
        ready = true;
    }
};

// The rows around i over which the curve stays above level, in rows.
int SpanAbove(const std::vector<float>& curve, int i, float level) {
    const int rowCount = static_cast<int>(curve.size());
    int left = i;
    while (left > 0 && curve[left - 1] > level) --left;
    int right = i;
    while (right < rowCount - 1 && curve[right + 1] > level) ++right;
    return right - left;
}

Peak MeasurePeak(const std::vector<float>& curve, const LowSides& low, int i, float step) {
    Peak peak;
    peak.row = i;
    peak.value = curve[i];
    peak.prominence = low.prominence[i];
    peak.width = static_cast<float>(SpanAbove(curve, i, peak.value - 0.5f * peak.prominence)) * step;
    return peak;
}

// A float's bits as an unsigned key in the float's order (-0 as +0), reversed when `largestFirst`.
uint32_t OrderKey(float value, bool largestFirst) {
    uint32_t bits;
    const float canonical = value + 0.0f;
    std::memcpy(&bits, &canonical, sizeof bits);
    bits = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return largestFirst ? ~bits : bits;
}

// Indexes of peaks ordered by prominence, largest first; among equals the higher tie key, then the
// earlier row. A box-smoothed spike is a plateau of equal peaks, and this puts its middle first.
//
// The peaks come in row order, so a stable sort on (prominence, tie) gives that order: a radix sort
// of both as one 64-bit key, a byte at a time, skipping the bytes all keys share. Peaks out of row
// order or with a value that is not a number take the comparison sort.
std::vector<int> ByProminence(const std::vector<Peak>& peaks) {
    const size_t count = peaks.size();
    std::vector<int> order(count);
    bool plain = true;
    for (size_t k = 0; k < count && plain; ++k) {
        plain = !std::isnan(peaks[k].prominence) && !std::isnan(peaks[k].tie) && (k == 0 || peaks[k - 1].row < peaks[k].row);
    }
    if (!plain) {
        for (size_t k = 0; k < count; ++k) order[k] = static_cast<int>(k);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const Peak& one = peaks[a];
            const Peak& other = peaks[b];
            if (one.prominence != other.prominence) return one.prominence > other.prominence;
            if (one.tie != other.tie) return one.tie > other.tie;
            return one.row < other.row;
        });
        return order;
    }
    struct Entry {
        uint64_t key;
        int index;
    };
    constexpr int kKeyBytes = 8;
    std::vector<Entry> entries(count), spare(count);
    std::vector<uint32_t> histograms(kKeyBytes * 256, 0);
    for (size_t k = 0; k < count; ++k) {
        const uint64_t key = static_cast<uint64_t>(OrderKey(peaks[k].prominence, true)) << 32 | OrderKey(peaks[k].tie, true);
        entries[k] = {key, static_cast<int>(k)};
        for (int byte = 0; byte < kKeyBytes; ++byte) ++histograms[byte * 256 + ((key >> (8 * byte)) & 0xff)];
    }
    for (int byte = 0; byte < kKeyBytes; ++byte) {
        uint32_t* histogram = &histograms[byte * 256];
        if (count == 0 || histogram[(entries[0].key >> (8 * byte)) & 0xff] == count) continue;
        uint32_t start = 0;
        for (int digit = 0; digit < 256; ++digit) {
            const uint32_t size = histogram[digit];
            histogram[digit] = start;
            start += size;
        }
        for (const Entry& entry : entries) spare[histogram[(entry.key >> (8 * byte)) & 0xff]++] = entry;
        entries.swap(spare);
    }
    for (size_t k = 0; k < count; ++k) order[k] = entries[k].index;
    return order;
}

// Suppression of peak candidates: in prominence order, a candidate stands when no standing one lies
// less than gap seconds from it (a standing candidate removes every later one that near). The
// survivors come back in row order.
//
// The candidates are put in time order once (their rows' order, unless the times go back), and a
// flag per place says which stand: the standing ones near a time are the flagged ones among the
// candidates near it.
std::vector<Peak> SuppressNear(const std::vector<Peak>& peaks, const std::vector<float>& times, float gap) {
    const int count = static_cast<int>(peaks.size());
    std::vector<int> byTime(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) byTime[k] = k;
    bool ordered = true;
    for (int k = 1; k < count && ordered; ++k) ordered = !(times[peaks[k].row] < times[peaks[k - 1].row]);
    if (!ordered) {
        std::sort(byTime.begin(), byTime.end(), [&](int a, int b) {
            const float timeA = times[peaks[a].row], timeB = times[peaks[b].row];
            return timeA < timeB || (timeA == timeB && a < b);
        });
    }
    std::vector<float> sortedTimes(static_cast<size_t>(count));
    std::vector<int> placeOf(static_cast<size_t>(count));
    for (int at = 0; at < count; ++at) {
        sortedTimes[at] = times[peaks[byTime[at]].row];
        placeOf[byTime[at]] = at;
    }
    std::vector<char> standing(static_cast<size_t>(count), 0);
    std::vector<char> keep(peaks.size(), 0);
    // The candidates near one are those on either side of its place whose times lie within the gap.
    for (int k : ByProminence(peaks)) {
        const int place = placeOf[k];
        const float time = sortedTimes[place];
        bool removed = false;
        for (int at = place; at < count && !removed && sortedTimes[at] < time + gap; ++at) {
            removed = standing[at] && std::fabs(sortedTimes[at] - time) < gap;
        }
        for (int at = place - 1; at >= 0 && !removed && sortedTimes[at] >= time - gap; --at) {
            removed = standing[at] && std::fabs(sortedTimes[at] - time) < gap;
        }
        if (removed) continue;
        keep[k] = 1;
        standing[placeOf[k]] = 1;
    }
    std::vector<Peak> survivors;
    for (size_t k = 0; k < peaks.size(); ++k) {
        if (keep[k]) survivors.push_back(peaks[k]);
    }
    return survivors;
}

// Suppression of slow swells, in prominence order: a swell stands when no standing one lies less
// than max(base, half the larger of the two widths) seconds away (row distance x step). Returns the
// standing swells' indexes in prominence order.
//
// A standing swell within the new one's own reach (max(base, its half width)) lies among the rows
// the ordered set gives. One farther away can only stop it when the standing one is wide (half its
// width above base) and reaches it with its own half width: the rows each wide swell reaches are
// marked once, when it comes to stand.
std::vector<int> SuppressSwells(const std::vector<Peak>& peaks, float base, float step) {
    std::set<int> standing;          // rows of the standing swells
    std::vector<char> reached;       // rows within half the width of a standing wide swell
    std::vector<int> result;
    std::vector<int> indexOfRow;
    int maxRow = 0;
    for (const Peak& peak : peaks) maxRow = std::max(maxRow, peak.row);
    indexOfRow.assign(static_cast<size_t>(maxRow) + 1, -1);
    reached.assign(static_cast<size_t>(maxRow) + 1, 0);
    for (int k : ByProminence(peaks)) {
        const Peak& peak = peaks[k];
        auto tooNear = [&](int other) {
            const float reach = std::max(base, 0.5f * std::max(peak.width, peaks[other].width));
            return static_cast<float>(std::abs(peak.row - peaks[other].row)) * step < reach;
        };
        bool removed = false;
        const float reach = std::max(base, 0.5f * peak.width);
        const int rows = step > 0 ? static_cast<int>(std::min(reach / step + 1.0f, 1e9f)) : 0;
        if (rows <= kShortReachRows) {  // a short look along the rows; the ordered set for a wide reach
            const int from = std::max(0, peak.row - rows), to = std::min(maxRow, peak.row + rows);
            for (int row = from; row <= to && !removed; ++row) removed = indexOfRow[row] >= 0 && tooNear(indexOfRow[row]);
        } else {
            for (auto it = standing.lower_bound(peak.row - rows); it != standing.end() && *it <= peak.row + rows; ++it) {
                if (tooNear(indexOfRow[*it])) {
                    removed = true;
                    break;
                }
            }
        }
        if (removed || reached[peak.row]) continue;
        standing.insert(peak.row);
        indexOfRow[peak.row] = k;
        const float half = 0.5f * peak.width;
        if (half > base) {
            for (int distance = 0; static_cast<float>(distance) * step < half; ++distance) {
                const int before = peak.row - distance, after = peak.row + distance;
                if (before < 0 && after > maxRow) break;
                if (before >= 0) reached[before] = 1;
                if (after <= maxRow) reached[after] = 1;
            }
        }
        result.push_back(k);
    }
    return result;
}

// ---- Events of a pass ----

// An event while the detector works on it: a TraceEvent without its curve, texts and object fields,
// so the passes and steps that follow walk small records. Its curve is sampled once at the end,
// from the curve of the pass that found it (or, for a merged run, from the composite), and its
// object fields are read then from its peak's frame: the frame table is large, and read for the
// events that stay, in time order, it comes from memory a row after the other.
struct Found {
    float time = 0;
    int32_t type = 0;
    float confidence = 0;
    int32_t tier = 0;
    float suggestedDuration = 1.0f;
    int32_t suggestedShape = 0;
    float intensity = 1.0f;
    float suggestedGain = 1.0f;
    float suggestedSyncOffset = 0;
    float suggestedWeightCenter = 0.3f;
    float suggestedSpread = 0.3f;
    int32_t peelLayer = 0;
    int32_t objectRow = -1;  // the frame of the object fields; none for a swell
    int32_t layer = 0;
    int32_t shotIndex = -1;
    float depthSalience = 1.0f;
    float keepScore = 1.0f;
    bool merged = false;
};

// Room the passes reuse, so that each pass takes no fresh memory of the rows' size.
struct PassRoom {
    LowSides sides;             // the prominences of the curve at hand (the peaks', then the swells')
    std::vector<float> smooth;  // the swells' smoothed curve
    std::vector<float> around;  // the largest of the smoothed curve near each row
    std::vector<char> top;      // the rows that are swell tops
};

// What every pass shares.
struct PassContext {
    TraceAnalysis* analysis = nullptr;
    int rowCount = 0;
    float fps = 0;
    float step = 0;     // seconds of a row
    int pass = 0;
    float largest = 0;  // the pass's largest composite
    float confidenceScale = 1, intensityScale = 1, gainScale = 1;  // smaller for later passes
    bool model = false;
    const float* times = nullptr;   // the rows' times and impacts, as columns
    const float* impact = nullptr;
    const float* weightCentre = nullptr;  // every row's suggested weight centre
    PassRoom* room = nullptr;
};

// The suggested weight centre of every row, as a column: the swells read it in prominence order,
// which would take a row of the frame table from memory each.
std::vector<float> WeightCentres(const TraceAnalysis& ta, int rowCount) {
    std::vector<float> centres(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        const TraceFrame& frame = ta.frames[i];
        float centre = kCentreOfBrightness * frame.brightness + kCentreBase - kCentreOfMotion * frame.motion +
                       kCentreOfColour * frame.colorTemp;
        if (ta.model.tm_valid) centre += ta.model.tm_weightBias;
        centres[i] = std::clamp(centre, kCentreLeast, kCentreMost);
    }
    return centres;
}

// The event of a found one, with its curve sampled from `curve` (the composite it was found on),
// into a freshly made event (whose texts are empty).
void MakeEvent(const Found& found, const std::vector<TraceFrame>& frames, const std::vector<float>& curve, float fps,
               float durationSec, TraceEvent& event) {
    event.time = found.time;
    event.type = found.type;
    event.confidence = found.confidence;
    event.tier = found.tier;
    event.suggestedDuration = found.suggestedDuration;
    event.suggestedShape = found.suggestedShape;
    event.intensity = found.intensity;
    event.suggestedGain = found.suggestedGain;
    event.suggestedSyncOffset = found.suggestedSyncOffset;
    event.suggestedWeightCenter = found.suggestedWeightCenter;
    event.suggestedSpread = found.suggestedSpread;
    event.accepted = true;
    event.peelLayer = found.peelLayer;
    if (found.objectRow >= 0) {
        const TraceFrame& frame = frames[found.objectRow];
        event.objForegroundMass = frame.foregroundMass;
        event.objPanX = frame.panX;
        event.objSpatialSpread = frame.spatialSpread;
        event.objCameraMotion = frame.cameraMotion;
        event.objBrightness = frame.brightness;
    }
    event.layer = found.layer;
    event.shotIndex = found.shotIndex;
    event.depthSalience = found.depthSalience;
    event.keepScore = found.keepScore;
    const float start = std::max(0.0f, found.time - found.suggestedSyncOffset);
    const float end = std::min(durationSec, start + found.suggestedDuration);
    SampleColumnCurveRange(curve.data(), static_cast<int>(curve.size()), fps, start, end, event.intensityCurve, kCurvePoints);
    event.hasIntensityCurve = true;
}

// The Spot or Cluster event of a surviving peak of the pass's curve; strongest is the largest
// prominence among the pass's survivors.
Found EventOfPeak(const PassContext& pc, const std::vector<float>& curve, const Peak& peak, float strongest) {
    const int rowCount = pc.rowCount;
    const int i = peak.row;
    const float value = peak.value, prominence = peak.prominence, width = peak.width;
    const bool isShort = width < (pc.pass == 0 ? kSpotWidthFirst : kSpotWidthLater);
    int anchor = i;
    bool onImpact = false;
    if (isShort) {
        int best = -1;
        for (int j = std::max(1, i - kImpactReachRows); j <= std::min(i + kImpactReachRows, rowCount - 2); ++j) {
            const float here = pc.impact[j];
            if (here >= pc.impact[j - 1] && here > pc.impact[j + 1] && (best < 0 || here > pc.impact[best])) {
                best = j;
            }
        }
        if (best >= 0 && pc.impact[best] > kImpactFloor) {
            anchor = best;
            onImpact = true;
        }
    }
    auto level = [&](int j) { return onImpact ? pc.impact[j] : curve[j]; };
    Found event;
    event.time = pc.times[anchor];
    if (anchor > 0 && anchor < rowCount - 1) {
        const float curvature = level(anchor - 1) - 2.0f * level(anchor) + level(anchor + 1);
        if (std::fabs(curvature) > kCurvatureFloor) {
            event.time += std::clamp(0.5f * (level(anchor - 1) - level(anchor + 1)) / curvature, -1.0f, 1.0f) * pc.step;
        }
    }
    event.type = event.suggestedShape = isShort ? 0 : 1;
    event.tier = 0;
    event.peelLayer = pc.pass;
    event.confidence = prominence / strongest * pc.confidenceScale;
    event.intensity = std::clamp(value / std::max(kLevelFloor, pc.largest) * pc.intensityScale, 0.0f, 1.0f);
    event.suggestedGain =
        std::clamp((kGainOfProminence * prominence / strongest + kGainBase) * pc.gainScale, kGainLeast, 1.0f);
    event.suggestedWeightCenter = pc.weightCentre[i];
    event.objectRow = i;
    const float extent = static_cast<float>(SpanAbove(curve, i, value - kExtentDepth * prominence)) * pc.step;
    const TraceModel& model = pc.analysis->model;
    float duration;
    if (isShort) {
        duration = pc.pass == 0 ? std::clamp(extent, kSpotShortestFirst, kSpotLongestFirst)
                                : std::clamp(kLaterExtentShare * extent, kSpotShortestLater, kSpotLongestLater);
        if (pc.model) duration *= model.tm_spotDurScale;
        event.suggestedSyncOffset = 0;
        event.suggestedSpread = 0;
    } else {
        duration = pc.pass == 0 ? std::clamp(extent, kClusterShortestFirst, kClusterLongestFirst)
                                : std::clamp(kLaterExtentShare * extent, kClusterShortestLater, kClusterLongestLater);
        if (pc.model) duration *= model.tm_sweepDurScale;
        event.suggestedSyncOffset = 0.5f * duration;
        event.suggestedSpread = std::clamp(kSpreadOfWidth * width, kSpreadLeast, kSpreadMost);
    }
    event.suggestedDuration = duration;
    return event;
}

// The slow swells of the pass's curve as Cluster events, appended to events; floor is the pass's
// swell floor.
void AddSwells(const PassContext& pc, const std::vector<float>& curve, float floor, std::vector<Found>& events) {
    const int rowCount = pc.rowCount;
    const int radius = std::min(std::max(static_cast<int>(kSwellBoxSec * pc.fps), kSwellBoxMinRows), rowCount);
    std::vector<float>& smooth = pc.room->smooth;
    smooth.resize(static_cast<size_t>(rowCount));
    BoxMeans(curve.data(), rowCount, radius, smooth.data());
    std::vector<Peak> peaks;
    LowSides& low = pc.room->sides;
    // The largest of the rows within reach on either side of each row, a value that is not a number
    // left out (it is above nothing): a row is a top when that is not above it by more than the
    // margin. A top may lie on a slope, so the walks are told of them.
    std::vector<float>& around = pc.room->around;
    around.assign(static_cast<size_t>(rowCount), -INFINITY);
    for (int i = kSwellReach; i < rowCount - kSwellReach; ++i) {
        float largest = -INFINITY;
        for (int distance = 1; distance <= kSwellReach; ++distance) {
            largest = smooth[i - distance] > largest ? smooth[i - distance] : largest;
            largest = smooth[i + distance] > largest ? smooth[i + distance] : largest;
        }
        around[i] = largest;
    }
    std::vector<char>& top = pc.room->top;
    top.assign(static_cast<size_t>(rowCount), 0);
    bool anyTop = false;
    for (int i = kSwellReach; i < rowCount - kSwellReach; ++i) {
        top[i] = smooth[i] >= kSwellFloorTimes * floor && !(around[i] > smooth[i] + kSwellTopMargin);
        anyTop |= top[i] != 0;
    }
    if (!anyTop) return;
    low.Of(smooth, top.data());
    for (int i = kSwellReach; i < rowCount - kSwellReach; ++i) {
        if (!top[i]) continue;
        peaks.push_back(MeasurePeak(smooth, low, i, pc.step));
        peaks.back().tie = curve[i];
    }
    const std::vector<int> standing = SuppressSwells(peaks, pc.pass == 0 ? kSwellBaseFirst : kSwellBaseLater, pc.step);
    const float leastWidth = pc.pass == 0 ? kSwellWidthFirst : kSwellWidthLater;
    float strongest = 0;
    for (int k : standing) {
        if (peaks[k].width >= leastWidth) strongest = std::max(strongest, peaks[k].prominence);
    }
    if (strongest < kProminenceFloor) strongest = 1.0f;
    const TraceModel& model = pc.analysis->model;
    // The Clusters so far by time, with how far each keeps a new one away: those found before in
    // one ordered list, those this call adds in a map.
    using Reach = std::pair<float, float>;
    std::vector<Reach> before;
    std::multimap<float, float> added;
    float farthest = kClusterReachLeast;
    auto reachOf = [&](const Found& event) {
        const float reach = std::max(kClusterReachLeast, kClusterReachShare * event.suggestedDuration);
        if (std::isfinite(reach)) farthest = std::max(farthest, reach);
        return reach;
    };
    for (const Found& other : events) {
        if (other.type == 1) before.emplace_back(other.time, reachOf(other));
    }
    std::sort(before.begin(), before.end(), [](const Reach& a, const Reach& b) { return a.first < b.first; });
    auto within = [](float time, float to, auto first, auto end) {
        for (; first != end && first->first <= to; ++first) {
            if (std::fabs(first->first - time) < first->second) return true;
        }
        return false;
    };
    for (int k : standing) {
        const Peak& peak = peaks[k];
        if (peak.width < leastWidth) continue;
        const float time = pc.times[peak.row];
        const float from = time - farthest, to = time + farthest;
        const auto start = std::lower_bound(before.begin(), before.end(), from,
                                            [](const Reach& reach, float at) { return reach.first < at; });
        if (within(time, to, start, before.end()) || within(time, to, added.lower_bound(from), added.end())) {
            continue;
        }
        Found event;
        event.time = time;
        event.type = event.suggestedShape = 1;
        float duration = std::clamp(kSwellDurationOfWidth * peak.width,
                                    pc.pass == 0 ? kSwellShortestFirst : kSwellShortestLater, kSwellLongest);
        if (pc.model) duration *= model.tm_sweepDurScale;
        event.suggestedDuration = duration;
        event.confidence = peak.prominence / strongest * pc.confidenceScale;
        event.intensity = std::clamp(smooth[peak.row] / std::max(kLevelFloor, pc.largest) * pc.intensityScale, 0.0f, 1.0f);
        event.suggestedGain =
            std::clamp((kSwellGainOfConfidence * event.confidence + kSwellGainBase) * pc.gainScale, kGainLeast, 1.0f);
        event.suggestedSyncOffset = 0.5f * duration;
        event.suggestedWeightCenter = pc.weightCentre[peak.row];
        event.suggestedSpread = std::clamp(kSwellSpreadOfDuration * duration, kSpreadLeast, kSpreadMost);
        event.peelLayer = pc.pass;
        events.push_back(event);
        added.emplace(event.time, reachOf(event));
    }
}

// Drops the events of this pass (from `first` on) that lie less than eventGap from an event of an
// earlier pass, then those less than passGap from a stronger one of this pass. `earlier` holds the
// times of the events before `first`, sorted; the times of this pass's kept events join them.
void ThinPass(std::vector<Found>& events, size_t first, float eventGap, float passGap, std::vector<float>& earlier) {
    const int count = static_cast<int>(events.size() - first);
    // The pass's events in time order (the earlier in the list first on a tie).
    struct Timed {
        float time;
        int index;
    };
    std::vector<Timed> timed(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) timed[k] = {events[first + k].time, k};
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) {
        return a.time < b.time || (a.time == b.time && a.index < b.index);
    });
    std::vector<int> byTime(static_cast<size_t>(count));
    std::vector<float> sortedTimes(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        byTime[k] = timed[k].index;
        sortedTimes[k] = timed[k].time;
    }
    // Taken in time order, the first earlier event not before time - eventGap only moves forward.
    std::vector<char> removed(static_cast<size_t>(count), 0);
    size_t from = 0;
    for (int k = 0; k < count; ++k) {
        const float time = sortedTimes[k];
        while (from < earlier.size() && earlier[from] < time - eventGap) ++from;
        for (size_t near = from; near < earlier.size() && earlier[near] < time + eventGap; ++near) {
            if (std::fabs(earlier[near] - time) < eventGap) {
                removed[byTime[k]] = 1;
                break;
            }
        }
    }
    // Within the pass, in list order: a standing event meets every later standing one within the
    // gap; the weaker goes (the earlier on a tie), and once the earlier one has gone the walk moves on.
    std::vector<int> later;
    for (int i = 0; i < count; ++i) {
        if (removed[i]) continue;
        const Found& event = events[first + i];
        later.clear();
        const auto lo =
            std::lower_bound(sortedTimes.begin(), sortedTimes.end(), event.time - passGap) - sortedTimes.begin();
        for (auto k = lo; k < count && sortedTimes[k] < event.time + passGap; ++k) {
            const int j = byTime[k];
            if (j > i && !removed[j] && std::fabs(events[first + j].time - event.time) < passGap) later.push_back(j);
        }
        std::sort(later.begin(), later.end());
        for (int j : later) {
            if (events[first + j].intensity > event.intensity) {
                removed[i] = 1;
                break;
            }
            removed[j] = 1;
        }
    }
    size_t out = first;
    for (int k = 0; k < count; ++k) {
        if (removed[k]) continue;
        if (out != first + k) events[out] = events[first + k];
        ++out;
    }
    events.resize(out);
    const size_t before = earlier.size();
    for (int k = 0; k < count; ++k) {
        if (!removed[byTime[k]]) earlier.push_back(sortedTimes[k]);
    }
    std::inplace_merge(earlier.begin(), earlier.begin() + static_cast<std::ptrdiff_t>(before), earlier.end());
}

// Lowers the residual around each event of this pass, by up to kNotchDepth at the event's time.
void Notch(std::vector<float>& residual, const std::vector<float>& times, const std::vector<Found>& events,
           size_t first, float fps) {
    const int rowCount = static_cast<int>(residual.size());
    for (size_t k = first; k < events.size(); ++k) {
        const Found& event = events[k];
        const float sigma = std::max(kNotchSigmaLeast, kNotchSigmaShare * event.suggestedDuration);
        // Rows lie near their index / fps; a margin of two rows catches rounding of their times.
        const int lo = fps > 0 ? std::max(0, RowOfTime(event.time - sigma, fps, rowCount) - kNotchMarginRows) : 0;
        const int hi =
            fps > 0 ? std::min(rowCount - 1, RowOfTime(event.time + sigma, fps, rowCount) + kNotchMarginRows) : rowCount - 1;
        for (int i = lo; i <= hi; ++i) {
            const float distance = std::fabs(times[i] - event.time);
            if (distance < sigma) {
                residual[i] *= 1.0f - kNotchDepth * std::exp(-kNotchSharpness * (distance / sigma) * (distance / sigma));
            }
        }
    }
    for (float& value : residual) value = std::max(0.0f, value);
}

// ---- Columns ----

// The normalisers of the motion columns, impact and flow, and the (smoothed) composite.
struct Normalisers {
    float motion = 1;     // 1 / the largest motion
    float localPeak = 1;  // 1 / the largest local motion peak
};

Normalisers ComputeColumns(TraceAnalysis& ta, int rowCount, float fps) {
    std::vector<TraceFrame>& frames = ta.frames;
    Normalisers scale;
    float maxMotion = 0, maxPeak = 0;
    for (int i = 0; i < rowCount; ++i) {
        maxMotion = std::max(maxMotion, frames[i].motion);
        maxPeak = std::max(maxPeak, frames[i].localMotionPeak);
    }
    if (maxMotion > kNormaliserFloor) scale.motion = 1.0f / maxMotion;
    if (maxPeak > kNormaliserFloor) scale.localPeak = 1.0f / maxPeak;
    std::vector<float> motion(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) motion[i] = scale.motion * frames[i].motion;
    for (int i = 0; i < rowCount; ++i) {
        // A kick is motion above the mean of the rows on either side.
        const float kick =
            (i > 0 && i < rowCount - 1) ? std::max(0.0f, motion[i] - 0.5f * (motion[i - 1] + motion[i + 1])) : 0.0f;
        const float flash = kFlashScale * std::fabs(frames[i].brightnessDelta);
        const float change = kHistogramScale * frames[i].histogramDiff;
        frames[i].impact = std::clamp(
            0.5f * (change * kick + flash * kick + change * flash) + std::max({kKickScale * kick, flash, change}), 0.0f, 1.0f);
    }
    std::vector<float> flow(static_cast<size_t>(rowCount));
    BoxMeans(motion.data(), rowCount, std::max(1, RowsOf(kFlowHalfSec * fps, rowCount)), flow.data());
    for (int i = 0; i < rowCount; ++i) frames[i].flow = flow[i];
    const TraceModel& model = ta.model;
    std::vector<float> composite(static_cast<size_t>(rowCount));
    if (model.tm_valid) {
        float sum = 0;
        for (int i = 0; i < rowCount; ++i) {
            const TraceFrame& frame = frames[i];
            composite[i] = model.tm_w[0] * frame.impact + model.tm_w[1] * frame.flow +
                           model.tm_w[2] * std::fabs(frame.brightnessDelta) + model.tm_w[3] * frame.histogramDiff +
                           model.tm_w[4] * scale.motion * frame.motion;
            sum += composite[i];
        }
        const float mean = sum / static_cast<float>(rowCount);
        if (model.tm_defaultCompositeMean > kModelMeanFloor && mean > kModelMeanFloor) {
            const float toMean = model.tm_defaultCompositeMean / mean;
            for (float& value : composite) value *= toMean;
        }
    } else {
        for (int i = 0; i < rowCount; ++i) {
            const TraceFrame& frame = frames[i];
            const float massWeight = kMassBase + kMassShare * frame.foregroundMass;
            composite[i] = kFlowWeight * massWeight * frame.flow + kImpactWeight * frame.impact +
                           kHistogramWeight * frame.histogramDiff + kMotionWeight * massWeight * scale.motion * frame.motion +
                           kLocalPeakWeight * massWeight * scale.localPeak * frame.localMotionPeak;
        }
    }
    for (float& value : composite) {
        if (!std::isfinite(value)) value = 0;  // a damaged row must not upset the sorted windows
    }
    BoxMeans(composite.data(), rowCount, 1, flow.data());
    for (int i = 0; i < rowCount; ++i) frames[i].composite = flow[i];
    return scale;
}

// ---- After the passes ----

// ScoreTraceCandidate for either record.
template <typename Event>
float CandidateScore(const Event& event, float shotBest, float best) {
    const float strength = kIntensityShare * event.intensity + kConfidenceShare * event.confidence;
    const float inShot = shotBest > kBestFloor ? strength / shotBest : 1.0f;
    return 0.5f * inShot + 0.5f * strength / best;
}

// ScoreTraceSegment for either record, all but the curve.
template <typename Event>
int MergeSegment(std::vector<Event>& events, int first, int last) {
    if (first < 0 || last >= static_cast<int>(events.size()) || last - first + 1 < kRunLeastEvents) return -1;
    const int count = last - first + 1;
    float meanSpacing = 0;
    for (int k = first; k < last; ++k) meanSpacing += events[k + 1].time - events[k].time;
    meanSpacing /= static_cast<float>(count - 1);
    if (meanSpacing <= kRunFloor) return -1;
    float variance = 0;
    for (int k = first; k < last; ++k) {
        const float off = events[k + 1].time - events[k].time - meanSpacing;
        variance += off * off;
    }
    if (std::sqrt(variance / static_cast<float>(count - 1)) / meanSpacing > kRunSpacingSpread) return -1;
    std::vector<float> intensities;
    float mean = 0, largest = 0;
    int strongest = first;
    for (int k = first; k <= last; ++k) {
        const float intensity = events[k].intensity;
        intensities.push_back(intensity);
        mean += intensity;
        largest = std::max(largest, intensity);
        if (intensity > events[strongest].intensity) strongest = k;
    }
    mean /= static_cast<float>(count);
    if (mean <= kRunFloor) return -1;
    float spread = 0;
    for (float intensity : intensities) spread += (intensity - mean) * (intensity - mean);
    if (std::sqrt(spread / static_cast<float>(count)) / mean > kRunIntensitySpread) return -1;
    std::nth_element(intensities.begin(), intensities.begin() + count / 2, intensities.end());
    const float median = intensities[count / 2];
    if (median > kRunFloor && largest > kRunPeakOverMedian * median) return -1;
    Event& event = events[strongest];
    const float span = events[last].time - events[first].time;
    const float duration = std::max(meanSpacing, span);
    event.type = 1;
    event.suggestedShape = 1;
    event.tier = 1;
    event.suggestedDuration = duration;
    event.suggestedSyncOffset = std::clamp(event.time - events[first].time, 0.0f, duration);
    return strongest;
}

// The columns the steps after the passes read.
struct Columns {
    const std::vector<float>& composite;
    const std::vector<float>& accent;
    const std::vector<float>& mass;
};

// Weak events move to the background layer.
void DemoteWeakEvents(std::vector<Found>& events, const Columns& columns, const ShotSpans& spans, int rowCount,
                      float fps) {
    const int dipRows = std::max(kDipMinRows, RowsOf(kDipHalfSec * fps, rowCount));
    for (Found& event : events) {
        if (event.layer != 0) continue;
        const int i = RowOfTime(event.time, fps, rowCount);
        float top = 0, accent = 0, mass = 0;
        bool first = true;
        for (int j = std::max(0, i - kNearRows); j <= std::min(rowCount - 1, i + kNearRows); ++j) {
            top = first ? columns.composite[j] : std::max(top, columns.composite[j]);
            accent = first ? columns.accent[j] : std::min(accent, columns.accent[j]);
            mass = first ? columns.mass[j] : std::max(mass, columns.mass[j]);
            first = false;
        }
        float lo = top;
        for (int j = std::max(0, i - dipRows); j <= std::min(rowCount - 1, i + dipRows); ++j) {
            lo = std::min(lo, columns.composite[j]);
        }
        const float drop = top > kDropFloor ? (top - lo) / top : 0.0f;
        const bool stays =
            drop >= kLeastDrop && (top >= (1.0f - kMassEase * mass) * accent || top >= kShotPeakShare * spans.peak[i]);
        if (!stays) {
            event.layer = 1;
            event.tier = 1;
        }
    }
}

void SortEventsByTime(std::vector<Found>& events) {
    StableSortRecords(events, [](const Found& a, const Found& b) { return a.time < b.time; });
}

// Regular runs of like events merge into their strongest.
void MergeRegularRuns(std::vector<Found>& events) {
    SortEventsByTime(events);
    const int count = static_cast<int>(events.size());
    std::vector<char> removed(static_cast<size_t>(count), 0);
    int start = 0;
    while (start < count) {
        int end = start;
        const int type = events[start].type;
        while (type != 2 && end + 1 < count && events[end + 1].type == type &&
               events[end + 1].time - events[end].time <= kRunGapSec) {
            ++end;
        }
        if (end > start) {
            const int standing = MergeSegment(events, start, end);
            if (standing >= 0) {
                events[standing].merged = true;
                for (int k = start; k <= end; ++k) removed[k] = k != standing;
            }
        }
        start = end + 1;
    }
    size_t out = 0;
    for (int k = 0; k < count; ++k) {
        if (removed[k]) continue;
        if (out != static_cast<size_t>(k)) events[out] = events[k];
        ++out;
    }
    events.resize(out);
    SortEventsByTime(events);
}

// Each event's shot and its rank within its layer.
void RankEvents(std::vector<Found>& events, const TraceShots& shots) {
    const size_t shotCount = shots.cuts.size() > 1 ? shots.cuts.size() - 1 : 1;
    std::vector<float> shotBest(shotCount, 0.0f);
    float best = 0;
    std::vector<int> front, background;
    for (size_t k = 0; k < events.size(); ++k) {
        Found& event = events[k];
        event.shotIndex = ShotIndexOfTime(shots, event.time);
        if (event.layer != 0) {
            background.push_back(static_cast<int>(k));
            continue;
        }
        front.push_back(static_cast<int>(k));
        const float strength = kIntensityShare * event.intensity + kConfidenceShare * event.confidence;
        shotBest[event.shotIndex] = std::max(shotBest[event.shotIndex], strength);
        best = std::max(best, strength);
    }
    if (best < kBestFloor) best = 1.0f;
    std::vector<float> key(events.size(), 0.0f);
    for (int k : front) key[k] = CandidateScore(events[k], shotBest[events[k].shotIndex], best);
    for (int k : background) key[k] = events[k].intensity;
    auto rank = [&](std::vector<int>& list, float floor) {
        std::sort(list.begin(), list.end(), [&](int a, int b) { return key[a] > key[b]; });
        const int count = static_cast<int>(list.size());
        for (int place = 0; place < count; ++place) {
            const float along =
                count == 1 ? 1.0f : 1.0f - static_cast<float>(place) / static_cast<float>(count - 1);
            events[list[place]].depthSalience = floor + (1.0f - floor) * along;
        }
    };
    rank(front, 0.0f);
    rank(background, kBackgroundSalienceFloor);
}

}  // namespace

// ---- Entry points ----

void InitTraceEvent(TraceEvent& event) { event = TraceEvent{}; }

TraceShots FindTraceShots(const std::vector<TraceFrame>& frames, float analysisFps) {
    TraceShots shots;
    shots.analysisFps = analysisFps;
    const int rowCount = static_cast<int>(frames.size());
    shots.cuts.push_back(0);
    if (rowCount >= 3) {
        std::vector<float> values(static_cast<size_t>(rowCount));
        for (int i = 0; i < rowCount; ++i) values[i] = frames[i].histogramDiff;
        const RobustSpread spread = MedianAndMad(values.data(), rowCount);
        const float cutLevel = std::max(kCutFloor, spread.median + kCutSpreads * kRobustSpread * spread.mad);
        int previous = -1;
        for (int i = 1; i <= rowCount - 2; ++i) {
            const float change = frames[i].histogramDiff;
            if (change > cutLevel && change >= frames[i - 1].histogramDiff && change > frames[i + 1].histogramDiff &&
                (previous < 0 || i - previous > kCutSpacingRows)) {
                shots.cuts.push_back(i);
                previous = i;
            }
        }
    }
    shots.cuts.push_back(rowCount);
    return shots;
}

int ShotIndexOfTime(const TraceShots& shots, float time) {
    if (shots.cuts.size() < 2) return 0;
    const int rowCount = shots.cuts.back();
    if (rowCount <= 0) return 0;
    const int frame = RowOfTime(time, shots.analysisFps, rowCount);
    // The cut list is ordered: the shot is the last cut at or before the frame.
    const auto after = std::upper_bound(shots.cuts.begin(), shots.cuts.end() - 1, frame);
    const int shot = static_cast<int>(after - shots.cuts.begin()) - 1;
    return shot >= 0 && frame < shots.cuts[shot + 1] ? shot : 0;
}

float ScoreTraceCandidate(const TraceEvent& event, float shotBest, float best) {
    return CandidateScore(event, shotBest, best);
}

int ScoreTraceSegment(TraceAnalysisHead& analysis, int first, int last) {
    const int strongest = MergeSegment(analysis.events, first, last);
    if (strongest < 0) return -1;
    TraceEvent& event = analysis.events[strongest];
    const float start = std::max(0.0f, event.time - event.suggestedSyncOffset);
    SampleTraceCurveRange(analysis, static_cast<int>(analysis.frames.size()), start,
                          std::min(analysis.durationSec, start + event.suggestedDuration), event.intensityCurve,
                          kCurvePoints);
    event.hasIntensityCurve = true;
    return strongest;
}

void AnalyseTraceFrames(TraceAnalysis& ta, const TraceParams& params) {
    ta.events.clear();
    const int rowCount = std::clamp(ta.framesRead.load(), 0, static_cast<int>(ta.frames.size()));
    ta.frames.resize(static_cast<size_t>(rowCount));
    if (rowCount <= 4) {
        ta.valid = true;
        ta.numFrames = rowCount;
        return;
    }
    std::vector<TraceFrame>& frames = ta.frames;
    const float fps = ta.analysisFps;
    const float step = 1.0f / std::max(1.0f, fps);
    ComputeColumns(ta, rowCount, fps);

    // The shots and the first thresholds, over the composite.
    const TraceShots shots = FindTraceShots(frames, fps);
    ShotSpans spans = SpansOf(shots, rowCount);
    const int windowRows = RowsOf(params.adaptiveWindowSec * fps, 2 * rowCount + 8);
    const int half = windowRows < kNarrowWindowRows ? kNarrowHalfRows : windowRows / 2;
    std::vector<float> composite(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) composite[i] = frames[i].composite;
    std::vector<float> threshold(static_cast<size_t>(rowCount)), accent(static_cast<size_t>(rowCount));
    AdaptiveThresholds(composite, spans, half, kFirstPassSpreads, threshold.data(), accent.data());
    std::vector<float> mass(static_cast<size_t>(rowCount)), times(static_cast<size_t>(rowCount)),
        impact(static_cast<size_t>(rowCount));
    for (int i = 0; i < rowCount; ++i) {
        times[i] = frames[i].time;
        impact[i] = frames[i].impact;
        frames[i].adaptiveThr = threshold[i];
        frames[i].accentThr = accent[i];
        mass[i] = frames[i].foregroundMass;
    }

    const std::vector<float> weightCentre = WeightCentres(ta, rowCount);

    // Peeling: each pass works on its own curve and thresholds; the frames keep the first's.
    float compositeTop = *std::max_element(composite.begin(), composite.end());
    if (compositeTop < kFlatFloor) compositeTop = 1.0f;
    std::vector<float> residual = composite;
    const bool model = ta.model.tm_valid;
    const float gap = model ? ta.model.tm_minGap : params.minEventGap;
    const float eventGap = std::isfinite(gap) ? std::max(kEventGapSteps * step, gap) : kEventGapSteps * step;
    std::vector<float> curve = composite;
    std::vector<Found> events;
    std::vector<float> keptTimes;  // the times of the events kept so far, sorted
    std::vector<std::vector<float>> passCurves;
    std::vector<char> peakRow(static_cast<size_t>(rowCount), 0);
    PassRoom room;
    LowSides& low = room.sides;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (pass > 0) {
            float largest = 0;
            for (float value : residual) largest = std::max(largest, value);
            if (largest < kPassStopShare * compositeTop) break;
            for (int i = 0; i < rowCount; ++i) curve[i] = std::max(0.0f, residual[i]);
            // Later passes read the threshold only at the curve's peaks.
            for (int i = 1; i <= rowCount - 2; ++i) {
                peakRow[i] = static_cast<int>(curve[i] > curve[i - 1]) + static_cast<int>(curve[i] >= curve[i + 1]) == 2;
            }
            AdaptiveThresholds(curve, spans, half, kLaterPassSpreads, threshold.data(), nullptr, peakRow.data());
        }
        PassContext pc;
        pc.analysis = &ta;
        pc.rowCount = rowCount;
        pc.fps = fps;
        pc.step = step;
        pc.pass = pass;
        pc.model = model;
        pc.times = times.data();
        pc.impact = impact.data();
        pc.weightCentre = weightCentre.data();
        pc.room = &room;
        const float passGap =
            std::max(kPassGapSteps * step, pass == 0 ? eventGap : 0.5f * eventGap / static_cast<float>(pass));
        pc.largest = std::max(0.0f, *std::max_element(curve.begin(), curve.end()));
        const float swellFloor = std::max(kSwellFloorLeast, kSwellFloorShare * pc.largest);
        pc.confidenceScale = 1.0f / (1.0f + kConfidenceFalloff * pass);
        pc.intensityScale = 1.0f / (1.0f + kIntensityFalloff * pass);
        pc.gainScale = 1.0f / (1.0f + kGainFalloff * pass);

        std::vector<Peak> candidates;
        low.ready = false;
        for (int i = 1; i <= rowCount - 2; ++i) {
            if (!(curve[i] > curve[i - 1] && curve[i] >= curve[i + 1])) continue;
            bool qualifies =
                curve[i] > (1.0f - kMassEase * mass[i]) * std::max(kPeakFloorShare * pc.largest, threshold[i]);
            if (!qualifies) {
                float least = curve[i];
                for (int j = std::max(0, i - kLocalRiseRows); j <= std::min(rowCount - 1, i + kLocalRiseRows); ++j) {
                    least = std::min(least, curve[j]);
                }
                qualifies = curve[i] - least > kLocalRiseShare * pc.largest;
            }
            if (qualifies) {
                if (!low.ready) low.Of(curve);
                candidates.push_back(MeasurePeak(curve, low, i, step));
            }
        }
        const std::vector<Peak> survivors = SuppressNear(candidates, times, passGap);
        float strongest = 0;
        for (const Peak& survivor : survivors) strongest = std::max(strongest, survivor.prominence);
        if (strongest < kProminenceFloor) strongest = 1.0f;
        const size_t passStart = events.size();
        for (const Peak& survivor : survivors) events.push_back(EventOfPeak(pc, curve, survivor, strongest));
        AddSwells(pc, curve, swellFloor, events);
        ThinPass(events, passStart, eventGap, passGap, keptTimes);
        passCurves.push_back(curve);  // what stays takes its curve from this pass's composite
        if (pass > 0 && events.size() == passStart) break;
        if (pass < kPasses - 1) Notch(residual, times, events, passStart, fps);
    }

    // Each shot's peak.
    float maxComposite = *std::max_element(composite.begin(), composite.end());
    ta.maxComposite = maxComposite < kMaxCompositeFloor ? 1.0f : maxComposite;
    spans.peak.assign(static_cast<size_t>(rowCount), 0.0f);
    for (size_t k = 0; k + 1 < shots.cuts.size(); ++k) {
        float peak = 0;
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) peak = std::max(peak, composite[i]);
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) spans.peak[i] = peak;
    }

    DemoteWeakEvents(events, Columns{composite, accent, mass}, spans, rowCount, fps);
    MergeRegularRuns(events);
    RankEvents(events, shots);
    for (Found& event : events) {
        const int i = RowOfTime(event.time, fps, rowCount);
        float local = 0;
        for (int j = std::max(0, i - kNearRows); j <= std::min(rowCount - 1, i + kNearRows); ++j) {
            local = std::max(local, composite[j]);
        }
        event.keepScore = ta.maxComposite < kFlatFloor
                              ? 0.0f
                              : std::pow(std::clamp(local / ta.maxComposite, 0.0f, 1.0f), kKeepExponent);
    }
    // Each event is made and filled while it is still in the cache: a large record, made for all
    // events first, would go to memory twice.
    ta.events.reserve(events.size());
    for (const Found& event : events) {
        ta.events.emplace_back();
        MakeEvent(event, frames, event.merged ? composite : passCurves[static_cast<size_t>(event.peelLayer)], fps,
                  ta.durationSec, ta.events.back());
    }
    ta.numFrames = rowCount;
    ta.valid = true;
}
