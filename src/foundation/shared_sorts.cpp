/*
 * Sorts positions instead of records: the list starts as 0, 1, 2 and so on, and the comparison
 * looks up what each position stands for.
 */
#include "foundation/shared_sorts.h"

#include <algorithm>
#include <numeric>

std::vector<std::size_t> StableOrder(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less(a, b); });
    return order;
}

void SortStrings(std::vector<std::string>& texts) { std::sort(texts.begin(), texts.end()); }
