#pragma once
// The memory that the records read from a file may take. A few bytes of text can stand for
// kilobytes of record (an empty row, an empty object), so a reader counts what a file asks for
// before it makes anything, and refuses a file over its budget rather than read it. The budget grows
// with the text: a written record takes at most a few times its text, so only a file whose text is
// small for what it asks for meets the limit. Every reader of a file that turns into many records
// (the project file, the library files) holds to this one budget.

#include <cstddef>

inline constexpr std::size_t kMaxFileRecordBytes = std::size_t(2) << 30;
inline constexpr std::size_t kFileRecordBytesFloor = std::size_t(64) << 20;
inline constexpr std::size_t kFileRecordBytesPerTextByte = 16;

// The record bytes a file of textBytes may turn into.
inline constexpr std::size_t FileRecordBudget(std::size_t textBytes) {
    const std::size_t cap = (kMaxFileRecordBytes - kFileRecordBytesFloor) / kFileRecordBytesPerTextByte;
    return textBytes >= cap ? kMaxFileRecordBytes : kFileRecordBytesFloor + textBytes * kFileRecordBytesPerTextByte;
}
