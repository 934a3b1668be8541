#include "provenance/ledger/print_supersede.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/ledger/print_recording.h"
#include "support/temp_dir.h"

namespace {

class PrintSupersedeTest : public testing::Test {
protected:
    std::string User() const { return user_.path().string(); }

    // Records a bounce whose file is `path` (no audio there: the record holds no hashes).
    std::string Record(const std::string& path) {
        const PrintIdentity identity = NewPrintIdentity();
        PrintInfo info = InitPrintInfo();
        info.operation = "bounce";
        info.outputPath = path;
        testing::internal::CaptureStdout();
        const std::string printId = RecordPrint(User(), identity, info);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(printId, identity.printId);
        return printId;
    }

    PrintIndexRow Row(const std::string& printId) const {
        PrintIndexRow row;
        EXPECT_TRUE(FindIndexRowByPrintId(User(), printId, row)) << printId;
        return row;
    }

    std::string RecordText(const std::string& printId, const char* key) const {
        JsonValue record;
        EXPECT_TRUE(ReadPrintRecord(User(), Row(printId), record));
        return std::string(ReadJsonText(record, key));
    }

    int Mark(const std::vector<ReplacedPrintFile>& replaced) {
        testing::internal::CaptureStdout();
        const int marked = MarkSupersededPrints(User(), replaced);
        testing::internal::GetCapturedStdout();
        return marked;
    }

    qvtest::TempDir user_;
    qvtest::TempDir out_;
};

// Every earlier print of a replaced path is marked, in its record and its row, by the print now at
// that path; the new print, prints of other paths and prints already marked are left as they were.
TEST_F(PrintSupersedeTest, EarlierPrintsOfAReplacedPathNameTheNewPrint) {
    const std::string reel = out_.File("Reel.wav");
    const std::string other = out_.File("Other.wav");
    const std::string first = Record(reel);
    const std::string elsewhere = Record(other);
    const std::string second = Record(reel);
    EXPECT_EQ(Mark({{reel, second}}), 1);
    EXPECT_EQ(Row(first).supersededBy, second);
    const std::string latest = Record(reel);
    EXPECT_EQ(Mark({{reel, latest}}), 1) << "the first print keeps the print that replaced its file";
    EXPECT_EQ(Mark({{reel, latest}}), 0);
    EXPECT_EQ(Mark({{reel, "not an id"}, {"", latest}}), 0);

    struct Expected {
        const char* name;
        std::string printId;
        std::string successor;
    };
    for (const Expected& e : {Expected{"first", first, second}, Expected{"second", second, latest},
                              Expected{"elsewhere", elsewhere, ""}, Expected{"latest", latest, ""}}) {
        SCOPED_TRACE(e.name);
        const PrintIndexRow row = Row(e.printId);
        EXPECT_EQ(row.supersededBy, e.successor);
        EXPECT_EQ(row.supersededUTC.empty(), e.successor.empty());
        EXPECT_EQ(RecordText(e.printId, "supersededBy"), e.successor);
        EXPECT_EQ(RecordText(e.printId, "supersededUTC"), row.supersededUTC);
        EXPECT_EQ(RecordText(e.printId, "printId"), e.printId) << "the record still reads whole";
    }
}

// A lookup of the replaced file reads past its earlier prints to the print it holds now; a lookup of
// a file elsewhere (a copy made before) keeps the earlier print; a successor the ledger does not hold
// leaves the earlier print out rather than presenting it as the file.
TEST_F(PrintSupersedeTest, ALookupOfTheReplacedFileGivesThePrintItHoldsNow) {
    const std::string reel = out_.File("Reel.wav");
    const std::string copy = out_.File("Copy of Reel.wav");
    const std::string lost = out_.File("Lost.wav");
    const std::string first = Record(reel);
    const std::string orphan = Record(lost);
    const std::string second = Record(reel);
    ASSERT_EQ(Mark({{reel, second}}), 1);
    const std::string latest = Record(reel);
    ASSERT_EQ(Mark({{reel, latest}}), 1);
    ASSERT_EQ(Mark({{lost, NewPrintIdentity().printId}}), 1);

    struct Case {
        const char* name;
        std::vector<std::string> found;
        std::string filePath;
        std::vector<std::string> current;
    };
    const Case cases[] = {
        {"through two replacements", {first}, reel, {latest}},
        {"each print once", {first, latest, second}, reel, {latest}},
        {"a copy elsewhere", {first}, copy, {first}},
        {"no file", {first}, "", {first}},
        {"a successor the ledger lacks", {orphan}, lost, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PrintIndexRow> rows;
        for (const std::string& printId : c.found) rows.push_back(Row(printId));
        testing::internal::CaptureStdout();
        const std::vector<PrintIndexRow> current = CurrentPrintRows(User(), rows, c.filePath);
        testing::internal::GetCapturedStdout();
        std::vector<std::string> ids;
        for (const PrintIndexRow& row : current) ids.push_back(row.printId);
        EXPECT_EQ(ids, c.current);
    }
}

}  // namespace
