/*
 * Pins down how the typed lookups turn a JSON member into a float, int, bool or text, and which
 * reads count as refused. A number is converted and held within the target range; a missing or
 * unfit value gives the caller's fallback, or empty text. JsonTypeCheck notices refused reads made
 * during its life, so it has to be constructed before the reads it judges.
 */
#include "foundation/json_lookup.h"

#include "support/json_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>

namespace {

TEST(JsonLookup, NumbersConvertOnlyWithinTheirTypesRange) {
    const JsonValue object = qvtest::ParseJsonText(
        R"({"f": 2.5, "big": 1e300, "small": -1e300, "neg": -2.7, "text": "3", "flag": true, "inf": 1e999,
            "huge": 5e9, "tiny": -5e9})");
    EXPECT_EQ(ReadJsonFloat(object, "f", 0.0f), 2.5f);
    // 1e300 is finite as a double but too large for a float, so it saturates instead of giving the
    // fallback. 1e999 is already infinite as a double, and that one does fall back.
    EXPECT_EQ(ReadJsonFloat(object, "big", 0.0f), FLT_MAX);
    EXPECT_EQ(ReadJsonFloat(object, "small", 0.0f), -FLT_MAX);
    EXPECT_EQ(ReadJsonFloat(object, "text", 7.0f), 7.0f);
    EXPECT_EQ(ReadJsonFloat(object, "missing", 7.0f), 7.0f);
    EXPECT_EQ(ReadJsonFloat(object, "inf", 7.0f), 7.0f);  // valid JSON, but no finite value

    EXPECT_EQ(ReadJsonInt(object, "neg", 0), -2);  // toward zero
    // 5e9 lies above 2147483647 and saturates; a plain cast from double to int would be undefined
    // for it.
    EXPECT_EQ(ReadJsonInt(object, "huge", 0), INT_MAX);
    EXPECT_EQ(ReadJsonInt(object, "tiny", 0), INT_MIN);
    // A bool does not count as 0 or 1: flag is true, yet the fallback 4 comes back.
    EXPECT_EQ(ReadJsonInt(object, "flag", 4), 4);

    EXPECT_EQ(ReadJsonFloatClamped(object, "big", 0.5f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(ReadJsonFloatClamped(object, "missing", 5.0f, 0.0f, 1.0f), 5.0f);  // the fallback as given
    // The bounds are reversed here, 3 below and 1 above, and 2.5 breaks both of them.
    EXPECT_EQ(ReadJsonFloatClamped(object, "f", 0.0f, 3.0f, 1.0f), 3.0f);       // the lower bound wins
    EXPECT_EQ(ReadJsonIntClamped(object, "huge", 0, -1, 120), 120);
    EXPECT_EQ(ReadJsonIntClamped(object, "tiny", 0, -1, 120), -1);
    EXPECT_EQ(ReadJsonIntClamped(object, "text", 9, 0, 2), 9);

    EXPECT_TRUE(ReadJsonBool(object, "flag", false));
    // The same member is read with both fallbacks, which shows that the result is the fallback and
    // not 2.5 taken as true.
    EXPECT_TRUE(ReadJsonBool(object, "f", true));  // a number is no bool
    EXPECT_FALSE(ReadJsonBool(object, "f", false));
    EXPECT_EQ(ReadJsonText(object, "text"), "3");
    EXPECT_EQ(ReadJsonText(object, "f"), "");
    EXPECT_TRUE(HasJsonNumber(object, "neg"));
    EXPECT_FALSE(HasJsonNumber(object, "text"));

    // These two take the value itself instead of an object and a key, and follow the same rules:
    // -2.7 gives -2, and a bool gives the fallback.
    EXPECT_EQ(JsonNumberToInt(object.GetMember("neg"), 0), -2);
    EXPECT_EQ(JsonNumberToFloat(object.GetMember("flag"), 0.5f), 0.5f);
}

// A value present with another type than its reader asks for, a stored null and a number beyond
// the double range are noted as refused; missing members and values of the asked type are not.
TEST(JsonLookup, ValuesOfTheWrongTypeAreNotedAsRefused) {
    // The two extreme numbers part ways: -1e999 becomes an infinity and is refused as a number,
    // while 1e-400 becomes 0, which is an ordinary value.
    const JsonValue object = qvtest::ParseJsonText(
        R"({"gain": "loud", "n": 2, "on": true, "name": "x", "list": [1, "two"], "none": null, "inf": -1e999,
            "tiny": 1e-400, "obj": {"k": 1}})");
    // Every read carries its own expectation on the returned value, so a row checks both the
    // fallback and the noting. The lambdas capture object by reference.
    const struct Case {
        const char* name;
        std::function<void()> read;
        bool refused;
    } cases[] = {
        {"text as float", [&] { EXPECT_EQ(ReadJsonFloat(object, "gain", 0.5f), 0.5f); }, true},
        {"text as clamped float", [&] { EXPECT_EQ(ReadJsonFloatClamped(object, "gain", 0.5f, 0.f, 1.f), 0.5f); }, true},
        {"text as int", [&] { EXPECT_EQ(ReadJsonInt(object, "gain", 3), 3); }, true},
        {"text as clamped int", [&] { EXPECT_EQ(ReadJsonIntClamped(object, "gain", 3, 0, 9), 3); }, true},
        {"number as bool", [&] { EXPECT_TRUE(ReadJsonBool(object, "n", true)); }, true},
        {"bool as text", [&] { EXPECT_EQ(ReadJsonText(object, "on"), ""); }, true},
        {"null as text", [&] { EXPECT_EQ(ReadJsonText(object, "none"), ""); }, true},
        {"infinity as float", [&] { EXPECT_EQ(ReadJsonFloat(object, "inf", 2.0f), 2.0f); }, true},
        {"infinity as clamped int", [&] { EXPECT_EQ(ReadJsonIntClamped(object, "inf", 1, 0, 5), 1); }, true},
        {"array item as number", [&] { EXPECT_EQ(JsonNumberToFloat(object.GetMember("list").GetElement(1), 0.f), 0.f); }, true},
        {"array as object", [&] { EXPECT_EQ(ReadJsonInt(object.GetMember("list"), "k", 4), 4); }, true},
        {"text as array", [&] { EXPECT_TRUE(object.GetMember("name").elements().empty()); }, true},
        {"number as object type", [&] { EXPECT_FALSE(IsJsonOfType(object.GetMember("n"), JsonType::Object)); }, true},
        {"missing float", [&] { EXPECT_EQ(ReadJsonFloat(object, "missing", 0.5f), 0.5f); }, false},
        {"missing bool", [&] { EXPECT_TRUE(ReadJsonBool(object, "missing", true)); }, false},
        {"missing text", [&] { EXPECT_EQ(ReadJsonText(object, "missing"), ""); }, false},
        {"missing array", [&] { EXPECT_TRUE(object.GetMember("missing").elements().empty()); }, false},
        {"missing object", [&] { EXPECT_FALSE(IsJsonOfType(object.GetMember("missing"), JsonType::Object)); }, false},
        {"inside a missing object", [&] { EXPECT_EQ(ReadJsonInt(object.GetMember("missing"), "k", 4), 4); }, false},
        {"underflow as float", [&] { EXPECT_EQ(ReadJsonFloat(object, "tiny", 2.0f), 0.0f); }, false},
        {"asked types", [&] {
             // One row for all the fitting reads: a single refusal among them would fail it.
             EXPECT_EQ(ReadJsonInt(object, "n", 0), 2);
             EXPECT_TRUE(ReadJsonBool(object, "on", false));
             EXPECT_EQ(ReadJsonText(object, "name"), "x");
             EXPECT_EQ(ReadJsonInt(object.GetMember("obj"), "k", 0), 1);
             EXPECT_EQ(object.GetMember("list").elements().size(), 2u);
             EXPECT_TRUE(IsJsonOfType(object.GetMember("obj"), JsonType::Object));
             EXPECT_TRUE(HasJsonNumber(object, "n"));
             EXPECT_FALSE(HasJsonNumber(object, "gain"));  // a question, not a read
             EXPECT_EQ(object.GetMember("none").type(), JsonType::Null);
         }, false},
    };
    for (const Case& c : cases) {
        // A new check for each row, so a refusal in one row cannot leak into the next.
        const JsonTypeCheck check;
        c.read();
        EXPECT_EQ(check.FoundRefused(), c.refused) << c.name;
    }
    // Checks nest: an inner check sees only what happened during its life, an outer one all of it.
    const JsonTypeCheck outer;
    {
        const JsonTypeCheck inner;
        EXPECT_EQ(ReadJsonInt(object, "n", 0), 2);
        EXPECT_FALSE(inner.FoundRefused());
    }
    // The refusals of the table above came before outer was constructed and do not count for it.
    // The refused read of "gain" in the next block does, although inner is alive at the same time.
    EXPECT_FALSE(outer.FoundRefused());
    {
        const JsonTypeCheck inner;
        EXPECT_EQ(ReadJsonInt(object, "gain", 0), 0);
        EXPECT_TRUE(inner.FoundRefused());
    }
    EXPECT_TRUE(outer.FoundRefused());
}

}  // namespace
