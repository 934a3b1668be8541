#include "foundation/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>
#include <new>
#include <vector>

#include "foundation/text_encoding.h"

namespace {

constexpr int kMaxJsonDepth = 64;
constexpr std::size_t kMaxJsonCount = std::numeric_limits<uint32_t>::max();

// The one null handed out for missing members and elements; constant-initialised, never written.
constinit const JsonValue kSharedNull;

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A digit of a \u escape; any other character counts as 0.
inline unsigned HexDigitOrZero(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
    return 0;
}

// The neutral locale for the hexadecimal conversions that only strtod knows.
locale_t NeutralLocale() {
    static const locale_t neutral = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return neutral;
}

// Converts the number whose lexed run is [start, end); `whole` tells whether the run is one whole
// JSON number and is cleared when the conversion finds otherwise. The conversion may read past end:
// a hexadecimal form such as 0x1A is read whole although the run stopped after the 0. A run that is
// no JSON number reads as 0 when it does not convert or converts to a non-finite value, so no NaN
// or infinity comes of a misspelling. A JSON number is valid however many digits it has or how
// large its exponent is: one below the double range reads as 0 of its sign (or the nearest
// subnormal), one above it as an infinity of its sign, which the typed lookups refuse.
double ConvertJsonNumber(const char* start, const char* end, bool& whole) {
    const char* digits = start + (*start == '-' ? 1 : 0);
    double value = 0.0;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        whole = false;
        const locale_t neutral = NeutralLocale();
        if (neutral == locale_t(0)) return 0.0;
        value = strtod_l(start, nullptr, neutral);
        return std::isfinite(value) ? value : 0.0;
    }
    const auto result = std::from_chars(start, end, value);
    if (result.ptr != end) whole = false;
    if (result.ec == std::errc::result_out_of_range && whole) {
        // from_chars gives no value out of range; strtod gives the rounded one, reading the same run.
        const locale_t neutral = NeutralLocale();
        return neutral == locale_t(0) ? 0.0 : strtod_l(start, nullptr, neutral);
    }
    if (result.ec != std::errc()) {
        whole = false;
        return 0.0;
    }
    return value;
}

template <class T>
T* MoveIntoBlock(T* items, std::size_t count) {
    T* block = static_cast<T*>(::operator new(count * sizeof(T)));
    std::uninitialized_move_n(items, count, block);  // nothrow: moves only steal
    return block;
}

template <class T>
T* CopyIntoBlock(const T* items, std::size_t count) {
    T* block = static_cast<T*>(::operator new(count * sizeof(T)));
    try {
        std::uninitialized_copy_n(items, count, block);
    } catch (...) {
        ::operator delete(block);
        throw;
    }
    return block;
}

template <class T>
void FreeBlock(T* block, std::size_t count) noexcept {
    std::destroy_n(block, count);
    ::operator delete(block);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refused values

namespace {

// Only ever grows: a check compares it with what it was when the check began.
thread_local std::uint64_t tRefusedValues = 0;

}  // namespace

void NoteJsonValueRefused(const JsonValue& value) {
    if (&value != &kSharedNull) ++tRefusedValues;
}

JsonTypeCheck::JsonTypeCheck() : start_(tRefusedValues) {}

bool JsonTypeCheck::FoundRefused() const { return tRefusedValues != start_; }

// ---------------------------------------------------------------------------------------------
// JsonValue

JsonValue::JsonValue(const JsonValue& other) : payload_{}, count_(0), type_(JsonType::Null) {
    switch (other.type_) {
    case JsonType::String:
        SetString(other.text());
        return;
    case JsonType::Array:
        if (other.count_) payload_.elements = CopyIntoBlock(other.payload_.elements, other.count_);
        break;
    case JsonType::Object:
        if (other.count_) payload_.members = CopyIntoBlock(other.payload_.members, other.count_);
        break;
    default:
        payload_ = other.payload_;
        break;
    }
    count_ = other.count_;
    type_ = other.type_;
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
    if (this != &other) {
        JsonValue copy(other);
        swap(copy);
    }
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    // Taken out first, so a value moved from inside this tree survives the release of the old one.
    JsonValue taken(std::move(other));
    swap(taken);
    return *this;
}

void JsonValue::swap(JsonValue& other) noexcept {
    std::swap(payload_, other.payload_);
    std::swap(count_, other.count_);
    std::swap(type_, other.type_);
}

void JsonValue::Release() noexcept {
    switch (type_) {
    case JsonType::String:
        ::operator delete(payload_.chars);
        break;
    case JsonType::Array:
        if (payload_.elements) FreeBlock(payload_.elements, count_);
        break;
    case JsonType::Object:
        if (payload_.members) FreeBlock(payload_.members, count_);
        break;
    default:
        break;
    }
}

void JsonValue::SetNumber(double value) {
    Reset();
    payload_.number = value;
    type_ = JsonType::Number;
}

void JsonValue::SetBool(bool value) {
    Reset();
    payload_.boolean = value;
    type_ = JsonType::Bool;
}

void JsonValue::SetString(std::string_view bytes) {
    Reset();
    const std::size_t size = bytes.size() < kMaxJsonCount ? bytes.size() : kMaxJsonCount;
    if (size) {
        char* block = static_cast<char*>(::operator new(size + 1));
        std::memcpy(block, bytes.data(), size);
        block[size] = '\0';
        payload_.chars = block;
    }
    count_ = uint32_t(size);
    type_ = JsonType::String;
}

void JsonValue::TakeElements(JsonValue* items, std::size_t count) {
    Reset();
    if (count > kMaxJsonCount) count = kMaxJsonCount;
    if (count) payload_.elements = MoveIntoBlock(items, count);
    count_ = uint32_t(count);
    type_ = JsonType::Array;
}

void JsonValue::TakeMembers(JsonMember* items, std::size_t count) {
    Reset();
    if (count > kMaxJsonCount) count = kMaxJsonCount;
    if (count) payload_.members = MoveIntoBlock(items, count);
    count_ = uint32_t(count);
    type_ = JsonType::Object;
}

namespace {

// The first member of members whose key is key, else null. File readers look up dozens of short
// keys per object: the length and first byte tell most keys apart before any bytes are compared.
const JsonMember* FindMember(std::span<const JsonMember> members, std::string_view key) {
    const std::size_t size = key.size();
    for (const JsonMember& member : members) {
        const std::string_view stored = member.key();
        if (stored.size() != size) continue;
        if (size == 0) return &member;
        if (stored[0] == key[0] && std::memcmp(stored.data() + 1, key.data() + 1, size - 1) == 0) return &member;
    }
    return nullptr;
}

}  // namespace

const JsonValue& JsonValue::GetMember(std::string_view key) const {
    const JsonMember* member = FindMember(members(), key);
    return member ? member->value() : kSharedNull;
}

const JsonValue& JsonValue::GetElement(int index) const {
    const auto items = elements();
    if (index < 0 || std::size_t(index) >= items.size()) return kSharedNull;
    return items[std::size_t(index)];
}

bool JsonValue::HasMember(std::string_view key) const { return FindMember(members(), key) != nullptr; }

// ---------------------------------------------------------------------------------------------
// JsonKnownMembers

JsonKnownMembers::JsonKnownMembers(const JsonValue& object, const JsonKeyList& keys) {
    const int count = keys.size();
    for (int i = 0; i < count; ++i) found_[i] = &kSharedNull;
    const auto members = object.members();
    // The keys lie in blocks of their own: their loads are started together, not one after another.
    for (const JsonMember& member : members) __builtin_prefetch(member.key().data());
    for (const JsonMember& member : members) {
        const int index = keys.Find(member.key());
        if (index >= 0 && found_[index] == &kSharedNull) found_[index] = &member.value();  // the first wins
    }
}

// ---------------------------------------------------------------------------------------------
// The parser: one recursive pass. The items of the open containers wait on scratch stacks and
// move into one exact-size block when their container closes, so the tree keeps no spare room.

class JsonParser {
public:
    explicit JsonParser(const char* cursor) : p_(cursor) {}
    const char* cursor() const { return p_; }
    // False once anything was read that a strict reader would refuse: a value missing or misspelt
    // (NaN, Infinity), a number out of range, a string, array or object that the text ends inside,
    // a missing separator, or nesting past the depth limit.
    bool wellFormed() const { return wellFormed_; }

    void SkipWhitespace() {
        const char* p = p_;
        while (IsJsonSpace(*p)) ++p;
        p_ = p;
    }

    void ParseValue(JsonValue& out, int depth) {
        if (depth > kMaxJsonDepth) {
            // Too deep: null, and move on to the next delimiter of the enclosing container.
            wellFormed_ = false;
            out.Reset();
            const char* p = p_;
            while (*p && *p != ',' && *p != ']' && *p != '}') ++p;
            p_ = p;
            return;
        }
        SkipWhitespace();
        out.Reset();
        const char* p = p_;
        switch (*p) {
        case '{':
            ParseObject(out, depth);
            return;
        case '[':
            ParseArray(out, depth);
            return;
        case '"':
            out.SetString(ReadString());
            return;
        case 't':
            if (p[1] == 'r' && p[2] == 'u' && p[3] == 'e') {
                out.SetBool(true);
                p_ = p + 4;
            } else {
                wellFormed_ = false;
            }
            return;
        case 'f':
            if (p[1] == 'a' && p[2] == 'l' && p[3] == 's' && p[4] == 'e') {
                out.SetBool(false);
                p_ = p + 5;
            } else {
                wellFormed_ = false;
            }
            return;
        case 'n':
            if (p[1] == 'u' && p[2] == 'l' && p[3] == 'l') {
                p_ = p + 4;
            } else {
                wellFormed_ = false;
            }
            return;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            out.SetNumber(ReadNumber());
            return;
        default:
            wellFormed_ = false;
            return;  // end of text, a stray delimiter or a misspelt literal: null, nothing consumed
        }
    }

    double ReadNumber() {
        const char* start = p_;
        const char* p = start;
        if (*p == '-') ++p;
        // JSON wants digits before a point, after it and after an exponent mark.
        const char* digits = p;
        bool malformed = false;
        while (IsDigit(*p)) ++p;
        if (p == digits) malformed = true;
        if (*p == '.') {
            digits = ++p;
            while (IsDigit(*p)) ++p;
            if (p == digits) malformed = true;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            digits = p;
            while (IsDigit(*p)) ++p;
            if (p == digits) malformed = true;
        }
        p_ = p;
        bool whole = !malformed;
        const double value = ConvertJsonNumber(start, p, whole);
        if (!whole) wellFormed_ = false;
        return value;
    }

    // The decoded string at the cursor, which is on a double quote. The view points into the text
    // when the string has no escape, else into the scratch buffer; it lasts until the next read.
    std::string_view ReadString() {
        const char* begin = p_ + 1;
        const char* p = begin;
        while (*p != '"' && *p != '\\' && *p) ++p;
        if (*p != '\\') {
            if (!*p) wellFormed_ = false;  // the text ends inside the string
            p_ = *p ? p + 1 : p;
            return std::string_view(begin, std::size_t(p - begin));
        }
        std::string& out = scratch_;
        out.assign(begin, p);
        for (;;) {
            const char c = *p;
            if (c == '\0') {
                wellFormed_ = false;
                break;
            }
            ++p;
            if (c == '"') break;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            const char e = *p;
            if (e == '\0') {
                wellFormed_ = false;
                break;  // a backslash at the end: the cursor stays on the end
            }
            ++p;
            switch (e) {
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                // Four characters, whatever they are (a quote included), fewer only at the end of
                // the text. Surrogates are not paired: each escape is written on its own.
                unsigned code = 0;
                for (int i = 0; i < 4 && *p; ++i, ++p) code = code * 16 + HexDigitOrZero(*p);
                AppendUtf8(out, code);
                break;
            }
            default: out.push_back(e); break;  // \" \/ \\ and any other character stand for themselves
            }
        }
        p_ = p;
        return out;
    }

private:
    void ParseArray(JsonValue& out, int depth) {
        ++p_;
        SkipWhitespace();
        const std::size_t mark = elements_.size();
        for (;;) {
            const char c = *p_;
            if (c == '\0' || c == ']') break;
            const char* start = p_;
            JsonValue item;
            ParseValue(item, depth + 1);
            SkipWhitespace();
            if (*p_ == ',') {
                ++p_;
                const char* next = p_;
                while (IsJsonSpace(*next)) ++next;
                if (*next == ']') wellFormed_ = false;  // a comma with no item after it
            } else if (*p_ != ']') {
                wellFormed_ = false;
            }
            if (p_ == start) break;  // nothing could be read here: the array ends
            elements_.push_back(std::move(item));
        }
        if (*p_ == ']') {
            ++p_;
        } else {
            wellFormed_ = false;
        }
        out.TakeElements(elements_.data() + mark, elements_.size() - mark);
        elements_.resize(mark);
    }

    void ParseObject(JsonValue& out, int depth) {
        ++p_;
        SkipWhitespace();
        const std::size_t mark = members_.size();
        if (*p_ != '\0' && *p_ != '}') {
            for (;;) {
                const char* start = p_;
                JsonMember member;
                SkipWhitespace();
                if (*p_ != '"') wellFormed_ = false;
                member.key_.SetString(*p_ == '"' ? ReadString() : std::string_view());
                SkipWhitespace();
                if (*p_ == ':') {
                    ++p_;
                } else {
                    wellFormed_ = false;
                }
                ParseValue(member.value_, depth + 1);
                members_.push_back(std::move(member));
                SkipWhitespace();
                if (*p_ == ',') {
                    ++p_;
                    const char* next = p_;
                    while (IsJsonSpace(*next)) ++next;
                    if (*next == '}') wellFormed_ = false;  // a comma with no member after it
                } else if (*p_ != '}') {
                    wellFormed_ = false;
                }
                // A member that consumed nothing (an unquoted key) stays, and ends the object.
                if (p_ == start || *p_ == '\0' || *p_ == '}') break;
            }
        }
        if (*p_ == '}') {
            ++p_;
        } else {
            wellFormed_ = false;
        }
        out.TakeMembers(members_.data() + mark, members_.size() - mark);
        members_.resize(mark);
    }

    const char* p_;
    bool wellFormed_ = true;
    std::vector<JsonValue> elements_;
    std::vector<JsonMember> members_;
    std::string scratch_;
};

void ParseJsonValue(JsonValue& out, const char*& cursor, int depth) {
    JsonParser parser(cursor);
    parser.ParseValue(out, depth);
    cursor = parser.cursor();
}

bool ParseJsonDocument(const std::string& text, JsonValue& out) {
    JsonParser parser(text.c_str());
    parser.ParseValue(out, 0);
    const char* end = parser.cursor();
    SkipJsonWhitespace(end);
    // A NUL inside the text ends it early; anything after the value is not part of the document.
    return parser.wellFormed() && end == text.c_str() + text.size();
}

std::string ParseJsonString(const char*& cursor) {
    if (*cursor != '"') return std::string();
    JsonParser parser(cursor);
    std::string text(parser.ReadString());
    cursor = parser.cursor();
    return text;
}

double ParseJsonNumber(const char*& cursor) {
    JsonParser parser(cursor);
    const double value = parser.ReadNumber();
    cursor = parser.cursor();
    return value;
}

void SkipJsonWhitespace(const char*& cursor) {
    while (IsJsonSpace(*cursor)) ++cursor;
}
