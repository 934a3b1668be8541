/*
 * Keeps an object as a list of properties, each found by its pid and holding raw bytes or
 * references according to its form. The setters encode a value and replace the whole property
 * through ResetAafProperty, while the collection functions append through CollectionProperty.
 * Strong references own their child objects; weak ones hold a path and a key that ResolveAafWeak
 * follows from the root. The getters check form and, for values, size before reading, and answer
 * false or null on a mismatch. Pointers to children are borrowed and stay valid until the property
 * holding them is reset or its object is destroyed.
 */
#include "aaf/file/aaf_object.h"

#include "aaf/file/aaf_model.h"

#include <ctime>

std::unique_ptr<AafObject> MakeAafObject(const AafAuid& classId) {
    auto object = std::make_unique<AafObject>();
    object->classId = classId;
    return object;
}

AafProperty* FindAafProperty(AafObject& object, std::uint16_t pid) {
    for (AafProperty& p : object.properties)
        if (p.pid == pid) return &p;
    return nullptr;
}

const AafProperty* FindAafProperty(const AafObject& object, std::uint16_t pid) {
    for (const AafProperty& p : object.properties)
        if (p.pid == pid) return &p;
    return nullptr;
}

// Keeps at most one property per pid. An existing one is overwritten in place and so keeps its
// position, but its data, keys and owned children are destroyed, which leaves earlier pointers to
// those children dangling. A new one goes to the end.
AafProperty& ResetAafProperty(AafObject& object, std::uint16_t pid, std::uint16_t form) {
    AafProperty* p = FindAafProperty(object, pid);
    if (!p) {
        object.properties.emplace_back();
        p = &object.properties.back();
    } else {
        *p = AafProperty{};
    }
    p->pid = pid;
    p->form = form;
    return *p;
}

// A collection property of the given form, created on first use and kept otherwise.
static AafProperty& CollectionProperty(AafObject& object, std::uint16_t pid, std::uint16_t form) {
    AafProperty* p = FindAafProperty(object, pid);
    if (p && p->form == form) return *p;
    // A property that exists with another form is not converted: it is emptied and restarted in
    // the requested form, and its former contents are lost.
    return ResetAafProperty(object, pid, form);
}

// Writes each unit low byte first and ends with a two-byte terminator, so "AB" gives 41 00 42 00
// 00 00 and an empty text gives 00 00. An embedded null ends the text early, because a reader
// would stop there too.
std::vector<std::uint8_t> AafUtf16Bytes(const std::u16string& text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        if (unit == 0) break;
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

void SetAafBytes(AafObject& object, std::uint16_t pid, std::vector<std::uint8_t> bytes) {
    ResetAafProperty(object, pid, kAafFormData).data = std::move(bytes);
}

// Emits the lowest `size` bytes, lowest first, whatever the host's byte order. Higher bytes are
// dropped without notice: 0x1234 with size 1 gives only 34. The size must not exceed 8, or the
// shift would pass the width of the value.
static void PutLE(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void SetAafUInt(AafObject& object, std::uint16_t pid, std::uint64_t value, int size) {
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, value, size);
    SetAafBytes(object, pid, std::move(bytes));
}

void SetAafInt64(AafObject& object, std::uint16_t pid, std::int64_t value) {
    SetAafUInt(object, pid, static_cast<std::uint64_t>(value), 8);
}

std::vector<std::uint8_t> AafKeyBytes(const AafAuid& auid) {
    AafAuidBytes b = AafAuidToBytes(auid);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

std::u16string AafAsciiString(const char* text) {
    std::u16string out;
    // The unsigned cast prevents sign extension where char is signed: byte e9 becomes 00e9 and not
    // ffe9. The text must be null-terminated and not null.
    for (const char* c = text; *c; ++c) out.push_back(static_cast<unsigned char>(*c));
    return out;
}

// Numerator first, then denominator, four bytes each: 30000/1001 gives 30 75 00 00 e9 03 00 00.
// The fraction is neither reduced nor checked for a zero denominator.
std::vector<std::uint8_t> AafRationalBytes(std::int32_t numerator, std::int32_t denominator) {
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, static_cast<std::uint32_t>(numerator), 4);
    PutLE(bytes, static_cast<std::uint32_t>(denominator), 4);
    return bytes;
}

std::vector<std::uint8_t> AafInt32Bytes(std::int32_t value) {
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, static_cast<std::uint32_t>(value), 4);
    return bytes;
}

void SetAafRational(AafObject& object, std::uint16_t pid, std::int32_t numerator, std::int32_t denominator) {
    SetAafBytes(object, pid, AafRationalBytes(numerator, denominator));
}

void SetAafAuidValue(AafObject& object, std::uint16_t pid, const AafAuid& value) {
    AafAuidBytes b = AafAuidToBytes(value);
    SetAafBytes(object, pid, std::vector<std::uint8_t>(b.begin(), b.end()));
}

void SetAafMobIdValue(AafObject& object, std::uint16_t pid, const AafMobId& value) {
    SetAafBytes(object, pid, std::vector<std::uint8_t>(value.begin(), value.end()));
}

void SetAafString(AafObject& object, std::uint16_t pid, const std::u16string& text) {
    SetAafBytes(object, pid, AafUtf16Bytes(text));
}

// Stores the current time in UTC as eight bytes: a two-byte year, then month, day, hour, minute,
// second and a zero. The additions are needed because tm_year counts from 1900 and tm_mon from 0,
// so March 2024 begins e8 07 03.
void SetAafTimeStampNow(AafObject& object, std::uint16_t pid) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::vector<std::uint8_t> bytes;
    PutLE(bytes, static_cast<std::uint16_t>(utc.tm_year + 1900), 2);
    bytes.push_back(static_cast<std::uint8_t>(utc.tm_mon + 1));
    bytes.push_back(static_cast<std::uint8_t>(utc.tm_mday));
    bytes.push_back(static_cast<std::uint8_t>(utc.tm_hour));
    bytes.push_back(static_cast<std::uint8_t>(utc.tm_min));
    bytes.push_back(static_cast<std::uint8_t>(utc.tm_sec));
    bytes.push_back(0);
    SetAafBytes(object, pid, std::move(bytes));
}

// The value carries its own type: one fixed byte, the 16 bytes of the type's AUID, then the value
// as already encoded by the caller. A four-byte integer thus takes 21 bytes. Nothing checks that
// the value fits the type.
void SetAafIndirect(AafObject& object, std::uint16_t pid, const AafAuid& type,
                    const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(0x4c);
    AafAuidBytes t = AafAuidToBytes(type);
    bytes.insert(bytes.end(), t.begin(), t.end());
    bytes.insert(bytes.end(), value.begin(), value.end());
    SetAafBytes(object, pid, std::move(bytes));
}

// Takes ownership of the child and destroys the one previously held under this pid. The returned
// pointer lets the caller go on filling the child.
AafObject* SetAafStrong(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child) {
    AafProperty& p = ResetAafProperty(object, pid, kAafFormStrongRef);
    p.objects.push_back(std::move(child));
    return p.objects.back().get();
}

AafObject* AppendAafVector(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child) {
    AafProperty& p = CollectionProperty(object, pid, kAafFormStrongVector);
    p.objects.push_back(std::move(child));
    return p.objects.back().get();
}

// Objects and keys are parallel: keys[i] belongs to objects[i], so both must be pushed together.
// The key is not read from the child, so the caller must pass the same bytes the child stores
// under keyPid. Duplicates are kept, and ResolveAafWeak then finds the first one.
AafObject* AddAafSetElement(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child,
                            std::uint16_t keyPid, std::vector<std::uint8_t> key) {
    AafProperty& p = CollectionProperty(object, pid, kAafFormStrongSet);
    p.keyPid = keyPid;
    p.objects.push_back(std::move(child));
    p.keys.push_back(std::move(key));
    return p.objects.back().get();
}

// Records where the target is to be found without looking for it, so the target may be added
// later.
void SetAafWeak(AafObject& object, std::uint16_t pid, std::vector<std::uint16_t> targetPath,
                std::uint16_t keyPid, std::vector<std::uint8_t> key) {
    AafProperty& p = ResetAafProperty(object, pid, kAafFormWeakRef);
    p.targetPath = std::move(targetPath);
    p.keyPid = keyPid;
    p.keys.push_back(std::move(key));
}

// The path and key pid belong to the whole collection and are overwritten on each call, so all
// elements must point into the same set. Only the key is added per element.
void AddAafWeakElement(AafObject& object, std::uint16_t pid, std::uint16_t form,
                       std::vector<std::uint16_t> targetPath, std::uint16_t keyPid,
                       std::vector<std::uint8_t> key) {
    AafProperty& p = CollectionProperty(object, pid, form);
    p.targetPath = std::move(targetPath);
    p.keyPid = keyPid;
    p.keys.push_back(std::move(key));
}

bool GetAafUInt(const AafObject& object, std::uint16_t pid, std::uint64_t& out) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormData) return false;
    std::size_t size = p->data.size();
    // Only the four integer widths are accepted. On failure `out` keeps its old value.
    if (size != 1 && size != 2 && size != 4 && size != 8) return false;
    out = 0;
    for (std::size_t i = 0; i < size; ++i) out |= std::uint64_t(p->data[i]) << (8 * i);
    return true;
}

bool GetAafInt(const AafObject& object, std::uint16_t pid, std::int64_t& out) {
    std::uint64_t raw = 0;
    if (!GetAafUInt(object, pid, raw)) return false;
    // The lookup cannot return null here, because GetAafUInt has just found the property.
    std::size_t size = FindAafProperty(object, pid)->data.size();
    if (size < 8) {
        std::uint64_t sign = std::uint64_t(1) << (8 * size - 1);
        // Extends the sign of a narrow value. For the single byte fe the sign bit is 80, the mask
        // sets every bit above the low eight, and the result is -2. Eight-byte values already fill
        // the result and skip this.
        if (raw & sign) raw |= ~((sign << 1) - 1);
    }
    out = static_cast<std::int64_t>(raw);
    return true;
}

// A zero denominator is returned as it stands, so callers must test it before dividing.
bool GetAafRational(const AafObject& object, std::uint16_t pid, std::int32_t& numerator, std::int32_t& denominator) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormData || p->data.size() != 8) return false;
    const std::uint8_t* d = p->data.data();
    // The top byte is widened to unsigned first, since as a promoted int it could be shifted into
    // the sign bit.
    numerator = static_cast<std::int32_t>(d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t(d[3]) << 24);
    denominator = static_cast<std::int32_t>(d[4] | d[5] << 8 | d[6] << 16 | std::uint32_t(d[7]) << 24);
    return true;
}

bool GetAafAuid(const AafObject& object, std::uint16_t pid, AafAuid& out) {
    const AafProperty* p = FindAafProperty(object, pid);
    // AafAuidFromBytes gets a bare pointer without a length, so the size has to be checked here.
    if (!p || p->form != kAafFormData || p->data.size() != 16) return false;
    out = AafAuidFromBytes(p->data.data());
    return true;
}

bool GetAafMobId(const AafObject& object, std::uint16_t pid, AafMobId& out) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormData || p->data.size() != 32) return false;
    for (int i = 0; i < 32; ++i) out[i] = p->data[i];
    return true;
}

// Appends one to four bytes without clearing `out`: 20ac takes the third branch and gives e2 82
// ac. Surrogates and values above 10ffff are not filtered here, so the caller must do that.
void AppendAafCodePointUtf8(std::uint32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xc0 | codePoint >> 6));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | codePoint >> 12));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | codePoint >> 18));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3f)));
    }
}

// The terminator is optional: reading stops at the first null unit or at the end of the data. An
// odd byte count is refused before `out` is cleared.
bool GetAafStringUtf8(const AafObject& object, std::uint16_t pid, std::string& out) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormData || p->data.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i + 1 < p->data.size(); i += 2) {
        std::uint32_t unit = p->data[i] | p->data[i + 1] << 8;
        if (unit == 0) break;
        if (unit >= 0xd800 && unit <= 0xdbff && i + 3 < p->data.size()) {
            std::uint32_t low = p->data[i + 2] | p->data[i + 3] << 8;
            if (low >= 0xdc00 && low <= 0xdfff) {
                // Joins a surrogate pair into one code point: d83d and de00 give 10000 + f400 +
                // 200 = 1f600. The extra step in `i` skips the low half, which the loop would
                // otherwise read as a lone surrogate.
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
        }
        // A surrogate still left here has no partner and cannot be encoded in UTF-8, so the
        // replacement character takes its place.
        if (unit >= 0xd800 && unit <= 0xdfff) unit = 0xfffd;
        AppendAafCodePointUtf8(unit, out);
    }
    return true;
}

const AafObject* AafChild(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormStrongRef || p->objects.empty()) return nullptr;
    return p->objects.front().get();
}

// Null means the property is absent or not a strong collection, which differs from an empty list.
const std::vector<std::unique_ptr<AafObject>>* AafElements(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || (p->form != kAafFormStrongVector && p->form != kAafFormStrongSet)) return nullptr;
    return &p->objects;
}

const AafObject* ResolveAafWeak(const AafObject& root, const std::vector<std::uint16_t>& targetPath,
                                const std::vector<std::uint8_t>& key) {
    if (targetPath.empty()) return nullptr;
    const AafObject* at = &root;
    // Every step before the last must be a single strong reference. With AafTypeDefinitionsPath
    // this goes from the root to the meta dictionary, and the type definitions are then searched
    // below.
    for (std::size_t i = 0; i + 1 < targetPath.size(); ++i) {
        at = AafChild(*at, targetPath[i]);
        if (!at) return nullptr;
    }
    const AafProperty* set = FindAafProperty(*at, targetPath.back());
    if (!set || (set->form != kAafFormStrongSet && set->form != kAafFormStrongVector)) return nullptr;
    for (std::size_t i = 0; i < set->objects.size(); ++i) {
        // A stored key decides alone: if it differs, the element is skipped without comparing its
        // own key property.
        if (i < set->keys.size()) {
            if (set->keys[i] == key) return set->objects[i].get();
            continue;
        }
        // A vector keeps no keys: compare the element's key property.
        const AafProperty* k = set->keyPid ? FindAafProperty(*set->objects[i], set->keyPid) : nullptr;
        if (k && k->data == key) return set->objects[i].get();
    }
    return nullptr;
}
