#pragma once
// Fixed-size text fields of the records: char arrays of N bytes holding at most N-1 bytes and a NUL.

#include <cstddef>
#include <cstring>
#include <string_view>

// Where text cut to at most `limit` bytes ends: at `limit`, moved back before a UTF-8 sequence
// that the cut would split (so a cut text stays valid and reads back the same). Bytes that belong to
// no sequence are cut where they stand.
inline std::size_t FixedTextCut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    auto isContinuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    std::size_t n = limit;
    for (int back = 0; back < 3 && n > 0 && isContinuation(n); ++back) --n;
    const unsigned char lead = static_cast<unsigned char>(text[n]);
    if (isContinuation(n) || lead < 0xC0) return limit;  // no lead byte to cut before
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return n + length <= limit ? limit : n;  // a whole sequence ends before the cut: stray bytes follow
}

// Copies text into a fixed buffer, cut at N-1 bytes, or before a UTF-8 sequence the cut would
// split; the buffer always ends in a NUL.
template <std::size_t N>
inline void CopyFixedText(char (&dst)[N], std::string_view text) {
    static_assert(N > 0, "fixed text needs room for its NUL");
    const std::size_t n = FixedTextCut(text, N - 1);
    if (n) std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// The text held in a fixed buffer, up to its first NUL (or all N bytes when none).
template <std::size_t N>
inline std::string_view FixedTextView(const char (&src)[N]) {
    return std::string_view(src, strnlen(src, N));
}
