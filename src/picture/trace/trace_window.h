#pragma once
// The order statistics of a window of rows sliding forward over a column, as the trace detector's
// adaptive thresholds read them: the median (the element at count / 2 of the ordered values) and
// the median absolute deviation (the element at count / 2 of the distances from that median).
//
// Design note: the window keeps its values sorted. A step of one row takes one value out and puts
// one in: their places are counted over the window (no branch a comparison could mispredict) and
// the values between them move by one. The two statistics then need no selection: the median is
// the middle value, and the distances from it grow outward on both sides, so they are two sorted
// runs whose count / 2-th smallest is found by a binary search on how many the left run gives.
// Both statistics are elements of the window's values (or their differences with the median), so
// they equal what a selection over a copy of the window gives. The columns must hold numbers (the
// detector zeroes a row that does not): a value that is not one has no place in the order.

#include <vector>

// The median of some values and their median absolute deviation.
struct RobustSpread {
    float median = 0;
    float mad = 0;
};

class SortedRowWindow {
public:
    // Moves the window to rows lo..hi of column (lo <= hi). A step of both ends by one row is the
    // cheap case; any other forward move takes and drops rows one at a time, and a move backward or
    // past the window starts afresh.
    void MoveTo(const float* column, int lo, int hi);

    // Drops the window, so the next move starts afresh.
    void Forget() { hi_ = -1; }

    // Median and median absolute deviation of the window's values.
    RobustSpread MedianAndMad() const;

    int Count() const { return static_cast<int>(values_.size()); }

private:
    void Replace(float out, float in);

    std::vector<float> values_;
    int lo_ = 0;
    int hi_ = -1;
};
