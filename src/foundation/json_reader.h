#pragma once
// The JSON reader of every file format. It turns a whole text into a tree of JsonValues in one
// recursive pass, is lenient and never fails: malformed text yields whatever could be read, with
// null values where nothing could. Whether a document is acceptable is up to each file reader.
//
// A tree is read-only once parsed: nodes are reached through const accessors only, so a tree may be
// read by several threads at once. Each parse builds its own tree; the reader keeps no state apart
// from the shared null value, which never changes.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

enum class JsonType : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

class JsonMember;
class JsonParser;
class JsonValue;

// Values a reader could not take. A file reader asks each value for the type it stores there, and
// a value of another type reads as zero or empty, as a missing one does. When such a value is
// present (anything but the shared null of a missing member or element, so a stored null counts),
// the read is noted on the calling thread, as is a typed lookup's refusal of a non-finite number
// (json_lookup.h). A file reader counts the notes over its read with a JsonTypeCheck and reports a
// file that has any as damaged: its values took their defaults where they could not be read.
// type() notes nothing, so a reader that takes several types asks it first.
void NoteJsonValueRefused(const JsonValue& value);

// Counts the notes made on this thread during its life; checks may nest.
class JsonTypeCheck {
public:
    JsonTypeCheck();
    // True when a value was refused on this thread since the check began.
    bool FoundRefused() const;

private:
    std::uint64_t start_;
};

// One node of the tree, 16 bytes: an 8-byte payload, a count and the kind. The fields of other
// kinds read as zero or empty. Strings, elements and members live in exact-size heap blocks owned
// by the node: a copy is deep, a move steals, destruction frees the whole subtree. Strings are
// NUL-terminated in their block, so text().data() is a C string (cut at any NUL the text holds).
// Counts are 32-bit: a text of 4 GiB or more keeps at most 2^32 - 1 bytes of a string or items of
// a container.
class JsonValue {
public:
    constexpr JsonValue() noexcept : payload_{}, count_(0), type_(JsonType::Null) {}
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept : payload_(other.payload_), count_(other.count_), type_(other.type_) {
        other.payload_ = Payload{};
        other.count_ = 0;
        other.type_ = JsonType::Null;
    }
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue() {
        if (type_ >= JsonType::String) Release();
    }

    JsonType type() const { return type_; }
    // The value of a number, else 0. A number beyond the double range is an infinity of its sign.
    double number() const {
        if (type_ == JsonType::Number) return payload_.number;
        NoteJsonValueRefused(*this);
        return 0.0;
    }
    // The value of a bool, else false.
    bool boolean() const {
        if (type_ == JsonType::Bool) return payload_.boolean;
        NoteJsonValueRefused(*this);
        return false;
    }
    // The decoded bytes of a string, else empty. data() is always NUL-terminated.
    std::string_view text() const {
        if (type_ != JsonType::String) NoteJsonValueRefused(*this);
        return type_ == JsonType::String && payload_.chars ? std::string_view(payload_.chars, count_)
                                                           : std::string_view("", 0);
    }
    // The items of an array, else empty.
    std::span<const JsonValue> elements() const {
        if (type_ == JsonType::Array) return std::span<const JsonValue>(payload_.elements, count_);
        NoteJsonValueRefused(*this);
        return std::span<const JsonValue>();
    }
    // The members of an object in document order (duplicate keys kept), else empty.
    std::span<const JsonMember> members() const;

    // The value of the first member whose key equals key byte for byte; the shared null when there
    // is none or this is not an object.
    const JsonValue& GetMember(std::string_view key) const;
    // The element at index; the shared null when index is negative, not below the count, or this
    // is not an array.
    const JsonValue& GetElement(int index) const;
    // True when a member with exactly this key exists.
    bool HasMember(std::string_view key) const;

    void swap(JsonValue& other) noexcept;

private:
    friend class JsonParser;

    union Payload {
        double number;
        bool boolean;
        char* chars;
        JsonValue* elements;
        JsonMember* members;
    };

    void Release() noexcept;
    void Reset() noexcept {
        if (type_ >= JsonType::String) Release();
        payload_ = Payload{};
        count_ = 0;
        type_ = JsonType::Null;
    }
    void SetNumber(double value);
    void SetBool(bool value);
    void SetString(std::string_view bytes);
    // Moves items into one exact-size block owned by this node, which becomes an array or object.
    void TakeElements(JsonValue* items, std::size_t count);
    void TakeMembers(JsonMember* items, std::size_t count);

    Payload payload_;
    uint32_t count_;
    JsonType type_;
};
static_assert(sizeof(JsonValue) == 16, "a node is 16 bytes");

// One member of an object: a key and its value.
class JsonMember {
public:
    std::string_view key() const { return key_.text(); }
    const JsonValue& value() const { return value_; }

private:
    friend class JsonParser;
    JsonValue key_;  // a string node
    JsonValue value_;
};
static_assert(sizeof(JsonMember) == 32, "a member is 32 bytes");

inline std::span<const JsonMember> JsonValue::members() const {
    if (type_ == JsonType::Object) return std::span<const JsonMember>(payload_.members, count_);
    NoteJsonValueRefused(*this);
    return std::span<const JsonMember>();
}

// A fixed list of distinct keys, for a reader that takes the same keys of each of many objects: the
// list is hashed once (at compile time when it is a constexpr), and JsonKnownMembers then finds an
// object's members under all of them in one walk, after which each is taken by its position in the
// list with no look-up at all.
class JsonKeyList {
public:
    static constexpr int kMaxKeys = 64;

    template <std::size_t N>
    constexpr explicit JsonKeyList(const std::string_view (&keys)[N]) : count_(int(N)) {
        static_assert(N <= std::size_t(kMaxKeys), "too many keys for one list");
        for (std::size_t i = 0; i < N; ++i) {
            keys_[i] = keys[i];
            uint32_t slot = SlotOf(keys[i]);
            while (slots_[slot] != 0) slot = (slot + 1) & kSlotMask;  // a repeated key is found first
            slots_[slot] = uint8_t(i + 1);
        }
    }

    constexpr int size() const { return count_; }
    // The position of key in the list, or -1.
    constexpr int Find(std::string_view key) const {
        for (uint32_t slot = SlotOf(key);; slot = (slot + 1) & kSlotMask) {
            if (slots_[slot] == 0) return -1;
            const int index = slots_[slot] - 1;
            if (SameBytes(keys_[index], key)) return index;
        }
    }

private:
    static constexpr int kSlotBits = 8;  // at most a quarter full
    static constexpr uint32_t kSlotMask = (uint32_t(1) << kSlotBits) - 1;

    // The length and three bytes of a key, which tell the keys of one kind of object apart.
    static constexpr uint32_t SlotOf(std::string_view key) {
        const std::size_t size = key.size();
        uint32_t h = uint32_t(size);
        const auto byteAt = [&](std::size_t i) { return uint32_t(static_cast<unsigned char>(key[i])); };
        if (size) h = ((h * 31 + byteAt(0)) * 31 + byteAt(size / 2)) * 31 + byteAt(size - 1);
        return (h * 0x9E3779B1u) >> (32 - kSlotBits);
    }

    // Equal keys, compared in at most a few loads, each within both texts: keys are short.
    static constexpr bool SameBytes(std::string_view a, std::string_view b) {
        const std::size_t size = a.size();
        if (size != b.size()) return false;
        if (std::is_constant_evaluated() || size > 16) return a == b;
        if (size >= 8) return Load<uint64_t>(a, 0) == Load<uint64_t>(b, 0) &&
                              Load<uint64_t>(a, size - 8) == Load<uint64_t>(b, size - 8);
        if (size >= 4) return Load<uint32_t>(a, 0) == Load<uint32_t>(b, 0) &&
                              Load<uint32_t>(a, size - 4) == Load<uint32_t>(b, size - 4);
        if (size >= 2) return Load<uint16_t>(a, 0) == Load<uint16_t>(b, 0) && a[size - 1] == b[size - 1];
        return size == 0 || a[0] == b[0];
    }
    template <class Word>
    static Word Load(std::string_view text, std::size_t at) {
        Word word;
        std::memcpy(&word, text.data() + at, sizeof word);
        return word;
    }

    std::string_view keys_[kMaxKeys] = {};
    uint8_t slots_[1 << kSlotBits] = {};  // a key's position + 1; 0 for an empty slot
    int count_ = 0;
};

// An object's members under the keys of a list, found in one walk over its members. operator[](i)
// answers what the object's GetMember(key i) answers: the first member of the key, the shared null
// when there is none. When the value is no object, every key reads as the shared null and the value
// is noted as refused, as GetMember notes it (a missing value, the shared null, is not). It refers
// into the object, which must outlive it.
class JsonKnownMembers {
public:
    JsonKnownMembers(const JsonValue& object, const JsonKeyList& keys);
    const JsonValue& operator[](int key) const { return *found_[key]; }

private:
    const JsonValue* found_[JsonKeyList::kMaxKeys];
};

// Reads one value at cursor, in a text that ends at its first NUL, into out, and leaves cursor just
// after what it consumed. Callers pass depth 0; values nested deeper than 64 levels read as null.
void ParseJsonValue(JsonValue& out, const char*& cursor, int depth);
// Reads a whole text into out as ParseJsonValue does, and answers whether the text was exactly one
// well-formed JSON value: nothing missing or misspelt (NaN, Infinity, 0x10), the text not ending
// inside a string or container, and nothing but whitespace after the value. A number is well-formed
// however large its exponent (1e999 reads as an infinity, which no typed lookup takes). The tree is
// read either way; a file reader decides what a damaged text means.
bool ParseJsonDocument(const std::string& text, JsonValue& out);
// The decoded string that starts at cursor; empty, with nothing consumed, when cursor is not on a
// double quote.
std::string ParseJsonString(const char*& cursor);
// The number that starts at cursor, as a tree holds it: 0 when the text is no JSON number and converts
// to nothing or to a non-finite value; an infinity of its sign for a JSON number above the range.
double ParseJsonNumber(const char*& cursor);
// Advances cursor over space, tab, LF and CR only.
void SkipJsonWhitespace(const char*& cursor);
