/*
 * Checks how the ledger's index and sources tables are built again from the JSON records on disk,
 * comparing the written text byte for byte. The fixture tests lay out a user folder in a temporary
 * directory, run RebuildPrintIndex on it and look at the tables, the return value and the printed
 * messages; standard output is captured before the call and released after it, since gtest allows
 * one capture at a time. The later tests skip the disk and hand parsed JSON to
 * AppendRebuiltRecordRows, which appends the rows of one record to two strings.
 */
#include "provenance/ledger/index_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/temp_dir.h"

namespace {

// The literal is raw, so escapes such as \t belong to the JSON and the parser turns them into real
// tabs. The layers repeat source a1 and use it again as an alloyMid, the ids of pinnedFiles are
// one short, and a2 has two file references, so the expected rows show how duplicates, roles,
// missing ids and overriding references are settled.
const char kFirstRecord[] = R"({
  "qv_print_version": 1,
  "printId": "11111111111111111111111111111111",
  "printToken": "~QV24H248H2",
  "parentPrintId": "",
  "createdUTC": "2024-05-17T09:03:41Z",
  "operation": "export_stem",
  "outputPath": "/out/Door\tslam.wav",
  "outputName": "Door\tslam",
  "sampleRate": 48000,
  "channels": 2,
  "channelLayout": "stereo",
  "startTC": 3600,
  "durationSec": 12.5,
  "outputHash": "00ff00ff00ff00ff",
  "project": { "name": "Reel 1", "uuid": "", "path": "/p/reel1.qvproj" },
  "audioFingerprint": { "pcmHash": "0123456789abcdef" },
  "session": { "libraryRoots": ["/lib/SFX", "/lib/SFX/Foley"] },
  "events": [
    { "pinnedFile": "/lib/SFX/pin.wav", "pinnedFileId": "00000000000000e1",
      "pinnedFiles": ["/lib/SFX/bed1.wav", "/lib/SFX/bed2.wav"], "pinnedFileIds": ["00000000000000e2"] }
  ],
  "results": [
    { "fileId": "00000000000000a1", "filepath": "/old/steps.wav" },
    { "fileId": "00000000000000a1", "filepath": "/old/steps.wav" },
    { "fileId": "00000000000000a2", "filepath": "/lib/SFX/base.wav",
      "alloyMid": { "fileId": "00000000000000a1", "filepath": "/old/steps.wav" },
      "alloyEnv": { "fileId": "", "filepath": "/lib/SFX/env.wav" } },
    { "fileId": "", "filepath": "/lib/SFX/loose1.wav" },
    { "fileId": "", "filepath": "/lib/SFX/loose2.wav" }
  ],
  "fileRefs": [
    { "id": "00000000000000a1", "hash": "aaaaaaaaaaaaaaaa", "size": "1000", "path": "/lib/SFX/Foley/steps.wav" },
    { "id": "00000000000000a2", "hash": "bbbbbbbbbbbbbbbb", "size": "", "path": "" },
    { "id": "00000000000000a2", "hash": "cccccccccccccccc", "size": "", "path": "" }
  ]
}
)";

// A record copied in by hand, with CRLF line ends and few members.
const char kSecondRecord[] = "{\r\n  \"printId\": \"22222222222222222222222222222222\",\r\n"
                             "  \"createdUTC\": \"2025-01-02T03:04:05Z\",\r\n  \"sampleRate\": \"48000\",\r\n"
                             "  \"durationSec\": 1e60\r\n}\r\n";

// Each test gets its own temporary user folder. PutRecord spells out Prints/records/ while
// Ledger() asks GetPrintsDir, so the checks hold as long as both lead to the same ledger.
class IndexRebuildTest : public testing::Test {
protected:
    std::string Ledger() const { return GetPrintsDir(user_.path().string()); }
    std::string PutRecord(const std::string& relative, const std::string& text) {
        return qvtest::PutFile(user_, "Prints/records/" + relative, text);
    }
    std::string User() const { return user_.path().string(); }

    qvtest::TempDir user_;
};

TEST_F(IndexRebuildTest, FixtureRecordsGiveTheExpectedFiles) {
    // Two of the eight files count. The record under misc shows that the folder need not follow
    // the date, and the .txt and .JSON files are passed over although they hold a printId, so the
    // extension is matched exactly, case included.
    PutRecord("2024/05/11111111111111111111111111111111.json", kFirstRecord);
    PutRecord("misc/x.json", kSecondRecord);
    PutRecord("2024/05/damaged.json", "not json at all");
    PutRecord("2024/05/array.json", "[1, 2]");
    PutRecord("2024/05/noid.json", "{ \"createdUTC\": \"2024-05-01T00:00:00Z\" }");
    PutRecord("2024/05/emptyid.json", "{ \"printId\": \"\" }");
    PutRecord("2024/05/notes.txt", "{ \"printId\": \"33333333333333333333333333333333\" }");
    PutRecord("2024/05/upper.JSON", "{ \"printId\": \"44444444444444444444444444444444\" }");

    testing::internal::CaptureStdout();
    const int count = RebuildPrintIndex(User());
    const std::string messages = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 2);
    const std::string damaged = Ledger() + "/records/2024/05/damaged.json";
    const std::string array = Ledger() + "/records/2024/05/array.json";
    // The messages come in path order, array.json before damaged.json, although the files were
    // written the other way round. Valid JSON that is not an object gets the same message as
    // broken text, while an object with a missing or empty printId is left out silently.
    EXPECT_EQ(messages, "[Ledger] rebuild: unparseable record skipped - " + array + "\n" +
                            "[Ledger] rebuild: unparseable record skipped - " + damaged + "\n" +
                            "[Ledger] rebuilt index from 2 records\n");

    // The tab inside the output name is written as a backslash and a t, which keeps the row at 17
    // columns. In the second row 1e60 is held to the largest float, 3.4028235e+38, and the sample
    // rate given as the string "48000" becomes 0, as do the numbers the record lacks.
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintIndexPath(User())),
              "#qv_print_index\tv1\n"
              "11111111111111111111111111111111\t~QV24H248H2\t2024-05-17T09:03:41Z\texport_stem\tDoor\\tslam\t"
              "/out/Door\\tslam.wav\t12.5\t3600\t48000\t2\tstereo\tReel 1\t\t\t00ff00ff00ff00ff\t0123456789abcdef\t"
              "records/2024/05/11111111111111111111111111111111.json\n"
              "22222222222222222222222222222222\t\t2025-01-02T03:04:05Z\t\t\t\t3.4028235e+38\t0\t0\t0\t\t\t\t\t\t\t"
              "records/misc/x.json\n");
    // Source a1 is listed once as primary although two layers name it, and again as alloyMid
    // because the role is part of what makes a duplicate. Its path comes from the file reference,
    // and the library Foley follows from that path, as /old/steps.wav lies under neither root. For
    // a2 the later reference wins with its hash, but its empty path leaves /lib/SFX/base.wav in
    // place. The last pin has no id since pinnedFileIds holds a single entry.
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintSourcesPath(User())),
              "#qv_print_sources\tv1\n"
              "11111111111111111111111111111111\t00000000000000a1\taaaaaaaaaaaaaaaa\t1000\tprimary\tFoley\t"
              "/lib/SFX/Foley/steps.wav\n"
              "11111111111111111111111111111111\t00000000000000a2\tcccccccccccccccc\t0\tprimary\tSFX\t"
              "/lib/SFX/base.wav\n"
              "11111111111111111111111111111111\t00000000000000a1\taaaaaaaaaaaaaaaa\t1000\talloyMid\tFoley\t"
              "/lib/SFX/Foley/steps.wav\n"
              "11111111111111111111111111111111\t\t\t0\talloyEnv\tSFX\t/lib/SFX/env.wav\n"
              "11111111111111111111111111111111\t\t\t0\tprimary\tSFX\t/lib/SFX/loose1.wav\n"
              "11111111111111111111111111111111\t\t\t0\tprimary\tSFX\t/lib/SFX/loose2.wav\n"
              "11111111111111111111111111111111\t00000000000000e1\t\t0\tpin\tSFX\t/lib/SFX/pin.wav\n"
              "11111111111111111111111111111111\t00000000000000e2\t\t0\tpin\tSFX\t/lib/SFX/bed1.wav\n"
              "11111111111111111111111111111111\t\t\t0\tpin\tSFX\t/lib/SFX/bed2.wav\n");
    EXPECT_FALSE(std::filesystem::exists(Ledger() + "/index.lock"));
}

TEST_F(IndexRebuildTest, RecordPathsAreTakenFromTheCanonicalFiles) {
    // The per-user folder is named through a link, and one record file is a link to a file kept
    // elsewhere in the ledger: each record path names the file itself, relative to the ledger.
    const std::string second = PutRecord("2025/01/22222222222222222222222222222222.json", kSecondRecord);
    const std::string kept = qvtest::PutFile(user_, "Prints/kept/first.json", kFirstRecord);
    std::filesystem::create_symlink(kept, Ledger() + "/records/2024.json");
    const std::string linkedUser = user_.File("through");
    // The link sits inside the folder it points to. The rebuild is started through it while the
    // index is read through the direct path, so both names have to lead to the same tables.
    std::filesystem::create_directory_symlink(user_.path(), linkedUser);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(linkedUser), 2);
    testing::internal::GetCapturedStdout();
    const std::string index = qvtest::ReadFileBytes(GetPrintIndexPath(User()));
    // The leading tab and the closing newline make the match cover the whole last column, so the
    // link's own name, records/2024.json, or an absolute path would fail.
    EXPECT_NE(index.find("\tkept/first.json\n"), std::string::npos) << index;
    EXPECT_NE(index.find("\trecords/2025/01/22222222222222222222222222222222.json\n"), std::string::npos) << index;
}

TEST_F(IndexRebuildTest, EmptyRecordsFolderGivesHeadersOnly) {
    // The folder has to exist: with no records in it the rebuild returns 0 and replaces the stale
    // index, whereas a missing folder gives -1 and writes nothing.
    std::filesystem::create_directories(Ledger() + "/records");
    qvtest::PutFile(user_, "Prints/index.tsv", "stale rows\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(User()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ledger] rebuilt index from 0 records\n");
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintIndexPath(User())), "#qv_print_index\tv1\n");
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintSourcesPath(User())), "#qv_print_sources\tv1\n");
}

TEST_F(IndexRebuildTest, OneRecordIsCountedInTheSingular) {
    PutRecord("2025/01/22222222222222222222222222222222.json", kSecondRecord);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(User()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ledger] rebuilt index from 1 record\n");
}

TEST_F(IndexRebuildTest, NoLedgerOrNoRecordsFolderWritesNothing) {
    testing::internal::CaptureStdout();
    // -1 stands for no rebuild at all, as opposed to the 0 of an empty records folder. The four
    // calls fail on an empty path, a relative path, a missing Prints folder and a missing records
    // folder, and none may print, write an index or leave a lock behind.
    EXPECT_EQ(RebuildPrintIndex(""), -1);
    EXPECT_EQ(RebuildPrintIndex("relative"), -1);
    EXPECT_EQ(RebuildPrintIndex(User()), -1);  // no Prints folder
    std::filesystem::create_directories(Ledger());
    EXPECT_EQ(RebuildPrintIndex(User()), -1);  // no records folder
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(std::filesystem::exists(GetPrintIndexPath(User())));
    EXPECT_FALSE(std::filesystem::exists(Ledger() + "/index.lock"));
}

TEST_F(IndexRebuildTest, IndexThatCannotBeWrittenFailsAndKeepsTheOldSources) {
    PutRecord("2025/01/22222222222222222222222222222222.json", kSecondRecord);
    std::filesystem::create_directories(GetPrintIndexPath(User()));  // a folder where the file goes
    qvtest::PutFile(user_, "Prints/sources.tsv", "old\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(User()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ledger] rebuild: index write FAILED\n");
    // The old text still being here shows that a failed index write ends the rebuild before the
    // sources table is replaced.
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintSourcesPath(User())), "old\n");
    EXPECT_FALSE(std::filesystem::exists(Ledger() + "/index.lock"));
}

TEST_F(IndexRebuildTest, EachRecordListsItsOwnSourcesAfterALargeOne) {
    // A record with 300 sources, two with the first 100 of them (one named twice), then two small
    // ones that name some of the same files: each lists them again, with its own file references.
    std::vector<std::string> layers;
    // Holds the expected source row of each layer from its first tab on. The record id is put in
    // front later, so the same rows serve a1, a2 and a3.
    std::vector<std::string> rows;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        layers.push_back(R"({ "fileId": "id)" + n + R"(", "filepath": "/s/)" + n + R"(.wav" })");
        rows.push_back("\tid" + n + "\t\t0\tprimary\t\t/s/" + n + ".wav\n");
    }
    // Builds a record from the first `count` layers, so `count` must not pass 300. The text in
    // `more` goes inside the results array, before its closing bracket, and therefore has to bring
    // its own leading comma.
    const auto record = [&](const std::string& id, int count, const std::string& more) {
        std::string text = R"({ "printId": ")" + id + R"(", "results": [)";
        for (int i = 0; i < count; ++i) text += (i ? "," : "") + layers[i];
        return text + more + "] }";
    };
    PutRecord("2024/01/a1.json", record("a1", 300, ""));
    // id5 is among the first 100 layers already, so this entry, which has no filepath, adds no row
    // and a2 still gives 100.
    PutRecord("2024/01/a2.json", record("a2", 100, R"(, { "fileId": "id5" })"));
    PutRecord("2024/01/a3.json", record("a3", 100, ""));
    // b2 and c3 both name id7, but only b2 has a file reference for it. The expected rows give b2
    // the hash 77 and size 7, while c3 gets an empty hash and size 0, so nothing of one record may
    // carry over into the next.
    PutRecord("2024/02/b2.json", R"({ "printId": "b2", "results": [ { "fileId": "id7", "filepath": "/s/7.wav" },
        { "fileId": "", "filepath": "/s/8.wav" } ], "fileRefs": [ { "id": "id7", "hash": "77", "size": "7" } ] })");
    PutRecord("2024/03/c3.json", R"({ "printId": "c3", "results": [ { "fileId": "id7", "filepath": "/s/7.wav" } ] })");
    std::string expectedSources = "#qv_print_sources\tv1\n";
    for (const auto& [id, count] : {std::pair<std::string, int>{"a1", 300}, {"a2", 100}, {"a3", 100}}) {
        for (int i = 0; i < count; ++i) expectedSources += id + rows[i];
    }
    expectedSources += "b2\tid7\t77\t7\tprimary\t\t/s/7.wav\n"
                       "b2\t\t\t0\tprimary\t\t/s/8.wav\n"
                       "c3\tid7\t\t0\tprimary\t\t/s/7.wav\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(User()), 5);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintSourcesPath(User())), expectedSources);
    std::string expectedIndex = "#qv_print_index\tv1\n";
    for (const char* id : {"a1", "a2", "a3"}) {
        // These records hold no more than an id and sources, so the four number columns are 0 and
        // the text columns between the id and the record path are empty.
        expectedIndex += std::string(id) + "\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/2024/01/" + id + ".json\n";
    }
    expectedIndex += "b2\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/2024/02/b2.json\n"
                     "c3\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/2024/03/c3.json\n";
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintIndexPath(User())), expectedIndex);
}

TEST(RebuiltRecordRowsTest, RecordsWithoutAnIdOrObjectAddNothing) {
    // The first two are not objects, the third lacks the id, the fourth has one that is not a
    // string and the last an empty one. A refusal must leave both strings as they were, so that
    // rows of other records can still be appended to them.
    const char* texts[] = {"[]", "3", "{}", "{ \"printId\": 7 }", "{ \"printId\": \"\" }"};
    for (const char* text : texts) {
        JsonValue record;
        ParseJsonDocument(text, record);
        std::string index, sources;
        EXPECT_FALSE(AppendRebuiltRecordRows(record, "", index, sources)) << text;
        EXPECT_EQ(index, "");
        EXPECT_EQ(sources, "");
    }
}

TEST(RebuiltRecordRowsTest, DamagedValuesCannotBreakARow) {
    JsonValue record;
    // In this raw literal \t, \n and \r are JSON escapes, so the values hold real control
    // characters. Written out unescaped, a tab would add a column and a line end would split the
    // row in two.
    ParseJsonDocument(R"({ "printId": "a\tb", "outputHash": "x\ny", "audioFingerprint": { "pcmHash": "\r" },
        "results": [ { "fileId": "f1", "filepath": "/a" } ],
        "fileRefs": [ { "id": "f1", "hash": "h\th", "size": "1\n2" } ] })",
                      record);
    std::string index, sources;
    ASSERT_TRUE(AppendRebuiltRecordRows(record, "", index, sources));
    // With an empty record path and no createdUTC in the record, the path falls back to
    // records/unknown/00/ and the id, which is escaped there too.
    EXPECT_EQ(index, "a\\tb\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\tx\\ny\t\\r\trecords/unknown/00/a\\tb.json\n");
    EXPECT_EQ(sources, "a\\tb\tf1\th\\th\t1\\n2\tprimary\t\t/a\n");
}

// Records that probe each choice the row building makes: the first of duplicate keys, values of the
// wrong type, numbers out of range, stored path bytes, escapes, the longest library root, alloy and
// pin sources, id-less sources, file references that override, and a record path with backslashes.
struct RowCase {
    const char* name;
    const char* record;
    // Goes into the last index column with backslashes turned into slashes, as p5 shows; when it
    // is empty the path is made from the record itself.
    const char* recordPath;
    const char* index;
    // Empty when the record yields no source, as for p3, where results is an object and events a
    // number. For p9 the later reference to r1 replaces the earlier one whole instead of merging
    // with it: size 10 and /r1.wav are lost, and the row shows h3, 0 and the layer's own
    // /given1.wav.
    const char* sources;
};

// Numbers: channels 2.9 is cut to 2, sample rate -96000.7 to -96000, and 1e12 is held at
// 2147483647; a duration of -1e40 stops at -3.4028235e+38 and a start of 1e-50 becomes 0. Stored
// bytes: ED B2 80 turns back into the byte 80 and ED B3 BF into FF, but the incomplete ED B2 stays
// as it is. Duplicates: p8 drops the second primary "m" despite its other path, since a source
// with an id is known by the id, and keeps "m" again as alloyMid and as pin.
const RowCase kRowCases[] = {
    {"duplicate keys: the first wins",
     R"({ "printId": "p1", "printId": "p2", "outputPath": "/a.wav", "outputPath": "/b.wav",
          "project": { "name": "One", "name": "Two", "uuid": "u1" }, "project": { "name": "Three" },
          "audioFingerprint": { "pcmHash": "01" }, "audioFingerprint": { "pcmHash": "02" },
          "results": [ { "fileId": "f1", "fileId": "f2", "filepath": "/x.wav", "filepath": "/y.wav" } ],
          "results": [ { "fileId": "f3", "filepath": "/z.wav" } ] })",
     "records/2024/05/p1.json",
     "p1\t\t\t\t\t/a.wav\t0\t0\t0\t0\t\tOne\tu1\t\t\t01\trecords/2024/05/p1.json\n",
     "p1\tf1\t\t0\tprimary\t\t/x.wav\n"},
    {"values of the wrong type and numbers out of range",
     R"({ "printId": "p3", "printToken": 7, "createdUTC": null, "operation": ["x"], "outputName": {},
          "sampleRate": "48000", "channels": 2.9, "durationSec": -1e40, "startTC": 1e-50,
          "channelLayout": true, "project": "Reel", "parentPrintId": 1, "outputHash": false,
          "audioFingerprint": [ { "pcmHash": "03" } ], "session": { "libraryRoots": "/lib" },
          "results": { "fileId": "f1" }, "events": 5, "fileRefs": "none" })",
     "",
     "p3\t\t\t\t\t\t-3.4028235e+38\t0\t0\t2\t\t\t\t\t\t\trecords/unknown/00/p3.json\n",
     ""},
    {"negative and large numbers",
     R"({ "printId": "p4", "sampleRate": -96000.7, "channels": 1e12, "durationSec": 0.1, "startTC": -3600.25 })",
     "",
     "p4\t\t\t\t\t\t0.1\t-3600.25\t-96000\t2147483647\t\t\t\t\t\t\trecords/unknown/00/p4.json\n",
     ""},
    {"escapes in every kind of field",
     "{ \"printId\": \"p\\\\5\", \"printToken\": \"a\\\\tb\", \"operation\": \"x\\r\\ny\", \"outputName\": \"\\\\\",\n"
     "  \"outputPath\": \"C:\\\\Out\\\\n.wav\", \"channelLayout\": \"\\t\", \"project\": { \"name\": \"R\\\\1\", \"uuid\": \"\\n\" },\n"
     "  \"results\": [ { \"fileId\": \"i\\\\d\", \"filepath\": \"/l\\tib/a.wav\" } ],\n"
     "  \"session\": { \"libraryRoots\": [ \"/l\\tib\" ] },\n"
     "  \"fileRefs\": [ { \"id\": \"i\\\\d\", \"hash\": \"\\\\h\", \"size\": \"\\t\" } ] }",
     "records\\2024\\05\\p5.json",
     "p\\\\5\ta\\\\tb\t\tx\\r\\ny\t\\\\\tC:\\\\Out\\\\n.wav\t0\t0\t0\t0\t\\t\tR\\\\1\t\\n\t\t\t\t"
     "records/2024/05/p5.json\n",
     "p\\\\5\ti\\\\d\t\\\\h\t\\t\tprimary\tl\\tib\t/l\\tib/a.wav\n"},
    {"stored path bytes are decoded",
     "{ \"printId\": \"p6\", \"outputPath\": \"/out/\xED\xB2\x80x\xED\xB3\xBF.wav\",\n"
     "  \"session\": { \"libraryRoots\": [ \"/lib/\xED\xB3\xBF\" ] },\n"
     "  \"results\": [ { \"fileId\": \"\", \"filepath\": \"/lib/\xED\xB3\xBF/a\xED\xB2.wav\" },\n"
     "               { \"fileId\": \"f9\", \"filepath\": \"/other.wav\" } ],\n"
     "  \"events\": [ { \"pinnedFiles\": [ \"/lib/\xED\xB3\xBF/pin.wav\" ] } ],\n"
     "  \"fileRefs\": [ { \"id\": \"f9\", \"path\": \"/lib/\xED\xB3\xBF/stored\xED\xB2\x81.wav\" } ] }",
     "",
     "p6\t\t\t\t\t/out/\x80x\xFF.wav\t0\t0\t0\t0\t\t\t\t\t\t\trecords/unknown/00/p6.json\n",
     "p6\t\t\t0\tprimary\t\xFF\t/lib/\xFF/a\xED\xB2.wav\n"
     "p6\tf9\t\t0\tprimary\t\xFF\t/lib/\xFF/stored\x81.wav\n"
     "p6\t\t\t0\tpin\t\xFF\t/lib/\xFF/pin.wav\n"},
    {"library roots: the longest prefix, non-strings skipped",
     R"({ "printId": "p7", "session": { "libraryRoots": [ "/lib", 3, "/lib/SFX/Foley", "/lib/SFX", "", "rel" ] },
          "results": [ { "fileId": "a", "filepath": "/lib/SFX/Foley/a.wav" }, { "fileId": "b", "filepath": "/lib/SFX/b.wav" },
                       { "fileId": "c", "filepath": "/libx/c.wav" }, { "fileId": "d", "filepath": "relative/d.wav" },
                       { "fileId": "e", "filepath": "/lib" } ] })",
     "",
     "p7\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/unknown/00/p7.json\n",
     "p7\ta\t\t0\tprimary\tFoley\t/lib/SFX/Foley/a.wav\n"
     "p7\tb\t\t0\tprimary\tSFX\t/lib/SFX/b.wav\n"
     "p7\tc\t\t0\tprimary\tlib\t/libx/c.wav\n"
     "p7\td\t\t0\tprimary\trel\trelative/d.wav\n"
     "p7\te\t\t0\tprimary\tlib\t/lib\n"},
    {"alloy and pin sources, duplicates by key",
     R"({ "printId": "p8",
          "results": [ { "fileId": "m", "filepath": "/m.wav", "alloyMid": { "fileId": "m", "filepath": "/m.wav" },
                         "alloyHigh": { "fileId": "", "filepath": "/h.wav" }, "alloyEnv": "none" },
                       { "fileId": "m", "filepath": "/elsewhere.wav" },
                       { "fileId": "", "filepath": "/h.wav", "alloyHigh": { "fileId": "", "filepath": "/h.wav" } },
                       { "fileId": "", "filepath": "" }, { "filepath": 4 }, 7 ],
          "events": [ { "pinnedFile": "/h.wav", "pinnedFileId": "", "pinnedFiles": [ "/p1.wav", 3, "/p1.wav", "/p2.wav" ],
                        "pinnedFileIds": [ "", "x", 9 ] },
                      { "pinnedFile": "/m.wav", "pinnedFileId": "m", "pinnedFiles": "no", "pinnedFileIds": [ "y" ] },
                      { "pinnedFiles": [ "/q.wav" ], "pinnedFileIds": "no" } ] })",
     "",
     "p8\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/unknown/00/p8.json\n",
     "p8\tm\t\t0\tprimary\t\t/m.wav\n"
     "p8\tm\t\t0\talloyMid\t\t/m.wav\n"
     "p8\t\t\t0\talloyHigh\t\t/h.wav\n"
     "p8\t\t\t0\tprimary\t\t/h.wav\n"
     "p8\t\t\t0\tpin\t\t/h.wav\n"
     "p8\t\t\t0\tpin\t\t/p1.wav\n"
     "p8\tx\t\t0\tpin\t\t\n"
     "p8\t\t\t0\tpin\t\t/p2.wav\n"
     "p8\tm\t\t0\tpin\t\t/m.wav\n"
     "p8\t\t\t0\tpin\t\t/q.wav\n"},
    {"file references: the later of an id wins, empty fields keep the source's",
     R"({ "printId": "p9",
          "fileRefs": [ { "id": "r1", "hash": "h1", "size": "10", "path": "/r1.wav" }, { "id": 5, "hash": "bad" },
                        { "id": "r2", "hash": "h2" }, { "id": "r1", "hash": "h3", "size": "", "path": "" }, "x",
                        { "hash": "noid" }, { "id": "", "hash": "emptyid", "size": "5", "path": "/e.wav" } ],
          "results": [ { "fileId": "r1", "filepath": "/given1.wav" }, { "fileId": "r2", "filepath": "/given2.wav" },
                       { "fileId": "r3", "filepath": "/given3.wav" }, { "fileId": "", "filepath": "/given4.wav" } ] })",
     "",
     "p9\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\t\t\trecords/unknown/00/p9.json\n",
     "p9\tr1\th3\t0\tprimary\t\t/given1.wav\n"
     "p9\tr2\th2\t0\tprimary\t\t/given2.wav\n"
     "p9\tr3\t\t0\tprimary\t\t/given3.wav\n"
     "p9\t\t\t0\tprimary\t\t/given4.wav\n"},
};

TEST(RebuiltRecordRowsTest, RowsOfEachCaseAreExact) {
    for (const RowCase& row : kRowCases) {
        JsonValue record;
        ParseJsonDocument(row.record, record);
        // Fresh strings for each case, because AppendRebuiltRecordRows adds to what they hold. The
        // checks use EXPECT so that the remaining cases still run after a mismatch, and the name
        // tells which one failed.
        std::string index, sources;
        EXPECT_TRUE(AppendRebuiltRecordRows(record, row.recordPath, index, sources)) << row.name;
        EXPECT_EQ(index, row.index) << row.name;
        EXPECT_EQ(sources, row.sources) << row.name;
    }
}

}  // namespace
