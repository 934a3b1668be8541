/*
 * Takes tests from text to tree, or from a member-writing callback to a framed object, in one call
 * each.
 */
#include "support/json_text.h"

namespace qvtest {

JsonValue ParseJsonText(const std::string& text) {
    JsonValue value;
    const char* cursor = text.c_str();
    ParseJsonValue(value, cursor, 0);
    return value;
}

std::string WriteJsonObjectText(const std::function<void(JsonWriter&)>& writeMembers) {
    JsonWriter writer;
    writer.out << '{';
    // The brace goes straight to out instead of through BeginObject, so the depth is set by hand.
    writer.depth = 1;
    writeMembers(writer);
    writer.depth = 0;
    writer.out << "\n}";
    return writer.out.str();
}

std::vector<std::string> JsonMemberKeys(const JsonValue& object) {
    std::vector<std::string> keys;
    for (const JsonMember& member : object.members()) keys.emplace_back(member.key());
    return keys;
}

}  // namespace qvtest
