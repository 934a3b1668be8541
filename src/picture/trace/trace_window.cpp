#include "picture/trace/trace_window.h"

#include <algorithm>
#include <cmath>

void SortedRowWindow::MoveTo(const float* column, int lo, int hi) {
    if (lo == lo_ + 1 && hi == hi_ + 1 && lo <= hi_) {
        Replace(column[lo_], column[hi]);
        lo_ = lo;
        hi_ = hi;
        return;
    }
    if (lo < lo_ || lo > hi_ || hi < hi_) {
        values_.assign(column + lo, column + hi + 1);
        std::sort(values_.begin(), values_.end());
        lo_ = lo;
        hi_ = hi;
        return;
    }
    for (; lo_ < lo; ++lo_) values_.erase(std::lower_bound(values_.begin(), values_.end(), column[lo_]));
    while (hi_ < hi) {
        const float value = column[++hi_];
        values_.insert(std::upper_bound(values_.begin(), values_.end(), value), value);
    }
}

// The search keeps its place and length in plain selects rather than branches: which way it goes
// is as good as random on a restless column.
RobustSpread SortedRowWindow::MedianAndMad() const {
    const int count = static_cast<int>(values_.size());
    const int mid = count / 2;
    const float* sorted = values_.data();
    const float median = sorted[mid];
    if (mid == 0) return {median, 0.0f};
    const int wanted = mid;  // the distances below the wanted one
    const int rightCount = count - mid - 1;
    auto left = [&](int a) { return median - sorted[mid - 1 - a]; };
    auto right = [&](int b) { return sorted[mid + 1 + b] - median; };
    // The least a in [first, wanted) with left(a) not below right(wanted - a - 1), or wanted.
    int first = std::max(0, wanted - rightCount);
    int length = wanted - first;
    while (length > 0) {
        const int half = length / 2;
        const int a = first + half;
        const bool below = left(a) < right(wanted - a - 1);
        first = below ? a + 1 : first;
        length = below ? length - half - 1 : half;
    }
    const int fromRight = wanted - first;
    float distance = first > 0 ? left(first - 1) : -INFINITY;
    if (fromRight > 0) distance = std::max(distance, right(fromRight - 1));
    return {median, distance};
}

// One step of a window of unchanged size: `out` leaves and `in` comes. Their places are counts (the
// first not below `out`, the first above `in`, as the searches give them); the values between the
// two places move by one.
void SortedRowWindow::Replace(float out, float in) {
    float* sorted = values_.data();
    const int count = static_cast<int>(values_.size());
    int at = 0, to = 0;
    for (int k = 0; k < count; ++k) {
        at += sorted[k] < out;
        to += sorted[k] <= in;
    }
    // `to` counts `out` itself when out <= in; without it the new value goes to `to - 1`.
    if (out <= in) {
        --to;
        for (int k = at; k < to; ++k) sorted[k] = sorted[k + 1];
    } else {
        for (int k = at; k > to; --k) sorted[k] = sorted[k - 1];
    }
    sorted[to] = in;
}
