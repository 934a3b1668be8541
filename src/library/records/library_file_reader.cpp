// The library file reader. Sections, in order:
//   Numbers in text        blanks and leading integers
//   Short decimals         the decimals the writer writes, read eight digits at a time
//   Fields of a row        a row's tabs found at once; one field taken as a decimal, an integer or hex
//   Headers and rows       the read's context, header lines, a row's fields in order, its id column
//   Ids and the budget     registering rows' ids in batches, counting rows against the record budget
//   Several threads        chunks of whole lines, counted, then read into their places side by side
//   The whole text         one thread or several, and the end of a read
//   Entry points           the functions of the header

#include "library/records/library_file_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/allowed_cpus.h"
#include "foundation/damaged_files.h"
#include "foundation/file_helpers.h"
#include "foundation/huge_pages.h"
#include "foundation/parked_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/record_budget.h"
#include "foundation/text_helpers.h"
#include "library/records/library_file_writer.h"
#include "library/records/multi_mono_groups.h"

namespace {

// ---- Numbers in text ----

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Where the standard decimal conversions start reading: after leading blanks and one '+'.
std::string_view NumberStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    text.remove_prefix(i);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return {};  // one sign only
    }
    return text;
}

// How a number field read: Whole when the number fills it (after the blanks and '+' allowed in
// front), Leading when only its start is a number, None when it holds none that is taken.
enum class NumberField : int { None = 0, Leading = 1, Whole = 2 };

// The integer at the start of the text; None when there is none or it does not fit. An unsigned
// type takes no sign.
template <typename Integer>
NumberField ParseLeadingInteger(std::string_view text, Integer& value, int base = 10) {
    text = NumberStart(text);
    Integer parsed{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (result.ec != std::errc()) return NumberField::None;
    value = parsed;
    return result.ptr == text.data() + text.size() ? NumberField::Whole : NumberField::Leading;
}

// ---- Short decimals ----

// The powers of ten a short decimal is scaled by.
constexpr float kShortDecimalPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// A product with the nearest double of 10^-k, rounded to float, is the correctly rounded quotient for
// every mantissa below 10^7 and every k up to 10 (checked for each of them), and a product is quicker
// than a division.
constexpr double kShortDecimalInversePowers[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

// The exponent part from `at` (just past 'e' or 'E') added to `exponent`; null where the scalar
// reading refuses it.
const char* ReadDecimalExponent(const char* at, const char* const end, int& exponent) {
    const bool negativeExponent = at < end && *at == '-';
    if (at < end && (*at == '-' || *at == '+')) ++at;
    if (at == end || *at < '0' || *at > '9') return nullptr;
    int written = 0;
    for (; at < end && *at >= '0' && *at <= '9'; ++at) {
        if (written > 100) return nullptr;
        written = written * 10 + (*at - '0');
    }
    exponent += negativeExponent ? -written : written;
    return at;
}

// The float of `mantissa` (below 10^7) times ten to `exponent`; false when the exponent is out of reach.
bool ShortDecimalValue(std::uint32_t mantissa, int exponent, bool negative, float& value) {
    float result = 0.0f;
    if (mantissa != 0) {
        if (exponent < -10 || exponent > 10) return false;
        result = exponent >= 0 ? float(mantissa) * kShortDecimalPowers[exponent]
                               : static_cast<float>(double(mantissa) * kShortDecimalInversePowers[-exponent]);
    }
    value = negative ? -result : result;
    return true;
}

// One character at a time; also what reads a number within eight bytes of the end of its text.
const char* ParseShortDecimalScalar(const char* at, const char* const end, float& value) {
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    const char* const start = at;
    // Leading zeros add no significant digit; the digits after them all do.
    while (at < end && *at == '0') ++at;
    const char* significant = at;
    std::uint32_t mantissa = 0;  // wraps past nine digits, when the text is not taken anyway
    for (; at < end && isDigit(*at); ++at) mantissa = mantissa * 10 + std::uint32_t(*at - '0');
    std::ptrdiff_t digits = at - significant;
    bool any = at != start;
    int exponent = 0;
    if (at < end && *at == '.') {
        const char* const fraction = ++at;
        if (mantissa == 0) {
            while (at < end && *at == '0') ++at;
        }
        significant = at;
        for (; at < end && isDigit(*at); ++at) mantissa = mantissa * 10 + std::uint32_t(*at - '0');
        digits += at - significant;
        exponent = -static_cast<int>(std::min<std::ptrdiff_t>(at - fraction, std::ptrdiff_t{1} << 30));
        any = any || at != fraction;
    }
    if (digits > 7) return nullptr;
    if (!any) return nullptr;
    if (at < end && (*at == 'e' || *at == 'E')) {
        at = ReadDecimalExponent(at + 1, end, exponent);
        if (!at) return nullptr;
    }
    return ShortDecimalValue(mantissa, exponent, negative, value) ? at : nullptr;
}

// Eight bytes of text, the first in the lowest byte.
std::uint64_t LoadEightBytes(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// How many of the eight bytes, from the first, are decimal digits. A byte that is no digit is marked
// in its top bit; what a borrow or carry does to the bytes after it does not matter.
unsigned LeadingDigits(std::uint64_t word) {
    const std::uint64_t notDigit =
        ((word + 0x4646464646464646ull) | (word - 0x3030303030303030ull)) & 0x8080808080808080ull;
    return notDigit == 0 ? 8u : static_cast<unsigned>(std::countr_zero(notDigit)) / 8;
}

// The value of the first `count` (1..7) digits of the eight bytes: they are moved to the top, so the
// bytes below read as leading zeros, and the eight digits are combined pairwise.
std::uint32_t LeadingDigitsValue(std::uint64_t word, unsigned count) {
    word = (word - 0x3030303030303030ull) << (8 * (8 - count));
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<std::uint32_t>(word);
}

constexpr std::uint32_t kTenPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The form the writer gives every float ("%g", six significant digits) converted exactly as
// std::from_chars would, but several times faster: at most seven significant digits and a power of
// ten within 1e-10..1e10 are all exact floats, so one multiplication or division rounds once, and
// correctly. Reads from `at` up to the first character that cannot continue the number and returns
// where it stopped; null for any text it does not take (blanks, '+', more digits, a larger exponent,
// "inf", hex), which the standard conversion then reads.
// Each run of digits is read eight bytes at a time where the text lasts that long; it takes and
// refuses exactly what ParseShortDecimalScalar does.
const char* ParseShortDecimal(const char* at, const char* const end, float& value) {
    const char* const first = at;
    const bool negative = at < end && *at == '-';
    if (negative) ++at;
    const char* const start = at;
    while (at < end && *at == '0') ++at;
    // The run of digits and the fraction's are each read from eight bytes, which must lie in the text.
    if (end - at < 17) return ParseShortDecimalScalar(first, end, value);
    std::uint64_t word = LoadEightBytes(at);
    unsigned digits = LeadingDigits(word);
    if (digits > 7) return nullptr;
    std::uint32_t mantissa = digits == 0 ? 0 : LeadingDigitsValue(word, digits);
    at += digits;
    bool any = at != start;
    int exponent = 0;
    if (*at == '.') {
        const char* const fraction = ++at;
        if (mantissa == 0) {
            while (at < end && *at == '0') ++at;
            if (end - at < 8) return ParseShortDecimalScalar(first, end, value);
        }
        word = LoadEightBytes(at);
        const unsigned more = LeadingDigits(word);
        if (digits + more > 7) return nullptr;
        if (more != 0) mantissa = mantissa * kTenPowers[more] + LeadingDigitsValue(word, more);
        digits += more;
        at += more;
        exponent = -static_cast<int>(std::min<std::ptrdiff_t>(at - fraction, std::ptrdiff_t{1} << 30));
        any = any || at != fraction;
    }
    if (!any) return nullptr;
    if (at < end && (*at == 'e' || *at == 'E')) {
        at = ReadDecimalExponent(at + 1, end, exponent);
        if (!at) return nullptr;
    }
    return ShortDecimalValue(mantissa, exponent, negative, value) ? at : nullptr;
}

// The value of the first `count` (0..8) digits of the eight bytes, as LeadingDigitsValue; 0 for none.
std::uint32_t LeadingDigitsValueUpToEight(std::uint64_t word, unsigned count) {
    const unsigned drop = 4 * (8 - count);  // shifted in two halves: all eight bytes go for no digit
    word = ((word - 0x3030303030303030ull) << drop) << drop;
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return static_cast<std::uint32_t>(word);
}

// ParseShortDecimal for the forms the writer gives most ("-12.3456", "0.0864729", "96000"), with
// fewer branches: the digits before the point and after it are each read from eight bytes with
// their leading zeros, and only the mantissa they make is judged. It is below 10^7 exactly when
// the text has at most seven significant digits, the numbers ParseShortDecimal takes. Anything
// else (an exponent, eight digits in a run, no digit, text near the end) goes to ParseShortDecimal.
const char* ParseCommonDecimal(const char* const first, const char* const end, float& value) {
    if (end - first < 18) return ParseShortDecimal(first, end, value);
    const bool negative = *first == '-';
    const char* const at = first + (negative ? 1 : 0);
    const std::uint64_t word = LoadEightBytes(at);
    const unsigned whole = LeadingDigits(word);
    std::uint64_t mantissa = LeadingDigitsValueUpToEight(word, whole);
    const char* stop = at + whole;
    int exponent = 0;
    if (*stop == '.') {
        const std::uint64_t fractionWord = LoadEightBytes(stop + 1);
        const unsigned fraction = LeadingDigits(fractionWord);
        if (fraction == 8 || whole == 8) return ParseShortDecimal(first, end, value);
        mantissa = mantissa * kTenPowers[fraction] + LeadingDigitsValueUpToEight(fractionWord, fraction);
        exponent = -static_cast<int>(fraction);
        stop += 1 + fraction;
        if (whole + fraction == 0) return ParseShortDecimal(first, end, value);
    } else if (whole == 0 || whole == 8) {
        return ParseShortDecimal(first, end, value);
    }
    if (*stop == 'e' || *stop == 'E' || mantissa >= 10000000) return ParseShortDecimal(first, end, value);
    ShortDecimalValue(static_cast<std::uint32_t>(mantissa), exponent, negative, value);
    return stop;
}

// ---- Fields of a row ----

NumberField ParseLeadingFloat(std::string_view text, float& value) {
    float quick = 0.0f;
    if (ParseShortDecimal(text.data(), text.data() + text.size(), quick) == text.data() + text.size()) {
        value = quick;
        return NumberField::Whole;
    }
    text = NumberStart(text);
    float parsed = 0.0f;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || !std::isfinite(parsed)) return NumberField::None;
    value = parsed;
    return result.ptr == text.data() + text.size() ? NumberField::Whole : NumberField::Leading;
}

// Each byte's value as a hexadecimal digit (either case); 16 for a byte that is none.
constexpr std::array<std::uint8_t, 256> kHexDigitValues = [] {
    std::array<std::uint8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[std::size_t(c)] = c >= '0' && c <= '9'   ? std::uint8_t(c - '0')
                                 : c >= 'a' && c <= 'f' ? std::uint8_t(c - 'a' + 10)
                                 : c >= 'A' && c <= 'F' ? std::uint8_t(c - 'A' + 10)
                                                        : std::uint8_t(16);
    }
    return values;
}();

// One field of a row line, [begin, end), with the end of its line: the quick number reads look at
// eight bytes at a time up to there, and stop at the tab that ends the field.
struct RowField {
    const char* begin;
    const char* end;
    const char* lineEnd;

    std::string_view View() const { return {begin, static_cast<std::size_t>(end - begin)}; }
};

// The field's number when ParseCommonDecimal takes all of it.
bool ReadShortDecimalAt(const RowField& field, float& value) {
    float parsed = 0.0f;
    if (ParseCommonDecimal(field.begin, field.lineEnd, parsed) != field.end) return false;
    value = parsed;
    return true;
}

// The field when it is sixteen hexadecimal digits, the form the writer gives a signature, read
// without a branch per digit; false otherwise. Sixteen digits always fit.
bool ReadSixteenHexDigitsAt(const RowField& field, std::uint64_t& value) {
    constexpr std::ptrdiff_t kDigits = 16;
    if (field.end - field.begin != kDigits) return false;
    std::uint64_t parsed = 0;
    unsigned notDigit = 0;
    for (std::ptrdiff_t i = 0; i < kDigits; ++i) {
        const unsigned digit = kHexDigitValues[static_cast<unsigned char>(field.begin[i])];
        notDigit |= digit;
        parsed = parsed << 4 | (digit & 15u);
    }
    if (notDigit & 16u) return false;
    value = parsed;
    return true;
}

// The field as a number into value when it parses (otherwise value keeps what it holds, or takes the
// number at its start). False when the field is not one whole number.
template <typename Integer>
bool ReadIntegerAt(const RowField& field, Integer& value, int base = 10) {
    if constexpr (std::is_same_v<Integer, std::uint64_t>) {
        if (base == 16 && ReadSixteenHexDigitsAt(field, value)) return true;
    }
    // One to eight digits, as the writer writes most numbers, read from one word; the tab after them
    // is no digit.
    const std::ptrdiff_t length = field.end - field.begin;
    if (base == 10 && length >= 1 && length <= 8 && field.lineEnd - field.begin >= 8) {
        const std::uint64_t word = LoadEightBytes(field.begin);
        if (LeadingDigits(word) == static_cast<unsigned>(length)) {
            value = static_cast<Integer>(LeadingDigitsValueUpToEight(word, static_cast<unsigned>(length)));
            return true;
        }
    }
    // Other digits, as the writer writes them: the conversion stops at the tab.
    Integer parsed{};
    const auto result = std::from_chars(field.begin, field.lineEnd, parsed, base);
    if (result.ec == std::errc() && result.ptr == field.end) {
        value = parsed;
        return true;
    }
    return ParseLeadingInteger(field.View(), value, base) == NumberField::Whole;
}

// The field's number when it has the plainest form the writer gives ("-12.3456", "0.0864729",
// "96000": a sign, one to eight digits with a point among them, at most seven significant), read
// with fewer steps than ParseCommonDecimal takes: the field's end is known, so the digits before
// and after the point are joined into one word of eight and combined once. Gives what
// ParseCommonDecimal gives for those; false for every other field.
[[gnu::always_inline]] inline bool ReadPlainDecimalAt(const RowField& field, float& value) {
    // The two words read lie within the line.
    if (field.lineEnd - field.begin < 18) return false;
    const bool negative = *field.begin == '-';
    const char* const at = field.begin + (negative ? 1 : 0);
    const std::uint64_t wholeWord = LoadEightBytes(at);
    const unsigned whole = LeadingDigits(wholeWord);
    const char* const point = at + whole;
    const bool hasPoint = *point == '.';
    const std::uint64_t fractionWord = LoadEightBytes(point + 1);
    const unsigned fraction = hasPoint ? LeadingDigits(fractionWord) : 0;
    const char* const stop = hasPoint ? point + 1 + fraction : point;
    if ((stop != field.end) | (whole == 0) | (hasPoint & (fraction == 0)) | (whole + fraction > 8)) return false;
    // The digits before the point go to the top bytes, then down past the fraction's, which take the
    // top bytes; the bytes below read as leading zeros. A borrow from a byte past the digits only
    // reaches bytes that are shifted out.
    constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    std::uint64_t digits = ((wholeWord - kZeros) << (8 * (8 - whole))) >> (8 * fraction);
    const unsigned drop = 4 * (8 - fraction);  // in two halves: no fraction shifts all eight bytes out
    digits |= ((fractionWord - kZeros) << drop) << drop;
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
              (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    if (digits >= 10000000) return false;
    // As ShortDecimalValue: one rounding (a power of 1 for a whole number changes nothing), and the
    // sign on an unsigned magnitude, zero included.
    const auto magnitude = static_cast<float>(static_cast<double>(digits) * kShortDecimalInversePowers[fraction]);
    value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(magnitude) | (negative ? 0x80000000u : 0u));
    return true;
}

// Every form ReadPlainDecimalAt leaves.
[[gnu::noinline]] bool ReadOtherDecimalAt(const RowField& field, float& value) {
    return ReadShortDecimalAt(field, value) || ParseLeadingFloat(field.View(), value) == NumberField::Whole;
}

bool ReadFloatAt(const RowField& field, float& value) {
    return ReadPlainDecimalAt(field, value) || ReadOtherDecimalAt(field, value);
}

// Where the fields of a row line lie, found in one pass: field i runs from bounds[i] + 1 up to
// bounds[i + 1], for every i up to `tabs`, the number of tabs found (at most the `most` asked for,
// at most kMaxRowTabs). bounds[0] stands one before the line, where a tab before it would, and
// bounds[tabs + 1] at its end, so that the field after the last tab found runs to the end. The tabs
// of each 64 bytes are written out without a branch per tab: a row has a tab every few bytes, in no
// pattern a branch could learn.
constexpr int kMaxRowTabs = 48;
struct RowTabs {
    // Room for the positions written past the count while the last bytes are looked at.
    std::uint32_t bounds[kMaxRowTabs + 66];
    int tabs = 0;
};

#if defined(__SSE2__)
// The tabs among the 16 bytes at `at`, one bit each.
std::uint64_t TabBits16(const char* at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
}
#endif

// Writes the offsets of the set bits of `bits` (tabs from offset `base`) at `out`: the first
// `unconditional` whether they are set or not, the rest one by one. How many bits were set.
template <int unconditional>
int WriteTabOffsets(std::uint64_t bits, std::uint32_t base, std::uint32_t* out) {
    int count = 0;
    for (int i = 0; i < unconditional; ++i) {
        out[i] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
        count += bits != 0 ? 1 : 0;
        bits &= bits - 1;
    }
    for (; bits != 0; bits &= bits - 1) out[count++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
    return count;
}

void FindRowTabs(std::string_view line, int most, RowTabs& tabs) {
    const char* const data = line.data();
    const std::size_t size = line.size();
    std::uint32_t* const found = tabs.bounds + 1;
    int count = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    for (; at + 64 <= size && count < most; at += 64) {
        const std::uint64_t bits = TabBits16(data + at) | TabBits16(data + at + 16) << 16 |
                                   TabBits16(data + at + 32) << 32 | TabBits16(data + at + 48) << 48;
        count += WriteTabOffsets<8>(bits, static_cast<std::uint32_t>(at), found + count);
    }
    for (; at + 16 <= size && count < most; at += 16) {
        count += WriteTabOffsets<2>(TabBits16(data + at), static_cast<std::uint32_t>(at), found + count);
    }
#endif
    for (; at < size && count < most; ++at) {
        if (data[at] == '\t') found[count++] = static_cast<std::uint32_t>(at);
    }
    tabs.tabs = std::min(count, most);
    tabs.bounds[0] = static_cast<std::uint32_t>(-1);
    tabs.bounds[tabs.tabs + 1] = static_cast<std::uint32_t>(size);
}

// ---- Headers and rows ----

struct LibraryReadContext {
    LibraryPalette& palette;
    FileIdRegistry& registry;
    LibraryReadReport& report;
    LibraryReadThreads threads = LibraryReadThreads::kAuto;
    int schema = 3;
    // The rows that may form multi-mono sets, found while each row is at hand.
    std::vector<MultiMonoCandidate> candidates{};
    // The rows read in order that keep an id, counted while each row is at hand.
    std::size_t rowsWithId = 0;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

void ReadHeaderLine(LibraryReadContext& context, std::string_view line) {
    LibraryPalette& palette = context.palette;
    bool& damaged = context.report.damaged;
    const auto value = [&line](std::string_view prefix) { return line.substr(prefix.size()); };
    if (StartsWith(line, kLibraryFileVersionPrefix)) {
        damaged |= ParseLeadingInteger(value(kLibraryFileVersionPrefix), context.schema) != NumberField::Whole;
        palette.schema = context.schema;
    } else if (StartsWith(line, "# folder: ")) {
        palette.folder = std::string(value("# folder: "));
    } else if (StartsWith(line, "# files: ")) {
        std::uint64_t stated = 0;
        if (ParseLeadingInteger(value("# files: "), stated) == NumberField::Whole) {
            context.report.rowsStated = stated <= std::uint64_t(INT64_MAX) ? std::int64_t(stated) : INT64_MAX;
        } else {
            damaged = true;
        }
    } else if (StartsWith(line, "# scanned: ")) {
        damaged |= ParseLeadingInteger(value("# scanned: "), palette.scanned) != NumberField::Whole;
    } else if (StartsWith(line, "# savedPalette: ")) {
        palette.savedPalette = true;
    } else if (StartsWith(line, "# paletteInterpret: ")) {
        std::int32_t interpret = 0;
        if (ParseLeadingInteger(value("# paletteInterpret: "), interpret) == NumberField::Whole && interpret >= 0 &&
            interpret <= 3) {
            palette.paletteInterpret = interpret;
        } else {
            damaged = true;
        }
    } else if (StartsWith(line, "# mmDisableGrouping: ")) {
        palette.mmDisableGrouping = true;
    } else if (StartsWith(line, "# previousName: ")) {
        palette.previousName.emplace_back(value("# previousName: "));
    }
}

// Reads the fields of one row in order; `whole` is cleared by the first field that is missing or
// does not hold what the writer writes there. The row's tabs are found first, in one pass, so that
// reading a field waits for no other field's read.
struct RowFields {
    std::string_view line;
    RowTabs tabs;
    int next = 0;  // the field to read next
    bool whole = true;

    RowFields(std::string_view rowLine, int fieldsBeforeRest) : line(rowLine) {
        FindRowTabs(rowLine, fieldsBeforeRest, tabs);
    }

    // Whether the row holds field `index`: every field up to the one after the last tab.
    bool Holds(int index) const { return index <= tabs.tabs; }
    const char* Begin(int index) const { return line.data() + static_cast<std::uint32_t>(tabs.bounds[index] + 1); }
    const char* End(int index) const { return line.data() + tabs.bounds[index + 1]; }
    // The next field; false (and `whole` cleared) when the row holds no more.
    bool Take(RowField& field) {
        const int index = next++;
        if (!Holds(index)) {
            whole = false;
            return false;
        }
        field = RowField{Begin(index), End(index), line.data() + line.size()};
        return true;
    }

    float Float() {
        float value = 0.0f;
        RowField field;
        if (Take(field)) whole &= ReadFloatAt(field, value);
        return value;
    }
    std::int32_t Int() {
        std::int32_t value = 0;
        Optional(value);
        return value;
    }
    // Keeps value's default unless the field holds a number; hexadecimal with base 16.
    template <typename Integer>
    void Optional(Integer& value, int base = 10) {
        RowField field;
        if (Take(field)) whole &= ReadIntegerAt(field, value, base);
    }
    // The same for a number that must lie in [low, high] to be taken.
    void InRange(std::int32_t& value, std::int32_t low, std::int32_t high) {
        std::int32_t parsed = value;
        Optional(parsed);
        if (parsed >= low && parsed <= high) {
            value = parsed;
        } else {
            whole = false;
        }
    }
    // The next field as it stands; empty when the row holds no more.
    std::string Raw() {
        RowField field;
        return Take(field) ? std::string(field.View()) : std::string();
    }
    // The next field with its escapes undone.
    std::string Text() {
        RowField field;
        return Take(field) ? Unescaped(field.View()) : std::string();
    }
    // Whether a field follows the one read last.
    bool HoldsMore() const { return Holds(next); }
    // Everything after the fields read, tabs included, with its escapes undone; empty when the row
    // holds no more. Reads no further field.
    std::string Rest() {
        const int index = next;
        next = kMaxRowTabs + 1;
        if (!Holds(index)) return std::string();
        const char* const begin = Begin(index);
        return Unescaped(std::string_view(begin, static_cast<std::size_t>(line.data() + line.size() - begin)));
    }

    // Most texts hold no escape: they are copied as they stand.
    static std::string Unescaped(std::string_view field) {
        return std::memchr(field.data(), '\\', field.size()) == nullptr ? std::string(field) : UnescapeTsvField(field);
    }
};

// The columns before the id column (schema 4 on): every read of a row's field takes exactly one
// tab-separated field.
constexpr int kColumnsBeforeId = 29;

// Reads one row line into `row`, a fresh row; false when the line holds no path, and then only the
// path was read. `damaged` is raised for such a row and for one that is not whole.
bool ReadRowInto(const int schema, std::string_view line, LibraryFile& row, bool& damaged) {
    // The fields read one by one; what follows them is the tags column (schema 9 on) or the
    // description.
    const int fieldsBeforeRest = kColumnsBeforeId + (schema >= 4 ? 3 : 0) + (schema >= 5) + (schema >= 6) +
                                 (schema >= 7) + (schema >= 8) + (schema >= 10) + (schema >= 9);
    RowFields fields(line, fieldsBeforeRest);
    row.path = fields.Text();
    if (row.path.empty()) {
        damaged = true;
        return false;
    }
    row.name = fields.Text();
    row.duration = fields.Float();
    row.sampleRate = fields.Float();
    row.channels = std::clamp(fields.Int(), 0, 64);
    row.bits = fields.Int();
    for (float& energy : row.bandEnergy) energy = fields.Float();
    row.weight = fields.Float();
    row.highRatio = fields.Float();
    row.bandCentre = fields.Float();
    row.peakToRmsDb = fields.Float();
    row.peakPos = fields.Float();
    row.zeroCrossRate = fields.Float();
    row.crestDb = fields.Float();
    row.rmsDb = fields.Float();
    row.temporalCentroid = fields.Float();
    row.spectralFlux = fields.Float();
    row.pitchHz = fields.Float();
    row.midiNote = fields.Int();
    row.pitchCents = fields.Float();
    row.pitchConfidence = fields.Float();
    row.flatness = fields.Float();
    row.harmonicRatio = fields.Float();
    row.onsetPos = fields.Float();
    row.riseTime = fields.Float();

    if (schema >= 4) {
        row.fileId = fields.Raw();  // the writer escapes no id
        fields.Optional(row.hash, 16);
        fields.Optional(row.size);
    }
    if (schema >= 5) fields.Optional(row.mtime);
    if (schema >= 6) {
        // Read for its form only: the rows are grouped again after the read.
        fields.Optional(row.groupHash);
        row.groupHash = 0;
    }
    if (schema >= 7) fields.InRange(row.layoutClass, kLayoutUndetermined, kLayoutAmbisonic);
    if (schema >= 8) fields.InRange(row.interpret, 0, 3);
    if (schema >= 10) row.inharmonicity = fields.Float();
    if (schema >= 9) {
        row.description = fields.Text();
        // The writer ends every row with the tags column, empty or not.
        if (!fields.HoldsMore()) fields.whole = false;
        row.tags = fields.Rest();
    } else {
        // Before schema 9 the description is the rest of the line, and may be missing.
        row.description = fields.Rest();
    }
    if (!fields.whole) damaged = true;
    return true;
}

// Where the row line's id column starts, as ReadRowInto reaches it: just after its
// kColumnsBeforeId-th tab; npos when it has fewer.
std::size_t IdColumnStart(std::string_view line) {
    RowTabs tabs;
    FindRowTabs(line, kColumnsBeforeId, tabs);
    return tabs.tabs == kColumnsBeforeId ? tabs.bounds[kColumnsBeforeId] + std::size_t(1) : std::string_view::npos;
}

// Whether a schema 4 row line keeps an id: it has a path (only an empty path field reads as an
// empty path: an escape always stands for a byte) and text in its id column.
bool RowHasId(std::string_view line, std::size_t idColumn) {
    return !line.empty() && line.front() != '\t' && idColumn < line.size() && line[idColumn] != '\t';
}

void ReadRow(LibraryReadContext& context, std::string_view line) {
    std::vector<LibraryFile>& files = context.palette.files;
    LibraryFile& row = files.emplace_back();
    if (!ReadRowInto(context.schema, line, row, context.report.damaged)) {
        files.pop_back();
        return;
    }
    if (!row.fileId.empty()) ++context.rowsWithId;
    MultiMonoCandidate candidate;
    if (FindMultiMonoCandidate(row, files.size() - 1, candidate)) context.candidates.push_back(std::move(candidate));
}

enum class LineKind { kBlank, kHeader, kRow, kTooLong };

// What the reader makes of a line (without its LF); a CR at its end is taken off a line it reads.
LineKind KindOfLine(std::string_view& line) {
    if (line.size() > kMaxLibraryLineBytes) return LineKind::kTooLong;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return LineKind::kBlank;
    return line.front() == '#' ? LineKind::kHeader : LineKind::kRow;
}

void ReadLine(LibraryReadContext& context, std::string_view line) {
    switch (KindOfLine(line)) {
        case LineKind::kTooLong: context.report.damaged = true; break;
        case LineKind::kBlank: break;
        case LineKind::kHeader: ReadHeaderLine(context, line); break;
        case LineKind::kRow: ReadRow(context, line); break;
    }
}

// ---- Ids and the budget ----

// Registers the ids of the rows in order, as RegisterFileRef would one by one, taking the registry's
// lock once per batch of rows: a large library neither pays for a lock per row nor keeps the lock
// from other threads for the whole list. `withId` rows keep an id.
void RegisterRowIds(const std::vector<LibraryFile>& rows, std::size_t withId, FileIdRegistry& registry) {
    constexpr std::size_t kRowsPerLock = 4096;
    constexpr std::size_t kRowsPerStep = 16;
    for (std::size_t begin = 0; begin < rows.size(); begin += kRowsPerLock) {
        const std::size_t end = std::min(rows.size(), begin + kRowsPerLock);
        std::lock_guard<std::mutex> lock(registry.mutex);
        // One reservation for every id: the maps do not regrow while a large library goes in.
        if (begin == 0) ReserveFileIdsLocked(registry, withId);
        for (std::size_t step = begin; step < end; step += kRowsPerStep) {
            // The maps' memory for a few rows is asked for at once, so that the reads overlap, and the
            // rows go in once it has come.
            const std::size_t stepEnd = std::min(end, step + kRowsPerStep);
            for (std::size_t i = step; i < stepEnd; ++i) {
                if (!rows[i].fileId.empty()) PrefetchFileRefLocked(registry, rows[i].fileId, rows[i].hash, rows[i].size);
            }
            for (std::size_t i = step; i < stepEnd; ++i) {
                const LibraryFile& row = rows[i];
                if (!row.fileId.empty()) RegisterFileRefLocked(registry, row.fileId, row.path, row.hash, row.size);
            }
        }
    }
}

// The lines of the text that hold rows (neither empty nor a header), counted without reading them;
// what the record budget is judged by.
bool CountsAsRowLine(std::string_view line) {
    return !line.empty() && line[0] != '#' && line[0] != '\r';
}

// Calls visit(offset, line) for each line of the text (without its LF), from the first.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const char* const start = text.data() + offset;
        const void* const lf = std::memchr(start, '\n', text.size() - offset);
        const std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : text.size() - offset;
        visit(offset, std::string_view(start, length));
        offset += length + 1;
    }
}

std::size_t CountRowLines(std::string_view text) {
    std::size_t rows = 0;
    ForEachLine(text, [&rows](std::size_t, std::string_view line) { rows += CountsAsRowLine(line) ? 1 : 0; });
    return rows;
}

// False, with the read refused, when `rows` rows of this text would take more memory than the
// record budget allows. A row's texts take no more than the file's bytes; its record is what a few
// bytes of text can make large.
bool FitsRecordBudget(LibraryReadContext& context, std::size_t rows, std::size_t textBytes) {
    if (rows * sizeof(LibraryFile) + textBytes <= FileRecordBudget(textBytes)) return true;
    context.report.refused = true;
    return false;
}

// An empty row list with room for `rows` rows, in large pages, and the damage of a text cut short.
void StartRows(LibraryReadContext& context, std::string_view text, std::size_t rows) {
    context.palette.files.clear();
    context.palette.files.reserve(rows);
    // Fresh memory for a large list costs far less to fill in large pages.
    AdviseHugePages(context.palette.files.data(), context.palette.files.capacity() * sizeof(LibraryFile));
    // The writer ends every line with a line break: text after the last one was cut short.
    if (!text.empty() && text.back() != '\n') context.report.damaged = true;
}

void EndRows(LibraryReadContext& context) {
    LibraryReadReport& report = context.report;
    report.rowsRead = context.palette.files.size();
    if (report.rowsStated >= 0 && std::uint64_t(report.rowsStated) != report.rowsRead) report.damaged = true;
}

// Reads the lines one after another on this thread.
void ReadLinesInOrder(LibraryReadContext& context, std::string_view text) {
    ForEachLine(text, [&context](std::size_t, std::string_view line) { ReadLine(context, line); });
    RegisterRowIds(context.palette.files, context.rowsWithId, context.registry);
}

// ---- Several threads ----

// Reading a large text on several threads.
//
// Design note: the text is cut into chunks of whole lines. A first pass counts each chunk's rows
// (so each knows the place of its first row in the list), those with a path and those that keep an
// id, and notes where its first row and last header line are. When every header line comes before
// the first row (as the writer puts them), the rows are read into their places on every thread, the
// places being made chunk by chunk just ahead of the reading, and reading a chunk makes its rows'
// ids ready for the registry (each id's key, and a copy of its path for a new entry). One thread
// registers them, chunk after chunk, reading a chunk itself while the one it needs is being read
// (see SpreadRows). A text with a header line among its rows is read in order instead: a version
// line there changes how the rows after it read. The first pass takes the schema from the header
// lines before the first row, read aside, so that a read refused against the record budget leaves
// the palette as it was.
// The ids must go into the registry in row order, after one reservation for all of them (the map's
// reservation and its order of registration decide the order a relink visits entries in). The first
// pass judges each row's id by the test RowHasId, which holds exactly for the rows ReadRowInto keeps
// with an id, so the reservation is made for exactly the ids the rows hold.
// A row without a path leaves its place empty; such places are removed at the end, and the
// multi-mono candidates are then found again on the final list.

struct LineChunk {
    std::size_t begin = 0;  // offsets of its whole lines in the text
    std::size_t end = 0;
    std::size_t budgetRows = 0;    // lines CountsAsRowLine
    std::size_t rowLines = 0;      // lines read as rows: each takes a place in the list
    std::size_t rowsWithPath = 0;  // of those, the ones that are kept
    std::size_t rowsWithId = 0;    // of those, the ones that keep an id
    std::size_t firstRow = std::string_view::npos;    // offset of its first row line
    std::size_t lastHeader = std::string_view::npos;  // offset of its last header line
    std::size_t firstPlace = 0;
    bool damaged = false;
    std::vector<PreparedFileRef> ids{};  // its rows' ids, in order, ready for the registry
    std::vector<MultiMonoCandidate> candidates{};
};

// Chunks of about `bytes` bytes, each ending after a line break (the last at the end of the text).
std::vector<LineChunk> CutIntoLineChunks(std::string_view text, std::size_t bytes) {
    std::vector<LineChunk> chunks;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.size();
        if (text.size() - begin > bytes) {
            const void* lf = std::memchr(text.data() + begin + bytes - 1, '\n', text.size() - begin - bytes + 1);
            if (lf) end = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        }
        LineChunk& chunk = chunks.emplace_back();
        chunk.begin = begin;
        chunk.end = end;
        begin = end;
    }
    return chunks;
}

// The offset of the text's first row line; the text's size when it has none.
std::size_t FirstRowLine(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t lf = std::min(text.find('\n', offset), text.size());
        std::string_view line = text.substr(offset, lf - offset);
        if (KindOfLine(line) == LineKind::kRow) return offset;
        offset = lf + 1;
    }
    return text.size();
}

void ReadHeaderLines(LibraryReadContext& context, std::string_view headers) {
    ForEachLine(headers, [&context](std::size_t, std::string_view line) {
        if (KindOfLine(line) == LineKind::kHeader) ReadHeaderLine(context, line);
    });
}

void CountChunkLines(std::string_view text, int schema, LineChunk& chunk) {
    ForEachLine(text.substr(chunk.begin, chunk.end - chunk.begin), [&](std::size_t offset, std::string_view line) {
        chunk.budgetRows += CountsAsRowLine(line) ? 1 : 0;
        switch (KindOfLine(line)) {
            case LineKind::kRow:
                if (chunk.rowLines++ == 0) chunk.firstRow = chunk.begin + offset;
                if (line.front() != '\t') ++chunk.rowsWithPath;  // as RowHasId judges a path
                if (schema >= 4 && RowHasId(line, IdColumnStart(line))) ++chunk.rowsWithId;
                break;
            case LineKind::kHeader: chunk.lastHeader = chunk.begin + offset; break;
            case LineKind::kBlank:
            case LineKind::kTooLong: break;
        }
    });
}

// Registers the ids in order, as RegisterRowIds would register their rows.
void RegisterChunkIds(std::vector<PreparedFileRef>& ids, FileIdRegistry& registry) {
    // The registry's memory for an id is asked for this many ids ahead of its registration.
    constexpr std::size_t kIdsAhead = 16;
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto prefetch = [&](std::size_t i) { PrefetchFileRefLocked(registry, ids[i].id, ids[i].hash, ids[i].size); };
    for (std::size_t i = 0; i < std::min(kIdsAhead, ids.size()); ++i) prefetch(i);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i + kIdsAhead < ids.size()) prefetch(i + kIdsAhead);
        RegisterPreparedFileRefLocked(registry, ids[i]);
    }
}

// Reads the row lines of the chunk into their places, and makes the ids of the rows it keeps ready
// for the registry, as RegisterRowIds takes them from the rows; header lines were read already.
void ReadChunkRows(std::string_view text, int schema, LibraryFile* places, LineChunk& chunk) {
    chunk.ids.reserve(chunk.rowsWithId);
    std::size_t place = chunk.firstPlace;
    ForEachLine(text.substr(chunk.begin, chunk.end - chunk.begin), [&](std::size_t, std::string_view line) {
        switch (KindOfLine(line)) {
            case LineKind::kRow: {
                LibraryFile& row = places[place];
                if (ReadRowInto(schema, line, row, chunk.damaged)) {
                    if (!row.fileId.empty()) chunk.ids.push_back(PreparedFileRef{row.fileId, row.path, row.hash, row.size});
                    MultiMonoCandidate candidate;
                    if (FindMultiMonoCandidate(row, place, candidate)) chunk.candidates.push_back(std::move(candidate));
                }
                ++place;
                break;
            }
            case LineKind::kTooLong: chunk.damaged = true; break;
            case LineKind::kBlank:
            case LineKind::kHeader: break;
        }
    });
}

// The rows of a spread read and the registering of their ids, done by every thread that comes to
// it. The first thread to come makes the places, one chunk's rows at a time in chunk order, before
// it reads; the others take chunks to read in order and wait only until their chunk's places are
// made, which takes far less than reading them. StartRows made room for every place, so no step
// moves the list, and the places a step makes lie beyond every place being read. Reading a chunk
// also makes its ids ready. One thread registers the chunks' ids in chunk order; while the chunk
// it needs is still being read it reads the next chunk nobody has taken, and it waits only when
// none is left. A thread waits only for work already taken, so the read finishes with any number
// of threads.
class SpreadRows {
public:
    SpreadRows(std::string_view text, int schema, std::vector<LineChunk>& chunks, std::vector<LibraryFile>& rows,
               std::size_t places)
        : text_(text), schema_(schema), chunks_(chunks), rows_(rows), states_(chunks.size()) {
        rows_.reserve(places);
        places_ = rows_.data();
    }

    // Reads chunks until none is left to take.
    void Read() {
        while (ReadNext()) {
        }
    }

    // Registers every chunk's ids in order; stops at a chunk whose read failed (the spread then raises
    // that failure).
    void RegisterAll(FileIdRegistry& registry) {
        for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
            while (states_[chunk].load() == kUnread) {
                if (ReadNext()) continue;
                std::unique_lock<std::mutex> lock(mutex_);
                readChunks_.wait(lock, [&] { return states_[chunk].load() != kUnread; });
            }
            if (states_[chunk].load() == kFailed) return;
            RegisterChunkIds(chunks_[chunk].ids, registry);
            std::vector<PreparedFileRef>().swap(chunks_[chunk].ids);
        }
    }

private:
    static constexpr int kUnread = 0;
    static constexpr int kRead = 1;
    static constexpr int kFailed = 2;
    static_assert(std::is_nothrow_default_constructible_v<LibraryFile>);

    // Reads the next chunk nobody has taken; false when every chunk was taken.
    bool ReadNext() {
        if (!makerCame_.load() && !makerCame_.exchange(true)) MakePlaces();
        const std::size_t chunk = nextChunk_.fetch_add(1);
        if (chunk >= chunks_.size()) return false;
        for (std::size_t made = chunksMade_.load(); made <= chunk; made = chunksMade_.load()) chunksMade_.wait(made);
        try {
            ReadChunkRows(text_, schema_, places_, chunks_[chunk]);
        } catch (...) {
            Settle(chunk, kFailed);
            throw;
        }
        Settle(chunk, kRead);
        return true;
    }

    void MakePlaces() {
        for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
            rows_.resize(chunks_[chunk].firstPlace + chunks_[chunk].rowLines);
            chunksMade_.store(chunk + 1);
            chunksMade_.notify_all();
        }
    }

    void Settle(std::size_t chunk, int state) {
        {
            // Under the lock, so that the registering thread cannot miss the change between its look
            // and its wait.
            std::lock_guard<std::mutex> lock(mutex_);
            states_[chunk].store(state);
        }
        readChunks_.notify_all();
    }

    std::string_view text_;
    int schema_;
    std::vector<LineChunk>& chunks_;
    std::vector<LibraryFile>& rows_;
    LibraryFile* places_ = nullptr;
    std::vector<std::atomic<int>> states_;
    std::atomic<bool> makerCame_{false};
    std::atomic<std::size_t> chunksMade_{0};
    std::atomic<std::size_t> nextChunk_{0};
    std::mutex mutex_;
    std::condition_variable readChunks_;
};

// Text below this is read on one thread: spreading it would cost more than it saves.
constexpr std::size_t kSpreadChunkBytes = 256u << 10;
constexpr std::size_t kSmallestSpreadText = 4 * kSpreadChunkBytes;
// Chunks when a spread is asked for whatever the text's size, so that short texts cut into many.
constexpr std::size_t kForcedSpreadChunkBytes = 256;

// ReadLines on several threads (see above).
bool ReadLinesSpread(LibraryReadContext& context, std::string_view text, int threads) {
    const std::size_t firstRow = FirstRowLine(text);
    const std::string_view headers = text.substr(0, firstRow);
    LibraryPalette scratch = InitLibraryPalette();
    LibraryReadReport scratchReport;
    LibraryReadContext aside{scratch, context.registry, scratchReport};
    ReadHeaderLines(aside, headers);
    const int schema = aside.schema;

    std::vector<LineChunk> chunks = CutIntoLineChunks(
        text, context.threads == LibraryReadThreads::kAlways ? kForcedSpreadChunkBytes : kSpreadChunkBytes);
    SpreadOverParkedHelpers(static_cast<int>(chunks.size()), threads,
                            [&](int index) { CountChunkLines(text, schema, chunks[static_cast<std::size_t>(index)]); });
    std::size_t budgetRows = 0;
    std::size_t places = 0;
    std::size_t rowsWithPath = 0;
    std::size_t ids = 0;
    bool headerAmongRows = false;
    for (LineChunk& chunk : chunks) {
        budgetRows += chunk.budgetRows;
        chunk.firstPlace = places;
        places += chunk.rowLines;
        rowsWithPath += chunk.rowsWithPath;
        ids += chunk.rowsWithId;
        headerAmongRows |= chunk.lastHeader != std::string_view::npos && chunk.lastHeader > firstRow;
    }
    if (!FitsRecordBudget(context, budgetRows, text.size())) return false;
    if (headerAmongRows) {
        StartRows(context, text, std::min(budgetRows, std::size_t{1} << 20));
        ReadLinesInOrder(context, text);
        return true;
    }

    StartRows(context, text, places);
    ReadHeaderLines(context, headers);
    std::vector<LibraryFile>& rows = context.palette.files;
    // One thread registers and the rest read the rows; it joins the reading once its own task is done.
    SpreadRows spread(text, schema, chunks, rows, places);
    SpreadOverParkedHelpers(threads, threads, [&](int task) {
        if (task == 0) {
            // As in order: one reservation for every id, when any row is kept.
            if (rowsWithPath > 0) {
                std::lock_guard<std::mutex> lock(context.registry.mutex);
                ReserveFileIdsLocked(context.registry, ids);
            }
            spread.RegisterAll(context.registry);
        }
        spread.Read();
    });

    for (const LineChunk& chunk : chunks) context.report.damaged |= chunk.damaged;
    if (rowsWithPath == places) {
        for (LineChunk& chunk : chunks) {
            for (MultiMonoCandidate& candidate : chunk.candidates) context.candidates.push_back(std::move(candidate));
        }
    } else {
        // Only a row without a path leaves its place without one.
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const LibraryFile& row) { return row.path.empty(); }),
                   rows.end());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            MultiMonoCandidate candidate;
            if (FindMultiMonoCandidate(rows[i], i, candidate)) context.candidates.push_back(std::move(candidate));
        }
    }
    return true;
}

// ---- The whole text ----

// Hands each line of the text to the reader; a line longer than kMaxLibraryLineBytes is dropped.
// False, with nothing read, when the rows would take more memory than the record budget allows.
bool ReadLines(LibraryReadContext& context, std::string_view text) {
    if (StartsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const int threads = context.threads == LibraryReadThreads::kNever ? 1 : AllowedCpuCount();
    const bool spread = context.threads == LibraryReadThreads::kAlways ||
                        (threads > 1 && context.threads == LibraryReadThreads::kAuto && text.size() >= kSmallestSpreadText);
    if (spread) {
        if (!ReadLinesSpread(context, text, std::max(threads, 2))) return false;
    } else {
        const std::size_t rows = CountRowLines(text);
        if (!FitsRecordBudget(context, rows, text.size())) return false;
        // No text reserves more than a million rows ahead.
        StartRows(context, text, std::min(rows, std::size_t{1} << 20));
        ReadLinesInOrder(context, text);
    }
    EndRows(context);
    return true;
}

// Ends a read: the rows, read ungrouped, are grouped unless the palette asks for them to stay so.
bool FinishLibraryRead(LibraryReadContext& context) {
    LibraryPalette& palette = context.palette;
    if (!palette.mmDisableGrouping) GroupMultiMonoCandidates(palette.files, context.candidates);
    return !palette.files.empty() || !palette.folder.empty();
}

}  // namespace

// ---- Entry points ----

bool NextTsvField(TsvRowStream& row, std::string_view& field) {
    if (row.exhausted) return false;
    const std::size_t tab = row.rest.find('\t');
    if (tab == std::string_view::npos) {
        field = row.rest;
        row.rest = {};
        row.exhausted = true;
        return true;
    }
    field = row.rest.substr(0, tab);
    row.rest.remove_prefix(tab + 1);
    return true;
}

std::string_view RestOfTsvRow(TsvRowStream& row) {
    if (row.exhausted) return {};
    const std::string_view rest = row.rest;
    row.rest = {};
    row.exhausted = true;
    return rest;
}

float ReadTsvFloat(TsvRowStream& row) {
    const char* const rowEnd = row.rest.data() + row.rest.size();
    std::string_view field;
    float value = 0.0f;
    // As a row's number column reads.
    if (NextTsvField(row, field)) ReadFloatAt(RowField{field.data(), field.data() + field.size(), rowEnd}, value);
    return value;
}

int ReadTsvInt(TsvRowStream& row) {
    std::string_view field;
    int value = 0;
    if (NextTsvField(row, field)) ParseLeadingInteger(field, value);
    return value;
}

bool ReadLibraryText(std::string_view text, LibraryPalette& palette, FileIdRegistry& registry,
                     LibraryReadReport* report, LibraryReadThreads threads) {
    LibraryReadReport local;
    LibraryReadReport& out = report ? *report : local;
    out = LibraryReadReport{};
    LibraryReadContext context{palette, registry, out, threads};
    if (!ReadLines(context, text)) return false;
    return FinishLibraryRead(context);
}

bool LoadLibraryFile(const std::string& path, LibraryPalette& palette, FileIdRegistry& registry,
                     LibraryReadReport* report) {
    LibraryReadReport local;
    LibraryReadReport& out = report ? *report : local;
    out = LibraryReadReport{};
    FileBytes text;
    const FileReadStatus status = ReadWholeFileSpread(path, kMaxLibraryFileBytes, AllowedCpuCount(), text);
    if (status == FileReadStatus::CannotOpen) return false;
    LibraryReadContext context{palette, registry, out};
    if (status == FileReadStatus::TooLarge) {
        out.refused = true;
    } else if (ReadLines(context, text.View())) {
        text = FileBytes{};
        palette.name = PathStem(path);
    }
    if (out.refused || out.damaged) {
        // What a later save would replace is kept aside first.
        NoteFileReadDamaged(path);
        std::printf("[Library] %s\n", DescribeLibraryReadProblem(path, out).c_str());
    }
    return !out.refused && FinishLibraryRead(context);
}

std::string DescribeLibraryReadProblem(const std::string& path, const LibraryReadReport& report) {
    const std::string name = PathFileName(path);
    if (report.refused) return name + " is too large to read; it was left unread";
    if (!report.damaged) return std::string();
    std::string text = name + " is damaged: " + std::to_string(report.rowsRead);
    text += report.rowsStated >= 0 ? " of " + std::to_string(report.rowsStated) + " rows" : " rows";
    text += " were read, values it could not read took their defaults";
    return text;
}
