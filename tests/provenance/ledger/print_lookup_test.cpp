/*
 * Checks how a print is traced back from a file name, from the bext record of a WAV, or from the
 * tab-separated index in a user's ledger. The stamp and bext tests run the lookups on literal
 * strings and on small files written to a temporary folder. The index tests share a fixture that
 * owns a temporary user folder, put index and record files there, and then query them. The loader
 * only reports whether an index is usable, while a finder also rebuilds a bad one from the
 * records, so the rebuild test writes its record first.
 */
#include "provenance/ledger/print_lookup.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json_lookup.h"
#include "ledger_fixture.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/temp_dir.h"

namespace {

// The scan goes on after a failed candidate: in "~QV~QV12345678" the first marker is followed by a
// tilde, which is no tag character, so the match starts at the second marker.
TEST(PrintLookupTest, SourceStampIsTheFirstWellFormedTag) {
    const std::pair<std::string, std::string> cases[] = {
        {"Door slam ~QV1A2B3C4D.wav", "~QV1A2B3C4D"},
        {"x ~QV1A2B3C4.wav then ~QVZZZZZZZZ.wav", "~QVZZZZZZZZ"},  // seven characters, then a dot
        {"~qv1A2B3C4D", ""},                                       // the tag is case-sensitive
        {"a ~QV1a2b3c4d.wav", "~QV1a2b3c4d"},                      // lower case returned unchanged
        {"~QV1A2B3C4DEFGH", "~QV1A2B3C4D"},                        // only the first eight count
        {"~QV~QV12345678", "~QV12345678"},
        {"~QVIIIIIIII ~QVLLLLLLLL ~QVOOOOOOOO ~QVUUUUUUUU", ""},   // letters outside the alphabet
        {"~QV1234567", ""},
        {"", ""},
    };
    for (const auto& [text, stamp] : cases) EXPECT_EQ(ParseSourceStamp(text), stamp) << text;
}

// A WAV written by libsndfile directly with a bext record: libsndfile appends a coding-history line
// of its own after the one given.
bool WriteWavWithBext(const std::string& path, const char* reference, const std::string& history) {
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // The plain libsndfile structure holds 256 bytes of coding history; this one holds 1024, which
    // long.wav needs. Zeroing it leaves the fields not set below empty.
    SF_BROADCAST_INFO_VAR(1024) bext {};
    // The field has a fixed width, so strncpy may fill it to the last byte without a terminator,
    // and it pads a shorter reference with zeros.
    std::strncpy(bext.originator_reference, reference, sizeof bext.originator_reference);
    // The length comes from history alone, so callers must keep it within 1024 bytes; the longest
    // here is 252 bytes of filler plus one coding line.
    std::memcpy(bext.coding_history, history.data(), history.size());
    bext.coding_history_size = std::uint32_t(history.size());
    // libsndfile takes a new broadcast record only while no audio has been written, so this has to
    // come before sf_writef_int.
    const bool set = sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    // Int samples are full-scale 32-bit values to libsndfile, and this format keeps their top 24
    // bits, so the shift by 8 stores 1, 2, 3 and 4.
    const int samples[4] = {1 << 8, 2 << 8, 3 << 8, 4 << 8};
    const bool written = sf_writef_int(file, samples, 4) == 4;
    sf_close(file);
    return set && written;
}

TEST(PrintLookupTest, BextTokenComesFromTheReferenceOrTheCodingHistory) {
    qvtest::TempDir dir;
    const PrintIdentity identity = NewPrintIdentity();
    ASSERT_TRUE(ledgertest::WritePrintWav(dir.File("writer.wav"), identity, 1));
    // In long.wav this line starts at byte 252, so a reader limited to 256 bytes would see only
    // its first four characters and miss the token at its end.
    const std::string ours = "A=PCM,F=48000,W=24,M=mono,T=Quorvane 2026.9 export " + identity.printToken + "\r\n";
    ASSERT_TRUE(WriteWavWithBext(dir.File("history.wav"), "", ours));
    // Our line pushed past the plain record's 256 bytes by earlier lines of another tool.
    ASSERT_TRUE(WriteWavWithBext(dir.File("long.wav"), "other", std::string(250, 'x') + "\r\n" + ours));
    // A reference has no tilde of its own: the token is a tilde plus QV and the next eight
    // characters, so QV0123456789 gives ~QV01234567. The next file has only seven after QV, so the
    // lookup falls back to the coding history.
    ASSERT_TRUE(WriteWavWithBext(dir.File("ref.wav"), "QV0123456789", "no stamp here\r\n"));
    ASSERT_TRUE(WriteWavWithBext(dir.File("shortref.wav"), "QV1234567", "A=PCM ~QV1A2B3C4D\r\n"));
    ASSERT_TRUE(WriteWavWithBext(dir.File("none.wav"), "", "A=PCM\r\n"));
    ASSERT_TRUE(ledgertest::WritePrintWav(dir.File("nobext.wav"), PrintIdentity {}, 1));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("text.wav"), "not audio"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // lookup that simply opened the path would hang the test instead of returning an empty token.
    ASSERT_EQ(::mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
    const std::pair<std::string, std::string> cases[] = {
        {"writer.wav", identity.printToken}, {"history.wav", identity.printToken}, {"long.wav", identity.printToken},
        {"ref.wav", "~QV01234567"},          {"shortref.wav", "~QV1A2B3C4D"},      {"none.wav", ""},
        {"nobext.wav", ""},                  {"text.wav", ""},                     {"fifo.wav", ""},
        {"missing.wav", ""},
    };
    for (const auto& [name, token] : cases) EXPECT_EQ(ReadBextPrintToken(dir.File(name)), token) << name;
}

// GoogleTest builds a new fixture object for each test, so no index or record carries over from
// one test to the next.
class PrintIndexTest : public testing::Test {
protected:
    std::string User() const { return user_.path().string(); }
    std::string Ledger() const { return GetPrintsDir(User()); }
    std::string IndexPath() const { return GetPrintIndexPath(User()); }
    // The record path comes from the id and one fixed time, the same pair PutRecord uses, so a row
    // and a record made for one id name the same file.
    static PrintIndexRow Row(const std::string& id, const std::string& token, const std::string& hash,
                             const std::string& pcm) {
        PrintIndexRow row;
        row.printId = id;
        row.printToken = token;
        row.outputHash = hash;
        row.pcmHash = pcm;
        row.recordPath = MakeRecordPath(id, "2024-05-17T09:03:41Z");
        return row;
    }
    // The id and token go into the JSON unescaped, so they must not contain quotes, backslashes or
    // control characters.
    void PutRecord(const std::string& id, const std::string& token) const {
        qvtest::PutFile(user_, "Prints/" + MakeRecordPath(id, "2024-05-17T09:03:41Z"),
                        "{\"printId\": \"" + id + "\", \"printToken\": \"" + token +
                            "\", \"createdUTC\": \"2024-05-17T09:03:41Z\"}");
    }
    qvtest::TempDir user_;
};

TEST_F(PrintIndexTest, FindersReturnEveryMatchingRowInFileOrder) {
    // The header and first row end in CR LF and later lines in LF alone, so the loader has to
    // accept both within one file.
    std::string text = std::string(kPrintIndexHeader) + "\r\n";
    text += FormatPrintIndexRow(Row("p1", "~QVAAAAAAAA", "00000000000000aa", "1111111111111111")) + "\r\n";
    text += FormatPrintIndexRow(Row("p2", "~QVAAAAAAAA", "00000000000000bb", "")) + "\n";
    // A row with too few columns, a blank line and a comment are skipped without spoiling the
    // index, which leaves the four rows expected below.
    text += "short\trow\n\n# comment\n";
    text += FormatPrintIndexRow(Row("p3", "~QVBBBBBBBB", "00000000000000aa", "")) + "\n";
    text += FormatPrintIndexRow(Row("p\\4", "~QV\tTAB", "", "1111111111111111"));  // escaped, no final line feed
    qvtest::PutFile(user_, "Prints/index.tsv", text);

    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    ASSERT_EQ(rows.size(), 4u);
    auto ids = [](const std::vector<PrintIndexRow>& found) {
        std::vector<std::string> list;
        for (const PrintIndexRow& row : found) list.push_back(row.printId);
        return list;
    };
    using Ids = std::vector<std::string>;
    EXPECT_EQ(ids(FindPrintsByToken(User(), "~QVAAAAAAAA")), (Ids {"p1", "p2"}));
    EXPECT_EQ(ids(FindPrintsByToken(User(), "~QVaaaaaaaa")), Ids {});
    EXPECT_EQ(ids(FindPrintsByToken(User(), "~QV\tTAB")), Ids {"p\\4"});
    // The number is matched against the stored text of sixteen hex digits, so 0xaa has to find
    // "00000000000000aa".
    EXPECT_EQ(ids(FindPrintsByOutputHash(User(), 0xaa)), (Ids {"p1", "p3"}));
    EXPECT_EQ(ids(FindPrintsByPcmHash(User(), "1111111111111111")), (Ids {"p1", "p\\4"}));
    PrintIndexRow row;
    ASSERT_TRUE(FindIndexRowByPrintId(User(), "p3", row));
    EXPECT_EQ(row.printToken, "~QVBBBBBBBB");
    EXPECT_FALSE(FindIndexRowByPrintId(User(), "p5", row));
    // Empty keys find nothing.
    EXPECT_TRUE(FindPrintsByToken(User(), "").empty());
    EXPECT_TRUE(FindPrintsByOutputHash(User(), 0).empty());
    // Rows p2 and p3 have an empty PCM hash, so plain equality with an empty key would return
    // both.
    EXPECT_TRUE(FindPrintsByPcmHash(User(), "").empty());
    EXPECT_FALSE(FindIndexRowByPrintId(User(), "", row));
}

// An index that cannot be used is rebuilt from the records once, then read.
TEST_F(PrintIndexTest, UnusableIndexesAreRebuiltFromTheRecords) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string index;  // empty: no index file
        bool loads;
        std::string message;
    };
    // Only a first line that starts with the index name but lacks the right version is reported on
    // stdout; a missing file or a foreign first line fails silently.
    const Case cases[] = {
        {"", false, ""},
        {"#qv_print_index\tv2\n", false, "[Ledger] index header mismatch (#qv_print_index\tv2) - rebuild required\n"},
        {"#qv_print_index\n", false, "[Ledger] index header mismatch (#qv_print_index) - rebuild required\n"},
        {"#qv_print\tv1\n", false, ""},
        {"garbage\n", false, ""},
        {"\n", false, ""},
        {"#qv_print_index\tv1\r\n", true, ""},
    };
    PutRecord(id, "~QVCCCCCCCC");
    for (const Case& c : cases) {
        // The finder in the previous round may have left a rebuilt index, which must not be
        // mistaken for this round's input.
        std::remove(IndexPath().c_str());
        if (!c.index.empty()) qvtest::PutFile(user_, "Prints/index.tsv", c.index);
        std::vector<PrintIndexRow> rows;
        // Only the load is captured. The finder runs after the capture has ended, so nothing it
        // prints can upset the message comparison.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadPrintIndex(User(), rows), c.loads) << c.index;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // The finder rebuilds an unusable index; a usable one, though empty, is taken as it is.
        EXPECT_EQ(FindPrintsByToken(User(), "~QVCCCCCCCC").size(), c.loads ? 0u : 1u) << c.index;
    }
    // Without a records folder there is nothing to rebuild from: nothing is found, and no index made.
    std::filesystem::remove_all(Ledger());
    EXPECT_TRUE(FindPrintsByToken(User(), "~QVCCCCCCCC").empty());
    EXPECT_FALSE(std::filesystem::exists(IndexPath()));
}

// A row naming a record outside the ledger is never opened, even when it was put together by hand.
TEST_F(PrintIndexTest, RecordsOutsideTheLedgerAreNeverRead) {
    qvtest::PutFile(user_, "outside.json", "{\"printId\": \"x\"}");
    // The row below asks for print x while this file says y, yet the read is expected to succeed:
    // the location decides, not the id inside the record.
    qvtest::PutFile(user_, "Prints/records/in.json", "{\"printId\": \"y\"}");
    struct Case {
        std::string recordPath;
        bool read;
    };
    // Backslashes do not separate folders on Linux, so a failed open alone could explain the
    // refused read; the index reader must still drop that row, which shows the path itself is
    // judged.
    const Case cases[] = {{"records/in.json", true},         {"../outside.json", false},
                          {"records/../../outside.json", false}, {User() + "/outside.json", false},
                          {"records\\..\\..\\outside.json", false}, {"", false}};
    for (const Case& c : cases) {
        PrintIndexRow row;
        row.printId = "x";
        row.recordPath = c.recordPath;
        JsonValue record;
        EXPECT_EQ(ReadPrintRecord(User(), row, record), c.read) << c.recordPath;
        // Nor does such a row survive the index reader.
        qvtest::PutFile(user_, "Prints/index.tsv", std::string(kPrintIndexHeader) + "\n" + FormatPrintIndexRow(row));
        std::vector<PrintIndexRow> rows;
        // Dropping the only row still leaves a usable index: the load succeeds with zero rows.
        ASSERT_TRUE(LoadPrintIndex(User(), rows));
        EXPECT_EQ(rows.size(), c.read ? 1u : 0u) << c.recordPath;
    }
}

}  // namespace
