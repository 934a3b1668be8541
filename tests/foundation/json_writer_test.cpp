/*
 * Checks the text JsonWriter produces byte for byte, and that the JSON reader takes it back. The
 * writer's public state is part of what is tested: out collects the text, depth sets the
 * indentation, and needComma is expected to be set once a value is complete. A key or BeginItem
 * places the separator and the indentation, after which the value comes from a writer method or is
 * streamed raw into out. Numbers are compared with printf and with fixed results, strings with
 * hand-escaped text. The last test sends one document through reader and writer twice.
 */
#include "foundation/json_writer.h"
#include "foundation/utf8_check.h"

#include <gtest/gtest.h>

#include <charconv>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json_reader.h"
#include "support/json_tree_writer.h"
#include "support/test_constants.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
using qvtest::kNaN;

// The reference for the number tests. The longest results here, such as "-1.17549e-38", take 12
// characters, so 64 bytes leave ample room for "%.6g" and "%.4g".
std::string Printf(const char* format, float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, double(value));
    return buf;
}

// Calls the number formatter on a plain stream, so a result holds the digits alone, without the
// comma, key or indentation a JsonWriter adds.
std::string Float(float value, int digits) {
    std::ostringstream out;
    WriteJsonFloat(out, value, digits);
    return out.str();
}

// Writes one string with a fresh writer, so no separator precedes the opening quote. The two
// checks run for each string passed in: no bytes may be left in pending, and needComma must be set
// so that a following value is separated.
std::string Quoted(std::string_view bytes) {
    JsonWriter writer;
    writer.WriteString(bytes);
    EXPECT_TRUE(writer.pending.empty());
    EXPECT_TRUE(writer.needComma);
    return writer.out.str();
}

}  // namespace

TEST(JsonWriterLayout, ReproducesTheDocumentLayout) {
    std::vector<float> curve(256, 0.5f);
    JsonWriter w;
    w.out << "{";
    // The opening brace is streamed raw because BeginObject would put a line break before it.
    // Depth therefore has to be raised by hand, or the first key would lack its two spaces.
    w.depth = 1;
    w.WriteKey("format");
    w.WriteString("Quorvane");
    w.WriteInt("version", 9);
    w.WriteKey("trackLayout");
    w.BeginObject();
    w.WriteInt("busCount", 3);
    w.WriteKey("busOrder");
    w.BeginArray();
    w.BeginItem();
    // BeginItem has already written the comma, line break and indentation, so the bare value can
    // go straight to the stream.
    w.out << 0;
    w.BeginItem();
    w.out << 1;
    w.EndArray();
    w.EndObject();
    w.WriteCurve256("weight", curve.data());
    w.depth = 0;
    w.out << "\n}";

    // A curve stays on one line whatever the depth: one 0.5, then 255 more, each led by a comma
    // and no space.
    std::string curveLine = "[0.5";
    for (int i = 1; i < 256; ++i) curveLine += ",0.5";
    curveLine += "]";
    const std::string expected =
        "{\n"
        "  \"format\": \"Quorvane\",\n"
        "  \"version\": 9,\n"
        "  \"trackLayout\": \n"
        "  {\n"
        "    \"busCount\": 3,\n"
        "    \"busOrder\": \n"
        "    [\n"
        "      0,\n"
        "      1\n"
        "    ]\n"
        "  },\n"
        "  \"weight\": " + curveLine + "\n"
        "}";
    EXPECT_EQ(w.out.str(), expected);
}

TEST(JsonWriterLayout, ObjectsInArraysAndScalarMembers) {
    JsonWriter w;
    w.BeginArray();
    w.BeginObject();  // the first item writes no comma
    w.WriteBool("on", true);
    w.WriteBool("off", false);
    w.WriteNumber("gain", -1.5f);
    // This is -(2^53 + 1), which a double cannot hold. A writer that converted integers to double
    // on the way would print ...992 and fail here.
    w.WriteInt("big", -9007199254740993LL);
    w.EndObject();
    // An object without members still gets its closing brace on a line of its own, at the
    // indentation of the opening one.
    w.BeginObject();
    w.EndObject();
    w.BeginItem();
    w.WriteString("");
    w.EndArray();
    EXPECT_EQ(w.out.str(),
              "\n[\n"
              "  {\n"
              "    \"on\": true,\n"
              "    \"off\": false,\n"
              "    \"gain\": -1.5,\n"
              "    \"big\": -9007199254740993\n"
              "  },\n"
              "  {\n"
              "  },\n"
              "  \"\"\n"
              "]");
    // Every Begin was matched by an End, so the depth is back at its start, and the closed array
    // counts as a value that needs a comma after it.
    EXPECT_EQ(w.depth, 0);
    EXPECT_TRUE(w.needComma);
}

// The precision decides when the exponent form starts: 48000 has decimal exponent 4, which is
// below 6 and gives "48000", but not below 4 and gives "4.8e+04". JSON has no text for NaN or
// infinity, so these become 0, while negative zero keeps its sign.
TEST(JsonWriterNumbers, FormatsLikePrintfAndWritesNonFiniteAsZero) {
    struct Case {
        float value;
        const char* six;   // "%.6g"
        const char* four;  // "%.4g"
    };
    const Case cases[] = {
        {0.1f, "0.1", "0.1"},
        {1e-7f, "1e-07", "1e-07"},
        {48000.0f, "48000", "4.8e+04"},
        {2.0f / 3.0f, "0.666667", "0.6667"},
        {1234.5678f, "1234.57", "1235"},
        {123456789.0f, "1.23457e+08", "1.235e+08"},
        {-0.0f, "-0", "-0"},
        {1.0f, "1", "1"},
        {100000.0f, "100000", "1e+05"},
        {1e6f, "1e+06", "1e+06"},
        {0.0001f, "0.0001", "0.0001"},
        {0.00001f, "1e-05", "1e-05"},
        {kNaN, "0", "0"},
        {kInf, "0", "0"},
        {-kInf, "0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Float(c.value, 6), c.six) << c.six;
        EXPECT_EQ(Float(c.value, 4), c.four) << c.four;
    }
}

TEST(JsonWriterNumbers, AgreesWithPrintfAcrossTheFloatRange) {
    // Every exponent, with a spread of mantissas, both signs, sub-normals included.
    uint32_t state = 12345;
    // The unsigned arithmetic wraps at 32 bits and the start value is fixed, so each run tests the
    // same bit patterns and a failure can be repeated.
    for (int i = 0; i < 20000; ++i) {
        state = state * 1664525u + 1013904223u;
        uint32_t bits = state;
        // All exponent bits set means NaN or infinity, where printf writes words and the writer
        // writes 0, so the two cannot agree.
        if ((bits & 0x7F800000u) == 0x7F800000u) continue;  // NaN and infinities are tested above
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The message carries the raw bits because the rounded text would not identify the float
        // that failed.
        ASSERT_EQ(Float(value, 6), Printf("%.6g", value)) << bits;
        ASSERT_EQ(Float(value, 4), Printf("%.4g", value)) << bits;
    }
    // Among these are values whose rounding changes their form: 999999.5 becomes 1e+06 at six
    // digits, and 9.9999e-5 becomes 0.0001 at four.
    const float edges[] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                           std::numeric_limits<float>::denorm_min(), 999999.5f, 9.9999e-5f, 0.5f, 2.5f};
    for (const float value : edges) {
        EXPECT_EQ(Float(value, 6), Printf("%.6g", value));
        EXPECT_EQ(Float(value, 4), Printf("%.4g", value));
    }
}

// The float's exact binary value decides, not the decimal in the source. 0.15625 is exact, so four
// digits meet a true tie and give the even 0.1562. 9.9995e-5f is stored slightly below its
// decimal, so it is no tie and gives 9.999e-05. 100000.508f is stored as 100000.5078125, past
// halfway, and goes up to 100001.
TEST(JsonWriterNumbers, HalfwayValuesRoundToEven) {
    struct Case {
        float value;
        int digits;
        const char* written;
    };
    // Exactly halfway between two results at the given precision, and next to halfway.
    const Case cases[] = {
        {100000.5f, 6, "100000"},      {100001.5f, 6, "100002"},     {-100002.5f, 6, "-100002"},
        {999999.5f, 6, "1e+06"},       {1000.5f, 4, "1000"},         {1001.5f, 4, "1002"},
        {12345.0f, 4, "1.234e+04"},    {12355.0f, 4, "1.236e+04"},   {0.15625f, 4, "0.1562"},
        {0.15625f, 6, "0.15625"},      {100000.508f, 6, "100001"},   {1000.49994f, 4, "1000"},
        {9.99995e-5f, 6, "9.99995e-05"}, {9.9995e-5f, 4, "9.999e-05"}, {3.40282347e38f, 6, "3.40282e+38"},
        {1.4e-45f, 6, "1.4013e-45"},   {1.17549435e-38f, 4, "1.175e-38"}, {65504.0f, 4, "6.55e+04"},
    };
    for (const Case& c : cases) EXPECT_EQ(Float(c.value, c.digits), c.written) << c.written;
}

TEST(JsonWriterNumbers, MembersAndCurvesUseTheirOwnPrecision) {
    JsonWriter w;
    w.WriteNumber("n", kNaN);
    w.WriteNumber("r", 48000.0f);
    // At depth 0 a key gets a line break but no spaces, and the first member has no comma before
    // it.
    EXPECT_EQ(w.out.str(), "\n\"n\": 0,\n\"r\": 48000");

    float values[256];
    for (int i = 0; i < 256; ++i) values[i] = 0.0f;
    values[0] = 48000.0f;
    values[1] = 2.0f / 3.0f;
    // Non-finite values inside a curve become 0 in their place, so the array keeps its 256 entries
    // and later values keep their index.
    values[2] = kInf;
    values[3] = -kInf;
    values[4] = kNaN;
    values[255] = -1.0f;
    JsonWriter curve;
    curve.WriteCurve256("weight", values);
    std::string expected = "\n\"weight\": [4.8e+04,0.6667,0,0,0";
    for (int i = 5; i < 255; ++i) expected += ",0";
    expected += ",-1]";
    EXPECT_EQ(curve.out.str(), expected);
    EXPECT_TRUE(curve.needComma);
}

TEST(JsonWriterStrings, EscapesSoThatTheOutputIsValidUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string written;
    };
    // A lead byte claims its whole sequence. In E2 82 C3 A9 the E2 asks for three bytes and C3 is
    // no continuation, so E2, 82 and C3 are escaped and A9 is then a stray; the pair C3 A9 is not
    // rescued. An ASCII byte that interrupts a sequence is written as itself.
    const Case cases[] = {
        {"Empty", "", "\"\""},
        {"Plain", "kick drum", "\"kick drum\""},
        {"SimpleEscapes", "\"\\\n\r\t", "\"\\\"\\\\\\n\\r\\t\""},
        {"ControlByte", "\x01", "\"\\u0001\""},
        {"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"SlashAndDelete", "/\x7F", "\"/\x7F\""},
        {"TwoByteSequence", "\xC3\xA9", "\"\xC3\xA9\""},
        {"LoneLatin1Byte", "\xE9", "\"\\u00e9\""},
        {"InterruptedByAscii", "\xE2\x82" "a", "\"\\u00e2\\u0082a\""},
        {"LoneContinuation", "\x80", "\"\\u0080\""},
        {"LeadAboveF4", "\xF5", "\"\\u00f5\""},
        {"OverlongTwoByteLead", "\xC0\x80", "\"\\u00c0\\u0080\""},
        {"FourByteSequence", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        // Not UTF-8 although the lead and continuation bytes look right.
        {"EncodedSurrogate", "\xED\xA0\xBD", "\"\\u00ed\\u00a0\\u00bd\""},
        {"AboveMaxCodePointWithF4", "\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"OverlongThreeByte", "\xE0\x80\xAF", "\"\\u00e0\\u0080\\u00af\""},
        {"OverlongFourByte", "\xF0\x80\x80\xAF", "\"\\u00f0\\u0080\\u0080\\u00af\""},
        {"LastCodePoint", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
        {"BadContinuationEscapesWholeSequence", "\xE2\x82\xC3\xA9", "\"\\u00e2\\u0082\\u00c3\\u00a9\""},
        {"TruncatedAtEnd", "ok\xF0\x9F\x98", "\"ok\\u00f0\\u009f\\u0098\""},
        {"MixedText", "caf\xC3\xA9 \xFF!", "\"caf\xC3\xA9 \\u00ff!\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Quoted(c.bytes), c.written) << c.name;
        // The escaped text has to be valid UTF-8 whatever bytes went in, which the comparison
        // alone would not show if an expected string were mistyped.
        EXPECT_TRUE(IsValidUtf8(Quoted(c.bytes))) << c.name;
    }
}

TEST(JsonWriterText, StreamOperationsAndDeepIndentation) {
    JsonWriter w;
    // The small integer types must print as numbers: the unsigned char 200 gives "200", not one
    // raw byte. The lowest 64-bit value is written as a subtraction because its magnitude does not
    // fit a long long literal.
    w.out << 'x' << "ab" << std::string_view("cd") << 0 << -7 << 18446744073709551615ULL
          << (-9223372036854775807LL - 1) << short(-3) << static_cast<unsigned char>(200);
    w.out.put('|');
    w.out.write("wxyz", 2);
    EXPECT_EQ(w.out.str(), "xabcd0-718446744073709551615-9223372036854775808-3200|wx");

    JsonWriter deep;
    // Level i is indented by 2 * i spaces, so the 40 arrays reach 78 and the item inside them 80.
    // This exercises indentation far deeper than the other layouts here.
    for (int i = 0; i < 40; ++i) deep.BeginArray();
    deep.BeginItem();
    deep.out << 1;
    for (int i = 0; i < 40; ++i) deep.EndArray();
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "\n" + std::string(std::size_t(2 * i), ' ') + "[";
    expected += "\n" + std::string(80, ' ') + "1";
    for (int i = 39; i >= 0; --i) expected += "\n" + std::string(std::size_t(2 * i), ' ') + "]";
    EXPECT_EQ(deep.out.str(), expected);
    // Taking the text from a moved stream must give the same result, so the str() call before it
    // may not have consumed anything.
    EXPECT_EQ(std::move(deep.out).str(), expected);
}

namespace {

// The shortest text that reads back to the same float, as numbers are written.
std::string ShortestFloatText(float value) {
    // std::to_chars writes no terminator, so the string is built from the range up to the returned
    // end pointer.
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

TEST(JsonWriterText, ALargeDocumentKeepsEveryByte) {
    // Tens of megabytes, as a project file has: the text grows through every size step.
    JsonWriter w;
    std::string expected;
    // No enclosing object is written. The depth alone gives the members their two spaces, and the
    // expected text starts with a line break for the same reason.
    w.depth = 1;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "layer \"" + std::to_string(i) + "\" caf\xC3\xA9 \xFF\t/";
        w.WriteKey("name");
        w.WriteString(name);
        w.WriteNumber("gain", float(i) * 0.001f);
        expected += std::string(i ? ",\n  " : "\n  ") + "\"name\": \"layer \\\"" + std::to_string(i) +
                    "\\\" caf\xC3\xA9 \\u00ff\\t/\",\n  \"gain\": " + ShortestFloatText(float(i) * 0.001f);
    }
    // Guards the test itself: with less than 5 MiB of text it would no longer cover the growth it
    // is meant for.
    EXPECT_GT(expected.size(), std::size_t(5) << 20);
    const std::string written = std::move(w.out).str();
    EXPECT_EQ(written.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of several megabytes.
    EXPECT_TRUE(written == expected);
}

TEST(JsonWriterStrings, EscapeJsonBytesWritesEveryByteAndEmptiesTheBytes) {
    std::ostringstream out;
    std::string bytes("\x00\x41\xFF", 3);
    EscapeJsonBytes(out, bytes);
    EXPECT_EQ(out.str(), "\\u0000\\u0041\\u00ff");
    EXPECT_TRUE(bytes.empty());
}

TEST(JsonWriterStrings, ReaderGetsBackValidUtf8AndTheLatin1FormOfStrayBytes) {
    struct Case {
        std::string bytes;
        std::string readBack;
    };
    const Case cases[] = {
        {"plain \"quoted\" \\ / \n\r\t", "plain \"quoted\" \\ / \n\r\t"},
        {std::string("\x00\x01\x1F\x7F", 4), std::string("\x00\x01\x1F\x7F", 4)},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xE9", "\xC3\xA9"},
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
    };
    for (const Case& c : cases) {
        const std::string written = Quoted(c.bytes);
        const char* cursor = written.c_str();
        EXPECT_EQ(ParseJsonString(cursor), c.readBack) << written;
        // The reader moves the cursor past what it consumed, so ending on the terminator shows
        // that it took the closing quote and nothing is left over.
        EXPECT_EQ(*cursor, '\0');
    }
}

TEST(JsonRoundTrip, ReadWriteReadIsStable) {
    const std::string text1 = R"({
  "format": "Quorvane", "version": 9,
  "events": [
    {"time": 1.5, "duration": 0.25, "shape": 2, "keywords": ["door", "slam", "caf\u00e9"],
     "weight": [0, 0.5, 1, 0.333333], "pinned": [], "meta": {}, "on": true, "off": false,
     "nothing": null, "nested": [[1, [2, [3]]], {"a": {"b": {"c": "deep"}}}]},
    {"time": 48000, "text": "line\nbreak \"q\" \\ / \u0001 \u20ac", "gain": -6.02}
  ],
  "odd key": "\u00ff", "": 1e-07, "big": 1.23457e+08, "neg": -0
})";
    JsonValue tree1;
    const char* cursor = text1.c_str();
    ParseJsonValue(tree1, cursor, 0);
    ASSERT_EQ(tree1.type(), JsonType::Object);

    // The first written text is not compared with the source, whose spacing and escapes differ. It
    // is compared with the second one: after one pass through the writer, another must change
    // nothing.
    const std::string text2 = qvtest::WriteJsonTreeText(tree1);
    JsonValue tree2;
    cursor = text2.c_str();
    ParseJsonValue(tree2, cursor, 0);
    const std::string text3 = qvtest::WriteJsonTreeText(tree2);
    EXPECT_EQ(text2, text3);

    // Strings, nesting and numbers that are exact at six digits come through unchanged.
    EXPECT_EQ(tree2.GetMember("events").GetElement(1).GetMember("text").text(),
              tree1.GetMember("events").GetElement(1).GetMember("text").text());
    EXPECT_EQ(tree2.GetMember("events").GetElement(0).GetMember("nested").GetElement(1)
                  .GetMember("a").GetMember("b").GetMember("c").text(), "deep");
    // 123457000 is a multiple of 8, the spacing of floats of that size, so the float literal is
    // exact and an exact comparison holds.
    EXPECT_EQ(tree2.GetMember("big").number(), double(1.23457e+08f));
    EXPECT_EQ(tree2.members().size(), tree1.members().size());
}
