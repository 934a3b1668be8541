/*
 * Tests sidecars from the text up: building and splitting the JSON, listing candidate files for an
 * audio path, then whole imports into a ledger. The import tests share a fixture with two
 * temporary folders, one as the user folder that holds the ledger, the other as the export that
 * holds the audio and its sidecars. They write sidecars with the real builder, call the import
 * with a token, a signature and a PCM hash, and judge it by the return value and, where it
 * matters, by the printed line and the files left on disk. Stdout capture has to start before the
 * import it observes.
 */
#include "provenance/ledger/prints_sidecar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A print record as a sidecar carries it; `extra` is added as members before the closing brace.
std::string SidecarRecord(const std::string& printId, const std::string& token, const std::string& outputHash,
                          const std::string& pcmHash, const std::string& createdUTC = "2024-05-17T09:03:41Z",
                          const std::string& extra = "") {
    // Nothing is escaped, so the arguments must not hold quotes or backslashes, and `extra` has to
    // bring its own leading comma. The text ends in a newline after the closing brace, which a
    // record cut from a sidecar no longer has.
    return "{\n  \"printId\": \"" + printId + "\",\n  \"printToken\": \"" + token + "\",\n  \"createdUTC\": \"" +
           createdUTC + "\",\n  \"outputPath\": \"/out/x.wav\",\n  \"outputHash\": \"" + outputHash +
           "\",\n  \"audioFingerprint\": {\n    \"pcmHash\": \"" + pcmHash + "\"\n  },\n  \"results\": [\n    {\n"
           "      \"fileId\": \"\",\n      \"filepath\": \"/lib/a.wav\"\n    }\n  ]" + extra + "\n}\n";
}

// Both ids are 32 lowercase hex digits, a form the import accepts; other forms are refused in the
// hostile cases below.
const std::string kIdA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kIdB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

TEST(PrintsSidecarTest, SidecarHoldsTheRecordsAsGiven) {
    // The third text has a printId and nothing else: the builder takes it over like the full
    // records.
    const std::vector<std::string> texts = {SidecarRecord(kIdA, "~QVAAAAAAAA", "", ""),
                                            SidecarRecord(kIdB, "~QVBBBBBBBB", "", ""), "{\n  \"printId\": \"c\"\n}\n"};
    const std::string sidecar = BuildPrintsSidecarJson(texts);
    const std::string head = "{\n  \"qv_prints_sidecar\": 1,\n  \"app\": \"Quorvane\",\n  \"createdUTC\": \"";
    ASSERT_EQ(sidecar.substr(0, head.size()), head);
    // The value of createdUTC is left out of both checks: the head ends at its opening quote and
    // this search starts at its closing one. As each text ends in a newline, the commas between
    // records and the closing bracket land at the start of a line.
    EXPECT_NE(sidecar.find("\",\n  \"records\": [\n" + texts[0] + ",\n" + texts[1] + ",\n" + texts[2] + "]\n}\n"),
              std::string::npos);
    JsonValue whole;
    EXPECT_TRUE(ParseJsonDocument(sidecar, whole));
    EXPECT_EQ(whole.GetMember("records").elements().size(), 3u);
    const std::vector<std::string> split = SplitSidecarRecords(sidecar);
    ASSERT_EQ(split.size(), 3u);
    // Splitting stops at the closing brace, so the newline has to be added back before comparing.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(split[i] + "\n", texts[i]);
}

// The splitter scans raw text, so broken input gives the complete objects it finds, or an empty
// list.
TEST(PrintsSidecarTest, SplittingCountsOnlyBracesOutsideStrings) {
    struct Case {
        std::string text;
        std::vector<std::string> records;
    };
    // In the first row the braces in a}b]c{ lie inside a string and don't count. In its second
    // object the escaped quotes keep the string open past the brace, while the escaped backslash
    // leaves the next quote free to close it; the third object ends only when the nesting is back
    // at its start. The list's own bracket ends the split, so the list under "after" adds nothing.
    // Further down, a stray closing brace is passed over and a record cut off before its brace is
    // dropped.
    const Case cases[] = {
        {R"({"records": [{"p": "a}b]c{"}, {"q": "say \"}\" \\"}, {"n": {"m": [1, {"k": 2}]}}], "after": [{"x": 1}]})",
         {R"({"p": "a}b]c{"})", R"({"q": "say \"}\" \\"})", R"({"n": {"m": [1, {"k": 2}]}})"}},
        {R"({"other": [{"x": 1}], "records": [{"y": 2}]})", {R"({"y": 2})"}},
        {R"({"records": []})", {}},
        {R"({"records": {"a": 1}})", {}},  // the first '[' after the key is inside a later value
        {R"({"records": [} {"a": 1} ]})", {R"({"a": 1})"}},
        {R"({"records": [{"cut": 1)", {}},
        {R"({"records"})", {}},
        {R"("records")", {}},
        {"{\"rec\": [{\"a\": 1}]}", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitSidecarRecords(c.text), c.records) << c.text;
}

TEST(PrintsSidecarTest, CandidatesComeFromTheFolderItsParentAndAudioFiles) {
    qvtest::TempDir root;
    const std::string x = root.File("X");
    // The files are made out of order on purpose, b before a. Four must stay out of the result:
    // the one with nothing before the suffix, the one with the suffix in capitals, the one with
    // .bak after it, and the one in the sibling folder Other.
    for (const char* name : {"X/Stems/b.qvprints.json", "X/Stems/a.qvprints.json", "X/top.qvprints.json",
                             "X/Stems/Audio Files/aaf.qvprints.json", "X/Stems/.qvprints.json",
                             "X/Stems/c.QVPRINTS.JSON", "X/Stems/d.qvprints.json.bak", "X/Other/o.qvprints.json"}) {
        qvtest::PutFile(root, name, "{}");
    }
    // The order is part of the contract, as an import stops at the first sidecar that matches: the
    // audio's own folder sorted by name, then the parent, then the Audio Files folder beside the
    // audio.
    EXPECT_EQ(ListSidecarCandidates(x + "/Stems/door.wav"),
              (std::vector<std::string> {x + "/Stems/a.qvprints.json", x + "/Stems/b.qvprints.json",
                                         x + "/top.qvprints.json", x + "/Stems/Audio Files/aaf.qvprints.json"}));
    EXPECT_TRUE(ListSidecarCandidates("door.wav").empty());
    EXPECT_TRUE(ListSidecarCandidates(x + "/Missing/door.wav").size() == 1u);  // the parent X still counts
}

// gtest builds a new fixture object for each test, so no test sees the ledger or the sidecars of
// another.
class SidecarImportTest : public testing::Test {
protected:
    std::string User() const { return user_.path().string(); }
    std::string Ledger() const { return GetPrintsDir(User()); }
    // The audio sits one level down, so that sidecars in Stems and in the export's root are both
    // candidates.
    std::string Audio() const { return export_.File("Stems/door.wav"); }
    void PutSidecar(const std::string& name, const std::vector<std::string>& records) const {
        qvtest::PutFile(export_, name, BuildPrintsSidecarJson(records));
    }
    // Every file below a folder, relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder) {
        std::vector<std::string> files;
        // A refused import may leave no records folder at all; the empty list lets that compare
        // equal to "no files".
        if (!fs::exists(folder)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(folder).generic_string());
        }
        // Directory iteration has no fixed order, so the list is sorted before it is compared.
        std::sort(files.begin(), files.end());
        return files;
    }

    qvtest::TempDir user_;
    qvtest::TempDir export_;
};

// The first sidecar that matches at all decides: b is opened after a matched nothing, and its record
// is copied byte for byte into the ledger and indexed.
TEST_F(SidecarImportTest, TheSingleMatchIsImportedAndIndexed) {
    qvtest::PutFile(export_, "Stems/door.wav", "audio");
    PutSidecar("Stems/a.qvprints.json", {SidecarRecord(kIdB, "~QVBBBBBBBB", "", "")});
    // The record spells the signature as sixteen hex digits, while the import below gets it as the
    // number 0xaa; the two have to match.
    const std::string record = SidecarRecord(kIdA, "~QVAAAAAAAA", "00000000000000aa", "1111111111111111");
    PutSidecar("Stems/b.qvprints.json", {record});
    for (int pass = 0; pass < 2; ++pass) {  // the second finds the print already indexed
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ImportPrintFromSidecar(User(), Audio(), "", 0xaa, ""));
        const std::string output = testing::internal::GetCapturedStdout();
        // Comparing two booleans covers both passes: the line must appear in the first and be
        // missing in the second, although both return true.
        EXPECT_EQ(output.find("[Ledger] imported print " + kIdA + " from sidecar b.qvprints.json\n") !=
                      std::string::npos,
                  pass == 0)
            << output;
    }
    // The record as cut from the sidecar: from its opening to its closing brace.
    EXPECT_EQ(qvtest::ReadFileBytes(Ledger() + "/records/2024/05/" + kIdA + ".json"), record.substr(0, record.size() - 1));
    PrintIndexRow row;
    ASSERT_TRUE(FindIndexRowByPrintId(User(), kIdA, row));
    EXPECT_EQ(row.pcmHash, "1111111111111111");
    // The path is relative to the ledger folder, and 2024/05 is taken from the record's
    // createdUTC, 2024-05-17.
    EXPECT_EQ(row.recordPath, "records/2024/05/" + kIdA + ".json");
}

TEST_F(SidecarImportTest, KeysMatchInTheirOrderAndAmbiguityIsRefused) {
    qvtest::PutFile(export_, "Stems/door.wav", "audio");
    PutSidecar("Stems/s.qvprints.json",
               {SidecarRecord(kIdA, "~QVAAAAAAAA", "00000000000000aa", "1111111111111111"),
                SidecarRecord(kIdB, "~QVBBBBBBBB", "00000000000000aa", "2222222222222222")});
    // A later candidate with a single match is never reached once this one matched.
    PutSidecar("later.qvprints.json", {SidecarRecord(kIdA, "~QVAAAAAAAA", "00000000000000aa", "")});
    struct Case {
        std::string token;
        std::uint64_t hash;
        std::string pcm;
        bool imported;
        int ambiguous;  // the count in the refusal, 0 for none
    };
    // A hash of 0 and an empty text stand for a key that isn't given, which is why the first row
    // finds nothing although two records are there.
    const Case cases[] = {
        {"", 0, "", false, 0},                                    // no key at all
        {"", 0xaa, "", false, 2},                                 // two records share the signature
        {"~QVAAAAAAAA", 0, "2222222222222222", false, 2},         // token and PCM hash pick two records
        {"~QVCCCCCCCC", 0xcc, "3333333333333333", false, 0},      // nothing matches
        {"~QVBBBBBBBB", 0, "", true, 0},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ImportPrintFromSidecar(User(), Audio(), c.token, c.hash, c.pcm), c.imported) << c.token;
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string refusal =
            "[Ledger] sidecar s.qvprints.json: " + std::to_string(c.ambiguous) + " records match - ambiguous, not guessing\n";
        // The whole output is compared, so a refusal has to be the only thing printed. For the
        // other rows the built text speaks of 0 records and must not match what was printed.
        EXPECT_EQ(output == refusal, c.ambiguous != 0) << output;
    }
    // After five calls just the last row's record is on disk: a refusal writes nothing.
    EXPECT_EQ(FilesBelow(fs::path(Ledger()) / "records"), std::vector<std::string> {"2024/05/" + kIdB + ".json"});
}

// Sidecars are outside input: texts from them never place a record outside the ledger's records folder.
TEST_F(SidecarImportTest, HostileRecordsNeverLeaveTheRecordsFolder) {
    qvtest::PutFile(export_, "Stems/door.wav", "audio");
    struct Case {
        std::string printId;
        std::string createdUTC;
        bool imported;
        std::string stored;  // below records/, empty for none
    };
    // The first four rows have bad ids and are refused. The climbing one is as long as a good id,
    // seven times ../ and eleven more characters, so length alone can't catch it. The last four
    // have a good id and a bad date: in ../.-../x the year would be ../. and the month .., with
    // the dash where a real date has it. Such records are still imported, but under unknown/00.
    const Case cases[] = {
        {"../../../../../../../escaped0000", "2024-05-17T09:03:41Z", false, ""},
        {"/tmp/aaaaaaaaaaaaaaaaaaaaaaaaaaaa", "2024-05-17T09:03:41Z", false, ""},
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "2024-05-17T09:03:41Z", false, ""},
        {"", "2024-05-17T09:03:41Z", false, ""},
        {kIdA, "../.-../x", true, "unknown/00/" + kIdA + ".json"},
        {kIdA, "abcd-efT00", true, "unknown/00/" + kIdA + ".json"},
        {kIdA, "/etc-/pT00:00", true, "unknown/00/" + kIdA + ".json"},
        {kIdA, "", true, "unknown/00/" + kIdA + ".json"},
    };
    for (const Case& c : cases) {
        // The date rows share one id, and a print that is already indexed isn't stored again, so
        // each row needs an empty ledger.
        fs::remove_all(Ledger());
        PutSidecar("Stems/h.qvprints.json", {SidecarRecord(c.printId, "~QVAAAAAAAA", "", "", c.createdUTC)});
        EXPECT_EQ(ImportPrintFromSidecar(User(), Audio(), "~QVAAAAAAAA", 0, ""), c.imported) << c.printId;
        const std::vector<std::string> expected =
            c.stored.empty() ? std::vector<std::string> {} : std::vector<std::string> {c.stored};
        EXPECT_EQ(FilesBelow(fs::path(Ledger()) / "records"), expected) << c.printId << " " << c.createdUTC;
        // Nothing else appeared anywhere near: only the ledger's own files and the export's.
        EXPECT_EQ(FilesBelow(export_.path()), (std::vector<std::string> {"Stems/door.wav", "Stems/h.qvprints.json"}));
        for (const std::string& file : FilesBelow(user_.path())) {
            // With position 0, rfind can match only at the start, which makes it a prefix test.
            EXPECT_TRUE(file.rfind("Prints/records/", 0) == 0 || file == "Prints/index.tsv" ||
                        file == "Prints/sources.tsv")
                << file;
        }
    }
}

// A link below the records folder that leads elsewhere takes no imported record.
TEST_F(SidecarImportTest, LinkedRecordFoldersAreRefused) {
    qvtest::TempDir outside;
    qvtest::PutFile(export_, "Stems/door.wav", "audio");
    fs::create_directories(fs::path(Ledger()) / "records");
    // The link stands where the record has to go: the default date 2024-05-17 leads to
    // records/2024/05, so a write that followed the link would show up in the outside folder.
    fs::create_directory_symlink(outside.path(), fs::path(Ledger()) / "records" / "2024");
    PutSidecar("Stems/l.qvprints.json", {SidecarRecord(kIdA, "~QVAAAAAAAA", "", "")});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ImportPrintFromSidecar(User(), Audio(), "~QVAAAAAAAA", 0, ""));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Ledger] sidecar import write failed: "), std::string::npos);
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A sidecar above the size cap is passed over unread.
TEST_F(SidecarImportTest, OversizedSidecarsAreSkipped) {
    qvtest::PutFile(export_, "Stems/door.wav", "audio");
    const std::string path = export_.File("Stems/big.qvprints.json");
    PutSidecar("Stems/big.qvprints.json", {SidecarRecord(kIdA, "~QVAAAAAAAA", "", "")});
    // The good record stays at the start of the file, so the size is the one reason left for the
    // import to fail.
    ASSERT_EQ(::truncate(path.c_str(), off_t(kMaxSidecarBytes) + 1), 0);  // a sparse tail of zeros
    EXPECT_FALSE(ImportPrintFromSidecar(User(), Audio(), "~QVAAAAAAAA", 0, ""));
    // The cap itself is still allowed. The zeros after the JSON do no harm, since splitting ends
    // at the closing bracket of the list.
    ASSERT_EQ(::truncate(path.c_str(), off_t(kMaxSidecarBytes)), 0);
    EXPECT_TRUE(ImportPrintFromSidecar(User(), Audio(), "~QVAAAAAAAA", 0, ""));
}

}  // namespace
