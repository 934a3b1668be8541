/*
 * Blends a mouse stroke into a curve in place, by laying overlapping brush dabs along the way from
 * the previous point and widening the caller's dirty range.
 */
#include "app/edit/curve_painting.h"

#include <algorithm>
#include <cmath>

#include "foundation/clamp.h"
#include "project/event.h"

namespace {

constexpr int kBrushRadius = 3;

}  // namespace

void PaintShapeStroke(float* values, float pos, float value, float prevPos, float prevValue, int* minIndex,
                      int* maxIndex) {
    const bool hasPrevious = prevPos >= 0;
    // Two steps per curve point: a move from 0.25 to 0.5 gives 128. A shorter move still gets one.
    const int steps = hasPrevious ? std::max(1, TruncateToInt32(2.0 * kCurvePoints * std::fabs(pos - prevPos))) : 1;
    for (int step = 1; step <= steps; ++step) {
        float point = pos;
        float pointValue = value;
        if (hasPrevious && steps > 1) {
            const float share = static_cast<float>(step) / steps;
            point = prevPos + (pos - prevPos) * share;
            pointValue = prevValue + (value - prevValue) * share;
        }
        // Position 1.0 gives centre 256, past the last index, so only 253..255 are painted.
        const int centre = TruncateToInt32(point * kCurvePoints);
        const int first = std::max(0, centre - kBrushRadius);
        const int last = std::min(kCurvePoints - 1, centre + kBrushRadius);
        for (int j = first; j <= last; ++j) {
            const float d = static_cast<float>(std::abs(j - centre)) / kBrushRadius;
            // Falls off as a parabola: 1, 0.89, 0.56 and 0 at distances 0 to 3.
            const float w = 1.0f - d * d;
            values[j] = (1.0f - w) * values[j] + w * pointValue;
        }
        if (first <= last) {
            *minIndex = std::min(*minIndex, first);
            *maxIndex = std::max(*maxIndex, last);
        }
    }
}
