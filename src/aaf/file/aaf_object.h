#pragma once
// The in-memory form of AAF objects, shared by the writer and the reader of the stored format.
//
// An object is its class AUID and a list of properties in the order they are stored. A property
// holds, by its stored form: the value bytes (data, and a data stream's bytes); the owned objects
// (one for a strong reference, the elements in order for a strong vector or set); or, for weak
// references, the path of pids from the root object to the target set, the target's key pid and
// one key per reference. Sets keep one key per element beside the elements. The reader also keeps
// the stored child name of strong references and collections, so nothing is recomputed.

#include "aaf/file/aaf_auid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct AafObject;

struct AafProperty {
    std::uint16_t pid = 0;
    std::uint16_t form = 0;
    std::vector<std::uint8_t> data;
    std::vector<std::unique_ptr<AafObject>> objects;
    std::vector<std::uint16_t> targetPath;  // weak references
    std::uint16_t keyPid = 0;  // weak references and sets
    std::vector<std::vector<std::uint8_t>> keys;  // weak references and sets
    std::string storedName;  // as read: the child, collection or stream name
    int weakTableIndex = -1;  // as read: the referenced-properties index of a weak reference
    int deferredStream = -1;  // as read with deferred data streams: index into the file's open streams
};

struct AafObject {
    AafAuid classId;
    std::vector<AafProperty> properties;
};

std::unique_ptr<AafObject> MakeAafObject(const AafAuid& classId);
AafProperty* FindAafProperty(AafObject& object, std::uint16_t pid);
const AafProperty* FindAafProperty(const AafObject& object, std::uint16_t pid);
// The property `pid`, added (empty, of form `form`) when missing; an existing one is cleared first.
AafProperty& ResetAafProperty(AafObject& object, std::uint16_t pid, std::uint16_t form);

// Value encodings (little-endian).
std::vector<std::uint8_t> AafUtf16Bytes(const std::u16string& nulTerminated);
void SetAafBytes(AafObject& object, std::uint16_t pid, std::vector<std::uint8_t> bytes);
void SetAafUInt(AafObject& object, std::uint16_t pid, std::uint64_t value, int size);
void SetAafInt64(AafObject& object, std::uint16_t pid, std::int64_t value);
void SetAafRational(AafObject& object, std::uint16_t pid, std::int32_t numerator, std::int32_t denominator);
void SetAafAuidValue(AafObject& object, std::uint16_t pid, const AafAuid& value);
void SetAafMobIdValue(AafObject& object, std::uint16_t pid, const AafMobId& value);
// `text` is a NUL-terminated UTF-16 buffer (Utf8ToAafString's form); stored with one NUL.
void SetAafString(AafObject& object, std::uint16_t pid, const std::u16string& text);
// The current time as a TimeStamp (UTC).
void SetAafTimeStampNow(AafObject& object, std::uint16_t pid);
// An indirect value: 0x4c, the type's AUID, then the value bytes.
void SetAafIndirect(AafObject& object, std::uint16_t pid, const AafAuid& type,
                    const std::vector<std::uint8_t>& value);
// An AUID as a 16-byte key (weak references, set indexes).
std::vector<std::uint8_t> AafKeyBytes(const AafAuid& auid);
// A plain ASCII text as UTF-16 units (names from the model tables).
std::u16string AafAsciiString(const char* text);
std::vector<std::uint8_t> AafRationalBytes(std::int32_t numerator, std::int32_t denominator);
std::vector<std::uint8_t> AafInt32Bytes(std::int32_t value);

AafObject* SetAafStrong(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child);
AafObject* AppendAafVector(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child);
AafObject* AddAafSetElement(AafObject& object, std::uint16_t pid, std::unique_ptr<AafObject> child,
                            std::uint16_t keyPid, std::vector<std::uint8_t> key);
void SetAafWeak(AafObject& object, std::uint16_t pid, std::vector<std::uint16_t> targetPath,
                std::uint16_t keyPid, std::vector<std::uint8_t> key);
// Adds one key to a weak reference vector (form 0x12) or set (0x1a).
void AddAafWeakElement(AafObject& object, std::uint16_t pid, std::uint16_t form,
                       std::vector<std::uint16_t> targetPath, std::uint16_t keyPid,
                       std::vector<std::uint8_t> key);

// Reading values: false when the property is missing or of the wrong size.
bool GetAafInt(const AafObject& object, std::uint16_t pid, std::int64_t& out);  // signed by size
bool GetAafUInt(const AafObject& object, std::uint16_t pid, std::uint64_t& out);
bool GetAafRational(const AafObject& object, std::uint16_t pid, std::int32_t& numerator, std::int32_t& denominator);
bool GetAafAuid(const AafObject& object, std::uint16_t pid, AafAuid& out);
bool GetAafMobId(const AafObject& object, std::uint16_t pid, AafMobId& out);
// A stored string as UTF-8 (the reader of the timeline decides how it treats odd units).
bool GetAafStringUtf8(const AafObject& object, std::uint16_t pid, std::string& out);
// Appends code point `codePoint` (below 0x110000, no surrogate) to `out` as UTF-8.
void AppendAafCodePointUtf8(std::uint32_t codePoint, std::string& out);
// The strong-reference child, or the elements of a strong vector or set.
const AafObject* AafChild(const AafObject& object, std::uint16_t pid);
const std::vector<std::unique_ptr<AafObject>>* AafElements(const AafObject& object, std::uint16_t pid);

// Follows a weak reference from the root object: walks targetPath, then finds the set element
// whose key equals `key`. Null when any step is missing.
const AafObject* ResolveAafWeak(const AafObject& root, const std::vector<std::uint16_t>& targetPath,
                                const std::vector<std::uint8_t>& key);
