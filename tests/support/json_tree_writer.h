#pragma once
// Writes any parsed JSON tree back through JsonWriter, for round-trip tests and the fuzz target.

#include <string>

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"

namespace qvtest {

// Writes value as the next item of writer: after a WriteKey, or as an array element.
void WriteJsonTreeValue(JsonWriter& writer, const JsonValue& value);

// The whole document: an object root is written the way the file writers write theirs ("{" at
// depth 1 ... "\n}"); any other root is written as a single item at depth 0.
std::string WriteJsonTreeText(const JsonValue& root);

}  // namespace qvtest
