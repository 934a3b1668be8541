/*
 * Checks that file references survive a trip through JSON: a registry is filled, a set of ids is
 * written as a list, the text is parsed, and the list is registered into a fresh registry. The
 * writing test compares exact text, so member order and indentation are pinned along with the
 * values. The reading tests look at the entries that result, one from generated text and one from
 * a hand-written list with wrong types. Each test builds its own registries, so nothing passes
 * from one to the next.
 */
#include "foundation/file_ref_json.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

JsonValue Parse(const std::string& text) {
    JsonValue value;
    const char* cursor = text.c_str();
    ParseJsonValue(value, cursor, 0);
    return value;
}

// The list is written as a member, so the enclosing braces are put straight into the stream by
// hand. A null mapPath leaves each path as it is registered.
std::string WriteDocument(const std::set<std::string>& ids, FileIdRegistry& registry,
                          const std::function<std::string(const std::string&)>& mapPath = nullptr) {
    JsonWriter writer;
    writer.out << '{';
    // One level deep, because the opening brace above did not go through the writer; this is what
    // gives "fileRefs" its two-space indent in the expected text.
    writer.depth = 1;
    WriteFileRefsJson(writer, "fileRefs", ids, mapPath, registry);
    writer.depth = 0;
    writer.out << "\n}";
    return writer.out.str();
}

TEST(FileRefJson, WritesTheStoredFormInIdOrder) {
    FileIdRegistry registry;
    RegisterFileRef(FileRef{"00000000000000b2", "/lib/b.wav", 0xabc, 1234, 0xc0}, registry);
    // Hash and size of zero mean unknown, and the writer leaves those members out instead of
    // writing zeros.
    RegisterFileRef(FileRef{"00000000000000a1", "/lib/a.wav", 0, 0}, registry);
    RegisterFileRef(FileRef{"00000000000000c3", "/lib/other.wav", 0xabc, 1234, 0xc0}, registry);  // alias of b2

    // The ids are given out of order, but a std::set sorts them, so they come out as a1, b2, c3,
    // ff. The alias c3 keeps its own id and takes the path of b2, and ff, which is not registered,
    // is written with an empty path rather than dropped.
    const std::string text = WriteDocument(
        {"00000000000000c3", "00000000000000b2", "00000000000000a1", "00000000000000ff"}, registry);
    EXPECT_EQ(text,
              "{\n"
              "  \"fileRefs\": \n"
              "  [\n"
              "    {\n"
              "      \"id\": \"00000000000000a1\",\n"
              "      \"path\": \"/lib/a.wav\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"00000000000000b2\",\n"
              "      \"hash\": \"0000000000000abc\",\n"
              "      \"size\": \"1234\",\n"
              "      \"contentHash\": \"00000000000000c0\",\n"
              "      \"path\": \"/lib/b.wav\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"00000000000000c3\",\n"
              "      \"hash\": \"0000000000000abc\",\n"
              "      \"size\": \"1234\",\n"
              "      \"contentHash\": \"00000000000000c0\",\n"
              "      \"path\": \"/lib/b.wav\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"00000000000000ff\",\n"
              "      \"path\": \"\"\n"
              "    }\n"
              "  ]\n"
              "}");

    // The mapping changes only the written path; the lookup by id still goes through the
    // registered one.
    const std::string mapped = WriteDocument({"00000000000000b2"}, registry, [](const std::string& path) {
        return path == "/lib/b.wav" ? std::string("Audio/b.wav") : path;
    });
    EXPECT_NE(mapped.find("\"path\": \"Audio/b.wav\""), std::string::npos);
}

TEST(FileRefJson, WrittenRefsReadBackIntoAnotherRun) {
    FileIdRegistry written;
    // Hash and size need all 64 bits. The size is the largest unsigned 64-bit value, which a JSON
    // number read as a double would round, so these values travel as strings.
    RegisterFileRef(FileRef{"0123456789abcdef", "/lib/x.wav", 0xfedcba9876543210ULL, 18446744073709551615ULL,
                            0x0123456789abcdefULL},
                    written);
    RegisterFileRef(FileRef{"00000000000000e9", "/lib/caf\xE9.wav", 0, 0}, written);
    const JsonValue document = Parse(WriteDocument({"0123456789abcdef", "00000000000000e9"}, written));

    FileIdRegistry read;
    // The return value counts the registered references. The base folder can be empty here because
    // both paths are absolute.
    EXPECT_EQ(RegisterStoredFileRefs(document.GetMember("fileRefs"), {}, read), 2);
    FileRef ref;
    ASSERT_TRUE(FindFileRef("0123456789abcdef", ref, read));
    EXPECT_EQ(ref.hash, 0xfedcba9876543210ULL);
    EXPECT_EQ(ref.size, 18446744073709551615ULL);
    EXPECT_EQ(ref.contentHash, 0x0123456789abcdefULL);
    EXPECT_EQ(ref.path, "/lib/x.wav");
    ASSERT_TRUE(FindFileRef("00000000000000e9", ref, read));
    EXPECT_EQ(ref.path, "/lib/caf\xE9.wav") << "a name that is not UTF-8 keeps its bytes";
}

TEST(FileRefJson, JunkValuesReadAsUnknown) {
    qvtest::TempDir dir;
    fs::create_directories(dir.File("Audio"));
    // This file has to exist before the list is registered, since a relative path is made
    // canonical only when it leads to something on disk.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("Audio/here.wav"), "x"));
    const JsonValue list = Parse(R"([
        {"id": "00000000000000a1", "hash": "00000000000000aa", "size": 512, "path": "/a.wav"},
        {"id": "00000000000000a2", "hash": 170, "size": "12 bytes", "path": "Audio/here.wav"},
        {"id": "00000000000000a3", "hash": "not hex", "size": "-1", "path": "Audio/not here.wav"},
        {"id": "", "hash": "00000000000000bb", "size": "1", "path": "/skipped.wav"},
        {"hash": "00000000000000cc", "size": "1", "path": "/skipped too.wav"},
        {"id": 42, "path": "/skipped as well.wav"},
        "not an object",
        {"id": "00000000000000a4"}
    ])");

    FileIdRegistry registry;
    // Of the eight elements four are registered, a1 to a4. The empty id, the missing id, the
    // numeric id and the bare string are passed over without stopping the rest.
    EXPECT_EQ(RegisterStoredFileRefs(list, dir.File(""), registry), 4);
    EXPECT_EQ(registry.entries.size(), 4u);
    const FileIdEntry& a1 = registry.entries.at("00000000000000a1");
    EXPECT_EQ(a1.hash, 0xaau);
    EXPECT_EQ(a1.size, 0u) << "a size written as a number matches any size";
    // Hash 170 is a number, not a hex string, and "12 bytes" has text after its digits, so both
    // become 0, meaning unknown. The entry itself is kept.
    EXPECT_EQ(registry.entries.at("00000000000000a2").hash, 0u);
    EXPECT_EQ(registry.entries.at("00000000000000a2").size, 0u);
    EXPECT_EQ(registry.entries.at("00000000000000a2").path, fs::weakly_canonical(dir.File("Audio/here.wav")).string());
    // Nothing lies at this path, so it is just the base folder joined with the stored text.
    EXPECT_EQ(registry.entries.at("00000000000000a3").path, (dir.path() / "Audio/not here.wav").string());
    EXPECT_EQ(registry.entries.at("00000000000000a4").path, "");

    FileIdRegistry notAList;
    // A single object or a default-constructed value in place of the list registers nothing and
    // returns 0.
    EXPECT_EQ(RegisterStoredFileRefs(Parse(R"({"id": "00000000000000a1"})"), {}, notAList), 0);
    EXPECT_EQ(RegisterStoredFileRefs(JsonValue(), {}, notAList), 0);
    EXPECT_TRUE(notAList.entries.empty());
}

}  // namespace
