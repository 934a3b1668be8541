#include "foundation/stored_path.h"

#include "foundation/json_lookup.h"
#include "foundation/utf8_check.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qvtest::ParseJsonText;
using qvtest::WriteJsonObjectText;

// Every path comes back byte for byte, as a member and as an array element; the file stays UTF-8.
TEST(StoredPath, EveryPathReadsBackAsTheBytesWritten) {
    const std::vector<std::string> paths = {
        "Audio/kick.wav",
        "Audio/caf\xE9.wav",                        // Latin-1, as archives from other systems extract
        "Audio/caf\xC3\xA9.wav",                    // the same name in UTF-8
        "/x/\xFF\x80\xC3 cut.wav",                  // stray bytes and a sequence cut short
        "/x/\xED\xB3\xA9.wav",                      // the bytes an escape reads as, when they are a name
        "/x/\xED\xA0\x80\xF4\x90\x80\x80.wav",      // surrogate and past U+10FFFF: not UTF-8 either
        "/x/\"quote\" \\ tab\t \x01.wav",
        "/x/\xF0\x9F\x98\x80 \xE2\x82\xAC.wav",
        "",
    };
    const std::string text = WriteJsonObjectText([&](JsonWriter& writer) {
        for (std::size_t i = 0; i < paths.size(); ++i) WriteJsonPathMember(writer, "p" + std::to_string(i), paths[i]);
        WriteJsonPathArray(writer, "list", paths);
    });
    EXPECT_TRUE(IsValidUtf8(text));
    const JsonValue root = ParseJsonText(text);
    const auto list = root.GetMember("list").elements();
    ASSERT_EQ(list.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(ReadJsonPath(root, "p" + std::to_string(i)), paths[i]) << i;
        EXPECT_EQ(JsonPathOf(list[i]), paths[i]) << i;
    }
}

// A UTF-8 path is written exactly as a plain string; a Latin-1 byte is not written in a form that
// plain text reading takes for the UTF-8 name of another file.
TEST(StoredPath, Utf8PathsKeepTheirFormAndStrayBytesGetAFormOfTheirOwn) {
    for (const std::string path : {"Audio/caf\xC3\xA9 \"1\".wav", "/x/\\ \x1F.wav"}) {
        const std::string asPath = WriteJsonObjectText([&](JsonWriter& writer) { WriteJsonPathMember(writer, "p", path); });
        const std::string asText = WriteJsonObjectText([&](JsonWriter& writer) {
            writer.WriteKey("p");
            writer.WriteString(path);
        });
        EXPECT_EQ(asPath, asText);
    }
    const std::string text =
        WriteJsonObjectText([](JsonWriter& writer) { WriteJsonPathMember(writer, "p", "Audio/caf\xE9.wav"); });
    EXPECT_NE(text.find("caf\\udce9.wav"), std::string::npos) << text;
    const JsonValue root = ParseJsonText(text);
    EXPECT_NE(ReadJsonText(root, "p"), "Audio/caf\xC3\xA9.wav") << "a reader of plain text finds no other file";
    EXPECT_EQ(ReadJsonPath(root, "p"), "Audio/caf\xE9.wav");
    // Raw bytes in a file written elsewhere are taken as they are.
    EXPECT_EQ(ReadJsonPath(ParseJsonText("{\"p\": \"Audio/caf\xE9.wav\"}"), "p"), "Audio/caf\xE9.wav");
}

}  // namespace
