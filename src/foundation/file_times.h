#pragma once
// Comparing and ordering the write times of two files, to the nanosecond the file system keeps.

#include <string>

// True when the file at newer was last written after the one at older (nanoseconds compared); false
// when either status cannot be read.
bool IsModifiedAfter(const std::string& newer, const std::string& older);

// Moves the write time of the file at newer just past that of older when the file system's clock
// gave both the same tick or older a later one, so the order of two writes survives a coarse clock.
// Nothing happens when either status cannot be read.
void KeepModifiedAfter(const std::string& newer, const std::string& older);
