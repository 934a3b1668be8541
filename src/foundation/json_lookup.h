#pragma once
// Typed lookups for the file readers. A member that is missing or of another JSON type counts as
// absent and gives the fallback. Numbers are converted only once they are finite and within the
// target type's range, so no stored value, however large, reaches an undefined conversion. A member
// present with another type, and an infinite number, are noted as refused (see JsonTypeCheck in
// json_reader.h), so the reader can report its file damaged.

#include <span>
#include <string_view>

#include "foundation/json_reader.h"

// A finite JSON number as float, saturated at the float range; anything else gives fallback.
float JsonNumberToFloat(const JsonValue& value, float fallback);
// JsonNumberToFloat of each element, into out[0..elements.size()): for the long number arrays of curves.
void JsonNumbersToFloats(std::span<const JsonValue> elements, float* out, float fallback);
// A finite JSON number truncated toward zero, saturated at the int range; anything else gives fallback.
int JsonNumberToInt(const JsonValue& value, int fallback);

// JsonNumberToFloat clamped to lo..hi (when hi < lo, lo wins); fallback, as given, when absent.
float JsonNumberToFloatClamped(const JsonValue& value, float fallback, float lo, float hi);
// JsonNumberToInt clamped to lo..hi (when hi < lo, lo wins); fallback, as given, when absent.
int JsonNumberToIntClamped(const JsonValue& value, int fallback, int lo, int hi);
// The value when it is a JSON bool, else fallback.
bool JsonBoolOf(const JsonValue& value, bool fallback);

// True when the member exists and is a JSON number.
bool HasJsonNumber(const JsonValue& object, std::string_view key);

// The member's number as float, or fallback.
float ReadJsonFloat(const JsonValue& object, std::string_view key, float fallback);
// The member's number clamped to lo..hi (when hi < lo, lo wins); fallback, as given, when absent.
float ReadJsonFloatClamped(const JsonValue& object, std::string_view key, float fallback, float lo,
                           float hi);
// The member's number truncated toward zero, or fallback.
int ReadJsonInt(const JsonValue& object, std::string_view key, int fallback);
// The member's integer clamped to lo..hi (when hi < lo, lo wins); fallback, as given, when absent.
int ReadJsonIntClamped(const JsonValue& object, std::string_view key, int fallback, int lo, int hi);
// The member when it is a JSON bool, else fallback.
bool ReadJsonBool(const JsonValue& object, std::string_view key, bool fallback);
// The member's string, or empty when it is missing or not a string.
std::string_view ReadJsonText(const JsonValue& object, std::string_view key);

// True when value is of type; a value present with another type is noted as refused. For a reader
// that checks a container's type before it walks it.
bool IsJsonOfType(const JsonValue& value, JsonType type);
