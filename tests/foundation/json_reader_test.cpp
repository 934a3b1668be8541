/*
 * Fixes what the JSON reader makes of good, odd and damaged text. ParseJsonValue is lenient: it
 * builds what tree it can and leaves the cursor where it stopped, while ParseJsonDocument also
 * tells whether the text was one well-formed value. Tables of cases compare whole trees through
 * Describe(). Further tests cover the depth limit, number conversion, the shared null behind
 * failed lookups, copying and moving, and JsonKnownMembers, which must agree with GetMember.
 */
#include "foundation/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// A compact canonical form of a tree: numbers with %.17g, string bytes outside printable ASCII as
// \xNN, so every case below can state its whole expected tree on one line.
std::string Describe(const JsonValue& value) {
    std::string out;
    switch (value.type()) {
    case JsonType::Null: return "null";
    case JsonType::Bool: return value.boolean() ? "true" : "false";
    case JsonType::Number: {
        // 17 significant digits tell any two doubles apart. The longest such output, like
        // -2.2250738585072014e-308, has 24 characters and fits with its terminator.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", value.number());
        return buf;
    }
    case JsonType::String: {
        out = "\"";
        for (const char c : value.text()) {
            // Where char is signed, 0xFF would be -1 and print as FFFFFFFF; as unsigned char it
            // prints as FF.
            const unsigned char byte = static_cast<unsigned char>(c);
            // Quote and backslash are written as \x22 and \x5C too, so a bare quote in a described
            // string value can only be its delimiter.
            if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", byte);
                out += buf;
            } else {
                out.push_back(c);
            }
        }
        return out + "\"";
    }
    case JsonType::Array:
        out = "[";
        for (const JsonValue& element : value.elements()) {
            // out already holds the opening bracket, so a size of 1 means that nothing has been
            // added yet and no comma is due.
            if (out.size() > 1) out += ",";
            out += Describe(element);
        }
        return out + "]";
    case JsonType::Object:
        out = "{";
        for (const JsonMember& member : value.members()) {
            if (out.size() > 1) out += ",";
            // Keys are copied as they are, without the \xNN form that string values get.
            const std::string quoted = "\"" + std::string(member.key()) + "\"";
            out += quoted + ":" + Describe(member.value());
        }
        return out + "}";
    }
    // Reached only by a type outside the cases above.
    return "?";
}

// One row of a parse table. consumed counts bytes of the parsed text, not characters of its source
// literal: " \t\r\n 5" is 6 bytes long and is consumed whole.
struct ParseCase {
    const char* name;
    std::string text;
    std::string expected;  // Describe() of the tree
    std::size_t consumed;  // where the cursor stops
};

// Wraps inner in the given number of arrays: Nested(2, "1") gives [[1]]. A negative count would
// turn into a huge size_t.
std::string Nested(int levels, const std::string& inner) {
    return std::string(std::size_t(levels), '[') + inner + std::string(std::size_t(levels), ']');
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failure would show the row as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public testing::TestWithParam<ParseCase> {};

// Runs once for each row of the Lenient, Numbers, Strings and Depth tables. Tree and cursor are
// checked separately, because a caller goes on reading from where the cursor stops.
TEST_P(ParseTable, ReadsTreeAndStopsCursor) {
    const ParseCase& c = GetParam();
    JsonValue value;
    const char* cursor = c.text.c_str();
    ParseJsonValue(value, cursor, 0);
    EXPECT_EQ(Describe(value), c.expected);
    EXPECT_EQ(std::size_t(cursor - c.text.c_str()), c.consumed);
}

// Commas and colons are optional to the lenient reader. A closer directly after a comma ends the
// container, so [1,] holds one item; with a space between them another value is begun, and [1, ]
// holds 1 and null. In an object the same space adds an empty key with a null. Text that begins no
// value consumes nothing: [tru] stops after its bracket and stays empty.
const ParseCase kLenientCases[] = {
    {"EmptyText", "", "null", 0},
    {"ByteOrderMark", "\xEF\xBB\xBF{}", "null", 0},
    {"LeadingWhitespace", " \t\r\n 5", "5", 6},
    {"FormFeedIsNotWhitespace", "\f5", "null", 0},
    {"VerticalTabIsNotWhitespace", "\v5", "null", 0},
    {"EmptySlotIsNull", "[1,,2]", "[1,null,2]", 6},
    {"LeadingComma", "[,1]", "[null,1]", 4},
    {"TrailingComma", "[1,]", "[1]", 4},
    {"TrailingCommaThenSpace", "[1, ]", "[1,null]", 5},
    {"NoCommas", "[1 2]", "[1,2]", 5},
    {"StringsWithoutCommas", "[\"a\" \"b\"]", "[\"a\",\"b\"]", 9},
    {"MembersWithoutColonsOrCommas", "{\"a\" 1 \"b\" 2}", "{\"a\":1,\"b\":2}", 13},
    {"DuplicateKeysKept", "{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}", 13},
    {"ObjectTrailingCommaThenSpace", "{\"a\":1, }", "{\"a\":1,\"\":null}", 9},
    {"ObjectTrailingComma", "{\"a\":1,}", "{\"a\":1}", 8},
    {"UnquotedKeyEndsObject", "{a:1}", "{\"\":null}", 1},
    {"KeyWithoutValue", "{\"k\"}", "{\"k\":null}", 5},
    {"EscapedKey", "{\"\\u0041\":1}", "{\"A\":1}", 12},
    {"EmptyContainers", "[{},[],{ },[ ]]", "[{},[],{},[]]", 15},
    {"UnclosedArray", "[1", "[1]", 2},
    {"UnclosedObject", "{\"a\":1", "{\"a\":1}", 6},
    {"LoneBrackets", "[", "[]", 1},
    {"LoneBrace", "{", "{}", 1},
    {"MisspeltLiteralInArray", "[tru]", "[]", 1},
    {"LiteralNeedsNoDelimiter", "truex", "true", 4},
    {"Literals", "[true,false,null]", "[true,false,null]", 17},
    {"ShortLiteral", "nul", "null", 0},
    {"StrayCloser", "]", "null", 0},
    {"PlusIsNotANumber", "+1", "null", 0},
    {"DotIsNotANumber", ".5", "null", 0},
    {"TextAfterValueIgnored", "{\"a\":[1,{\"b\":null}],\"c\":true} trailing {", "{\"a\":[1,{\"b\":null}],\"c\":true}", 29},
};
// The row's name becomes part of the test name, so names must be unique within a table and consist
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lenient, ParseTable, testing::ValuesIn(kLenientCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Value and cursor can disagree. 0x1A converts as a whole to 26, but the cursor passes only the 0,
// and in -0x1A only the minus and the 0. An exponent without digits is consumed and ignored: 1e+
// reads as 1 and takes 3 bytes. A hexadecimal overflow gives 0, where a decimal one gives an
// infinity.
const ParseCase kNumberCases[] = {
    {"Integer", "42", "42", 2},
    {"Negative", "-2.5", "-2.5", 4},
    {"Exponent", "1.5e3", "1500", 5},
    {"ExponentSigns", "[2E+2,2e-2]", "[200,0.02]", 11},
    {"EmptyFraction", "1.e2", "100", 4},
    {"EmptyExponent", "1e", "1", 2},
    {"EmptySignedExponent", "1e+", "1", 3},
    {"LeadingZeros", "00012", "12", 5},
    {"NegativeFractionWithoutDigit", "-.5", "-0.5", 3},
    {"LoneMinus", "-", "0", 1},
    {"MinusThenLetter", "-x", "0", 1},
    {"HexReadsWholeButCursorStopsAfterZero", "0x1A", "26", 1},
    {"NegativeHex", "-0x1A", "-26", 2},
    {"HexFloat", "0x1.8p1", "3", 1},
    {"HexWithoutDigits", "0x", "0", 1},
    {"Underflow", "1e-400", "0", 6},
    {"Subnormal", "4.9406564584124654e-324", "4.9406564584124654e-324", 23},
    {"LargestFinite", "1.7976931348623157e308", "1.7976931348623157e+308", 22},
    // A JSON number above the double range is an infinity of its sign, which no typed lookup takes;
    // what is no JSON number reads as 0, so no NaN or infinity comes of a misspelling.
    {"Overflow", "1e999", "inf", 5},
    {"NegativeOverflow", "-1e999", "-inf", 6},
    {"MinusInfinity", "-inf", "0", 1},
    {"MinusInfinityWord", "-infinity", "0", 1},
    {"MinusNan", "-nan", "0", 1},
    {"HexOverflow", "0x1p99999", "0", 1},
    {"NegativeHexOverflow", "-0xFFp2000", "0", 2},
    {"OutOfRangeInArray", "[1e999,-1e-400,-1e309]", "[inf,-0,-inf]", 22},
};
INSTANTIATE_TEST_SUITE_P(Numbers, ParseTable, testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

const ParseCase kStringCases[] = {
    {"Plain", "\"abc\"", "\"abc\"", 5},
    {"Unterminated", "\"abc", "\"abc\"", 4},
    {"SimpleEscapes", "\"\\\"\\\\\\/\\n\\r\\t\"", "\"\\x22\\x5C/\\x0A\\x0D\\x09\"", 14},
    {"OtherEscapesGiveTheCharacter", "\"\\b\\f\\q\"", "\"bfq\"", 8},
    {"BackslashAtEnd", "\"a\\", "\"a\"", 3},
    {"TwoByteEscape", "\"\\u00e9\"", "\"\\xC3\\xA9\"", 8},
    {"UpperCaseHex", "\"\\u00E9\"", "\"\\xC3\\xA9\"", 8},
    {"OneByteEdge", "\"\\u007f\"", "\"\\x7F\"", 8},
    {"TwoByteEdges", "\"\\u0080\\u07FF\"", "\"\\xC2\\x80\\xDF\\xBF\"", 14},
    {"ThreeByteEdges", "\"\\u0800\\uFFFF\"", "\"\\xE0\\xA0\\x80\\xEF\\xBF\\xBF\"", 14},
    {"SurrogatePairNotPaired", "\"\\ud83d\\ude00\"", "\"\\xED\\xA0\\xBD\\xED\\xB8\\x80\"", 14},
    {"EscapedNul", "\"a\\u0000b\"", "\"a\\x00b\"", 10},
    {"NonHexDigitsCountZero", "\"\\uZZ1Z\"", "\"\\x10\"", 8},
    // The escape takes the quote as a digit 0 and the string runs on into the following text.
    {"ShortEscapeEatsQuote", "\"\\u12\" x\"", "\"\\xE1\\x88\\x80x\"", 9},
    {"ShortEscapeAtEnd", "\"\\u00", "\"\\x00\"", 5},
    {"ControlAndHighBytesCopied", "\"\x01\x7F\xFF\xC3\"", "\"\\x01\\x7F\\xFF\\xC3\"", 6},
    {"EscapeAfterPlainRun", "[\"abc\\n\",\"d\"]", "[\"abc\\x0A\",\"d\"]", 13},
};
INSTANTIATE_TEST_SUITE_P(Strings, ParseTable, testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The outermost array is at depth 0, so the item inside 64 arrays is at depth 64 and is still
// read; inside 65 it is at depth 65 and becomes null. The closing brackets are consumed either
// way: 64 + 1 + 64 is 129 and 65 + 1 + 65 is 131.
const ParseCase kDepthCases[] = {
    {"SixtyFourArraysKeepTheNumber", Nested(64, "1"), Nested(64, "1"), 129},
    {"SixtyFiveArraysHoldNull", Nested(65, "1"), Nested(65, "null"), 131},
};
INSTANTIATE_TEST_SUITE_P(Depth, ParseTable, testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(JsonReaderDepth, TooDeepValueSkipsToNextDelimiterWithoutConsumingIt) {
    // The innermost array sits at depth 64: its items at depth 65 are skipped. The object is
    // skipped up to the ']' inside its string; the array then ends there.
    const std::string text = Nested(65, "{\"x\":\"a]b\"},2");
    JsonValue root;
    const char* cursor = text.c_str();
    ParseJsonValue(root, cursor, 0);
    const JsonValue* inner = &root;
    // The root is at depth 0, so 64 steps lead to the array at depth 64. GetElement answers with a
    // null when there is no such element, so a descent that misses shows up in the type check that
    // follows.
    for (int level = 0; level < 64; ++level) inner = &inner->GetElement(0);
    ASSERT_EQ(inner->type(), JsonType::Array);
    EXPECT_EQ(Describe(*inner), "[null]");

    // An object at depth 64 keeps its keys; the values at depth 65 become null.
    const std::string objectText = Nested(64, "{\"a\":1,\"b\":2}");
    const char* objectCursor = objectText.c_str();
    ParseJsonValue(root, objectCursor, 0);
    // Parsing into root replaced the former tree, so the old inner must not be used again and the
    // descent starts over.
    inner = &root;
    for (int level = 0; level < 64; ++level) inner = &inner->GetElement(0);
    EXPECT_EQ(Describe(*inner), "{\"a\":null,\"b\":null}");
    // Skipping the two values did not lose the place: the object's brace and all 64 brackets were
    // still matched and consumed.
    EXPECT_EQ(*objectCursor, '\0');

    // The caller's depth counts: at depth 64 an array's items are already too deep.
    const char* deep = "[1,2]";
    ParseJsonValue(root, deep, 64);
    EXPECT_EQ(Describe(root), "[null,null]");
}

TEST(JsonReaderDepth, HugeNestingDoesNotExhaustTheStack) {
    // One recursive call for each of 200000 brackets could overflow the stack. Only the type of
    // the root is checked, since the point is that the parse returns at all.
    const std::string text = std::string(200000, '[') + "1" + std::string(200000, ']') + "{";
    JsonValue root;
    const char* cursor = text.c_str();
    ParseJsonValue(root, cursor, 0);
    EXPECT_EQ(root.type(), JsonType::Array);
}

TEST(JsonReaderNumbers, DecimalConversionMatchesStrtodInTheCLocale) {
    // Includes values that are hard to round: 9007199254740993 is 2^53 + 1 and lies halfway
    // between two doubles, the long 1.000... text is exactly 1 + 2^-53, again a halfway case, and
    // 1e-310 is subnormal. The comparison with strtod is therefore exact, without a tolerance.
    const char* texts[] = {"0",       "-0",          "0.1",       "3.14159265358979323846", "123456789012345678901234",
                           "1e-310",  "2.2250738585072014e-308", "9007199254740993", "0.30000000000000004",
                           "1e22",    "1.00000000000000011102230246251565404236316680908203125", "-12.5e-3"};
    for (const char* text : texts) {
        const char* cursor = text;
        const double value = ParseJsonNumber(cursor);
        EXPECT_EQ(value, std::strtod(text, nullptr)) << text;
        // -0.0 == 0.0 is true, so only the sign bit shows whether "-0" kept its sign.
        EXPECT_EQ(std::signbit(value), std::signbit(std::strtod(text, nullptr))) << text;
        EXPECT_EQ(*cursor, '\0') << text;
    }
}

// Every JSON number is valid, however far its value lies outside the double range: it reads as
// the nearest double (0 of its sign below the range, an infinity of its sign above it) and leaves
// the document well-formed.
TEST(JsonReaderNumbers, NumbersOutsideTheDoubleRangeAreValidJson) {
    const double inf = std::numeric_limits<double>::infinity();
    // This is 1e400. With e-10 appended it is 1e390, still far above the largest double of about
    // 1.8e308, so a negative exponent alone must not lead to 0.
    const std::string manyDigits = "1" + std::string(400, '0');
    // This is 1e-401. With e5 appended it is 1e-396, still far below the smallest subnormal of
    // about 4.9e-324.
    const std::string tinyByDigits = "0." + std::string(400, '0') + "1";
    // Around the smallest subnormal the nearest double decides: half of it is about 2.47e-324, so
    // 1e-324 falls to 0 while 2.5e-324 rises to 4.94e-324. The exponents of twenty nines do not
    // fit a 64-bit integer, and a zero before such an exponent still gives 0.
    const struct Case {
        std::string text;
        double value;
    } cases[] = {
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"-0", -0.0},
        {"-0.0e+0", -0.0},
        {"1E+2", 100.0},
        {"1e-324", 0.0},
        {"2.5e-324", 4.9406564584124654e-324},
        {"1e-99999999999999999999", 0.0},
        {"0e99999999999999999999", 0.0},
        {"1e999", inf},
        {"-1E+400", -inf},
        {"1e99999999999999999999", inf},
        {manyDigits, inf},
        {manyDigits + "e-10", inf},  // the exponent's sign does not decide
        {tinyByDigits, 0.0},
        {tinyByDigits + "e5", 0.0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text.c_str();
        const double value = ParseJsonNumber(cursor);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
        EXPECT_EQ(*cursor, '\0') << c.text;
        JsonValue tree;
        // The same text is then read inside a document, where it must pass the strict check and be
        // stored with the same value.
        EXPECT_TRUE(ParseJsonDocument("{\"a\": [" + c.text + "]}", tree)) << c.text;
        EXPECT_EQ(tree.GetMember("a").GetElement(0).number(), c.value) << c.text;
    }
}

TEST(JsonReaderNumbers, NumberStopsWhereTheRunEnds) {
    const char* text = "0x1A,";
    const char* cursor = text;
    EXPECT_EQ(ParseJsonNumber(cursor), 26.0);
    // The cursor rests on the x although the value came from all of 0x1A, so a caller that reads
    // on meets the x next.
    EXPECT_EQ(cursor, text + 1);

    const char* exponent = "7e5x";
    cursor = exponent;
    EXPECT_EQ(ParseJsonNumber(cursor), 700000.0);
    EXPECT_EQ(*cursor, 'x');
}

TEST(JsonReaderStrings, ParseJsonStringOutsideAQuoteConsumesNothing) {
    const char* text = "abc";
    const char* cursor = text;
    EXPECT_EQ(ParseJsonString(cursor), "");
    // The cursor has not moved, so the caller can still read the text in another way.
    EXPECT_EQ(cursor, text);

    const char* quoted = "\"a\\tb\" rest";
    cursor = quoted;
    EXPECT_EQ(ParseJsonString(cursor), "a\tb");
    // The cursor stands just behind the closing quote; the space after it is left to the caller.
    EXPECT_EQ(std::string(cursor), " rest");
}

TEST(JsonReaderStrings, TextIsACStringAndKeepsEmbeddedNul) {
    JsonValue value;
    const char* cursor = "\"ab\\u0000cd\"";
    ParseJsonValue(value, cursor, 0);
    // An ASSERT, because the read of data()[5] below relies on this size.
    ASSERT_EQ(value.text().size(), 5u);
    // The length 5 is passed explicitly; from the literal alone the view would end at the embedded
    // NUL, after "ab".
    EXPECT_EQ(value.text(), std::string_view("ab\0cd", 5));
    // A terminator follows the counted bytes, so data() can serve as a C string. Code that uses it
    // that way sees only "ab" here, and size() is needed for the whole text.
    EXPECT_EQ(value.text().data()[5], '\0');

    cursor = "\"\"";
    ParseJsonValue(value, cursor, 0);
    EXPECT_EQ(value.type(), JsonType::String);
    EXPECT_STREQ(value.text().data(), "");
}

TEST(JsonReaderWhitespace, SkipsOnlySpaceTabLineFeedAndCarriageReturn) {
    const char* text = " \t\r\n\f ";
    const char* cursor = text;
    SkipJsonWhitespace(cursor);
    // Four characters are skipped. The form feed stops the cursor, and the space behind it is not
    // reached.
    EXPECT_EQ(cursor, text + 4);
}

TEST(JsonValueLookup, MissingMembersAndElementsReadAsTheOneSharedNull) {
    JsonValue object;
    const char* cursor = "{\"a\":1,\"a\":2,\"list\":[10,20],\"n\":3}";
    ParseJsonValue(object, cursor, 0);

    EXPECT_EQ(object.GetMember("a").number(), 1.0);  // the first of duplicate keys
    EXPECT_TRUE(object.HasMember("list"));
    // "lis" is a prefix of the stored "list": keys have to match over their full length.
    EXPECT_FALSE(object.HasMember("lis"));
    EXPECT_FALSE(object.HasMember(""));

    const JsonValue& list = object.GetMember("list");
    EXPECT_EQ(list.GetElement(1).number(), 20.0);
    // Failed lookups return a reference to one and the same null value, so the checks below
    // compare addresses. This is what lets callers chain lookups without testing each step.
    const JsonValue& shared = object.GetMember("missing");
    EXPECT_EQ(shared.type(), JsonType::Null);
    // The list has indexes 0 and 1, so -1 and 2 are the nearest misses on either side.
    EXPECT_EQ(&list.GetElement(-1), &shared);
    EXPECT_EQ(&list.GetElement(2), &shared);
    EXPECT_EQ(&list.GetMember("a"), &shared);                     // an array has no members
    EXPECT_EQ(&object.GetMember("n").GetMember("a"), &shared);    // nor has a number
    EXPECT_EQ(&object.GetElement(0), &shared);                    // an object has no elements
    EXPECT_FALSE(list.HasMember("a"));
    EXPECT_EQ(&shared.GetMember("x").GetElement(0), &shared);     // chains stay on the null
}

TEST(JsonValueLookup, FieldsOfOtherKindsReadAsZeroOrEmpty) {
    JsonValue value;
    const char* cursor = "[\"5\",5,true,{\"k\":1},[1]]";
    ParseJsonValue(value, cursor, 0);
    const JsonValue& text = value.GetElement(0);
    const JsonValue& number = value.GetElement(1);
    const JsonValue& flag = value.GetElement(2);
    const JsonValue& object = value.GetElement(3);
    const JsonValue& array = value.GetElement(4);

    // The text "5" is not converted: a field answers only for its own type, and otherwise gives
    // zero, false or empty.
    EXPECT_EQ(text.number(), 0.0);
    EXPECT_FALSE(number.boolean());
    EXPECT_EQ(flag.number(), 0.0);
    EXPECT_STREQ(number.text().data(), "");
    EXPECT_TRUE(object.elements().empty());
    EXPECT_TRUE(array.members().empty());
    EXPECT_TRUE(text.elements().empty());
    EXPECT_EQ(object.members().size(), 1u);
    EXPECT_EQ(array.elements().size(), 1u);

    const JsonValue fresh;
    EXPECT_EQ(fresh.type(), JsonType::Null);
    EXPECT_EQ(fresh.number(), 0.0);
    EXPECT_FALSE(fresh.boolean());
    EXPECT_TRUE(fresh.text().empty());
}

TEST(JsonValueOwnership, CopyIsDeepAndMoveSteals) {
    const std::string text = "{\"name\":\"kick\",\"tags\":[\"a\",{\"deep\":[1,2,3]}],\"on\":true}";
    // Held by pointer so that the source can be destroyed before its copies are examined; storage
    // still shared with it would then be gone.
    auto original = std::make_unique<JsonValue>();
    const char* cursor = text.c_str();
    ParseJsonValue(*original, cursor, 0);
    const std::string described = Describe(*original);

    JsonValue copy(*original);
    JsonValue assigned;
    assigned = *original;
    original.reset();  // the copies own everything they hold
    EXPECT_EQ(Describe(copy), described);
    EXPECT_EQ(Describe(assigned), described);

    JsonValue moved(std::move(copy));
    EXPECT_EQ(Describe(moved), described);
    EXPECT_EQ(copy.type(), JsonType::Null);  // NOLINT(bugprone-use-after-move): moved-from reads as null

    // Assigning a part of a tree to the tree itself keeps the part.
    assigned = assigned.GetMember("tags");
    // The right side lived inside the tree being replaced, so the assignment has to secure the
    // part before it drops the old contents.
    EXPECT_EQ(Describe(assigned), "[\"a\",{\"deep\":[1,2,3]}]");
    moved = std::move(assigned);
    EXPECT_EQ(Describe(moved), "[\"a\",{\"deep\":[1,2,3]}]");
}

TEST(JsonValueOwnership, ParsingIntoAUsedValueReplacesIt) {
    JsonValue value;
    const char* cursor = "[1,2,3]";
    ParseJsonValue(value, cursor, 0);
    // "x" begins no value. The result must be null and not the array left from the first parse.
    cursor = "x";
    ParseJsonValue(value, cursor, 0);
    EXPECT_EQ(value.type(), JsonType::Null);
}

namespace {

// text is a std::string and not a pointer, so that a case can hold NUL bytes.
struct DocumentCase {
    const char* name;
    std::string text;
    bool wellFormed;
};

// What a whole file reader must tell apart from a healthy file: the text read as far as it goes, and
// whether it was one well-formed value.
TEST(JsonDocument, TellsWellFormedTextFromDamagedText) {
    // Several rows are texts that the lenient reader accepts, such as a missing comma or a
    // hexadecimal number, and that are still not well-formed. 1e999 is well-formed, as its grammar
    // is valid whatever its size. The row with zeros passes the length 10, 8 bytes of object and 2
    // NULs; without it the string would end before them and look healthy. The 70 arrays of TooDeep
    // are balanced but go beyond the depth limit.
    const DocumentCase cases[] = {
        {"Object", "{\"a\": [1, 2.5, -3e2], \"b\": {\"c\": \"x\\u00e9\"}, \"d\": [], \"e\": {}}", true},
        {"TrailingSpace", "{\"a\": true}\r\n  ", true},
        {"Literals", "[true, false, null]", true},
        {"CutInsideObject", "{\"a\": 1, \"b\": [1, 2", false},
        {"CutInsideString", "{\"a\": \"tex", false},
        {"CutAfterKey", "{\"a\"", false},
        {"CutAfterBackslash", "{\"a\": \"x\\", false},
        {"NaN", "{\"a\": NaN}", false},
        {"Infinity", "{\"a\": Infinity}", false},
        {"MinusInfinity", "{\"a\": -Infinity}", false},
        {"OutOfRange", "{\"a\": 1e999}", true},
        {"Misspelt", "{\"a\": tru}", false},
        {"MissingComma", "{\"a\": 1 \"b\": 2}", false},
        {"MissingColon", "{\"a\" 1}", false},
        {"TrailingComma", "[1, ]", false},
        {"TrailingCommaInObject", "{\"a\": 1,}", false},
        {"UnquotedKey", "{a: 1}", false},
        {"HalfNumber", "[1.]", false},
        {"Hexadecimal", "[0x10]", false},
        {"TextAfterTheEnd", "{\"a\": 1} x", false},
        {"ZerosAfterTheEnd", std::string("{\"a\": 1}\0\0", 10), false},
        {"TooDeep", std::string(70, '[') + std::string(70, ']'), false},
    };
    for (const DocumentCase& c : cases) {
        JsonValue value;
        EXPECT_EQ(ParseJsonDocument(c.text, value), c.wellFormed) << c.name;
    }
    // The tree of a damaged text is what the lenient reader makes of it.
    JsonValue value;
    EXPECT_FALSE(ParseJsonDocument("{\"a\": 1, \"b\": NaN, \"c\": 2}", value));
    // A result of false does not mean an empty tree: "a" comes before the damage and stays
    // readable.
    EXPECT_EQ(value.GetMember("a").number(), 1.0);
}

// Keys of every length up to past 16, keys that differ only in their middle or last byte, a prefix of
// another, the empty key and one that no object holds.
constexpr std::string_view kListedKeys[] = {
    "", "a", "b", "ab", "abc", "abcd", "abce", "abcdefg", "abcdefgh", "abcdXfgh", "abcdefghi",
    "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq", "abcdefghijXlmnopq", "fillGain", "fillGains",
    "never stored",
};
// A position in kListedKeys is the index that Find() returns and that JsonKnownMembers takes, so
// reordering the keys changes both: "abcdXfgh" is at 9. Being constexpr, the list is built at
// compile time.
constexpr JsonKeyList kListed(kListedKeys);

TEST(JsonKnownMembers, AnswersWhatGetMemberAnswersForEveryListedKey) {
    const char* const texts[] = {
        "{}",
        "{\"a\":1,\"b\":2,\"ab\":3,\"abc\":4,\"abcd\":5,\"abce\":6}",
        "{\"abcdefg\":1,\"abcdefgh\":2,\"abcdXfgh\":3,\"abcdefghi\":4,\"abcdefghijklmnop\":5,"
        "\"abcdefghijklmnoq\":6,\"abcdefghijklmnopq\":7,\"abcdefghijXlmnopq\":8}",
        // Duplicates: the first wins; keys not listed and near misses are passed over.
        "{\"a\":1,\"x\":0,\"a\":2,\"\":3,\"\":4,\"fillGain\":[1],\"fillGains\":[2],\"fillGain\":[3],\"abcdefgh \":9}",
        "{\"abcdefghijklmnopqr\":1,\"bcd\":2,\"Abcd\":3,\"abcdefghijklmnopq\":\"t\",\"abcdefghijklmnopq\":{}}",
    };
    for (const char* text : texts) {
        JsonValue object;
        ASSERT_TRUE(ParseJsonDocument(text, object)) << text;
        const JsonTypeCheck check;
        // known[i] refers to the member inside object and is no copy, so object must outlive the
        // references taken from it.
        const JsonKnownMembers known(object, kListed);
        // Addresses are compared, not contents, which proves that the very same member was found,
        // also among duplicates. For a key that the object lacks, both sides are the shared null.
        for (int i = 0; i < kListed.size(); ++i)
            EXPECT_EQ(&known[i], &object.GetMember(kListedKeys[i])) << text << " key \"" << kListedKeys[i] << "\"";
        // Listed keys that the object does not hold are merely missing, and looking for them must
        // not count as a refused read.
        EXPECT_FALSE(check.FoundRefused()) << text;
    }
}

TEST(JsonKnownMembers, AValueThatIsNoObjectReadsAsMissingAndIsNotedAsRefused) {
    JsonValue value;
    ASSERT_TRUE(ParseJsonDocument("[{\"a\":1}, 5, \"a\"]", value));
    // The root is an array and has no members, so this gives the shared null. It is fetched before
    // a check is alive, so the lookup cannot affect the results below.
    const JsonValue& shared = value.GetMember("a");
    // Elements 1 and 2 are the number 5 and the text "a"; element 0 is a real object and is left
    // out.
    for (int element = 1; element <= 2; ++element) {
        // Constructed before known, so that a refusal noted while known is being built is seen as
        // well.
        const JsonTypeCheck check;
        const JsonKnownMembers known(value.GetElement(element), kListed);
        for (int i = 0; i < kListed.size(); ++i) EXPECT_EQ(&known[i], &shared);
        EXPECT_TRUE(check.FoundRefused());
    }
    // A missing object is no stored value: nothing is noted.
    const JsonTypeCheck check;
    // The array has three elements, so index 7 gives the shared null, which counts as absent and
    // not as a value of the wrong type.
    const JsonKnownMembers missing(value.GetElement(7), kListed);
    EXPECT_EQ(&missing[1], &shared);
    EXPECT_FALSE(check.FoundRefused());
    EXPECT_EQ(kListed.Find("abcdXfgh"), 9);
    // Differs from the listed "abcdXfgh" in its last byte only; a key that is not listed gives -1.
    EXPECT_EQ(kListed.Find("abcdXfgi"), -1);
}

}  // namespace
