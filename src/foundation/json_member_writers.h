#pragma once
// Member helpers over JsonWriter that the file writers share: a string member and arrays laid out
// one element per line.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json_writer.h"

// "key": "text", escaped as WriteString does.
void WriteJsonTextMember(JsonWriter& writer, std::string_view key, std::string_view text);

// "key" holding an array of numbers, each written with six significant digits on its own line.
void WriteJsonNumberArray(JsonWriter& writer, std::string_view key, std::span<const float> values);

// "key" holding an array of strings, one per line.
void WriteJsonTextArray(JsonWriter& writer, std::string_view key, std::span<const std::string> texts);
