#include "support/json_tree_writer.h"

#include <cmath>
#include <limits>

namespace qvtest {
namespace {

// Keys of real files are plain ASCII names that WriteKey takes unescaped; any other key (as a
// fuzzed text has) is escaped like a string so that the output stays readable.
bool IsPlainKey(std::string_view key) {
    for (const char c : key) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

void WriteMemberKey(JsonWriter& writer, std::string_view key) {
    if (IsPlainKey(key)) {
        writer.WriteKey(key);
        return;
    }
    writer.BeginItem();
    writer.WriteString(key);
    writer.out << ": ";
    writer.needComma = false;
}

void WriteMembers(JsonWriter& writer, const JsonValue& object) {
    for (const JsonMember& member : object.members()) {
        WriteMemberKey(writer, member.key());
        WriteJsonTreeValue(writer, member.value());
    }
}

}  // namespace

void WriteJsonTreeValue(JsonWriter& writer, const JsonValue& value) {
    // Scalars follow their key, or the item prefix the array loop wrote; containers write their
    // own prefix, so after a key the brace goes on the next line.
    switch (value.type()) {
    case JsonType::Object:
        writer.BeginObject();
        WriteMembers(writer, value);
        writer.EndObject();
        return;
    case JsonType::Array:
        writer.BeginArray();
        for (const JsonValue& element : value.elements()) {
            if (element.type() != JsonType::Object && element.type() != JsonType::Array) writer.BeginItem();
            WriteJsonTreeValue(writer, element);
        }
        writer.EndArray();
        return;
    case JsonType::String:
        writer.WriteString(value.text());
        return;
    case JsonType::Number: {
        // Numbers are written in single precision; a double beyond its range (which has no float
        // value) is written as 0, as an infinity would be.
        const double number = value.number();
        WriteJsonFloat(writer.out, std::fabs(number) <= std::numeric_limits<float>::max() ? float(number) : 0.0f, 6);
        break;
    }
    case JsonType::Bool:
        writer.out << (value.boolean() ? "true" : "false");
        break;
    case JsonType::Null:
        writer.out << "null";
        break;
    }
    writer.needComma = true;
}

std::string WriteJsonTreeText(const JsonValue& root) {
    JsonWriter writer;
    if (root.type() != JsonType::Object) {
        if (root.type() != JsonType::Array) writer.BeginItem();
        WriteJsonTreeValue(writer, root);
        return std::move(writer.out).str();
    }
    writer.out << '{';
    writer.depth = 1;
    WriteMembers(writer, root);
    writer.depth = 0;
    writer.out << "\n}\n";
    return std::move(writer.out).str();
}

}  // namespace qvtest
