#include "foundation/json_lookup.h"

#include <cfloat>
#include <climits>
#include <cmath>

#include "foundation/clamp.h"

float JsonNumberToFloat(const JsonValue& value, float fallback) {
    if (value.type() != JsonType::Number) return fallback;
    const double number = value.number();
    if (!std::isfinite(number)) return fallback;
    if (number >= double(FLT_MAX)) return FLT_MAX;
    if (number <= -double(FLT_MAX)) return -FLT_MAX;
    return static_cast<float>(number);
}

int JsonNumberToInt(const JsonValue& value, int fallback) {
    if (value.type() != JsonType::Number) return fallback;
    const double number = value.number();
    if (!std::isfinite(number)) return fallback;
    if (number >= double(INT_MAX)) return INT_MAX;
    if (number <= double(INT_MIN)) return INT_MIN;
    return static_cast<int>(number);  // truncates toward zero
}

bool HasJsonNumber(const JsonValue& object, std::string_view key) {
    return object.GetMember(key).type() == JsonType::Number;
}

float ReadJsonFloat(const JsonValue& object, std::string_view key, float fallback) {
    return JsonNumberToFloat(object.GetMember(key), fallback);
}

float ReadJsonFloatClamped(const JsonValue& object, std::string_view key, float fallback, float lo,
                           float hi) {
    const JsonValue& member = object.GetMember(key);
    if (member.type() != JsonType::Number || !std::isfinite(member.number())) return fallback;
    return ClampFloat(JsonNumberToFloat(member, fallback), lo, hi);
}

int ReadJsonInt(const JsonValue& object, std::string_view key, int fallback) {
    return JsonNumberToInt(object.GetMember(key), fallback);
}

int ReadJsonIntClamped(const JsonValue& object, std::string_view key, int fallback, int lo, int hi) {
    const JsonValue& member = object.GetMember(key);
    if (member.type() != JsonType::Number || !std::isfinite(member.number())) return fallback;
    return ClampInt(JsonNumberToInt(member, fallback), lo, hi);
}

bool ReadJsonBool(const JsonValue& object, std::string_view key, bool fallback) {
    const JsonValue& member = object.GetMember(key);
    return member.type() == JsonType::Bool ? member.boolean() : fallback;
}

std::string_view ReadJsonText(const JsonValue& object, std::string_view key) {
    return object.GetMember(key).text();
}
