#pragma once
// Fixed-size text fields of the records: char arrays of N bytes holding at most N-1 bytes and a NUL.

#include <cstddef>
#include <cstring>
#include <string_view>

// Copies text into a fixed buffer, cut at N-1 bytes; the buffer always ends in a NUL.
template <std::size_t N>
inline void CopyFixedText(char (&dst)[N], std::string_view text) {
    static_assert(N > 0, "fixed text needs room for its NUL");
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    if (n) std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// The text held in a fixed buffer, up to its first NUL (or all N bytes when none).
template <std::size_t N>
inline std::string_view FixedTextView(const char (&src)[N]) {
    return std::string_view(src, strnlen(src, N));
}
