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

constexpr float kRobustSpread = 1.4826f;
constexpr int kCurvePoints = 256;
constexpr int kPasses = 4;
constexpr int kSwellReach = 5;  // rows on either side a swell's top must stand above

// Median and median absolute deviation of values[0..count); the values are reordered.
RobustSpread MedianAndMad(float* values, int count) {
    if (count <= 0) return {};
    const int mid = count / 2;
    std::nth_element(values, values + mid, values + count);
    RobustSpread r;
    r.median = values[mid];
    for (int i = 0; i < count; ++i) values[i] = std::fabs(values[i] - r.median);
    std::nth_element(values, values + mid, values + count);
    r.mad = values[mid];
    return r;
}

// A float count of rows made an int without leaving 0..limit (NaN gives 0).
int RowsOf(float value, int limit) {
    if (!(value > 0)) return 0;
    return value >= static_cast<float>(limit) ? limit : static_cast<int>(value);
}

// Row of a time: truncated toward zero and kept within the rows.
int RowOfTime(float time, float fps, int n) {
    const float row = time * fps;
    if (!(row > 0)) return 0;
    return row >= static_cast<float>(n - 1) ? n - 1 : static_cast<int>(row);
}

// out[i] = the mean of x[i - r .. i + r] cut to the rows, summed from the left. The rows whose box
// lies whole within the rows add the same values in the same order a box at a time, so the
// compiler can take several rows at once.
void BoxMeans(const float* x, int n, int r, float* out) {
    auto plain = [&](int i) {
        const int lo = std::max(0, i - r), hi = std::min(n - 1, i + r);
        float sum = 0;
        for (int j = lo; j <= hi; ++j) sum += x[j];
        out[i] = sum / static_cast<float>(hi - lo + 1);
    };
    const int first = std::min(r, n), end = std::max(first, n - r);  // [first, end): whole boxes
    for (int i = 0; i < first; ++i) plain(i);
    if (end > first) {
        float* __restrict o = out;
        const float* __restrict in = x;
        for (int i = first; i < end; ++i) o[i] = 0;
        for (int t = -r; t <= r; ++t) {
            for (int i = first; i < end; ++i) o[i] += in[i + t];
        }
        const float width = static_cast<float>(2 * r + 1);
        for (int i = first; i < end; ++i) o[i] /= width;
    }
    for (int i = end; i < n; ++i) plain(i);
}

// Where each row's shot begins and ends.
struct ShotSpans {
    std::vector<int> first;
    std::vector<int> last;
    std::vector<float> peak;  // the largest composite of the row's shot (after the passes)
};

ShotSpans SpansOf(const TraceShots& shots, int n) {
    ShotSpans spans;
    spans.first.resize(static_cast<size_t>(n));
    spans.last.resize(static_cast<size_t>(n));
    for (size_t k = 0; k + 1 < shots.cuts.size(); ++k) {
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) {
            spans.first[i] = shots.cuts[k];
            spans.last[i] = shots.cuts[k + 1] - 1;
        }
    }
    return spans;
}

// The adaptive threshold of every row over the curve c within the row's shot, into thr: median +
// factor x robust spread of the window, at least 0.006 (0.05 for windows of fewer than 3 rows).
// With accent, the accent threshold likewise with 1.6 spreads, at least 0.012. With need, only the
// rows it marks get theirs (the window still moves over every row).
void AdaptiveThresholds(const std::vector<float>& c, const ShotSpans& spans, int half, float factor, float* thr,
                        float* accent, const char* need = nullptr) {
    const int n = static_cast<int>(c.size());
    SortedRowWindow window;
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(spans.first[i], i - half);
        const int hi = std::min(spans.last[i], i + half);
        if (hi - lo + 1 < 3) {
            thr[i] = 0.05f;
            if (accent) accent[i] = 0.05f;
            window.Forget();
            continue;
        }
        window.MoveTo(c.data(), lo, hi);
        if (need && !need[i]) continue;
        const RobustSpread r = window.MedianAndMad();
        const float s = kRobustSpread * r.mad;
        thr[i] = std::max(0.006f, r.median + factor * s);
        if (accent) accent[i] = std::max(0.012f, r.median + 1.6f * s);
    }
}

// One peak of a curve: its row, value, prominence and width at half prominence (seconds); tie
// orders peaks of equal prominence (the higher first).
struct Peak {
    int row = 0;
    float value = 0;
    float prominence = 0;
    float width = 0;
    float tie = 0;
};

// The lowest points of a curve y on either side of every row before the curve rises above it: the
// least of y over the rows from i back to (not including) the nearest earlier row above y[i], and
// likewise forward. Among equal least values the one nearest i counts, as a walk outward from i
// keeps it. One walk each way with a stack of falling values, whose entries carry the least of the
// rows they stand for, gives every row's at once.
struct LowSides {
    std::vector<float> prominence;   // of every row: y less the higher of its two lowest points
    std::vector<float> stackValue;   // the stack of falling values, above a bottom no value reaches
    std::vector<float> stackLeast;   // the least of the rows each entry stands for
    bool ready = false;              // prominence is that of the curve at hand

    void Of(const std::vector<float>& y) {
        const int n = static_cast<int>(y.size());
        prominence.resize(y.size());
        stackValue.resize(y.size() + 1);
        stackLeast.resize(y.size() + 1);
        // The bottom stops every walk without a test of the stack's height; a value that is not a
        // number (which nothing stands above) takes the walk with the test.
        bool finite = true;
        for (int i = 0; i < n; ++i) finite &= !std::isnan(y[i]) && y[i] != INFINITY;
        float* value = stackValue.data();
        float* least = stackLeast.data();
        value[0] = INFINITY;
        auto walk = [&](int i, int& top) {
            const float v = y[i];
            float low = v;
            if (finite) {
                while (!(value[top] > v)) low = std::min(low, least[top--]);
            } else {
                while (top > 0 && !(value[top] > v)) low = std::min(low, least[top--]);
            }
            ++top;
            value[top] = v;
            least[top] = low;
            return low;
        };
        int top = 0;
        for (int i = 0; i < n; ++i) prominence[i] = walk(i, top);  // the left side's, for now
        top = 0;
        for (int i = n - 1; i >= 0; --i) {
            const float right = walk(i, top);
            prominence[i] = y[i] - std::max(prominence[i], right);
        }
        ready = true;
    }
};

// The rows around i over which y stays above level, in rows.
int SpanAbove(const std::vector<float>& y, int i, float level) {
    const int n = static_cast<int>(y.size());
    int left = i;
    while (left > 0 && y[left - 1] > level) --left;
    int right = i;
    while (right < n - 1 && y[right + 1] > level) ++right;
    return right - left;
}

Peak MeasurePeak(const std::vector<float>& y, const LowSides& low, int i, float step) {
    Peak peak;
    peak.row = i;
    peak.value = y[i];
    peak.prominence = low.prominence[i];
    peak.width = static_cast<float>(SpanAbove(y, i, peak.value - 0.5f * peak.prominence)) * step;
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
            const Peak& x = peaks[a];
            const Peak& y = peaks[b];
            if (x.prominence != y.prominence) return x.prominence > y.prominence;
            if (x.tie != y.tie) return x.tie > y.tie;
            return x.row < y.row;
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
    const int m = static_cast<int>(peaks.size());
    std::vector<int> byTime(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) byTime[k] = k;
    bool ordered = true;
    for (int k = 1; k < m && ordered; ++k) ordered = !(times[peaks[k].row] < times[peaks[k - 1].row]);
    if (!ordered) {
        std::sort(byTime.begin(), byTime.end(), [&](int a, int b) {
            const float ta = times[peaks[a].row], tb = times[peaks[b].row];
            return ta < tb || (ta == tb && a < b);
        });
    }
    std::vector<float> sortedTimes(static_cast<size_t>(m));
    std::vector<int> placeOf(static_cast<size_t>(m));
    for (int q = 0; q < m; ++q) {
        sortedTimes[q] = times[peaks[byTime[q]].row];
        placeOf[byTime[q]] = q;
    }
    std::vector<char> standing(static_cast<size_t>(m), 0);
    std::vector<char> keep(peaks.size(), 0);
    // The candidates near one are those on either side of its place whose times lie within the gap.
    for (int k : ByProminence(peaks)) {
        const int place = placeOf[k];
        const float t = sortedTimes[place];
        bool removed = false;
        for (int q = place; q < m && !removed && sortedTimes[q] < t + gap; ++q) {
            removed = standing[q] && std::fabs(sortedTimes[q] - t) < gap;
        }
        for (int q = place - 1; q >= 0 && !removed && sortedTimes[q] >= t - gap; --q) {
            removed = standing[q] && std::fabs(sortedTimes[q] - t) < gap;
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
    for (const Peak& p : peaks) maxRow = std::max(maxRow, p.row);
    indexOfRow.assign(static_cast<size_t>(maxRow) + 1, -1);
    reached.assign(static_cast<size_t>(maxRow) + 1, 0);
    for (int k : ByProminence(peaks)) {
        const Peak& p = peaks[k];
        auto tooNear = [&](int other) {
            const float reach = std::max(base, 0.5f * std::max(p.width, peaks[other].width));
            return static_cast<float>(std::abs(p.row - peaks[other].row)) * step < reach;
        };
        bool removed = false;
        const float reach = std::max(base, 0.5f * p.width);
        const int rows = step > 0 ? static_cast<int>(std::min(reach / step + 1.0f, 1e9f)) : 0;
        if (rows <= 128) {  // a short look along the rows; the ordered set for a wide reach
            const int from = std::max(0, p.row - rows), to = std::min(maxRow, p.row + rows);
            for (int row = from; row <= to && !removed; ++row) removed = indexOfRow[row] >= 0 && tooNear(indexOfRow[row]);
        } else {
            for (auto it = standing.lower_bound(p.row - rows); it != standing.end() && *it <= p.row + rows; ++it) {
                if (tooNear(indexOfRow[*it])) {
                    removed = true;
                    break;
                }
            }
        }
        if (removed || reached[p.row]) continue;
        standing.insert(p.row);
        indexOfRow[p.row] = k;
        const float half = 0.5f * p.width;
        if (half > base) {
            for (int d = 0; static_cast<float>(d) * step < half; ++d) {
                const int before = p.row - d, after = p.row + d;
                if (before < 0 && after > maxRow) break;
                if (before >= 0) reached[before] = 1;
                if (after <= maxRow) reached[after] = 1;
            }
        }
        result.push_back(k);
    }
    return result;
}

// An event while the detector works on it: a TraceEvent without its curve and texts, so the passes
// and steps that follow walk small records. Its curve is sampled once at the end, from the curve of
// the pass that found it (or, for a merged run, from the composite).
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
    float objForegroundMass = 0;
    float objPanX = 0;
    float objSpatialSpread = 0;
    float objCameraMotion = 0;
    float objBrightness = 0;
    int32_t layer = 0;
    int32_t shotIndex = -1;
    float depthSalience = 1.0f;
    float keepScore = 1.0f;
    bool merged = false;
};

// What every pass shares.
struct PassContext {
    TraceAnalysis* analysis = nullptr;
    int n = 0;
    float fps = 0;
    float step = 0;
    int pass = 0;
    float K = 0;       // the pass's largest composite
    float cv = 1, cw = 1, cu = 1;
    bool model = false;
    const float* times = nullptr;   // the rows' times and impacts, as columns
    const float* impact = nullptr;
    const float* weightCentre = nullptr;  // every row's suggested weight centre
    LowSides* swellSides = nullptr;  // room for the swells' prominences
};

// The suggested weight centre of every row, as a column: the swells read it in prominence order,
// which would take a row of the frame table from memory each.
std::vector<float> WeightCentres(const TraceAnalysis& ta, int n) {
    std::vector<float> centres(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const TraceFrame& frame = ta.frames[i];
        float centre = 0.7f * frame.brightness + 0.15f - 0.15f * frame.motion + 0.05f * frame.colorTemp;
        if (ta.model.tm_valid) centre += ta.model.tm_weightBias;
        centres[i] = std::clamp(centre, 0.05f, 0.95f);
    }
    return centres;
}

// The event of a found one, with its curve sampled from `curve` (the composite it was found on),
// into a freshly made event (whose texts are empty).
void MakeEvent(const Found& f, const std::vector<float>& curve, float fps, float durationSec, TraceEvent& e) {
    e.time = f.time;
    e.type = f.type;
    e.confidence = f.confidence;
    e.tier = f.tier;
    e.suggestedDuration = f.suggestedDuration;
    e.suggestedShape = f.suggestedShape;
    e.intensity = f.intensity;
    e.suggestedGain = f.suggestedGain;
    e.suggestedSyncOffset = f.suggestedSyncOffset;
    e.suggestedWeightCenter = f.suggestedWeightCenter;
    e.suggestedSpread = f.suggestedSpread;
    e.accepted = true;
    e.peelLayer = f.peelLayer;
    e.objForegroundMass = f.objForegroundMass;
    e.objPanX = f.objPanX;
    e.objSpatialSpread = f.objSpatialSpread;
    e.objCameraMotion = f.objCameraMotion;
    e.objBrightness = f.objBrightness;
    e.layer = f.layer;
    e.shotIndex = f.shotIndex;
    e.depthSalience = f.depthSalience;
    e.keepScore = f.keepScore;
    const float t0 = std::max(0.0f, f.time - f.suggestedSyncOffset);
    const float t1 = std::min(durationSec, t0 + f.suggestedDuration);
    SampleColumnCurveRange(curve.data(), static_cast<int>(curve.size()), fps, t0, t1, e.intensityCurve, kCurvePoints);
    e.hasIntensityCurve = true;
}

// The Spot or Cluster event of a surviving peak of the composite c.
Found EventOfPeak(const PassContext& pc, const std::vector<float>& c, const Peak& peak, float A) {
    const std::vector<TraceFrame>& frames = pc.analysis->frames;
    const int n = pc.n;
    const int i = peak.row;
    const float v = peak.value, q = peak.prominence, w = peak.width;
    const bool isShort = w < (pc.pass == 0 ? 0.5f : 0.3f);
    int anchor = i;
    bool onImpact = false;
    if (isShort) {
        int best = -1;
        for (int j = std::max(1, i - 2); j <= std::min(i + 2, n - 2); ++j) {
            const float here = pc.impact[j];
            if (here >= pc.impact[j - 1] && here > pc.impact[j + 1] && (best < 0 || here > pc.impact[best])) {
                best = j;
            }
        }
        if (best >= 0 && pc.impact[best] > 0.05f) {
            anchor = best;
            onImpact = true;
        }
    }
    auto y = [&](int j) { return onImpact ? pc.impact[j] : c[j]; };
    Found e;
    e.time = pc.times[anchor];
    if (anchor > 0 && anchor < n - 1) {
        const float d2 = y(anchor - 1) - 2.0f * y(anchor) + y(anchor + 1);
        if (std::fabs(d2) > 0.000001f) {
            e.time += std::clamp(0.5f * (y(anchor - 1) - y(anchor + 1)) / d2, -1.0f, 1.0f) * pc.step;
        }
    }
    e.type = e.suggestedShape = isShort ? 0 : 1;
    e.tier = 0;
    e.peelLayer = pc.pass;
    e.confidence = q / A * pc.cv;
    e.intensity = std::clamp(v / std::max(0.001f, pc.K) * pc.cw, 0.0f, 1.0f);
    e.suggestedGain = std::clamp((0.85f * q / A + 0.15f) * pc.cu, 0.05f, 1.0f);
    const TraceFrame& f = frames[i];
    e.suggestedWeightCenter = pc.weightCentre[i];
    e.objForegroundMass = f.foregroundMass;
    e.objPanX = f.panX;
    e.objSpatialSpread = f.spatialSpread;
    e.objCameraMotion = f.cameraMotion;
    e.objBrightness = f.brightness;
    const float extent = static_cast<float>(SpanAbove(c, i, v - 0.85f * q)) * pc.step;
    const TraceModel& model = pc.analysis->model;
    float duration;
    if (isShort) {
        duration = pc.pass == 0 ? std::clamp(extent, 0.3f, 2.5f) : std::clamp(0.7f * extent, 0.2f, 1.5f);
        if (pc.model) duration *= model.tm_spotDurScale;
        e.suggestedSyncOffset = 0;
        e.suggestedSpread = 0;
    } else {
        duration = pc.pass == 0 ? std::clamp(extent, 0.6f, 6.0f) : std::clamp(0.7f * extent, 0.4f, 4.0f);
        if (pc.model) duration *= model.tm_sweepDurScale;
        e.suggestedSyncOffset = 0.5f * duration;
        e.suggestedSpread = std::clamp(0.2f * w, 0.1f, 0.5f);
    }
    e.suggestedDuration = duration;
    return e;
}

// The slow swells of the composite c as Cluster events, appended to events.
void AddSwells(const PassContext& pc, const std::vector<float>& c, float F, std::vector<Found>& events) {
    const int n = pc.n;
    int r = static_cast<int>(0.75f * pc.fps);
    if (r < 4) r = 3;
    r = std::min(r, n);
    std::vector<float> S(static_cast<size_t>(n));
    BoxMeans(c.data(), n, r, S.data());
    std::vector<Peak> peaks;
    LowSides& low = *pc.swellSides;
    low.ready = false;
    // The largest of the five rows on either side of each row, a value that is not a number left out
    // (it is above nothing): a row is highest when that is not above it by more than the margin.
    std::vector<float> around(static_cast<size_t>(n), -INFINITY);
    for (int i = kSwellReach; i < n - kSwellReach; ++i) {
        float largest = -INFINITY;
        for (int d = 1; d <= kSwellReach; ++d) {
            largest = S[i - d] > largest ? S[i - d] : largest;
            largest = S[i + d] > largest ? S[i + d] : largest;
        }
        around[i] = largest;
    }
    for (int i = kSwellReach; i < n - kSwellReach; ++i) {
        if (!(S[i] >= 2.0f * F)) continue;
        if (!(around[i] > S[i] + 0.0005f)) {
            if (!low.ready) low.Of(S);
            peaks.push_back(MeasurePeak(S, low, i, pc.step));
            peaks.back().tie = c[i];
        }
    }
    if (peaks.empty()) return;
    const std::vector<int> standing = SuppressSwells(peaks, pc.pass == 0 ? 1.0f : 0.5f, pc.step);
    const float minW = pc.pass == 0 ? 0.5f : 0.3f;
    float As = 0;
    for (int k : standing) {
        if (peaks[k].width >= minW) As = std::max(As, peaks[k].prominence);
    }
    if (As < 0.001f) As = 1.0f;
    const TraceModel& model = pc.analysis->model;
    // The Clusters so far by time, with how far each keeps a new one away: those found before in
    // one ordered list, those this call adds in a map.
    using Reach = std::pair<float, float>;
    std::vector<Reach> before;
    std::multimap<float, float> added;
    float farthest = 0.5f;
    auto reachOf = [&](const Found& e) {
        const float reach = std::max(0.5f, 0.3f * e.suggestedDuration);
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
        const Peak& p = peaks[k];
        if (p.width < minW) continue;
        const float time = pc.times[p.row];
        const float from = time - farthest, to = time + farthest;
        const auto start = std::lower_bound(before.begin(), before.end(), from,
                                            [](const Reach& a, float t) { return a.first < t; });
        if (within(time, to, start, before.end()) || within(time, to, added.lower_bound(from), added.end())) {
            continue;
        }
        Found e;
        e.time = time;
        e.type = e.suggestedShape = 1;
        float duration = std::clamp(1.1f * p.width, pc.pass == 0 ? 0.8f : 0.4f, 8.0f);
        if (pc.model) duration *= model.tm_sweepDurScale;
        e.suggestedDuration = duration;
        e.confidence = p.prominence / As * pc.cv;
        e.intensity = std::clamp(S[p.row] / std::max(0.001f, pc.K) * pc.cw, 0.0f, 1.0f);
        e.suggestedGain = std::clamp((0.8f * e.confidence + 0.2f) * pc.cu, 0.05f, 1.0f);
        e.suggestedSyncOffset = 0.5f * duration;
        e.suggestedWeightCenter = pc.weightCentre[p.row];
        e.suggestedSpread = std::clamp(0.08f * duration, 0.1f, 0.5f);
        e.peelLayer = pc.pass;
        events.push_back(e);
        added.emplace(e.time, reachOf(e));
    }
}

// Drops the events of this pass (from `first` on) that lie less than G from an event of an earlier
// pass, then those less than g from a stronger one of this pass.
void ThinPass(std::vector<Found>& events, size_t first, float G, float g) {
    std::vector<float> earlier;
    for (size_t k = 0; k < first; ++k) earlier.push_back(events[k].time);
    std::sort(earlier.begin(), earlier.end());
    const int m = static_cast<int>(events.size() - first);
    std::vector<char> removed(static_cast<size_t>(m), 0);
    for (int k = 0; k < m; ++k) {
        const float t = events[first + k].time;
        auto near = std::lower_bound(earlier.begin(), earlier.end(), t - G);
        for (; near != earlier.end() && *near < t + G; ++near) {
            if (std::fabs(*near - t) < G) {
                removed[k] = 1;
                break;
            }
        }
    }
    // Within the pass, in list order: a standing event meets every later standing one within g; the
    // weaker goes (the earlier on a tie), and once the earlier one has gone the walk moves on.
    std::vector<int> byTime(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) byTime[k] = k;
    std::sort(byTime.begin(), byTime.end(), [&](int a, int b) {
        const float ta = events[first + a].time, tb = events[first + b].time;
        return ta < tb || (ta == tb && a < b);
    });
    std::vector<float> sortedTimes(static_cast<size_t>(m));
    for (int k = 0; k < m; ++k) sortedTimes[k] = events[first + byTime[k]].time;
    std::vector<int> later;
    for (int i = 0; i < m; ++i) {
        if (removed[i]) continue;
        const Found& a = events[first + i];
        later.clear();
        const auto lo = std::lower_bound(sortedTimes.begin(), sortedTimes.end(), a.time - g) - sortedTimes.begin();
        for (auto k = lo; k < m && sortedTimes[k] < a.time + g; ++k) {
            const int j = byTime[k];
            if (j > i && !removed[j] && std::fabs(events[first + j].time - a.time) < g) later.push_back(j);
        }
        std::sort(later.begin(), later.end());
        for (int j : later) {
            if (events[first + j].intensity > a.intensity) {
                removed[i] = 1;
                break;
            }
            removed[j] = 1;
        }
    }
    size_t out = first;
    for (int k = 0; k < m; ++k) {
        if (removed[k]) continue;
        if (out != first + k) events[out] = events[first + k];
        ++out;
    }
    events.resize(out);
}

// Lowers the residual around each event of this pass, by up to 90 % at the event's time.
void Notch(std::vector<float>& R, const std::vector<float>& times, const std::vector<Found>& events,
           size_t first, float fps) {
    const int n = static_cast<int>(R.size());
    for (size_t k = first; k < events.size(); ++k) {
        const Found& e = events[k];
        const float sigma = std::max(0.3f, 0.6f * e.suggestedDuration);
        // Rows lie near their index / fps; a margin of two rows catches rounding of their times.
        const int lo = fps > 0 ? std::max(0, RowOfTime(e.time - sigma, fps, n) - 2) : 0;
        const int hi = fps > 0 ? std::min(n - 1, RowOfTime(e.time + sigma, fps, n) + 2) : n - 1;
        for (int i = lo; i <= hi; ++i) {
            const float d = std::fabs(times[i] - e.time);
            if (d < sigma) R[i] *= 1.0f - 0.9f * std::exp(-4.5f * (d / sigma) * (d / sigma));
        }
    }
    for (float& r : R) r = std::max(0.0f, r);
}

// Steps 2 to 4: the normalisers, impact and flow, and the (smoothed) composite.
struct Normalisers {
    float mN = 1;
    float pN = 1;
};

Normalisers ComputeColumns(TraceAnalysis& ta, int n, float f) {
    std::vector<TraceFrame>& frames = ta.frames;
    Normalisers nz;
    float maxMotion = 0, maxPeak = 0;
    for (int i = 0; i < n; ++i) {
        maxMotion = std::max(maxMotion, frames[i].motion);
        maxPeak = std::max(maxPeak, frames[i].localMotionPeak);
    }
    if (maxMotion > 0.001f) nz.mN = 1.0f / maxMotion;
    if (maxPeak > 0.001f) nz.pN = 1.0f / maxPeak;
    std::vector<float> m(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) m[i] = nz.mN * frames[i].motion;
    for (int i = 0; i < n; ++i) {
        const float k = (i > 0 && i < n - 1) ? std::max(0.0f, m[i] - 0.5f * (m[i - 1] + m[i + 1])) : 0.0f;
        const float B = 3.0f * std::fabs(frames[i].brightnessDelta);
        const float H = 2.0f * frames[i].histogramDiff;
        frames[i].impact = std::clamp(0.5f * (H * k + B * k + H * B) + std::max({2.0f * k, B, H}), 0.0f, 1.0f);
    }
    std::vector<float> flow(static_cast<size_t>(n));
    BoxMeans(m.data(), n, std::max(1, RowsOf(0.25f * f, n)), flow.data());
    for (int i = 0; i < n; ++i) frames[i].flow = flow[i];
    const TraceModel& model = ta.model;
    std::vector<float> c(static_cast<size_t>(n));
    if (model.tm_valid) {
        float sum = 0;
        for (int i = 0; i < n; ++i) {
            const TraceFrame& fr = frames[i];
            c[i] = model.tm_w[0] * fr.impact + model.tm_w[1] * fr.flow + model.tm_w[2] * std::fabs(fr.brightnessDelta) +
                   model.tm_w[3] * fr.histogramDiff + model.tm_w[4] * nz.mN * fr.motion;
            sum += c[i];
        }
        const float mean = sum / static_cast<float>(n);
        if (model.tm_defaultCompositeMean > 0.001f && mean > 0.001f) {
            const float scale = model.tm_defaultCompositeMean / mean;
            for (float& v : c) v *= scale;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const TraceFrame& fr = frames[i];
            const float X = 0.3f + 0.7f * fr.foregroundMass;
            c[i] = 0.26f * X * fr.flow + 0.32f * fr.impact + 0.14f * fr.histogramDiff + 0.13f * X * nz.mN * fr.motion +
                   0.15f * X * nz.pN * fr.localMotionPeak;
        }
    }
    for (float& v : c) {
        if (!std::isfinite(v)) v = 0;  // a damaged row must not upset the sorted windows
    }
    BoxMeans(c.data(), n, 1, flow.data());
    for (int i = 0; i < n; ++i) frames[i].composite = flow[i];
    return nz;
}

// ScoreTraceCandidate for either record.
template <typename Event>
float CandidateScore(const Event& event, float shotBest, float best) {
    const float b = 0.6f * event.intensity + 0.4f * event.confidence;
    const float inShot = shotBest > 0.00001f ? b / shotBest : 1.0f;
    return 0.5f * inShot + 0.5f * b / best;
}

// ScoreTraceSegment for either record, all but the curve.
template <typename Event>
int MergeSegment(std::vector<Event>& events, int first, int last) {
    if (first < 0 || last >= static_cast<int>(events.size()) || last - first + 1 < 5) return -1;
    const int count = last - first + 1;
    float mu = 0;
    for (int k = first; k < last; ++k) mu += events[k + 1].time - events[k].time;
    mu /= static_cast<float>(count - 1);
    if (mu <= 0.0001f) return -1;
    float var = 0;
    for (int k = first; k < last; ++k) {
        const float d = events[k + 1].time - events[k].time - mu;
        var += d * d;
    }
    if (std::sqrt(var / static_cast<float>(count - 1)) / mu > 0.22f) return -1;
    std::vector<float> intensities;
    float mean = 0, largest = 0;
    int strongest = first;
    for (int k = first; k <= last; ++k) {
        const float v = events[k].intensity;
        intensities.push_back(v);
        mean += v;
        largest = std::max(largest, v);
        if (v > events[strongest].intensity) strongest = k;
    }
    mean /= static_cast<float>(count);
    if (mean <= 0.0001f) return -1;
    float spread = 0;
    for (float v : intensities) spread += (v - mean) * (v - mean);
    if (std::sqrt(spread / static_cast<float>(count)) / mean > 0.5f) return -1;
    std::nth_element(intensities.begin(), intensities.begin() + count / 2, intensities.end());
    const float median = intensities[count / 2];
    if (median > 0.0001f && largest > 1.6f * median) return -1;
    Event& e = events[strongest];
    const float span = events[last].time - events[first].time;
    const float D = std::max(mu, span);
    e.type = 1;
    e.suggestedShape = 1;
    e.tier = 1;
    e.suggestedDuration = D;
    e.suggestedSyncOffset = std::clamp(e.time - events[first].time, 0.0f, D);
    return strongest;
}

// Step 10: weak events move to the background layer.
// The columns the steps after the passes read.
struct Columns {
    const std::vector<float>& composite;
    const std::vector<float>& accent;
    const std::vector<float>& mass;
};

void DemoteWeakEvents(std::vector<Found>& events, const Columns& col, const ShotSpans& spans, int n, float f) {
    const int e = std::max(2, RowsOf(0.5f * f, n));
    for (Found& ev : events) {
        if (ev.layer != 0) continue;
        const int i = RowOfTime(ev.time, f, n);
        float t = 0, a = 0, m = 0;
        bool first = true;
        for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j) {
            t = first ? col.composite[j] : std::max(t, col.composite[j]);
            a = first ? col.accent[j] : std::min(a, col.accent[j]);
            m = first ? col.mass[j] : std::max(m, col.mass[j]);
            first = false;
        }
        float lo = t;
        for (int j = std::max(0, i - e); j <= std::min(n - 1, i + e); ++j) lo = std::min(lo, col.composite[j]);
        const float drop = t > 0.000001f ? (t - lo) / t : 0.0f;
        const bool stays = drop >= 0.2f && (t >= (1.0f - 0.35f * m) * a || t >= 0.35f * spans.peak[i]);
        if (!stays) {
            ev.layer = 1;
            ev.tier = 1;
        }
    }
}

void SortEventsByTime(std::vector<Found>& events) {
    StableSortRecords(events, [](const Found& a, const Found& b) { return a.time < b.time; });
}

// Step 11: regular runs of like events merge into their strongest.
void MergeRegularRuns(std::vector<Found>& events) {
    SortEventsByTime(events);
    const int m = static_cast<int>(events.size());
    std::vector<char> removed(static_cast<size_t>(m), 0);
    int start = 0;
    while (start < m) {
        int end = start;
        const int type = events[start].type;
        while (type != 2 && end + 1 < m && events[end + 1].type == type && events[end + 1].time - events[end].time <= 1.2f) {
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
    for (int k = 0; k < m; ++k) {
        if (removed[k]) continue;
        if (out != static_cast<size_t>(k)) events[out] = events[k];
        ++out;
    }
    events.resize(out);
    SortEventsByTime(events);
}

// Step 12: each event's shot and its rank within its layer.
void RankEvents(std::vector<Found>& events, const TraceShots& shots) {
    const size_t shotCount = shots.cuts.size() > 1 ? shots.cuts.size() - 1 : 1;
    std::vector<float> shotBest(shotCount, 0.0f);
    float best = 0;
    std::vector<int> fg, bg;
    for (size_t k = 0; k < events.size(); ++k) {
        Found& e = events[k];
        e.shotIndex = ShotIndexOfTime(shots, e.time);
        if (e.layer != 0) {
            bg.push_back(static_cast<int>(k));
            continue;
        }
        fg.push_back(static_cast<int>(k));
        const float b = 0.6f * e.intensity + 0.4f * e.confidence;
        shotBest[e.shotIndex] = std::max(shotBest[e.shotIndex], b);
        best = std::max(best, b);
    }
    if (best < 0.00001f) best = 1.0f;
    std::vector<float> key(events.size(), 0.0f);
    for (int k : fg) key[k] = CandidateScore(events[k], shotBest[events[k].shotIndex], best);
    for (int k : bg) key[k] = events[k].intensity;
    auto rank = [&](std::vector<int>& list, float floor) {
        std::sort(list.begin(), list.end(), [&](int a, int b) { return key[a] > key[b]; });
        const int count = static_cast<int>(list.size());
        for (int r = 0; r < count; ++r) {
            const float s = count == 1 ? 1.0f : 1.0f - static_cast<float>(r) / static_cast<float>(count - 1);
            events[list[r]].depthSalience = floor + (1.0f - floor) * s;
        }
    };
    rank(fg, 0.0f);
    rank(bg, 0.1f);
}

}  // namespace

void InitTraceEvent(TraceEvent& event) { event = TraceEvent{}; }

TraceShots FindTraceShots(const std::vector<TraceFrame>& frames, float analysisFps) {
    TraceShots shots;
    shots.analysisFps = analysisFps;
    const int n = static_cast<int>(frames.size());
    shots.cuts.push_back(0);
    if (n >= 3) {
        std::vector<float> values(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) values[i] = frames[i].histogramDiff;
        const RobustSpread r = MedianAndMad(values.data(), n);
        const float T = std::max(0.25f, r.median + 5.0f * kRobustSpread * r.mad);
        int previous = -1;
        for (int i = 1; i <= n - 2; ++i) {
            const float h = frames[i].histogramDiff;
            if (h > T && h >= frames[i - 1].histogramDiff && h > frames[i + 1].histogramDiff &&
                (previous < 0 || i - previous > 2)) {
                shots.cuts.push_back(i);
                previous = i;
            }
        }
    }
    shots.cuts.push_back(n);
    return shots;
}

int ShotIndexOfTime(const TraceShots& shots, float time) {
    if (shots.cuts.size() < 2) return 0;
    const int n = shots.cuts.back();
    if (n <= 0) return 0;
    const int frame = RowOfTime(time, shots.analysisFps, n);
    // The cut list is ordered: the shot is the last cut at or before the frame.
    const auto after = std::upper_bound(shots.cuts.begin(), shots.cuts.end() - 1, frame);
    const int k = static_cast<int>(after - shots.cuts.begin()) - 1;
    return k >= 0 && frame < shots.cuts[k + 1] ? k : 0;
}

float ScoreTraceCandidate(const TraceEvent& event, float shotBest, float best) {
    return CandidateScore(event, shotBest, best);
}

int ScoreTraceSegment(TraceAnalysisHead& analysis, int first, int last) {
    const int strongest = MergeSegment(analysis.events, first, last);
    if (strongest < 0) return -1;
    TraceEvent& e = analysis.events[strongest];
    const float t0 = std::max(0.0f, e.time - e.suggestedSyncOffset);
    SampleTraceCurveRange(analysis, static_cast<int>(analysis.frames.size()), t0,
                          std::min(analysis.durationSec, t0 + e.suggestedDuration), e.intensityCurve, kCurvePoints);
    e.hasIntensityCurve = true;
    return strongest;
}

void AnalyseTraceFrames(TraceAnalysis& ta, const TraceParams& params) {
    ta.events.clear();
    const int n = std::clamp(ta.framesRead.load(), 0, static_cast<int>(ta.frames.size()));
    ta.frames.resize(static_cast<size_t>(n));
    if (n <= 4) {
        ta.valid = true;
        ta.numFrames = n;
        return;
    }
    std::vector<TraceFrame>& frames = ta.frames;
    const float f = ta.analysisFps;
    const float step = 1.0f / std::max(1.0f, f);
    ComputeColumns(ta, n, f);

    const TraceShots shots = FindTraceShots(frames, f);
    ShotSpans spans = SpansOf(shots, n);
    const int wf = RowsOf(params.adaptiveWindowSec * f, 2 * n + 8);
    const int half = wf < 6 ? 2 : wf / 2;
    std::vector<float> composite(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) composite[i] = frames[i].composite;
    std::vector<float> thr(static_cast<size_t>(n)), accent(static_cast<size_t>(n));
    AdaptiveThresholds(composite, spans, half, 1.2f, thr.data(), accent.data());
    std::vector<float> mass(static_cast<size_t>(n)), times(static_cast<size_t>(n)), impact(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        times[i] = frames[i].time;
        impact[i] = frames[i].impact;
        frames[i].adaptiveThr = thr[i];
        frames[i].accentThr = accent[i];
        mass[i] = frames[i].foregroundMass;
    }

    const std::vector<float> weightCentre = WeightCentres(ta, n);

    // Peeling: each pass works on its own curve c and thresholds thr; the frames keep the first's.
    float C = *std::max_element(composite.begin(), composite.end());
    if (C < 0.000001f) C = 1.0f;
    std::vector<float> R = composite;
    const bool model = ta.model.tm_valid;
    const float gap = model ? ta.model.tm_minGap : params.minEventGap;
    const float G = std::isfinite(gap) ? std::max(3.0f * step, gap) : 3.0f * step;
    std::vector<float> c = composite;
    std::vector<Found> events;
    std::vector<std::vector<float>> passCurves;
    std::vector<char> peakRow(static_cast<size_t>(n), 0);
    LowSides low, swellSides;
    for (int p = 0; p < kPasses; ++p) {
        if (p > 0) {
            float largest = 0;
            for (float r : R) largest = std::max(largest, r);
            if (largest < 0.06f * C) break;
            for (int i = 0; i < n; ++i) c[i] = std::max(0.0f, R[i]);
            // Later passes read the threshold only at the curve's peaks.
            for (int i = 1; i <= n - 2; ++i) peakRow[i] = c[i] > c[i - 1] && c[i] >= c[i + 1];
            AdaptiveThresholds(c, spans, half, 1.35f, thr.data(), nullptr, peakRow.data());
        }
        PassContext pc;
        pc.analysis = &ta;
        pc.n = n;
        pc.fps = f;
        pc.step = step;
        pc.pass = p;
        pc.model = model;
        pc.times = times.data();
        pc.impact = impact.data();
        pc.weightCentre = weightCentre.data();
        pc.swellSides = &swellSides;
        const float g = std::max(2.0f * step, p == 0 ? G : 0.5f * G / static_cast<float>(p));
        pc.K = std::max(0.0f, *std::max_element(c.begin(), c.end()));
        const float F = std::max(0.0001f, 0.02f * pc.K);
        pc.cv = 1.0f / (1.0f + 0.5f * p);
        pc.cw = 1.0f / (1.0f + p);
        pc.cu = 1.0f / (1.0f + 0.7f * p);

        std::vector<Peak> candidates;
        low.ready = false;
        for (int i = 1; i <= n - 2; ++i) {
            if (!(c[i] > c[i - 1] && c[i] >= c[i + 1])) continue;
            bool qualifies = c[i] > (1.0f - 0.35f * mass[i]) * std::max(0.006f * pc.K, thr[i]);
            if (!qualifies) {
                float least = c[i];
                for (int j = std::max(0, i - 3); j <= std::min(n - 1, i + 3); ++j) least = std::min(least, c[j]);
                qualifies = c[i] - least > 0.08f * pc.K;
            }
            if (qualifies) {
                if (!low.ready) low.Of(c);
                candidates.push_back(MeasurePeak(c, low, i, step));
            }
        }
        const std::vector<Peak> survivors = SuppressNear(candidates, times, g);
        float A = 0;
        for (const Peak& s : survivors) A = std::max(A, s.prominence);
        if (A < 0.001f) A = 1.0f;
        const size_t passStart = events.size();
        for (const Peak& s : survivors) events.push_back(EventOfPeak(pc, c, s, A));
        AddSwells(pc, c, F, events);
        ThinPass(events, passStart, G, g);
        passCurves.push_back(c);  // what stays takes its curve from this pass's composite
        if (p > 0 && events.size() == passStart) break;
        if (p < kPasses - 1) Notch(R, times, events, passStart, f);
    }

    // Note each shot's peak.
    float maxComposite = *std::max_element(composite.begin(), composite.end());
    ta.maxComposite = maxComposite < 0.001f ? 1.0f : maxComposite;
    spans.peak.assign(static_cast<size_t>(n), 0.0f);
    for (size_t k = 0; k + 1 < shots.cuts.size(); ++k) {
        float peak = 0;
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) peak = std::max(peak, composite[i]);
        for (int i = shots.cuts[k]; i < shots.cuts[k + 1]; ++i) spans.peak[i] = peak;
    }

    DemoteWeakEvents(events, Columns{composite, accent, mass}, spans, n, f);
    MergeRegularRuns(events);
    RankEvents(events, shots);
    for (Found& e : events) {
        const int i = RowOfTime(e.time, f, n);
        float local = 0;
        for (int j = std::max(0, i - 2); j <= std::min(n - 1, i + 2); ++j) local = std::max(local, composite[j]);
        e.keepScore = ta.maxComposite < 0.000001f ? 0.0f
                                                 : std::pow(std::clamp(local / ta.maxComposite, 0.0f, 1.0f), 0.72f);
    }
    // Each event is made and filled while it is still in the cache: a large record, made for all
    // events first, would go to memory twice.
    ta.events.reserve(events.size());
    for (const Found& e : events) {
        ta.events.emplace_back();
        MakeEvent(e, e.merged ? composite : passCurves[static_cast<size_t>(e.peelLayer)], f, ta.durationSec, ta.events.back());
    }
    ta.numFrames = n;
    ta.valid = true;
}
