// Damaged and oversized library files: the read says what was wrong and what was kept, a file whose
// rows would not fit the record budget is refused unread, and a save over a damaged file keeps it
// aside first.
#include "library/records/library_file_reader.h"
#include "library/records/library_file_writer.h"
#include "library/scan/library_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/file_identity.h"
#include "foundation/record_budget.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string FixturePath(const std::string& name) { return std::string(QV_LIBRARY_FIXTURES_DIR) + "/" + name; }

// The text the writer makes of three plain rows.
std::string ThreeRowText() {
    LibraryPalette palette = InitLibraryPalette();
    palette.folder = "/sfx";
    palette.scanned = 1700000000;
    for (const char* name : {"door", "step", "wind"}) {
        LibraryFile row = InitLibraryFile();
        row.path = std::string("/sfx/") + name + ".wav";
        row.name = name;
        row.description = "a description";
        // The tags end each written row. The cases below rely on this when they cut the five
        // characters of the last column and its line end from the text.
        row.tags = "tag";
        // Fifteen shared characters and one of its own give each row a different id of 16
        // characters: door ends in 0, step in 1 and wind in 2.
        row.fileId = "00112233aabbccd" + std::string(1, name[0] == 'd' ? '0' : name[0] == 's' ? '1' : '2');
        row.layoutClass = 2;
        palette.files.push_back(row);
    }
    std::string text;
    EXPECT_TRUE(BuildLibraryFileText(palette, text));
    return text;
}

// The text with the n-th tab-separated field of the line starting with prefix replaced.
std::string WithField(const std::string& text, const std::string& prefix, int n, const std::string& value) {
    // The prefix must occur in the text, and its first occurrence must be at the start of the
    // wanted line.
    const std::size_t line = text.find(prefix);
    std::size_t start = line;
    // Fields count from 0, so n = 0 replaces the prefix's own field and n = 2 moves past two tabs.
    // The field ends at a tab or a line end, which lets the last column and the header lines be
    // replaced too.
    for (int i = 0; i < n; ++i) start = text.find('\t', start) + 1;
    const std::size_t end = text.find_first_of("\t\n", start);
    return text.substr(0, start) + value + text.substr(end);
}

LibraryReadReport ReadReport(const std::string& text, LibraryPalette& palette) {
    // A new registry for each read keeps the ids of an earlier read from having an effect on this
    // one.
    FileIdRegistry registry;
    LibraryReadReport report;
    ReadLibraryText(text, palette, registry, &report);
    return report;
}

TEST(LibraryFileDamage, EachKindOfDamageIsReportedWithTheRowsKept) {
    const std::string healthy = ThreeRowText();
    const std::string lastRow = "/sfx/wind.wav";
    const struct Case {
        const char* name;
        std::string text;
        // A row that lost a value or some columns still counts, so most cases expect 3. A row that
        // is cut away or has no path is dropped, which gives 2, and the repeated last row gives 4
        // against the 3 stated.
        std::size_t rowsRead;
    } cases[] = {
        {"cut inside the last row", healthy.substr(0, healthy.size() - 30), 3},
        {"cut at the end of a row", healthy.substr(0, healthy.find(lastRow)), 2},
        {"cut inside the last column", healthy.substr(0, healthy.size() - 2), 3},
        {"a number column that is no number", WithField(healthy, "/sfx/step.wav", 2, "x"), 3},
        {"a number column with more after the number", WithField(healthy, "/sfx/step.wav", 5, "24bit"), 3},
        {"a non-finite number", WithField(healthy, "/sfx/step.wav", 2, "nan"), 3},
        {"a layout class out of range", WithField(healthy, "/sfx/step.wav", 34, "42"), 3},
        {"a hash that is no number", WithField(healthy, "/sfx/step.wav", 30, "zz"), 3},
        {"a row without a path", WithField(healthy, "/sfx/step.wav", 0, ""), 2},
        {"a row without its tags column", healthy.substr(0, healthy.size() - std::string("\ttag\n").size()) + "\n", 3},
        {"a row too long", healthy + std::string(kMaxLibraryLineBytes + 1, 'x') + "\n", 3},
        {"a count that is no number", WithField(healthy, "# files: ", 0, "# files: many"), 3},
        {"a count other than the rows", healthy + healthy.substr(healthy.find(lastRow)), 4},
        {"a version that is no number", WithField(healthy, "# Quorvane", 0, "# Quorvane SFX Library vX"), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes sure that the edit changed the text; otherwise the case would test a healthy file.
        ASSERT_NE(c.text, healthy);
        LibraryPalette palette = InitLibraryPalette();
        const LibraryReadReport report = ReadReport(c.text, palette);
        EXPECT_TRUE(report.damaged);
        // Damaged and refused are different outcomes: a damaged file still gives its readable
        // rows, a refused one gives none.
        EXPECT_FALSE(report.refused);
        EXPECT_EQ(report.rowsRead, c.rowsRead);
        EXPECT_EQ(palette.files.size(), c.rowsRead);
        // The stated number comes from the header and stays 3 even when 2 or 4 rows were read. It
        // is -1 when the header's count cannot be read.
        EXPECT_EQ(report.rowsStated, c.name == std::string("a count that is no number") ? -1 : 3);
    }

    // What the user reads: the file, the rows kept of those stated, and what became of the rest.
    LibraryPalette palette = InitLibraryPalette();
    // The text stops just before the third row while the header still states 3, hence "2 of 3".
    // The message names the file without its folder.
    const LibraryReadReport cut = ReadReport(healthy.substr(0, healthy.find(lastRow)), palette);
    EXPECT_EQ(DescribeLibraryReadProblem("/data/Foley.qvlib", cut),
              "Foley.qvlib is damaged: 2 of 3 rows were read, values it could not read took their defaults");
}

TEST(LibraryFileDamage, HealthyFilesOfEverySchemaReadUndamaged) {
    LibraryPalette palette = InitLibraryPalette();
    const LibraryReadReport written = ReadReport(ThreeRowText(), palette);
    EXPECT_FALSE(written.damaged);
    EXPECT_EQ(written.rowsRead, 3u);
    // An empty description means that there is nothing to tell the user.
    EXPECT_EQ(DescribeLibraryReadProblem("/data/Foley.qvlib", written), "");
    for (const char* name : {"schema3.qvlib", "schema4.qvlib", "schema5.qvlib", "schema6.qvlib", "schema7.qvlib",
                             "schema8.qvlib", "schema9.qvlib", "schema10.qvlib", "crlf.qvlib"}) {
        FileIdRegistry registry;
        LibraryReadReport report;
        LibraryPalette read = InitLibraryPalette();
        ASSERT_TRUE(LoadLibraryFile(FixturePath(name), read, registry, &report)) << name;
        EXPECT_FALSE(report.damaged) << name;
        EXPECT_FALSE(report.refused) << name;
    }
}

// The id column is written raw: a backslash in it is no escape.
TEST(LibraryFileDamage, TheIdColumnIsReadRaw) {
    const std::string healthy = ThreeRowText();
    LibraryPalette palette = InitLibraryPalette();
    // The column holds a backslash followed by the letter t, and a backslash at its end. If
    // escapes were resolved, the first pair would become a tab and the id would no longer match.
    const LibraryReadReport report = ReadReport(WithField(healthy, "/sfx/step.wav", 29, "ab\\tc\\"), palette);
    EXPECT_FALSE(report.damaged);
    ASSERT_EQ(palette.files.size(), 3u);
    EXPECT_EQ(palette.files[1].fileId, "ab\\tc\\");
}

// Each row record takes some hundred bytes: a file of rows of one byte each asks for far more than
// its text.
TEST(LibraryFileDamage, RowsOverTheRecordBudgetAreRefusedUnread) {
    // What one row asks for beyond the allowance that its own two bytes of text bring. Twice as
    // many rows as the floor could cover at that rate puts the file well over its budget.
    const std::size_t perRow = sizeof(LibraryFile) - 2 * kFileRecordBytesPerTextByte - 2;
    const std::size_t rows = 2 * (kFileRecordBytesFloor / perRow);
    std::string text;
    text.reserve(rows * 2);
    for (std::size_t i = 0; i < rows; ++i) text += "a\n";

    LibraryPalette palette = InitLibraryPalette();
    // A row and a folder are put in beforehand, so that a refused read which cleared or overwrote
    // the palette would show.
    palette.files.push_back(InitLibraryFile());
    palette.folder = "/kept";
    const LibraryReadReport report = ReadReport(text, palette);
    EXPECT_TRUE(report.refused);
    EXPECT_EQ(palette.files.size(), 1u);  // unchanged
    EXPECT_EQ(palette.folder, "/kept");

    // The same from a file: refused, described, and kept aside by a save over it.
    qvtest::TempDir dir;
    const std::string path = dir.File("Tiny.qvlib");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, text));
    LibraryReadReport fileReport;
    FileIdRegistry registry;
    // A refused file makes the load return false, whereas a damaged one loads and returns true.
    EXPECT_FALSE(LoadLibraryFile(path, palette, registry, &fileReport));
    EXPECT_TRUE(fileReport.refused);
    EXPECT_EQ(DescribeLibraryReadProblem(path, fileReport), "Tiny.qvlib is too large to read; it was left unread");
    // The palette still holds just its one row, so without the copy set aside this save would lose
    // the content that was never read.
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    EXPECT_EQ(qvtest::ReadFileBytes(path + ".damaged"), text);

    // Rows of what a real row holds fit many times over.
    const std::string healthy = ThreeRowText();
    const std::string row = healthy.substr(healthy.find("/sfx/door.wav"));
    std::string many = healthy.substr(0, healthy.find("/sfx/door.wav"));
    // Repeats the first row only, up to and including its line end. The header goes on stating 3
    // rows, so the checks below look at the refusal and the row count and not at damage.
    for (int i = 0; i < 20000; ++i) many += row.substr(0, row.find('\n') + 1);
    LibraryPalette big = InitLibraryPalette();
    const LibraryReadReport bigReport = ReadReport(many, big);
    EXPECT_FALSE(bigReport.refused);
    EXPECT_EQ(big.files.size(), 20000u);
}

TEST(LibraryFileDamage, ASaveOverADamagedFileKeepsItAsideOnce) {
    qvtest::TempDir dir;
    const std::string healthy = ThreeRowText();
    const std::string damaged = healthy.substr(0, healthy.size() - 30);
    const std::string path = dir.File("Foley.qvlib");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, damaged));

    // A file never read damaged is replaced as it is.
    const std::string other = dir.File("Other.qvlib");
    // Holds the same damaged bytes, but this test never loads it. What makes a save keep the old
    // file is an earlier read that found the damage, not a look at the file while saving.
    ASSERT_TRUE(qvtest::WriteFileBytes(other, damaged));

    LibraryPalette palette = InitLibraryPalette();
    LibraryReadReport report;
    FileIdRegistry registry;
    // The load has to come before the save, as it is what marks this path as damaged.
    ASSERT_TRUE(LoadLibraryFile(path, palette, registry, &report));
    ASSERT_TRUE(report.damaged);
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    EXPECT_EQ(qvtest::ReadFileBytes(path + ".damaged"), damaged);
    LibraryReadReport again;
    LibraryPalette reread = InitLibraryPalette();
    ASSERT_TRUE(LoadLibraryFile(path, reread, registry, &again));
    // The save wrote a whole file from the rows that were kept, so reading it again finds no
    // damage.
    EXPECT_FALSE(again.damaged);
    EXPECT_EQ(reread.files.size(), palette.files.size());

    // The next save has nothing more to keep.
    ASSERT_TRUE(SaveLibraryFile(palette, path));
    // The first save used up the mark, so the second makes no further copy and the first copy
    // stays the only one.
    EXPECT_FALSE(fs::exists(path + ".damaged2"));
    ASSERT_TRUE(SaveLibraryFile(palette, other));
    EXPECT_FALSE(fs::exists(other + ".damaged"));
}

TEST(LibraryFileDamage, TheStoreNamesEveryDamagedOrRefusedFile) {
    qvtest::TempDir dir;
    const std::string healthy = ThreeRowText();
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("Good.qvlib"), healthy));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("Cut.qvlib"), healthy.substr(0, healthy.find("/sfx/wind.wav"))));
    SoundLibrary library;
    // Loads the library files of the folder and returns one message for each file with a problem,
    // so Good.qvlib adds none.
    const std::vector<std::string> problems = InitLibraryStore(library, dir.path().string());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Cut.qvlib is damaged: 2 of 3 rows were read, values it could not read took their defaults");
    // The damaged palette holds what could be read.
    ASSERT_EQ(library.palettes.size(), 2u);
    // The row counts are matched by palette name, so the test does not depend on the order in
    // which the files were loaded.
    for (const LibraryPalette& palette : library.palettes) EXPECT_EQ(palette.files.size(), palette.name == "Cut" ? 2u : 3u);
}

}  // namespace
