/*
 * Turns a stream of sampled RGBA images into rows of the frame table. ResetTraceReader has to run
 * first: it sizes the table AnalyseVideoFrame writes into and drops the previous frame of an
 * earlier read. AnalyseVideoFrame gathers colour totals, a histogram and luma profiles in one walk
 * over the pixels, then MeasureMotion uses EstimateProfileShift on those profiles to line the
 * image up with the previous one. The image, its histogram and profiles then stay in TraceAnalysis
 * for the next call, so frames must arrive in time order.
 */
#include "picture/trace/frame_features.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "picture/video/frame_extraction.h"

namespace {

constexpr int kHistogramBins = 24;
constexpr int kGrid = 4;
constexpr float kInv255 = 1.0f / 255.0f;

struct PixelValues {
    float r, g, b, logLuma;
};

PixelValues ReadPixel(const uint8_t* p) {
    const float r = static_cast<float>(p[0]) * kInv255;
    const float g = static_cast<float>(p[1]) * kInv255;
    const float b = static_cast<float>(p[2]) * kInv255;
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    // The 0.01 keeps the logarithm finite for black; alpha is not read.
    return {r, g, b, std::log(y + 0.01f)};
}

// Taking the green step off the red and blue steps cancels a change equal in all three channels,
// so a grey fade counts through its log-luma step alone.
float PixelDifference(const PixelValues& a, const PixelValues& b) {
    const float dg = a.g - b.g;
    return std::fabs(a.logLuma - b.logLuma) + 0.3f * (std::fabs((a.r - b.r) - dg) + std::fabs((a.b - b.b) - dg));
}

// A full channel gives 8 x 1.0 = 8, one past the last bin, hence the cap at 7.
int HistogramBin(float v) { return std::min(7, static_cast<int>(8.0f * v)); }

// The motion features of a frame against the previous one of the same size.
void MeasureMotion(TraceFrame& row, const TraceAnalysis& ta, const uint8_t* rgba, int w, int h,
                   const std::vector<float>& columns, const std::vector<float>& rows) {
    // The search reaches a tenth of each side, at least 4 positions: 16 columns for a width of
    // 160.
    const int dx = EstimateProfileShift(columns, ta.prevColumnProfile, std::max(4, w / 10));
    const int dy = EstimateProfileShift(rows, ta.prevRowProfile, std::max(4, h / 10));
    const double diagonal = std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h);
    // A shift of 8% of the diagonal or more counts as full camera motion; at 160 x 90 that is
    // about 14.7 pixels.
    row.cameraMotion =
        static_cast<float>(std::clamp(std::sqrt(static_cast<double>(dx * dx + dy * dy)) / (0.08 * diagonal), 0.0, 1.0));

    const uint8_t* prev = ta.prevRgba.data();
    double rawSum = 0;
    int64_t rawCount = 0;
    double compensatedSum = 0;
    int64_t compensatedCount = 0;
    std::array<double, kGrid * kGrid> cellSum{};
    std::array<int64_t, kGrid * kGrid> cellCount{};
    const bool still = dx == 0 && dy == 0;
    for (int y = 0; y < h; y += 2) {
        // The shift is added because EstimateProfileShift matches current[i] with previous[i + s].
        const int py = y + dy;
        const bool rowInside = py >= 0 && py < h;
        const int cellRow = kGrid * y / h;
        for (int x = 0; x < w; x += 2) {
            const PixelValues a = ReadPixel(rgba + (static_cast<size_t>(y) * w + x) * 4);
            const float raw = PixelDifference(a, ReadPixel(prev + (static_cast<size_t>(y) * w + x) * 4));
            rawSum += raw;
            ++rawCount;
            const int px = x + dx;
            // Pixels whose match falls outside the previous image count in the raw sum only, so
            // newly revealed edges do not raise the compensated motion.
            if (!rowInside || px < 0 || px >= w) continue;
            // A still camera compares the same pixels twice: the logarithms are not taken again.
            const float d = still ? raw : PixelDifference(a, ReadPixel(prev + (static_cast<size_t>(py) * w + px) * 4));
            compensatedSum += d;
            ++compensatedCount;
            const int cell = cellRow * kGrid + kGrid * x / w;
            cellSum[cell] += d;
            ++cellCount[cell];
        }
    }
    row.rawMotion = rawCount > 0 ? static_cast<float>(rawSum / (3.0 * static_cast<double>(rawCount))) : 0.0f;
    row.motion =
        compensatedCount > 0 ? static_cast<float>(compensatedSum / (3.0 * static_cast<double>(compensatedCount))) : 0.0f;

    double s = 0, q = 0, largest = 0, sx = 0, sy = 0;
    std::array<double, kGrid * kGrid> mean{};
    for (int cell = 0; cell < kGrid * kGrid; ++cell) {
        mean[cell] = cellCount[cell] > 0 ? cellSum[cell] / static_cast<double>(cellCount[cell]) : 0.0;
        const double cx = (cell % kGrid + 0.5) / kGrid;
        const double cy = (cell / kGrid + 0.5) / kGrid;
        s += mean[cell];
        q += mean[cell] * mean[cell];
        sx += mean[cell] * cx;
        sy += mean[cell] * cy;
        largest = std::max(largest, mean[cell]);
    }
    row.localMotionPeak = static_cast<float>(largest / 3.0);
    // With almost no change there is no centre to find, and the pan and spread keep the zeros of
    // the fresh row.
    if (s > 1e-6) {
        const double meanX = sx / s;
        const double meanY = sy / s;
        double spread = 0;
        for (int cell = 0; cell < kGrid * kGrid; ++cell) {
            const double ex = (cell % kGrid + 0.5) / kGrid - meanX;
            const double ey = (cell / kGrid + 0.5) / kGrid - meanY;
            spread += mean[cell] * (ex * ex + ey * ey);
        }
        // Maps the centre of change from 0..1 to -1..1. Cell centres run from 0.125 to 0.875, so
        // the pan stays within -0.75..0.75.
        row.panX = static_cast<float>(2.0 * meanX - 1.0);
        row.panY = static_cast<float>(2.0 * meanY - 1.0);
        // Change in a single cell gives 0; equal change in all 16 gives sqrt(0.15625) / 0.4, about
        // 0.99.
        row.spatialSpread = static_cast<float>(std::clamp(std::sqrt(spread / s) / 0.4, 0.0, 1.0));
    }
    // Evenness is 1 when all 16 cells change alike and 1/16 when one cell holds everything; the
    // next line stretches that to a mass of 0 and 1.
    const double evenness = q > 1e-9 ? s * s / (16.0 * q) : 1.0;
    row.foregroundMass = static_cast<float>(std::clamp((1.0 - evenness) * 16.0 / 15.0, 0.0, 1.0));
}

}  // namespace

bool ResetTraceReader(TraceAnalysis& ta, float durationSec, float analysisFps) {
    ta.valid = false;
    ta.frames.clear();
    ta.events.clear();
    ta.viewScale = 1.0f;
    ta.viewScale2 = 1.0f;
    ta.maxComposite = 0;
    ta.numFrames = 0;
    ta.durationSec = durationSec;
    ta.analysisFps = analysisFps;
    ta.framesRead.store(0);
    ta.prevRgba.clear();
    ta.prevHistogram.clear();
    ta.prevColumnProfile.clear();
    ta.prevRowProfile.clear();
    ta.prevWidth = 0;
    ta.prevHeight = 0;
    const float product = durationSec * analysisFps;
    // The negated comparisons also reject a duration or product that is not a number. The table
    // was cleared above, so a refused read leaves no rows to write into.
    if (!(durationSec <= kMaxPictureReadSeconds) || !(static_cast<double>(product) <= kMaxTraceRows)) return false;
    // A negative product (a negative rate or length) leaves only the two spare rows.
    ta.frames.resize(static_cast<size_t>(std::max(0.0f, product)) + 2);
    return true;
}

void AnalyseVideoFrame(TraceAnalysis& ta, int index, float time, const uint8_t* rgba, int w, int h) {
    if (index < 0 || static_cast<size_t>(index) >= ta.frames.size()) return;
    TraceFrame& row = ta.frames[index];
    row = TraceFrame{};
    row.time = time;
    if (!rgba || w <= 0 || h <= 0) {
        // An empty image still counts as read, its row holding only the time; the stored previous
        // frame stays, so the next image is compared with the last real one.
        ta.framesRead.store(index + 1);
        return;
    }

    std::vector<float> columns(static_cast<size_t>(w), 0.0f);
    std::vector<float> rows(static_cast<size_t>(h), 0.0f);
    std::array<float, kHistogramBins> histogram{};
    double sumY = 0, sumR = 0, sumG = 0, sumB = 0, sumSat = 0;
    const uint8_t* p = rgba;
    for (int y = 0; y < h; ++y) {
        double rowY = 0;
        for (int x = 0; x < w; ++x, p += 4) {
            const float r = static_cast<float>(p[0]) * kInv255;
            const float g = static_cast<float>(p[1]) * kInv255;
            const float b = static_cast<float>(p[2]) * kInv255;
            const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            const float hi = std::max(r, std::max(g, b));
            const float lo = std::min(r, std::min(g, b));
            sumY += luma;
            sumR += r;
            sumG += g;
            sumB += b;
            // Near-black pixels count as unsaturated, which also avoids dividing by zero.
            sumSat += hi <= 0.001f ? 0.0f : (hi - lo) / hi;
            histogram[HistogramBin(r)] += 1;
            histogram[8 + HistogramBin(g)] += 1;
            histogram[16 + HistogramBin(b)] += 1;
            columns[x] += luma;
            rowY += luma;
        }
        rows[y] = static_cast<float>(rowY);
    }
    const double pixels = static_cast<double>(w) * h;
    row.brightness = static_cast<float>(sumY / pixels);
    row.saturation = static_cast<float>(sumSat / pixels);
    const double meanG = sumG / pixels;
    row.colorTemp = static_cast<float>(std::clamp((sumR / pixels - sumB / pixels) / std::max(0.5 * meanG + 0.3, 0.01), -1.0, 1.0));
    // As shares of the pixels, histograms of images of different sizes can be compared, so the
    // difference below needs no size check.
    for (float& bin : histogram) bin = static_cast<float>(bin / pixels);

    if (ta.prevHistogram.size() == kHistogramBins) {
        float change = 0;
        for (int i = 0; i < kHistogramBins; ++i) change += std::fabs(histogram[i] - ta.prevHistogram[i]);
        // Each of the three channels can differ by at most 2 in total, so dividing by 6 keeps the
        // result in 0..1.
        row.histogramDiff = change / 6.0f;
    }
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    // MeasureMotion indexes the previous image with this frame's width and height, so both sizes
    // and the byte count must agree.
    if (!ta.prevRgba.empty() && w == ta.prevWidth && h == ta.prevHeight && ta.prevRgba.size() == bytes) {
        MeasureMotion(row, ta, rgba, w, h, columns, rows);
    }
    if (index > 0) row.brightnessDelta = row.brightness - ta.frames[index - 1].brightness;

    // Replacing the stored frame has to wait until MeasureMotion has read it; the profiles are
    // moved out here and are empty afterwards.
    ta.prevHistogram.assign(histogram.begin(), histogram.end());
    ta.prevRgba.assign(rgba, rgba + bytes);
    ta.prevColumnProfile = std::move(columns);
    ta.prevRowProfile = std::move(rows);
    ta.prevWidth = w;
    ta.prevHeight = h;
    ta.framesRead.store(index + 1);
}

int EstimateProfileShift(const std::vector<float>& cur, const std::vector<float>& prev, int radius) {
    const int n = static_cast<int>(cur.size());
    if (n == 0 || cur.size() != prev.size()) return 0;
    double meanCur = 0, meanPrev = 0;
    for (int i = 0; i < n; ++i) {
        meanCur += cur[i];
        meanPrev += prev[i];
    }
    meanCur /= n;
    meanPrev /= n;
    double variance = 0;
    for (int i = 0; i < n; ++i) variance += (cur[i] - meanCur) * (cur[i] - meanCur);
    // A flat profile matches every shift equally well, so it reports no shift.
    if (variance < 1e-6) return 0;
    int best = 0;
    bool found = false;
    double bestCorrelation = 0;
    for (int s = -radius; s <= radius; ++s) {
        double a = 0, b = 0;
        int k = 0;
        // Starts where i + s is not negative, so both indexes stay inside the profiles.
        for (int i = std::max(0, -s); i < n && i + s < n; ++i) {
            const double p = prev[i + s] - meanPrev;
            a += p * p;
            b += (cur[i] - meanCur) * p;
            ++k;
        }
        // Skips overlaps shorter than half the profile, where a few positions could match by
        // chance, and flat ones, which would divide by almost zero.
        if (k < n / 2 || a < 1e-6) continue;
        // The variance is that of the whole current profile, not of the overlap, so a shift that
        // leaves out varied parts scores lower.
        const double correlation = b / std::sqrt(a * variance);
        // Shifts are tried in rising order and only a strictly better one replaces the best, so a
        // tie between -2 and 3 keeps -2.
        if (!found || correlation > bestCorrelation) {
            found = true;
            bestCorrelation = correlation;
            best = s;
        }
    }
    return best;
}
