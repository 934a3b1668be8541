/*
 * Pins down the text form of the print ledger's tab-separated rows and the behaviour of the two
 * helpers that put lines into its files. A PrintIndexRow is formatted to one line and parsed back,
 * and the tests check both directions, so a change to a column's order, escaping or number format
 * fails here. SampleIndexRow supplies a row known to parse; tests then alter or cut one part of
 * it, so that a refusal can be traced to that part. The append tests work on real files in a
 * temporary folder.
 */
#include "provenance/ledger/ledger_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "support/temp_dir.h"

namespace {

// The values are chosen to strain the format: a raw tab, a newline and backslashes have to be
// escaped or they would split the row or the line, and empty fields in the middle must keep their
// columns. 1234567 has seven digits, one more than default stream formatting keeps, yet a float
// holds it exactly.
PrintIndexRow SampleIndexRow() {
    PrintIndexRow row;
    row.printId = "0123456789abcdef0123456789abcdef";
    row.printToken = "~QV04HMASW9";
    row.createdUTC = "2024-05-17T09:03:41Z";
    row.operation = "export_stem";
    row.outputName = "Door\tslam";  // a real tab
    row.outputPath = "C:\\Out\\Door\tslam.wav";
    row.durationSec = 12.5f;
    row.startTC = 1234567.0f;
    row.sampleRate = 48000;
    row.channels = 2;
    row.channelLayout = "stereo";
    row.projectName = "Reel 1\nfinal";
    row.projectUuid = "";
    row.parentPrintId = "";
    row.outputHash = "00ff00ff00ff00ff";
    row.pcmHash = "";
    row.recordPath = "records/2024/05/0123456789abcdef0123456789abcdef.json";
    return row;
}

TEST(LedgerFilesTest, IndexRowHasItsColumnsInOrderAndReadsBack) {
    const PrintIndexRow row = SampleIndexRow();
    const std::string line = FormatPrintIndexRow(row);
    // In the stored line a tab inside a field is a backslash and a t, a newline is a backslash and
    // an n, and a backslash is doubled. A real tab therefore only ever separates columns.
    EXPECT_EQ(line,
              "0123456789abcdef0123456789abcdef\t~QV04HMASW9\t2024-05-17T09:03:41Z\texport_stem\tDoor\\tslam\t"
              "C:\\\\Out\\\\Door\\tslam.wav\t12.5\t1234567\t48000\t2\tstereo\tReel 1\\nfinal\t\t\t"
              "00ff00ff00ff00ff\t\trecords/2024/05/0123456789abcdef0123456789abcdef.json");
    for (const std::string& stored : {line, line + "\r"}) {  // CRLF line ends read as LF ones
        PrintIndexRow back;
        ASSERT_TRUE(ParsePrintIndexRow(stored, back));
        EXPECT_EQ(back.outputName, "Door\tslam");
        EXPECT_EQ(back.outputPath, row.outputPath);
        EXPECT_EQ(back.projectName, row.projectName);
        EXPECT_FLOAT_EQ(back.durationSec, 12.5f);
        EXPECT_EQ(back.startTC, 1234567.0f);
        EXPECT_EQ(back.sampleRate, 48000);
        EXPECT_EQ(back.channels, 2);
        EXPECT_EQ(back.outputHash, row.outputHash);
        EXPECT_EQ(back.pcmHash, "");
        EXPECT_EQ(back.recordPath, row.recordPath);
        // Formatting the parsed row again covers the columns not compared one by one above, such
        // as channelLayout and the empty projectUuid.
        EXPECT_EQ(FormatPrintIndexRow(back), line);
    }
}

TEST(LedgerFilesTest, FloatColumnsTakeTheShortestFormThatReadsBack) {
    const std::pair<float, std::string> cases[] = {{12.5f, "12.5"}, {3.0f, "3"}, {0.0f, "0"}, {0.1f, "0.1"},
                                                   {1234567.0f, "1234567"}, {214.73537f, "214.73537"}, {-2.25f, "-2.25"}};
    for (const auto& [value, text] : cases) {
        PrintIndexRow row;
        row.durationSec = value;
        const std::string line = FormatPrintIndexRow(row);
        // A default row has zero for startTC, sampleRate and channels, so the three zeros after
        // the duration anchor the match to the right column. For 12.5f the search is for 12.5
        // followed by 0, 0 and 0, each between tabs.
        EXPECT_NE(line.find("\t" + text + "\t0\t0\t0\t"), std::string::npos) << line;
    }
}

// Just the last column differs from a row that parses, so the outcome of parsing the result
// depends on recordPath alone.
std::string RowWithRecordPath(const std::string& recordPath) {
    PrintIndexRow row = SampleIndexRow();
    row.recordPath = recordPath;
    return FormatPrintIndexRow(row);
}

TEST(LedgerFilesTest, LinesThatAreNotRowsAreRefused) {
    const std::string good = FormatPrintIndexRow(SampleIndexRow());
    // Cutting the good row at its first tab keeps all 16 tabs, hence 17 fields with the first one
    // empty. Among the paths, records/2024/../../../x.json climbs two levels back to the ledger
    // folder and a third out of it. The one with backslashes takes two steps up from three levels
    // and would still end inside records, yet it is refused too: what counts is the parent step,
    // not where the path ends up.
    const std::string cases[] = {
        "",
        "\r",
        "#qv_print_index\tv1",
        "# a comment\t" + good,
        good.substr(0, good.rfind('\t')),  // 16 fields
        "one field",
        good.substr(good.find('\t')),      // an empty printId
        // Record paths that would lead a reader out of the ledger.
        RowWithRecordPath("/etc/passwd"),
        RowWithRecordPath("\\server\\share\\x.json"),
        RowWithRecordPath("C:/Windows/x.json"),
        RowWithRecordPath("records/2024/../../../x.json"),
        RowWithRecordPath("records/2024/05/..\\..\\x.json"),
        RowWithRecordPath(".."),
        RowWithRecordPath(""),
    };
    for (const std::string& line : cases) {
        PrintIndexRow row;
        EXPECT_FALSE(ParsePrintIndexRow(line, row)) << line;
    }
}

TEST(LedgerFilesTest, FieldsAfterTheSeventeenthAreIgnored) {
    const std::string good = FormatPrintIndexRow(SampleIndexRow());
    // The third line is the counterpart of the refused paths: two dots inside a folder name, as in
    // a..b, are not a step up and must pass.
    for (const std::string& line : {good + "\textra", good + "\textra\tmore\r", RowWithRecordPath("records/a..b/x.json")}) {
        PrintIndexRow row;
        ASSERT_TRUE(ParsePrintIndexRow(line, row)) << line;
        EXPECT_EQ(row.printId, "0123456789abcdef0123456789abcdef");
        EXPECT_EQ(row.recordPath.substr(0, 8), "records/");
        // The seventeenth field has to end at its own tab; a parser that took the rest of the line
        // as recordPath would carry the extra text into it.
        EXPECT_EQ(row.recordPath.find("extra"), std::string::npos);
    }
}

// A superseded print's row is its 17 fields as before with two after them, so a reader of 17 fields
// reads it unchanged; a row that is not superseded has exactly 17.
TEST(LedgerFilesTest, ASupersededRowAddsTwoFieldsAfterTheSeventeenth) {
    PrintIndexRow row = SampleIndexRow();
    const std::string plain = FormatPrintIndexRow(row);
    row.supersededUTC = "2024-06-01T10:00:00Z";
    // supersededBy decides whether the two extra fields are written; a time on its own leaves the
    // line at 17 fields.
    EXPECT_EQ(FormatPrintIndexRow(row), plain) << "no successor, no superseding fields";
    row.supersededBy = "fedcba9876543210fedcba9876543210";
    const std::string marked = FormatPrintIndexRow(row);
    EXPECT_EQ(marked, plain + "\tfedcba9876543210fedcba9876543210\t2024-06-01T10:00:00Z");
    // The carriage return must not stay attached to supersededUTC, which is the last field here,
    // and a twentieth field must not disturb the two before it.
    for (const std::string& stored : {marked, marked + "\r", marked + "\tlater"}) {
        PrintIndexRow back;
        ASSERT_TRUE(ParsePrintIndexRow(stored, back));
        EXPECT_EQ(back.recordPath, row.recordPath);
        EXPECT_EQ(back.supersededBy, row.supersededBy);
        EXPECT_EQ(back.supersededUTC, row.supersededUTC);
        EXPECT_EQ(FormatPrintIndexRow(back), marked);
    }
    PrintIndexRow back;
    ASSERT_TRUE(ParsePrintIndexRow(plain, back));
    EXPECT_EQ(back.supersededBy, "");
    EXPECT_EQ(back.supersededUTC, "");
}

TEST(LedgerFilesTest, IndexTextReadsRowsOfEitherLineEnd) {
    PrintIndexRow second = SampleIndexRow();
    second.printId = "ffffffffffffffffffffffffffffffff";
    second.durationSec = 0.5f;
    // Five lines go in: the header, a row, a blank line, a line that is no row, and a second row
    // without a line end. Two rows come out, so one bad line does not stop the reading, and a
    // missing final newline does not lose the last row.
    const std::string text = std::string(kPrintIndexHeader) + "\r\n" + FormatPrintIndexRow(SampleIndexRow()) +
                             "\r\n\r\nbroken row\n" + FormatPrintIndexRow(second);  // last line unterminated
    const std::vector<PrintIndexRow> rows = ParsePrintIndexText(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].printId, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(rows[0].recordPath, "records/2024/05/0123456789abcdef0123456789abcdef.json");
    EXPECT_EQ(rows[1].printId, second.printId);
    EXPECT_FLOAT_EQ(rows[1].durationSec, 0.5f);
}

TEST(LedgerFilesTest, NumberFieldsThatDoNotReadGiveZero) {
    std::string line = FormatPrintIndexRow(SampleIndexRow());
    // The seven characters replaced are 48000 and the tabs on both sides. Both tabs are put back,
    // so the columns stay in place and only the number is unreadable; the row is still accepted
    // and its neighbour channels keeps its value.
    line.replace(line.find("\t48000\t"), 7, "\t48k\t");
    PrintIndexRow row;
    ASSERT_TRUE(ParsePrintIndexRow(line, row));
    EXPECT_EQ(row.sampleRate, 0);
    EXPECT_EQ(row.channels, 2);
}

TEST(LedgerFilesTest, SourceRowEscapesItsTextFields) {
    EXPECT_EQ(FormatPrintSourceRow("p1", "00aa", "1122334455667788", "4096", "alloyMid", "SFX", "D:\\SFX\\a\tb.wav"),
              "p1\t00aa\t1122334455667788\t4096\talloyMid\tSFX\tD:\\\\SFX\\\\a\\tb.wav");
    // Empty fields still get their tabs, so the row has seven columns whatever is missing.
    EXPECT_EQ(FormatPrintSourceRow("p1", "", "", "0", "pin", "", "x\\y"), "p1\t\t\t0\tpin\t\tx\\\\y");
}

TEST(LedgerFilesTest, AppendAddsOneLineAndCreatesTheFile) {
    qvtest::TempDir dir;
    const std::string path = dir.File("index.tsv");
    // The header constant has no line end of its own; the helper adds it, as the expected bytes
    // below show. A second call must not repeat the header.
    EnsureTsvHeader(path, kPrintIndexHeader);
    EnsureTsvHeader(path, kPrintIndexHeader);  // an existing file is left alone
    EXPECT_TRUE(AppendLineToFile(path, "row one"));
    EXPECT_TRUE(AppendLineToFile(path, "row two"));
    EXPECT_EQ(qvtest::ReadFileBytes(path), "#qv_print_index\tv1\nrow one\nrow two\n");
}

TEST(LedgerFilesTest, AppendRefusesLinksFoldersAndNoPath) {
    qvtest::TempDir dir;
    const std::string outside = dir.File("outside.txt");
    ASSERT_TRUE(qvtest::WriteFileBytes(outside, "keep\n"));
    const std::string link = dir.File("index.tsv");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_FALSE(AppendLineToFile(link, "row"));
    EnsureTsvHeader(link, kPrintIndexHeader);  // the link exists: nothing is written through it
    EXPECT_EQ(qvtest::ReadFileBytes(outside), "keep\n");
    EXPECT_FALSE(AppendLineToFile(dir.path().string(), "row"));
    EXPECT_FALSE(AppendLineToFile("", "row"));
    // Appending creates a missing file but not a missing folder, so the caller has to make the
    // ledger folder first.
    EXPECT_FALSE(AppendLineToFile(dir.File("missing/index.tsv"), "row"));
}

}  // namespace
