#pragma once
// Small JSON helpers for tests of the file objects: parsing a text and writing one object the way
// the file writers frame theirs.

#include <functional>
#include <string>
#include <vector>

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"

namespace qvtest {

// The tree of a whole text.
JsonValue ParseJsonText(const std::string& text);

// "{", the members writeMembers writes at depth 1, then "\n}".
std::string WriteJsonObjectText(const std::function<void(JsonWriter&)>& writeMembers);

// The member keys of an object, in document order.
std::vector<std::string> JsonMemberKeys(const JsonValue& object);

}  // namespace qvtest
