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

// How many of the left run's distances come before the wanted one is a count, not a search: the
// left run rises and the right run falls as that number grows, so "left(a) below right(wanted - a
// - 1)" holds for the first few and then never again, and its count over every a is the answer.
// Written with the places of both values rising together, the count takes no branch and the
// compiler does several at once.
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
    // a runs over [least, wanted); its left value is sorted[mid - 1 - a] and its right one
    // sorted[mid + wanted - a], so with place = mid - 1 - a both are read at rising places.
    const int least = std::max(0, wanted - rightCount);
    int below = 0;
    for (int place = 0; place <= mid - 1 - least; ++place) {
        below += (median - sorted[place]) < (sorted[place + wanted + 1] - median);
    }
    const int first = least + below;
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
