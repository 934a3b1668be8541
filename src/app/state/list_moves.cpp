/*
 * Moves one list element by taking it out and inserting it again.
 */
#include "app/state/list_moves.h"

#include <algorithm>
#include <cstddef>
#include <utility>

template <typename T>
void MoveListItem(std::vector<T>& list, int from, int to) {
    if (from < 0 || static_cast<std::size_t>(from) >= list.size()) return;
    T item = std::move(list[from]);
    list.erase(list.begin() + from);
    // The target counts in the shortened list: in A, B, C, D, moving 0 to 2 gives B, C, A, D.
    const std::ptrdiff_t at = std::clamp<std::ptrdiff_t>(to, 0, static_cast<std::ptrdiff_t>(list.size()));
    list.insert(list.begin() + at, std::move(item));
}

template void MoveListItem<uint8_t>(std::vector<uint8_t>&, int, int);
template void MoveListItem<float>(std::vector<float>&, int, int);
template void MoveListItem<std::string>(std::vector<std::string>&, int, int);
