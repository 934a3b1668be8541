#pragma once
// Sorts compiled once for the whole program.
//
// A standard sort is compiled anew in every file for every element type and comparison: for a large
// record std::stable_sort emits some 40 KB of merge and rotate code and adds most of a second to the
// compile of the file, and sorting strings half a second. The record helpers sort positions instead,
// through a comparison passed as a std::function, and then move each record once into its place; the
// result is the one std::stable_sort gives for the same ordering. Meant for lists in commands and
// file handling, not for per-sample work.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// std::sort(texts.begin(), texts.end()): byte order.
void SortStrings(std::vector<std::string>& texts);

// The positions 0 .. count-1 in the stable order of `less` (equal items keep their order).
std::vector<std::size_t> StableOrder(std::size_t count, const std::function<bool(std::size_t, std::size_t)>& less);

// Reorders `items` so that position k holds what was at order[k]; `order` is a permutation of the
// positions of `items`.
template <typename T>
void ApplyOrder(std::vector<T>& items, std::vector<std::size_t> order) {
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;  // already in place, or placed by an earlier cycle
        T held = std::move(items[start]);
        std::size_t at = start;
        while (order[at] != start) {
            const std::size_t from = order[at];
            items[at] = std::move(items[from]);
            order[at] = at;
            at = from;
        }
        items[at] = std::move(held);
        order[at] = at;
    }
}

// std::stable_sort(items.begin(), items.end(), less), without compiling a sort for T.
template <typename T, typename Less>
void StableSortRecords(std::vector<T>& items, const Less& less) {
    ApplyOrder(items, StableOrder(items.size(), [&](std::size_t a, std::size_t b) { return less(items[a], items[b]); }));
}
