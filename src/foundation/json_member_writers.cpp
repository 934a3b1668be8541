/*
 * Writes whole members through a JsonWriter: the key goes first, then its value, and in arrays
 * BeginItem comes before each element. An empty span still gives an empty array.
 */
#include "foundation/json_member_writers.h"

void WriteJsonTextMember(JsonWriter& writer, std::string_view key, std::string_view text) {
    writer.WriteKey(key);
    writer.WriteString(text);
}

void WriteJsonNumberArray(JsonWriter& writer, std::string_view key, std::span<const float> values) {
    writer.WriteKey(key);
    writer.BeginArray();
    for (const float value : values) {
        writer.BeginItem();
        // Six digits do not restore every float: 0.1234567 is written as 0.123457.
        WriteJsonFloat(writer.out, value, 6);
    }
    writer.EndArray();
}

void WriteJsonTextArray(JsonWriter& writer, std::string_view key, std::span<const std::string> texts) {
    writer.WriteKey(key);
    writer.BeginArray();
    for (const std::string& text : texts) {
        writer.BeginItem();
        writer.WriteString(text);
    }
    writer.EndArray();
}
