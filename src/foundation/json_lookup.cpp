/*
 * Turns parsed JSON values into floats, ints, bools and text. The ReadJson functions fetch a
 * member with GetMember and hand it to the matching value conversion; the numeric ones all pass
 * through FiniteJsonNumber, which decides between the number and the fallback. A missing member
 * arrives as a shared null, so it needs no separate test.
 */
#include "foundation/json_lookup.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "foundation/clamp.h"

namespace {

// The number value holds when it is a finite one; a present value of another type or an infinite
// number is noted as refused.
bool FiniteJsonNumber(const JsonValue& value, double& number) {
    if (value.type() == JsonType::Number && std::isfinite(value.number())) {
        number = value.number();
        return true;
    }
    // NoteJsonValueRefused does not count the shared null of a missing member, but a null written
    // in the file is counted.
    NoteJsonValueRefused(value);
    return false;
}

}  // namespace

float JsonNumberToFloat(const JsonValue& value, float fallback) {
    double number = 0.0;
    if (!FiniteJsonNumber(value, number)) return fallback;
    // Saturating comes before the cast, which is undefined for a double outside the float range:
    // 1e300 gives FLT_MAX.
    if (number >= double(FLT_MAX)) return FLT_MAX;
    if (number <= -double(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(number);
}

void JsonNumbersToFloats(std::span<const JsonValue> elements, float* out, float fallback) {
    // A refused element still fills its slot with the fallback, so later elements keep their
    // positions.
    for (std::size_t i = 0; i < elements.size(); ++i) out[i] = JsonNumberToFloat(elements[i], fallback);
}

int JsonNumberToInt(const JsonValue& value, int fallback) {
    double number = 0.0;
    if (!FiniteJsonNumber(value, number)) return fallback;
    // Both int limits are exact as doubles, so the comparisons are too: 3e9 gives INT_MAX, and
    // -2.7 passes through to become -2.
    if (number >= double(INT_MAX)) return INT_MAX;
    if (number <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(number);  // truncates toward zero
}

float JsonNumberToFloatClamped(const JsonValue& value, float fallback, float lo, float hi) {
    double number = 0.0;
    // Tested here first so that the fallback skips the clamp: with fallback -1 and range 0..10, a
    // missing value gives -1 while 12 gives 10. A refused value returns here and is noted only
    // once.
    if (!FiniteJsonNumber(value, number)) return fallback;
    return ClampFloat(JsonNumberToFloat(value, fallback), lo, hi);
}

int JsonNumberToIntClamped(const JsonValue& value, int fallback, int lo, int hi) {
    double number = 0.0;
    // As in the float version, the fallback may lie outside lo..hi.
    if (!FiniteJsonNumber(value, number)) return fallback;
    return ClampInt(JsonNumberToInt(value, fallback), lo, hi);
}

bool JsonBoolOf(const JsonValue& value, bool fallback) {
    if (value.type() == JsonType::Bool) return value.boolean();
    NoteJsonValueRefused(value);
    return fallback;
}

bool HasJsonNumber(const JsonValue& object, std::string_view key) {
    // An infinite number also counts here, though ReadJsonFloat would give its fallback for it.
    return object.GetMember(key).type() == JsonType::Number;
}

float ReadJsonFloat(const JsonValue& object, std::string_view key, float fallback) {
    return JsonNumberToFloat(object.GetMember(key), fallback);
}

float ReadJsonFloatClamped(const JsonValue& object, std::string_view key, float fallback, float lo,
                           float hi) {
    return JsonNumberToFloatClamped(object.GetMember(key), fallback, lo, hi);
}

int ReadJsonInt(const JsonValue& object, std::string_view key, int fallback) {
    return JsonNumberToInt(object.GetMember(key), fallback);
}

int ReadJsonIntClamped(const JsonValue& object, std::string_view key, int fallback, int lo, int hi) {
    return JsonNumberToIntClamped(object.GetMember(key), fallback, lo, hi);
}

bool ReadJsonBool(const JsonValue& object, std::string_view key, bool fallback) {
    return JsonBoolOf(object.GetMember(key), fallback);
}

std::string_view ReadJsonText(const JsonValue& object, std::string_view key) {
    // The view does not own its bytes: copy the text to keep it longer than the object.
    return object.GetMember(key).text();
}

bool IsJsonOfType(const JsonValue& value, JsonType type) {
    // A missing member has type Null, so asking for that type is true for it as well.
    if (value.type() == type) return true;
    NoteJsonValueRefused(value);
    return false;
}
