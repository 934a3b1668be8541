// Arbitrary bytes through the JSON reader: it must never crash, hang or throw, no number it gives
// may be NaN (an infinity only for a JSON number beyond the double range, which the typed lookups
// refuse), and what the writer makes of the tree must read back to the same text.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/json_reader.h"
#include "support/json_tree_writer.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Visits every node through the accessors and lookups the file readers use.
void Walk(const JsonValue& value) {
    Check(!std::isnan(value.number()));
    Check(value.text().data()[value.text().size()] == '\0');
    const auto elements = value.elements();
    for (const JsonValue& element : elements) Walk(element);
    Check(value.GetElement(-1).type() == JsonType::Null);
    Check(value.GetElement(int(elements.size())).type() == JsonType::Null);
    if (!elements.empty()) Check(&value.GetElement(0) == &elements[0]);
    for (const JsonMember& member : value.members()) {
        Check(value.HasMember(member.key()));
        Check(&value.GetMember(member.key()) <= &member.value());  // the first member with the key
        Walk(member.value());
    }
}

JsonValue Parse(const std::string& text) {
    JsonValue tree;
    const char* cursor = text.c_str();
    ParseJsonValue(tree, cursor, 0);
    Check(cursor >= text.c_str() && cursor <= text.c_str() + std::strlen(text.c_str()));
    return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // c_str() ends it with a NUL

    const JsonValue tree = Parse(text);
    Walk(tree);

    const char* cursor = text.c_str();
    (void)ParseJsonString(cursor);
    cursor = text.c_str();
    Check(!std::isnan(ParseJsonNumber(cursor)));

    // Copies are deep and write the same text.
    const std::string written = qvtest::WriteJsonTreeText(tree);
    JsonValue copy = tree;
    JsonValue moved = std::move(copy);
    Check(qvtest::WriteJsonTreeText(moved) == written);

    // The first write turns stray bytes into their escapes and numbers into single precision; from
    // then on a read-write cycle gives the same text.
    const std::string once = qvtest::WriteJsonTreeText(Parse(written));
    const std::string twice = qvtest::WriteJsonTreeText(Parse(once));
    Check(once == twice);
    return 0;
}
