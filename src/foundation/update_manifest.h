#pragma once
// The release manifest's own JSON reader. It is stricter than the lenient reader used for the
// program's files: no comments, no trailing commas, nesting at most 32 deep, and it never reads past
// the end of the body. Any failure makes the whole manifest unusable.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_reader.h"

struct UpdateManifestMember;

struct UpdateManifestValue {
    JsonType type = JsonType::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<UpdateManifestValue> elements;
    std::vector<UpdateManifestMember> members;  // in document order

    // The first member with exactly this key; null when this is not an object or has none.
    const UpdateManifestValue* FindMember(std::string_view key) const;
};

struct UpdateManifestMember {
    std::string key;
    UpdateManifestValue value;
};

struct UpdateManifestParser {
    const char* cursor = nullptr;
    const char* end = nullptr;
    int depth = 0;

    // Each reads one item at the cursor and returns false on any fault.
    bool ParseValue(UpdateManifestValue& out);
    bool ParseObject(UpdateManifestValue& out);
    bool ParseArray(UpdateManifestValue& out);
    bool ParseString(std::string& out);
};

// Reads one value from the start of the body (leading whitespace skipped, text after it ignored).
bool ParseUpdateManifest(std::string_view body, UpdateManifestValue& out);
