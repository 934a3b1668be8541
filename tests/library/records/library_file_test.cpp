/*
 * Checks the library text format from both ends: what the writer puts out to the byte, and what
 * the reader makes of healthy, old, damaged and odd input. FullRow and FullPalette supply
 * filled-in data that is saved, loaded and compared field by field. Numbers and ReadFirstRow build
 * short texts around one row, so that a single column or header line can be varied. The last two
 * tests go one level down and read single fields from a TsvRowStream. The tests keep no state
 * between them; files go to a temporary folder, and the old schemas come from fixture files whose
 * folder the build names.
 */
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "support/temp_dir.h"

namespace {

std::string Fixture(const std::string& name) {
    return std::string(QV_LIBRARY_FIXTURES_DIR) + "/" + name;
}

// A row with every stored field away from its default; each float is exact in six digits.
LibraryFile FullRow(const std::string& path, const std::string& name) {
    LibraryFile row = InitLibraryFile();
    row.path = path;
    row.name = name;
    // Has each character the row format must escape: tab, line break, return and backslash. The
    // backslash at the end would touch the tab that follows the column if it were written bare.
    row.description = "Tab\there, line\nbreak, return\r, back\\slash, end\\";
    // Has a backslash followed by the letter t next to a real tab. Unescaping in the wrong order
    // would turn the first into a tab as well.
    row.tags = "tag\\t literal, tabbed\ttag";
    row.fileId = "00112233aabbccdd";
    row.hash = 0x00ab00cd00ef0012ull;
    // The largest 64-bit value, which a signed conversion would refuse. The negative time below
    // needs a signed one.
    row.size = 18446744073709551615ull;
    row.mtime = -1234567890123;
    row.duration = 1.5f;
    row.sampleRate = 48000.0f;
    row.channels = 6;
    row.bits = 24;
    // 1e-05 takes the writer's exponent form, as does the rise time of 1.23457e+06 further down;
    // the others are written as plain decimals.
    const float bands[5] = {1.0f, 0.5f, 0.25f, 1e-05f, 0.0625f};
    for (int b = 0; b < 5; ++b) row.bandEnergy[b] = bands[b];
    row.weight = 0.123457f;
    row.highRatio = 0.3f;
    row.bandCentre = 0.45f;
    row.peakToRmsDb = 12.5f;
    row.peakPos = 0.1f;
    row.zeroCrossRate = 0.05f;
    row.crestDb = 12.5f;
    row.rmsDb = -18.25f;
    row.temporalCentroid = 0.3f;
    row.spectralFlux = 0.2f;
    row.pitchHz = 440.0f;
    row.midiNote = 69;
    row.pitchCents = -3.5f;
    row.pitchConfidence = 0.8f;
    row.flatness = 0.1f;
    row.harmonicRatio = 0.6f;
    row.onsetPos = 0.02f;
    row.riseTime = 1.23457e+06f;
    row.layoutClass = kLayout51;
    row.interpret = 2;
    row.inharmonicity = 0.35f;
    return row;
}

// Every stored field; the multi-mono group is rebuilt on reading and compared apart.
void ExpectSameStoredFields(const LibraryFile& a, const LibraryFile& b) {
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.fileId, b.fileId);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtime, b.mtime);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.bits, b.bits);
    EXPECT_EQ(a.layoutClass, b.layoutClass);
    EXPECT_EQ(a.interpret, b.interpret);
    EXPECT_EQ(a.midiNote, b.midiNote);
    // Both arrays must list the fields in the same order, since a failure names just the index:
    // "float field 7" is the weight. The comparison is exact, which works because the values in
    // FullRow survive six digits.
    const float left[] = {a.duration, a.sampleRate, a.bandEnergy[0], a.bandEnergy[1], a.bandEnergy[2],
                          a.bandEnergy[3], a.bandEnergy[4], a.weight, a.highRatio, a.bandCentre,
                          a.peakToRmsDb, a.peakPos, a.zeroCrossRate, a.crestDb, a.rmsDb,
                          a.temporalCentroid, a.spectralFlux, a.pitchHz, a.pitchCents, a.pitchConfidence,
                          a.flatness, a.harmonicRatio, a.onsetPos, a.riseTime, a.inharmonicity};
    const float right[] = {b.duration, b.sampleRate, b.bandEnergy[0], b.bandEnergy[1], b.bandEnergy[2],
                           b.bandEnergy[3], b.bandEnergy[4], b.weight, b.highRatio, b.bandCentre,
                           b.peakToRmsDb, b.peakPos, b.zeroCrossRate, b.crestDb, b.rmsDb,
                           b.temporalCentroid, b.spectralFlux, b.pitchHz, b.pitchCents, b.pitchConfidence,
                           b.flatness, b.harmonicRatio, b.onsetPos, b.riseTime, b.inharmonicity};
    for (std::size_t i = 0; i < std::size(left); ++i) EXPECT_EQ(left[i], right[i]) << "float field " << i;
}

LibraryPalette FullPalette() {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = "Doors";
    palette.folder = "/sfx/Türen & Tore";
    palette.scanned = 1700000000;
    palette.savedPalette = true;
    palette.paletteInterpret = 3;
    palette.mmDisableGrouping = true;
    palette.previousName = {"Old Doors", "Portes d'entrée"};
    // Both rows come from FullRow and would share one id. The second one's id is cleared, so a
    // load registers a single entry, and its path has a tab, a backslash and a line break to
    // escape.
    palette.files = {FullRow("/sfx/Türen & Tore/Tür_zu.wav", "Tür_zu 門"),
                     FullRow("/sfx/a\tb\\c\nd.wav", "a\tb\\c\nd")};
    palette.files[1].fileId.clear();
    palette.files[1].layoutClass = kLayoutUndetermined;
    palette.files[1].interpret = 0;
    return palette;
}

TEST(LibraryFileTest, WrittenAndReadBackEveryStoredFieldIsEqual) {
    qvtest::TempDir dir;
    const std::string path = dir.File("Doors.qvlib");
    const LibraryPalette palette = FullPalette();
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    // A finished save must not leave its temporary file beside the library.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    FileIdRegistry registry;
    LibraryPalette read = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(path, read, registry));
    EXPECT_EQ(read.name, "Doors");
    EXPECT_EQ(read.folder, palette.folder);
    EXPECT_EQ(read.scanned, palette.scanned);
    EXPECT_TRUE(read.savedPalette);
    EXPECT_EQ(read.paletteInterpret, 3);
    EXPECT_TRUE(read.mmDisableGrouping);
    EXPECT_EQ(read.previousName, palette.previousName);
    EXPECT_EQ(read.schema, kLibraryFileSchema);
    ASSERT_EQ(read.files.size(), palette.files.size());
    for (std::size_t i = 0; i < read.files.size(); ++i) {
        ExpectSameStoredFields(read.files[i], palette.files[i]);
        // Neither of these rows joins a multi-mono group, so the rebuilt values are 0 and -1.
        EXPECT_EQ(read.files[i].groupHash, 0u);
        EXPECT_EQ(read.files[i].groupChannel, -1);
    }

    // The row with an id registered it; the row without did not.
    FileRef ref;
    ASSERT_TRUE(FindFileRef("00112233aabbccdd", ref, registry));
    EXPECT_EQ(ref.path, palette.files[0].path);
    EXPECT_EQ(ref.hash, palette.files[0].hash);
    EXPECT_EQ(ref.size, palette.files[0].size);
    EXPECT_EQ(registry.entries.size(), 1u);

    // Written again, the file is the same to the byte.
    std::string first;
    std::string second;
    // Compares the original with what was read by building both texts again. This also catches a
    // header value or column that the checks above do not name.
    ASSERT_TRUE(BuildLibraryFileText(palette, first));
    ASSERT_TRUE(BuildLibraryFileText(read, second));
    EXPECT_EQ(first, second);
}

TEST(LibraryFileTest, WritesTheHeaderAndColumnsInTheirForms) {
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = "/sfx";
    LibraryFile row = InitLibraryFile();
    row.path = "/sfx/a.wav";
    row.name = "a";
    row.duration = 0.5f;
    row.sampleRate = 48000.0f;
    row.channels = 2;
    row.bits = 16;
    // The five bands walk through the number forms: 1 and 0.0001 stay plain, 0.00001 turns into
    // 1e-05, 123456.7 rounds to 123457, and 1234567 turns into 1.23457e+06.
    row.bandEnergy[0] = 1.0f;
    row.bandEnergy[1] = 0.0001f;
    row.bandEnergy[2] = 0.00001f;
    row.bandEnergy[3] = 123456.7f;
    row.bandEnergy[4] = 1234567.0f;
    // Written as sixteen hex digits with zeros in front, while the group hash below is written in
    // decimal. The group channel of 1 has no column: the -1 after 42 in the expected row is the
    // layout class.
    row.hash = 0xabcull;
    row.groupHash = 42;
    row.groupChannel = 1;
    row.description = "d";
    palette.files.push_back(row);

    std::string text;
    ASSERT_TRUE(BuildLibraryFileText(palette, text));
    EXPECT_EQ(text,
              "# Quorvane SFX Library v10\n"
              "# folder: /sfx\n"
              "# files: 1\n"
              "/sfx/a.wav\ta\t0.5\t48000\t2\t16\t1\t0.0001\t1e-05\t123457\t1.23457e+06\t0.5\t0\t0.5\t0\t0\t0\t0"
              "\t-100\t0.5\t0\t0\t-1\t0\t0\t0\t0\t0\t0\t\t0000000000000abc\t0\t0\t42\t-1\t0\t0\td\t\n");

    // Optional header lines in their order; a saved palette writes an empty folder line.
    palette.folder.clear();
    palette.files.clear();
    palette.scanned = 5;
    palette.savedPalette = true;
    palette.paletteInterpret = 1;
    palette.mmDisableGrouping = true;
    // Out of alphabetical order, so the expected text shows that the writer keeps the order of the
    // list.
    palette.previousName = {"b", "a"};
    ASSERT_TRUE(BuildLibraryFileText(palette, text));
    EXPECT_EQ(text,
              "# Quorvane SFX Library v10\n# folder: \n# files: 0\n# scanned: 5\n# savedPalette: 1\n"
              "# paletteInterpret: 1\n# mmDisableGrouping: 1\n# previousName: b\n# previousName: a\n");
}

TEST(LibraryFileTest, NonFiniteNumbersAreWrittenAsZero) {
    LibraryPalette palette = InitLibraryPalette();
    LibraryFile row = InitLibraryFile();
    row.path = "/a.wav";
    row.duration = std::numeric_limits<float>::quiet_NaN();
    row.sampleRate = std::numeric_limits<float>::infinity();
    palette.files.push_back(row);
    std::string text;
    ASSERT_TRUE(BuildLibraryFileText(palette, text));
    // The empty name leaves two tabs together; the three zeros after it are the duration, the
    // sample rate and the channel count.
    EXPECT_NE(text.find("/a.wav\t\t0\t0\t0\t"), std::string::npos) << text;
}

TEST(LibraryFileTest, AHeaderValueWithALineBreakIsNotWrittenAndTheOldFileStays) {
    qvtest::TempDir dir;
    const std::string path = dir.File("P.qvlib");
    LibraryPalette palette = FullPalette();
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    const std::string before = qvtest::ReadFileBytes(path);

    // In each pair one value is at fault. A return at the end counts as a line break too, because
    // the reader would drop it as part of a Windows line end and give back a different value.
    const struct Case {
        const char* folder;
        const char* previous;
    } cases[] = {{"/sfx/a\nb", "x"}, {"/sfx/a\r", "x"}, {"/sfx", "old\nname"}, {"/sfx", "old\r"}};
    for (const Case& c : cases) {
        palette.folder = c.folder;
        palette.previousName = {c.previous};
        // Filled beforehand to show that a refused build empties its output and leaves no old text
        // for a caller to use by mistake.
        std::string text = "stale";
        EXPECT_FALSE(BuildLibraryFileText(palette, text));
        EXPECT_TRUE(text.empty());
        EXPECT_FALSE(SaveLibraryFile(palette, path));
        EXPECT_EQ(qvtest::ReadFileBytes(path), before);
    }
    // A file id that would split its row is left out rather than written.
    palette = FullPalette();
    // Written as it is, the tab would push the hash and the columns after it one place to the
    // right. The description coming back equal shows that the columns still line up.
    palette.files[0].fileId = "12\t34";
    std::string text;
    ASSERT_TRUE(BuildLibraryFileText(palette, text));
    LibraryPalette read = InitLibraryPalette();
    FileIdRegistry registry;
    ASSERT_TRUE(ReadLibraryText(text, read, registry));
    EXPECT_TRUE(read.files[0].fileId.empty());
    EXPECT_EQ(read.files[0].description, palette.files[0].description);
}

// Saving does not create the missing folder.
TEST(LibraryFileTest, SaveFailsWhereNoFileCanBeWritten) {
    qvtest::TempDir dir;
    EXPECT_FALSE(SaveLibraryFile(FullPalette(), dir.File("missing/P.qvlib")));
    EXPECT_FALSE(SaveLibraryFile(FullPalette(), ""));
}

TEST(LibraryFileTest, PaletteNamesThatWouldLeaveTheDataFolderAreRefused) {
    // The name is a std::string because one case has a zero character inside. Its length of 5 is
    // given by hand; otherwise the name would end at the zero and be plain "nul". Dots are refused
    // just where they are the whole name, "." or "..", so "..a" passes.
    const struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"Doors", true},          {"Türen 2", true},      {"a.b", true},     {"..a", true},
        {"", false},              {".", false},           {"..", false},     {"a/b", false},
        {"../x", false},          {"a\\b", false},        {"..\\x", false},  {"tab\tname", false},
        {"line\nbreak", false},   {std::string("nul\0x", 5), false},         {"del\x7f", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSafePaletteName(c.name), c.safe) << c.name;
        // An unsafe name gives an empty path, and SaveLibraryFile refuses an empty path, as the
        // test above shows.
        EXPECT_EQ(LibraryFilePath("/data", c.name), c.safe ? "/data/" + c.name + ".qvlib" : "") << c.name;
    }
    EXPECT_EQ(LibraryFilePath("", "Doors"), "");
}

// What the first row of one fixture must give. A field that the schema does not have is listed
// with its default.
struct SchemaExpectation {
    const char* file;
    int schema;
    const char* folder;
    const char* fileId;
    std::uint64_t hash;
    std::uint64_t size;
    std::int64_t mtime;
    int layoutClass;
    int interpret;
    float inharmonicity;
    const char* description;
    const char* tags;
};

// The expectations grow with the schema: 4 brings folder, id, hash and size, 5 the file time, 7
// the layout class, 8 the interpretation and escapes in the description, 9 the tags, 10 the
// inharmonicity. In schema 3 the description is the rest of the row, so its tab is a real one.
TEST(LibraryFileTest, EveryOlderSchemaReadsWithTheDefaultsOfWhatItLacks) {
    const SchemaExpectation cases[] = {
        {"schema3.qvlib", 0, "", "", 0, 0, 0, -1, 0, 0.0f, "Wooden door\tslam", ""},
        {"schema4.qvlib", 4, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 0, -1, 0, 0.0f,
         "Wooden door slam", ""},
        {"schema5.qvlib", 5, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, -1, 0, 0.0f,
         "Wooden door slam", ""},
        {"schema6.qvlib", 6, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, -1, 0, 0.0f,
         "Wooden door slam", ""},
        {"schema7.qvlib", 7, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, 2, 0, 0.0f,
         "Wooden door slam", ""},
        {"schema8.qvlib", 8, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, 2, 3, 0.0f,
         "Wooden\tdoor\nslam", ""},
        {"schema9.qvlib", 9, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, 2, 3, 0.0f,
         "Wooden door slam", "door wood"},
        {"schema10.qvlib", 10, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, 2, 3,
         0.35f, "Wooden door slam", "door wood"},
        {"crlf.qvlib", 10, "/lib", "00112233aabbccdd", 0x0123456789abcdefull, 123456, 1699999999, 2, 3, 0.35f,
         "Wooden door slam", "door wood"},
    };
    for (const SchemaExpectation& c : cases) {
        SCOPED_TRACE(c.file);
        FileIdRegistry registry;
        LibraryPalette palette = InitLibraryPalette();
        ASSERT_TRUE(LoadLibraryFile(Fixture(c.file), palette, registry));
        EXPECT_EQ(palette.schema, c.schema);
        EXPECT_EQ(palette.folder, c.folder);
        ASSERT_FALSE(palette.files.empty());
        const LibraryFile& row = palette.files[0];
        EXPECT_EQ(row.path, "/lib/Door_Slam.wav");
        EXPECT_EQ(row.name, "Door_Slam");
        // Columns 3 to 29 are the same in every fixture.
        EXPECT_EQ(row.duration, 1.5f);
        EXPECT_EQ(row.sampleRate, 48000.0f);
        EXPECT_EQ(row.channels, 2);
        EXPECT_EQ(row.bits, 24);
        EXPECT_EQ(row.bandEnergy[4], 0.0625f);
        EXPECT_EQ(row.rmsDb, -18.0f);
        EXPECT_EQ(row.midiNote, 69);
        EXPECT_EQ(row.riseTime, 0.01f);
        EXPECT_EQ(row.fileId, c.fileId);
        EXPECT_EQ(row.hash, c.hash);
        EXPECT_EQ(row.size, c.size);
        EXPECT_EQ(row.mtime, c.mtime);
        EXPECT_EQ(row.groupHash, 0u);  // stored groups are rebuilt on reading
        EXPECT_EQ(row.layoutClass, c.layoutClass);
        EXPECT_EQ(row.interpret, c.interpret);
        EXPECT_EQ(row.inharmonicity, c.inharmonicity);
        EXPECT_EQ(row.description, c.description);
        EXPECT_EQ(row.tags, c.tags);
        EXPECT_EQ(registry.entries.size(), std::string(c.fileId).empty() ? 0u : 1u);
    }
    // Header fields of the fixtures that carry them.
    LibraryPalette palette = InitLibraryPalette();
    // One palette takes several files in turn, and a load can leave earlier header values
    // standing. The checks therefore ask for values that the file just loaded carries itself.
    ASSERT_TRUE(LoadLibraryFile(Fixture("schema5.qvlib"), palette));
    EXPECT_EQ(palette.scanned, 1700000000);
    ASSERT_TRUE(LoadLibraryFile(Fixture("schema8.qvlib"), palette));
    EXPECT_EQ(palette.paletteInterpret, 2);
    ASSERT_TRUE(LoadLibraryFile(Fixture("schema10.qvlib"), palette));
    EXPECT_TRUE(palette.mmDisableGrouping);
    EXPECT_EQ(palette.previousName, (std::vector<std::string>{"Old Doors", "Doors 2"}));

    // The schema 3 file's second row has exactly 29 columns: no description.
    ASSERT_TRUE(LoadLibraryFile(Fixture("schema3.qvlib"), palette));
    // Two rows and not more: a load replaces the rows of the one before.
    ASSERT_EQ(palette.files.size(), 2u);
    EXPECT_EQ(palette.files[1].path, "/lib/Door_Close.wav");
    EXPECT_EQ(palette.files[1].description, "");
    EXPECT_EQ(palette.name, "schema3");
}

// 27 numbers for columns 3 to 29.
std::string Numbers() {
    // No tab at either end. A caller adds "\t" before column 30, or a line break to end the row
    // here.
    return "1\t48000\t1\t16\t1\t1\t1\t1\t1\t0.5\t0.1\t0.5\t0\t0\t0\t0\t-20\t0.5\t0\t0\t-1\t0\t0\t0\t0\t0\t0";
}

// The first row of the text read with its own registry; the palette through `palette`.
LibraryFile ReadFirstRow(const std::string& text, LibraryPalette* palette = nullptr) {
    // The result of the read is ignored on purpose, since some texts have neither rows nor a
    // folder and count as failed. A text without rows gives a default LibraryFile. The caller's
    // palette is overwritten whole, so nothing carries over from an earlier call.
    LibraryPalette scratch = InitLibraryPalette();
    FileIdRegistry registry;
    ReadLibraryText(text, scratch, registry);
    LibraryFile row = scratch.files.empty() ? LibraryFile{} : scratch.files[0];
    if (palette != nullptr) *palette = scratch;
    return row;
}

TEST(LibraryFileTest, ABadNumberKeepsItsDefaultAndTheFieldsAfterItStillRead) {
    const std::string head = "# Quorvane SFX Library v10\n/a.wav\tA\t" + Numbers();
    // Column 32 (size) "abc", column 35 (layout class) not a number, then 36, 37, 38, 39.
    LibraryFile row = ReadFirstRow(head + "\tid\tff\tabc\t-5\t7\tx\t2\t0.25\tdesc\ttags\n");
    // A bad field is still used up as far as its tab, which is why "abc" as the size does not
    // disturb the -5 after it. The stored group 7 gives 0 because groups are rebuilt.
    EXPECT_EQ(row.fileId, "id");
    EXPECT_EQ(row.hash, 0xffu);
    EXPECT_EQ(row.size, 0u);
    EXPECT_EQ(row.mtime, -5);
    EXPECT_EQ(row.groupHash, 0u);
    EXPECT_EQ(row.layoutClass, -1);
    EXPECT_EQ(row.interpret, 2);
    EXPECT_EQ(row.inharmonicity, 0.25f);
    EXPECT_EQ(row.description, "desc");
    EXPECT_EQ(row.tags, "tags");

    // Values outside their range keep the default too; an unsigned column takes no sign.
    row = ReadFirstRow(head + "\t\t\t-1\t99999999999999999999\t-2\t11\t4\t1e99\td\tt\n");
    // Size -1 has a sign, the time is too large for 64 bits, layout class 11 and interpretation 4
    // lie outside their ranges, and 1e99 is too large for a float.
    EXPECT_EQ(row.hash, 0u);
    EXPECT_EQ(row.size, 0u);
    EXPECT_EQ(row.mtime, 0);
    EXPECT_EQ(row.layoutClass, -1);
    EXPECT_EQ(row.interpret, 0);
    EXPECT_EQ(row.inharmonicity, 0.0f);
    EXPECT_EQ(row.description, "d");

    // A number at the start of a field is enough.
    row = ReadFirstRow(head + "\t\t00ffzz\t12abc\t 7\t+3\t6x\t1 \t0.5q\t\t\n");
    // Reading stops at the first character that does not fit: "00ffzz" gives 0xff and "6x" gives
    // 6. A space or a plus in front is skipped.
    EXPECT_EQ(row.hash, 0xffu);
    EXPECT_EQ(row.size, 12u);
    EXPECT_EQ(row.mtime, 7);
    EXPECT_EQ(row.layoutClass, 6);
    EXPECT_EQ(row.interpret, 1);
    EXPECT_EQ(row.inharmonicity, 0.5f);

    // A row that ends early keeps the defaults of every missing column.
    row = ReadFirstRow("# Quorvane SFX Library v10\n/a.wav\tA\t2.5\n");
    // Missing columns do not all behave alike. The weight becomes 0 although a new row starts with
    // 0.5, while the layout class keeps its -1.
    EXPECT_EQ(row.duration, 2.5f);
    EXPECT_EQ(row.sampleRate, 0.0f);
    EXPECT_EQ(row.weight, 0.0f);  // columns 3 to 29 read as 0 when missing
    EXPECT_EQ(row.layoutClass, -1);
    EXPECT_EQ(row.description, "");
}

// The reader takes the writer's sixteen-digit signatures on a path of its own; every spelling must
// read as the standard conversion reads it, and the field after it must still read.
TEST(LibraryFileTest, SignaturesReadAsTheStandardConversion) {
    const std::string head = "# Quorvane SFX Library v10\n/a.wav\tA\t" + Numbers() + "\tid\t";
    // Seventeen digits are accepted when the first is 0 and overflow to 0 when it is 1. The
    // characters : / @ ` and G, g stand directly beside the ranges 0-9, A-F and a-f in ASCII, so a
    // range test that is off by one takes them for digits. A wrong last character leaves the
    // fifteen digits before it.
    const struct Case {
        const char* field;
        std::uint64_t hash;
    } cases[] = {
        {"0123456789abcdef", 0x0123456789abcdefull},  {"0123456789ABCDEF", 0x0123456789abcdefull},
        {"FfFfFfFfFfFfFfFf", 0xffffffffffffffffull},  {"0000000000000000", 0},
        {"123456789abcdef", 0x123456789abcdefull},    {"00123456789abcdef", 0x123456789abcdefull},
        {"10123456789abcdef", 0},                     {"0123456789abcdeg", 0x0123456789abcdeull},
        {"g123456789abcdef", 0},                      {" 0123456789abcdef", 0x0123456789abcdefull},
        {"0123456789abcdef ", 0x0123456789abcdefull}, {"0123456789abcde:", 0x0123456789abcdeull},
        {"0123456789abcde/", 0x0123456789abcdeull},   {"0123456789abcde@", 0x0123456789abcdeull},
        {"0123456789abcde`", 0x0123456789abcdeull},   {"0123456789abcdeG", 0x0123456789abcdeull},
    };
    for (const Case& c : cases) {
        const LibraryFile row = ReadFirstRow(head + c.field + "\t77\t5\t0\t1\t0\t0.25\td\tt\n");
        EXPECT_EQ(row.hash, c.hash) << c.field;
        // Shows that the reader stopped at the right tab, also where the signature was shorter,
        // longer or broken.
        EXPECT_EQ(row.size, 77u) << c.field;
    }
    // The signature as the last field of a row.
    EXPECT_EQ(ReadFirstRow(head + "fedcba9876543210\n").hash, 0xfedcba9876543210ull);
}

// A number that fits an int is clamped to 0 to 64, so 200 gives 64. One that does not fit is a bad
// number and gives 0, not 64.
TEST(LibraryFileTest, ChannelCountsAreClamped) {
    const struct Case {
        const char* text;
        int channels;
    } cases[] = {{"200", 64}, {"64", 64}, {"-3", 0}, {"0", 0}, {"6", 6}, {"x", 0}, {"99999999999", 0}};
    for (const Case& c : cases) {
        const LibraryFile row = ReadFirstRow(std::string("/a.wav\tA\t1\t48000\t") + c.text + "\t16\n");
        EXPECT_EQ(row.channels, c.channels) << c.text;
    }
}

TEST(LibraryFileTest, HeaderLinesAreReadLenientlyAndUnknownOnesSkipped) {
    LibraryPalette palette;
    const std::string row = "/a.wav\tA\t" + Numbers() + "\tid\t1\t2\t3\t4\t5\t1\t0.5\tdesc\ttags\n";

    // A newer schema reads by the newest rules; a version that does not parse keeps schema 3.
    ReadFirstRow("# Quorvane SFX Library v12\n" + row, &palette);
    // The stated version is kept as it is, although the row is read by the rules of schema 10.
    EXPECT_EQ(palette.schema, 12);
    EXPECT_EQ(palette.files[0].tags, "tags");
    const LibraryFile old = ReadFirstRow("# Quorvane SFX Library vX\n" + row, &palette);
    EXPECT_EQ(palette.schema, 3);
    EXPECT_EQ(old.fileId, "");
    // Schema 3 knows no columns after the 29th, so all that follows, tabs included, is the
    // description.
    EXPECT_EQ(old.description, "id\t1\t2\t3\t4\t5\t1\t0.5\tdesc\ttags");

    ReadFirstRow(
        "# scanned: soon\n# paletteInterpret: many\n# savedPalette: 0\n# mmDisableGrouping: no\n"
        "# files: 99\n#folder: /nospace\n# comment\n\n\r\n# folder: \n",
        &palette);
    // For the two flags the line alone counts, so "0" and "no" still set them. "#folder:" without
    // the space is a comment, and the stated 99 files create no rows.
    EXPECT_EQ(palette.scanned, 0);
    EXPECT_EQ(palette.paletteInterpret, 0);
    EXPECT_TRUE(palette.savedPalette);
    EXPECT_TRUE(palette.mmDisableGrouping);
    EXPECT_EQ(palette.folder, "");
    EXPECT_TRUE(palette.files.empty());

    ReadFirstRow("# paletteInterpret: 7\n# paletteInterpret: 3\n# paletteInterpret: -1\n# scanned: -12\n", &palette);
    // The -1 is outside the range and does not replace the 3 read before it.
    EXPECT_EQ(palette.paletteInterpret, 3);
    EXPECT_EQ(palette.scanned, -12);
}

TEST(LibraryFileTest, WindowsLineEndsNeverReachTheLastField) {
    const std::string row = "/a.wav\tA\t" + Numbers() + "\tid\t1\t2\t3\t4\t5\t1\t0.5\tdesc\ttags";
    LibraryPalette palette;
    const LibraryFile crlf = ReadFirstRow("\xEF\xBB\xBF# Quorvane SFX Library v10\r\n# folder: /f\r\n" + row + "\r\n",
                                          &palette);
    // Had the byte-order mark stayed on the first line, the version would not be recognised and
    // the schema would be 3.
    EXPECT_EQ(palette.schema, 10);
    EXPECT_EQ(palette.folder, "/f");
    EXPECT_EQ(crlf.tags, "tags");
    // The same for the last line without its LF, and for a description that ends the row.
    EXPECT_EQ(ReadFirstRow("# Quorvane SFX Library v10\n" + row + "\r").tags, "tags");
    // Without a version line the text reads as schema 3, where the description follows directly
    // after column 29.
    EXPECT_EQ(ReadFirstRow("/a.wav\tA\t" + Numbers() + "\tdesc\r\n").description, "desc");
    // A CR inside a line is data.
    EXPECT_EQ(ReadFirstRow("/a.wav\tA\t" + Numbers() + "\td\re\n").description, "d\re");
}

TEST(LibraryFileTest, RowsWithoutAPathAreDroppedAndReadingGoesOn) {
    LibraryPalette palette;
    FileIdRegistry registry;
    // Three lines are dropped: one that starts with a tab, one a byte longer than the limit, and
    // one that is just a tab. Good rows stand after them to show that reading went on. A path by
    // itself is enough for a row.
    const std::string text = "# Quorvane SFX Library v10\n\tNoPath\t1\n" + std::string(kMaxLibraryLineBytes + 1, 'x') +
                             "\n/b.wav\tB\n\t\n/c.wav\n";
    ASSERT_TRUE(ReadLibraryText(text, palette, registry));
    ASSERT_EQ(palette.files.size(), 2u);
    EXPECT_EQ(palette.files[0].path, "/b.wav");
    EXPECT_EQ(palette.files[1].path, "/c.wav");
    EXPECT_EQ(palette.files[1].name, "");
}

TEST(LibraryFileTest, WhatMakesAReadSucceed) {
    qvtest::TempDir dir;
    LibraryPalette palette = InitLibraryPalette();
    palette.files.push_back(InitLibraryFile());
    palette.folder = "/kept";
    palette.name = "Kept";

    // Nothing to open: false and the palette unchanged.
    for (const std::string& path : {dir.File("missing.qvlib"), dir.path().string(), std::string()}) {
        EXPECT_FALSE(LoadLibraryFile(path, palette)) << path;
        EXPECT_EQ(palette.files.size(), 1u);
        EXPECT_EQ(palette.name, "Kept");
    }

    // An empty file has neither rows nor a folder; other palette fields are not reset.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("empty.qvlib"), ""));
    // Emptied first, so that the folder "/kept" from above cannot decide the next result.
    palette.folder.clear();
    palette.previousName = {"x"};
    // Here false does not mean unchanged: the file could be opened, so the rows are gone and the
    // name is the file's. A caller cannot rely on its old palette after every failed load.
    EXPECT_FALSE(LoadLibraryFile(dir.File("empty.qvlib"), palette));
    EXPECT_TRUE(palette.files.empty());
    EXPECT_EQ(palette.name, "empty");
    EXPECT_EQ(palette.previousName, std::vector<std::string>{"x"});

    // A folder line alone is enough.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("folder.qvlib"), "# folder: /sfx\n"));
    EXPECT_TRUE(LoadLibraryFile(dir.File("folder.qvlib"), palette));
    EXPECT_EQ(palette.folder, "/sfx");

    // A palette without rows written and read back counts only with a folder.
    LibraryPalette saved = InitLibraryPalette();
    saved.savedPalette = true;
    ASSERT_TRUE(SaveLibraryFile(saved, dir.File("saved.qvlib")));
    LibraryPalette read = InitLibraryPalette();
    // The writer puts down an empty folder line for a saved palette, and an empty folder does not
    // count. The flag is read all the same, so a caller that accepts empty saved palettes must
    // look at it.
    EXPECT_FALSE(LoadLibraryFile(dir.File("saved.qvlib"), read));
    EXPECT_TRUE(read.savedPalette);
    EXPECT_EQ(read.folder, "");
}

TEST(LibraryFileTest, ReadsAFileLargerThanOneReadBuffer) {
    qvtest::TempDir dir;
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = "/sfx";
    for (int i = 0; i < 5000; ++i) {
        LibraryFile row = FullRow("/sfx/file" + std::to_string(i) + ".wav", "file" + std::to_string(i));
        // Rows without an id are not registered, so the load below, which is given no registry,
        // leaves no ids behind.
        row.fileId.clear();
        palette.files.push_back(row);
    }
    const std::string path = dir.File("Big.qvlib");
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    ASSERT_GT(std::filesystem::file_size(path), 1u << 20);
    LibraryPalette read = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(path, read));
    ASSERT_EQ(read.files.size(), palette.files.size());
    // Samples rows 0, 997 and so on up to 4985. The last row is checked apart, as it is the one a
    // lost final buffer would cut.
    for (std::size_t i = 0; i < read.files.size(); i += 997) ExpectSameStoredFields(read.files[i], palette.files[i]);
    ExpectSameStoredFields(read.files.back(), palette.files.back());
}

TEST(LibraryFileTest, TsvNumbersReadLikeTheStandardConversions) {
    // The two conversions part where the text is not a plain int: "1e3" is 1000 as a float but
    // stops at the e as an int, and 3000000000 fits a float but overflows an int to 0.
    const struct Case {
        const char* field;
        float asFloat;
        int asInt;
    } cases[] = {
        {"1.5", 1.5f, 1},   {"-2", -2.0f, -2},  {" 3", 3.0f, 3},    {"+4", 4.0f, 4},     {"5x", 5.0f, 5},
        {"", 0.0f, 0},      {"x", 0.0f, 0},     {"1e3", 1000.0f, 1}, {"1e99", 0.0f, 1},  {"nan", 0.0f, 0},
        {"inf", 0.0f, 0},   {"-", 0.0f, 0},     {"3000000000", 3e9f, 0}, {"+-1", 0.0f, 0}, {"--1", 0.0f, 0},
    };
    for (const Case& c : cases) {
        // Reading uses up the stream, so the int gets a fresh one.
        TsvRowStream floats{c.field};
        EXPECT_EQ(ReadTsvFloat(floats), c.asFloat) << c.field;
        TsvRowStream ints{c.field};
        EXPECT_EQ(ReadTsvInt(ints), c.asInt) << c.field;
    }
    // Fields in order, then 0 once the row is exhausted.
    TsvRowStream row{"1\t2\t"};
    EXPECT_EQ(ReadTsvInt(row), 1);
    EXPECT_EQ(ReadTsvInt(row), 2);
    // The tab after the 2 opens a third, empty field, which reads as 0. The next call finds no
    // field at all and gives 0 as well; the exhausted flag tells that the row has ended.
    EXPECT_EQ(ReadTsvInt(row), 0);
    EXPECT_EQ(ReadTsvInt(row), 0);
    EXPECT_TRUE(row.exhausted);
    TsvRowStream rest{"a\tb\tc"};
    std::string_view field;
    ASSERT_TRUE(NextTsvField(rest, field));
    EXPECT_EQ(RestOfTsvRow(rest), "b\tc");
    EXPECT_EQ(RestOfTsvRow(rest), "");
    EXPECT_FALSE(NextTsvField(rest, field));
}

// The reader converts the writer's short decimals on a path of its own; every value must come out
// bit for bit as the standard conversion gives it, in the writer's form and in the forms around it
// where that path stops (more digits, larger exponents, other spellings).
TEST(LibraryFileTest, FloatFieldsReadBitForBitAsTheStandardConversion) {
    // The measure for the reader, built on std::from_chars. That function takes neither leading
    // spaces nor a plus, so both are skipped first. A failed or non-finite result counts as 0:
    // "1e99" is out of range, and "nan" parses but is not finite.
    const auto standard = [](std::string_view text) {
        std::size_t i = 0;
        while (i < text.size() && text[i] == ' ') ++i;
        if (i < text.size() && text[i] == '+') ++i;
        float value = 0.0f;
        const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
        return result.ec == std::errc() && std::isfinite(value) ? value : 0.0f;
    };
    // Alone, and as the first field of a long row, where the reader looks at eight bytes at a time.
    const std::string nextFields = "\t0123456789\tabcdefghij";
    const auto expectSame = [&](const std::string& text) {
        const float expected = standard(text);
        for (const std::string& line : {text, text + nextFields}) {
            TsvRowStream row{line};
            const float read = ReadTsvFloat(row);
            // Compares bits, since == would take -0 for 0 and miss a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(read), std::bit_cast<std::uint32_t>(expected)) << line;
            // The stream must stand just behind the tab even when the number ended early, as in
            // "1.5x", or the next field would start with leftovers.
            EXPECT_EQ(row.rest, line.size() > text.size() ? nextFields.substr(1) : "") << line;
        }
    };
    // Many of these sit on both sides of a limit: seven and eight digits, exponents 10 and 11.
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold, and must round to
    // 16777216.
    for (const char* text : {"0", "-0", ".5", "5.", "-.5", "1e+05", "1E5", "1e-10", "1e-11", "1e10", "1e11",
                             "9999999e10", "9999999e-10", "99999999", "0.00000001234567", "1234567e-17", "0e999",
                             "1e", "1e+", "1.000000000", "00000001.5", "7.0e0000000003", "16777217", "16777216.5",
                             "0.0864729", "-0.0", "00.5", ".", "-", "-.", "1234567.", "12345678", "1234567.8",
                             "0.00000001", "0.0000000", "96000", "-45.1234", "9999999", "9.999999", "0.9999999",
                             "9999999.0", "1.2345678", "0.12345678", "5.e3", "0x10", "1.5x", "+1.5", " 2.5"}) {
        expectSame(text);
    }
    // The start value is fixed and unsigned arithmetic wraps by rule, so each run tests the same
    // values and a failure can be repeated.
    std::uint32_t state = 12345;
    char buffer[64];
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        // Every finite float across its whole range, and values of the size the analysis writes.
        float value = std::bit_cast<float>(state);
        if (!std::isfinite(value)) continue;
        // On odd turns the upper 24 bits, which a float holds exactly, become a fraction below 1
        // that is scaled by 2^-30 to 2^9. The values thus lie from 0 to below 512.
        if (i % 2) value = std::ldexp(static_cast<float>(state >> 8) / 16777216.0f, static_cast<int>(state % 40) - 30);
        const double wide = static_cast<double>(value);
        // Six digits is the writer's form. Fewer give shorter texts, and nine are enough to tell
        // any two floats apart.
        for (int precision = 1; precision <= 9; ++precision) {
            const auto general =
                std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::general, precision);
            expectSame(std::string(buffer, general.ptr));
        }
        // The longest case, the largest negative float, takes 48 characters: a sign, 39 digits,
        // the point and 7 decimals. The buffer of 64 holds it.
        const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::fixed, 7);
        if (fixed.ec == std::errc()) expectSame(std::string(buffer, fixed.ptr));
        const auto scientific = std::to_chars(buffer, buffer + sizeof buffer, wide, std::chars_format::scientific, 6);
        expectSame(std::string(buffer, scientific.ptr));
        // Stops at the first value that fails. Each value makes 22 reads, so a fault in the
        // conversion would otherwise flood the log.
        if (::testing::Test::HasFailure()) return;
    }
    // Within a row the short path reads up to the tab and leaves the rest to the next field.
    TsvRowStream row{"1.5\t-2e-3\t1e\t7x\t\t0.25"};
    // "1e" has no digits in its exponent and reads as 1, "7x" as 7, and the empty field as 0. Each
    // still moves on to its own tab, so the final 0.25 comes out right.
    for (const float expected : {1.5f, -2e-3f, 1.0f, 7.0f, 0.0f, 0.25f}) EXPECT_EQ(ReadTsvFloat(row), expected);
    EXPECT_TRUE(row.exhausted);
}

}  // namespace
