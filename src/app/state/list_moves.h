#pragma once
// Moving one element of a list to another place, for lists that the user reorders by dragging
// (a Bed event's files move through their four parallel lists together).

#include <cstdint>
#include <string>
#include <vector>

// When 0 <= from < size: removes the element at from and inserts it at min(to, the size left), a
// negative to counting as 0; otherwise nothing. Compiled for lists of bytes, floats and strings.
template <typename T>
void MoveListItem(std::vector<T>& list, int from, int to);

extern template void MoveListItem<uint8_t>(std::vector<uint8_t>&, int, int);
extern template void MoveListItem<float>(std::vector<float>&, int, int);
extern template void MoveListItem<std::string>(std::vector<std::string>&, int, int);
