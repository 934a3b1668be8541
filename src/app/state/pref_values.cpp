/*
 * Converts preference values between text and numbers or packed colours without using the process
 * locale. The number readers share NumberStart and then let from_chars stop at the first character
 * that does not fit. Integers saturate when out of range, whereas floats and colours return
 * nothing, so the caller can tell a refused value from 0.
 */
#include "app/state/pref_values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text from its first non-blank character, with a leading '+' dropped (from_chars takes only
// '-').
std::string_view NumberStart(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int64_t ParsePrefInt64(std::string_view text) {
    text = NumberStart(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves value untouched on overflow, so the sign in the text picks the limit.
        return !text.empty() && text[0] == '-' ? std::numeric_limits<int64_t>::min()
                                               : std::numeric_limits<int64_t>::max();
    }
    return error == std::errc() ? value : 0;
}

int ParsePrefInt(std::string_view text) {
    // Reading 64 bits first lets 3000000000 saturate to 2147483647.
    const int64_t value = ParsePrefInt64(text);
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

std::optional<float> ParsePrefFloat(std::string_view text) {
    text = NumberStart(text);
    // A double holds numbers beyond float, such as 1e39, so the range check below can refuse them.
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::invalid_argument) return 0.0f;
    // from_chars also accepts the words inf and nan, which isfinite turns away.
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    if (std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(value);
}

std::optional<uint32_t> ParsePrefColour(std::string_view text) {
    // Characters after the seventh are ignored.
    if (text.size() < 7 || text[0] != '#') return std::nullopt;
    uint32_t packed = 0xFF000000u;
    for (int channel = 0; channel < 3; ++channel) {
        const int high = HexDigit(text[1 + channel * 2]);
        const int low = HexDigit(text[2 + channel * 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Channels fill from the low byte up: #FF8000 gives 0xFF0080FF.
        packed |= static_cast<uint32_t>(high * 16 + low) << (channel * 8);
    }
    return packed;
}

std::string FormatPrefFloat(float value, int decimals) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                            std::chars_format::fixed, decimals);
    // The largest float needs 39 digits before the point, so many decimals can overrun the buffer;
    // the result is then "0".
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string FormatPrefColour(uint32_t colour) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int channel = 0; channel < 3; ++channel) {
        // Only the low three bytes are written, so alpha is lost.
        const unsigned byte = (colour >> (channel * 8)) & 0xFFu;
        text += kHex[byte >> 4];
        text += kHex[byte & 0xFu];
    }
    return text;
}
