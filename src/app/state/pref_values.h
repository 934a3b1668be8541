#pragma once
// Values of the preferences file as text: the lenient number readers (leading blanks skipped, the
// number ends where it stops making sense, no number reads as 0) and the fixed written forms, all
// in the neutral "C" locale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The leading integer of the text; 0 without one. Values beyond int saturate to its limits.
int ParsePrefInt(std::string_view text);

// The same as a 64-bit integer.
int64_t ParsePrefInt64(std::string_view text);

// The leading decimal number of the text; 0 without one. Nothing when it is NaN, infinite or
// beyond the range of a float, so such a value never reaches a field.
std::optional<float> ParsePrefFloat(std::string_view text);

// "#RRGGBB" with hex digits in either case, packed as red in the lowest byte, then green and
// blue, with alpha 255 on top. Nothing unless all three pairs read.
std::optional<uint32_t> ParsePrefColour(std::string_view text);

// value with `decimals` digits after the point, as "%.*f" writes it.
std::string FormatPrefFloat(float value, int decimals);

// "#RRGGBB" in upper-case hex from a packed colour.
std::string FormatPrefColour(uint32_t colour);
