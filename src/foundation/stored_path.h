#pragma once
// File paths in JSON files. A path on this system is any bytes but NUL; a JSON string is text. A path
// that is UTF-8 is stored as it is. A byte that belongs to no well-formed UTF-8 sequence (a name from
// an archive made on a system with another encoding) is stored as the escape "\udcXX", XX being the
// byte (80..ff): a lone low surrogate, which stands for no character. The JSON reader hands such an
// escape over as the three bytes ED B2..B3 80..BF; reading a path turns them back into the byte, so a
// path read names the file that was written.
//
// Plain strings write such a byte as "\u00XX", which reads back as the UTF-8 form of U+00XX: another
// name, possibly that of another file. A reader that does not know this form takes "\udcXX" for three
// bytes that no system's encoding puts in a name, so it finds no file rather than a wrong one.

#include <span>
#include <string>
#include <string_view>

#include "foundation/json_reader.h"
#include "foundation/json_writer.h"

// The path a stored text names: each encoded lone low surrogate U+DC80..U+DCFF becomes its byte.
std::string DecodeStoredPath(std::string_view text);
// The same as a view: the text itself when it holds no encoded byte (nearly every path), else
// `decoded`, which then holds the path. For readers that look at many paths and keep none.
std::string_view DecodeStoredPathView(std::string_view text, std::string& decoded);

// The path stored in the string member `key` (empty when missing or not a string), and in a string
// element.
std::string ReadJsonPath(const JsonValue& object, std::string_view key);
std::string JsonPathOf(const JsonValue& element);

// "key": path, and "key" holding an array of paths, one per line.
void WriteJsonPathMember(JsonWriter& writer, std::string_view key, std::string_view path);
void WriteJsonPathArray(JsonWriter& writer, std::string_view key, std::span<const std::string> paths);
