#include "provenance/ledger/index_rebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/temp_dir.h"

namespace {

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
    EXPECT_EQ(messages, "[Ledger] rebuild: unparseable record skipped - " + array + "\n" +
                            "[Ledger] rebuild: unparseable record skipped - " + damaged + "\n" +
                            "[Ledger] rebuilt index from 2 records\n");

    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintIndexPath(User())),
              "#qv_print_index\tv1\n"
              "11111111111111111111111111111111\t~QV24H248H2\t2024-05-17T09:03:41Z\texport_stem\tDoor\\tslam\t"
              "/out/Door\\tslam.wav\t12.5\t3600\t48000\t2\tstereo\tReel 1\t\t\t00ff00ff00ff00ff\t0123456789abcdef\t"
              "records/2024/05/11111111111111111111111111111111.json\n"
              "22222222222222222222222222222222\t\t2025-01-02T03:04:05Z\t\t\t\t3.40282e+38\t0\t0\t0\t\t\t\t\t\t\t"
              "records/misc/x.json\n");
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
    std::filesystem::create_directory_symlink(user_.path(), linkedUser);
    testing::internal::CaptureStdout();
    EXPECT_EQ(RebuildPrintIndex(linkedUser), 2);
    testing::internal::GetCapturedStdout();
    const std::string index = qvtest::ReadFileBytes(GetPrintIndexPath(User()));
    EXPECT_NE(index.find("\tkept/first.json\n"), std::string::npos) << index;
    EXPECT_NE(index.find("\trecords/2025/01/22222222222222222222222222222222.json\n"), std::string::npos) << index;
}

TEST_F(IndexRebuildTest, EmptyRecordsFolderGivesHeadersOnly) {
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
    EXPECT_EQ(qvtest::ReadFileBytes(GetPrintSourcesPath(User())), "old\n");
    EXPECT_FALSE(std::filesystem::exists(Ledger() + "/index.lock"));
}

TEST(RebuiltRecordRowsTest, RecordsWithoutAnIdOrObjectAddNothing) {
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
    ParseJsonDocument(R"({ "printId": "a\tb", "outputHash": "x\ny", "audioFingerprint": { "pcmHash": "\r" },
        "results": [ { "fileId": "f1", "filepath": "/a" } ],
        "fileRefs": [ { "id": "f1", "hash": "h\th", "size": "1\n2" } ] })",
                      record);
    std::string index, sources;
    ASSERT_TRUE(AppendRebuiltRecordRows(record, "", index, sources));
    EXPECT_EQ(index, "a\\tb\t\t\t\t\t\t0\t0\t0\t0\t\t\t\t\tx\\ny\t\\r\trecords/unknown/00/a\\tb.json\n");
    EXPECT_EQ(sources, "a\\tb\tf1\th\\th\t1\\n2\tprimary\t\t/a\n");
}

}  // namespace
