#include "foundation/json_lookup.h"

#include "support/json_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace {

TEST(JsonLookup, NumbersConvertOnlyWithinTheirTypesRange) {
    const JsonValue object = qvtest::ParseJsonText(
        R"({"f": 2.5, "big": 1e300, "small": -1e300, "neg": -2.7, "text": "3", "flag": true, "inf": 1e999,
            "huge": 5e9, "tiny": -5e9})");
    EXPECT_EQ(ReadJsonFloat(object, "f", 0.0f), 2.5f);
    EXPECT_EQ(ReadJsonFloat(object, "big", 0.0f), FLT_MAX);
    EXPECT_EQ(ReadJsonFloat(object, "small", 0.0f), -FLT_MAX);
    EXPECT_EQ(ReadJsonFloat(object, "text", 7.0f), 7.0f);
    EXPECT_EQ(ReadJsonFloat(object, "missing", 7.0f), 7.0f);
    EXPECT_EQ(ReadJsonFloat(object, "inf", 7.0f), 0.0f);  // the reader stores non-finite numbers as 0

    EXPECT_EQ(ReadJsonInt(object, "neg", 0), -2);  // toward zero
    EXPECT_EQ(ReadJsonInt(object, "huge", 0), INT_MAX);
    EXPECT_EQ(ReadJsonInt(object, "tiny", 0), INT_MIN);
    EXPECT_EQ(ReadJsonInt(object, "flag", 4), 4);

    EXPECT_EQ(ReadJsonFloatClamped(object, "big", 0.5f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ReadJsonFloatClamped(object, "missing", 5.0f, 0.0f, 1.0f), 5.0f);  // the fallback as given
    EXPECT_EQ(ReadJsonFloatClamped(object, "f", 0.0f, 3.0f, 1.0f), 3.0f);       // the lower bound wins
    EXPECT_EQ(ReadJsonIntClamped(object, "huge", 0, -1, 120), 120);
    EXPECT_EQ(ReadJsonIntClamped(object, "tiny", 0, -1, 120), -1);
    EXPECT_EQ(ReadJsonIntClamped(object, "text", 9, 0, 2), 9);

    EXPECT_TRUE(ReadJsonBool(object, "flag", false));
    EXPECT_TRUE(ReadJsonBool(object, "f", true));  // a number is no bool
    EXPECT_FALSE(ReadJsonBool(object, "f", false));
    EXPECT_EQ(ReadJsonText(object, "text"), "3");
    EXPECT_EQ(ReadJsonText(object, "f"), "");
    EXPECT_TRUE(HasJsonNumber(object, "neg"));
    EXPECT_FALSE(HasJsonNumber(object, "text"));

    EXPECT_EQ(JsonNumberToInt(object.GetMember("neg"), 0), -2);
    EXPECT_EQ(JsonNumberToFloat(object.GetMember("flag"), 0.5f), 0.5f);
}

}  // namespace
