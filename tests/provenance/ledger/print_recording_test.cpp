/*
 * Runs the ledger's recording calls against real folders and checks what reaches the disk: the
 * record files, the rows of index.tsv and sources.tsv, and the sidecar placed with an export. A
 * test builds a job snapshot or a print info, hands it to the recording call, then reads the
 * result back through the index, the record reader or the recovery path. The fixture gives each
 * test its own user folder and export folder, so prints pile up within one test and row positions
 * follow the order of its calls. The console messages are part of the checked behaviour, so a
 * capture is opened just before a call and closed right after it.
 */
#include "provenance/ledger/print_recording.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"
#include "ledger_fixture.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/ledger_recovery.h"
#include "provenance/ledger/pcm_hash.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/ledger/prints_sidecar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class PrintRecordingTest : public testing::Test {
protected:
    std::string User() const { return user_.path().string(); }
    // Only works out the path and creates nothing, which lets the refusal tests check that the
    // folder is still absent.
    std::string Ledger() const { return GetPrintsDir(User()); }
    std::string Out(const std::string& name) const { return out_.File(name); }
    std::string OutFolder() const { return out_.path().string(); }

    // The lines of a ledger file, without their line feeds.
    std::vector<std::string> LedgerLines(const std::string& name) const {
        std::vector<std::string> lines;
        const std::string text = qvtest::ReadFileBytes(Ledger() + "/" + name);
        std::size_t start = 0;
        // Text ending in a line feed gives no empty last line: "a\nb\n" yields "a" and "b", as
        // start then equals the size. An empty file yields no lines.
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // Without a further line feed end is npos, and the huge count makes substr take the
            // rest of the text. The break below then keeps end + 1 from wrapping to 0 and starting
            // over.
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    qvtest::TempDir user_;
    qvtest::TempDir out_;
    // The expected counts rest on the shape of this sample: one event with a pinned file, and two
    // layers.
    ProjectDocumentFields document_ = ledgertest::SampleDocument();
};

// Files written by the program's writer are recorded: the record file, its index row and source rows,
// and the sidecar all name the same print, file and hashes.
TEST_F(PrintRecordingTest, ExportedWavFilesAreRecordedWithRowsAndSidecar) {
    // The identities are made before the files, because the same identity has to go into the WAV
    // and into the ExportedFile that the ledger receives.
    const PrintIdentity stem = NewPrintIdentity();
    const PrintIdentity mix = NewPrintIdentity();
    ASSERT_TRUE(ledgertest::WritePrintWav(Out("Reel stem.wav"), stem, 1));
    ASSERT_TRUE(ledgertest::WritePrintWav(Out("Reel mix.wav"), mix, 2));
    const std::vector<ExportedFile> files = {ledgertest::ExportedStereo(Out("Reel stem.wav"), stem, "stem"),
                                             ledgertest::ExportedStereo(Out("Reel mix.wav"), mix, "mixdown")};
    const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document_);
    // The result counts the files recorded, not the records written: it is 2 here, although the
    // session's record makes three rows.
    EXPECT_EQ(RecordExportInLedger(job, "export", OutFolder(), "Reel", files), 2);

    // The session's own record first, then one per file.
    std::vector<PrintIndexRow> rows;
    ASSERT_TRUE(LoadPrintIndex(User(), rows));
    ASSERT_EQ(rows.size(), 3u);
    const std::string sidecar = qvtest::ReadFileBytes(Out("Reel.qvprints.json"));
    const std::vector<std::string> sidecarRecords = SplitSidecarRecords(sidecar);
    ASSERT_EQ(sidecarRecords.size(), 3u);
    const PrintIndexRow& sessionRow = rows[0];
    // The recording call makes up the session's id itself, so only its form can be checked. The
    // record stands for no file, which is why path and hashes are empty.
    EXPECT_TRUE(HasPrintIdForm(sessionRow.printId));
    EXPECT_EQ(sessionRow.operation, "export_session");
    EXPECT_EQ(sessionRow.outputPath, "");
    EXPECT_EQ(sessionRow.outputHash, "");
    EXPECT_EQ(sessionRow.pcmHash, "");
    JsonValue session;
    ASSERT_TRUE(ReadPrintRecord(User(), sessionRow, session));
    EXPECT_EQ(session.GetMember("results").elements().size(), 2u);
    EXPECT_EQ(session.GetMember("events").elements().size(), 1u);
    // The link runs one way: file records name the session's record, and the session's record
    // names no other.
    EXPECT_FALSE(session.HasMember("sessionPrintId"));
    // Splitting the sidecar drops the line feed that ends a stored record file, so it is added
    // back before the bytes are compared.
    EXPECT_EQ(sidecarRecords[0] + "\n", qvtest::ReadFileBytes(Ledger() + "/" + sessionRow.recordPath));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ExportedFile& file = files[i];
        // Row 0 is the session's, so file i has row i + 1; the sidecar records are shifted in the
        // same way.
        const PrintIndexRow& row = rows[i + 1];
        std::uint64_t signature = 0;
        std::uint64_t size = 0;
        // Signature, size and PCM hash are computed again from the file on disk, so the row and
        // the record are compared with the file and not merely with each other.
        ASSERT_TRUE(QuickFileHash(file.path, signature, size));
        const std::string pcmHash = FormatPcmHash(HashPcm(file.path));
        // Without this check two empty hashes would compare equal below and hide a file that could
        // not be read as audio.
        ASSERT_FALSE(pcmHash.empty());
        EXPECT_EQ(row.printId, file.print.printId);
        EXPECT_EQ(row.printToken, file.print.printToken);
        EXPECT_EQ(row.operation, "export_" + file.kind);
        EXPECT_EQ(row.outputPath, file.path);
        EXPECT_EQ(row.outputName, i == 0 ? "Reel stem" : "Reel mix");
        EXPECT_EQ(row.outputHash, FormatHex64(signature));
        EXPECT_EQ(row.pcmHash, pcmHash);
        EXPECT_EQ(row.projectName, "Reel 1");
        // The path of a record follows from its print id and creation time alone, so a row's
        // recordPath has to agree with its own createdUTC.
        EXPECT_EQ(row.recordPath, MakeRecordPath(file.print.printId, row.createdUTC));

        JsonValue record;
        ASSERT_TRUE(ReadPrintRecord(User(), row, record));
        EXPECT_EQ(ReadJsonText(record, "printId"), file.print.printId);
        EXPECT_EQ(ReadJsonText(record, "outputPath"), file.path);
        EXPECT_EQ(ReadJsonText(record, "outputHash"), FormatHex64(signature));
        EXPECT_EQ(ReadJsonText(record, "outputSize"), std::to_string(size));
        EXPECT_EQ(ReadJsonText(record, "frames"), "4800");
        EXPECT_EQ(ReadJsonText(record.GetMember("audioFingerprint"), "pcmHash"), pcmHash);
        // A file made of the whole session names the session's record and holds no events of its own.
        EXPECT_EQ(ReadJsonText(record, "sessionPrintId"), sessionRow.printId);
        EXPECT_FALSE(record.HasMember("sessionEventIndex"));
        EXPECT_EQ(record.GetMember("results").elements().size(), 0u);
        EXPECT_EQ(record.GetMember("events").elements().size(), 0u);
        EXPECT_EQ(record.GetMember("session").GetMember("libraryRoots").elements().size(), 2u);
        // The sidecar holds the record text exactly as the ledger stored it.
        EXPECT_EQ(sidecarRecords[i + 1] + "\n", qvtest::ReadFileBytes(Ledger() + "/" + row.recordPath));
    }

    // The session's three sources (two layers and the pinned file), their roots from the session's roots.
    const std::vector<std::string> sources = LedgerLines("sources.tsv");
    // A header and three rows for three records: all the rows carry the session's id, so the
    // records of the two files add no sources of their own.
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0], "#qv_print_sources\tv1");
    EXPECT_EQ(sources[1], sessionRow.printId + "\t7e57ab1e000000a1\t\t0\tprimary\tSFX\t/lib/SFX/door.wav");
    // A file below /lib/SFX/Foley is listed under Foley and not under SFX, the root given for
    // door.wav.
    EXPECT_EQ(sources[2],
              sessionRow.printId + "\t7e57ab1e000000a2\t\t0\tprimary\tFoley\t/lib/SFX/Foley/steps.wav");
    EXPECT_EQ(sources[3], sessionRow.printId + "\t7e57ab1e000000e1\t\t0\tpin\tFoley\t/lib/SFX/Foley/pin.wav");
    // A rebuild of the index gives the same rows.
    const std::vector<std::string> recordedIndex = LedgerLines("index.tsv");
    // The count includes the session's record. Both files were read into memory beforehand, since
    // the rebuild writes them anew.
    ASSERT_EQ(RebuildPrintIndex(User()), 3);
    EXPECT_EQ(LedgerLines("sources.tsv"), sources);
    EXPECT_EQ(LedgerLines("index.tsv").size(), recordedIndex.size());
}

// An export of clips records its session once: each clip's record holds its own event and layers and
// names the session's record, which the readers follow for a file made of the whole session. The
// records of an export grow with its events, not with their square.
TEST_F(PrintRecordingTest, ClipRecordsHoldTheirOwnEventAndNameTheSessionRecord) {
    // Builds a session whose parts can be told apart by value. Event 1 has time 20, and its two
    // layers start at 20 and 21 with the files take_1_0.wav and take_1_1.wav.
    const auto sessionOf = [](int events) {
        ProjectDocumentFields document;
        for (int e = 0; e < events; ++e) {
            Event event;
            InitEvent(event);
            event.time = 10.0f * float(e + 1);
            document.events.push_back(event);
            for (int l = 0; l < 2; ++l) {
                Layer layer;
                InitLayer(layer);
                layer.eventIdx = e;
                layer.startTime = event.time + float(l);
                layer.filepath = "/lib/SFX/take_" + std::to_string(e) + "_" + std::to_string(l) + ".wav";
                document.layers.push_back(layer);
            }
        }
        return document;
    };
    // Exports one mixdown and one clip per event, then records them in a single call. The mixdown
    // is files[0] and the clip of event e is files[e + 1], an order the checks below rely on.
    const auto exportClips = [&](const ProjectDocumentFields& document, const std::string& folder,
                                 std::vector<ExportedFile>& files) {
        fs::create_directories(folder);
        files.push_back(ledgertest::ExportedStereo(folder + "/mix.wav", NewPrintIdentity(), "mixdown"));
        // The WAV is written with an empty identity, while the ledger gets the real one through
        // the ExportedFile.
        EXPECT_TRUE(ledgertest::WritePrintWav(files.back().path, PrintIdentity {}, 100));
        for (int e = 0; e < int(document.events.size()); ++e) {
            files.push_back(ledgertest::ExportedStereo(folder + "/clip " + std::to_string(e) + ".wav",
                                                       NewPrintIdentity(), "clip"));
            // This index is what makes the file a clip of one event. The mixdown is left without
            // it, and so counts as made of the whole session.
            files.back().eventIndex = e;
            EXPECT_TRUE(ledgertest::WritePrintWav(files.back().path, PrintIdentity {}, e));
        }
        const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document);
        EXPECT_EQ(RecordExportInLedger(job, "export", folder, "Reel", files), int(files.size()));
    };
    const ProjectDocumentFields three = sessionOf(3);
    std::vector<ExportedFile> files;
    exportClips(three, Out("three"), files);
    for (int e = 0; e < 3; ++e) {
        PrintIndexRow row;
        ASSERT_TRUE(FindIndexRowByPrintId(User(), files[std::size_t(e) + 1].print.printId, row));
        JsonValue record;
        ASSERT_TRUE(ReadPrintRecord(User(), row, record));
        // The clip keeps its event's place in the session here, even though its own events list
        // has just one entry.
        EXPECT_EQ(record.GetMember("sessionEventIndex").number(), e);
        ASSERT_EQ(record.GetMember("events").elements().size(), 1u);
        // The time stays the session's time and is not moved to zero: the clip of event 1 still
        // reads 20.
        EXPECT_EQ(record.GetMember("events").elements()[0].GetMember("time").number(), 10.0 * (e + 1));
        ASSERT_EQ(record.GetMember("results").elements().size(), 2u);
        for (const JsonValue& layer : record.GetMember("results").elements()) {
            // Layers are renumbered to fit the clip's one-event list. Those of event 2 had
            // eventIdx 2 in the session and hold 0 here; with the old number they would point past
            // the end of the list.
            EXPECT_EQ(layer.GetMember("eventIdx").number(), 0);
        }
        // Recovered alone, a clip gives its own event and layers, as its embedded manifest does.
        FileIdRegistry registry;
        ProvenanceInfo clip;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(RecoverFromLedger(User(), files[std::size_t(e) + 1].path, clip, "", registry));
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(clip.events.size(), 1u);
        ASSERT_EQ(clip.layers.size(), 2u);
        EXPECT_EQ(clip.layers[1].filepath, "/lib/SFX/take_" + std::to_string(e) + "_1.wav");
        // The clip starts at its event's time, which is also where its first layer starts: 30 for
        // event 2.
        EXPECT_FLOAT_EQ(clip.t0, 10.0f * float(e + 1));
    }
    // The mixdown's record holds nothing of its own: the session record gives every event and layer.
    FileIdRegistry registry;
    ProvenanceInfo mix;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RecoverFromLedger(User(), files[0].path, mix, "", registry));
    testing::internal::GetCapturedStdout();
    // Three events with two layers each make six layers, all read by following the mixdown's link
    // to the session's record.
    EXPECT_EQ(mix.events.size(), 3u);
    EXPECT_EQ(mix.layers.size(), 6u);
    // Only the content comes from the session's record; the print id and the operation remain
    // those of the mixdown itself.
    EXPECT_EQ(mix.printId, files[0].print.printId);
    EXPECT_EQ(mix.operation, "export_mixdown");
    // Without the session record the mixdown's record yields nothing, and says why.
    PrintIndexRow sessionRow;
    {
        std::vector<PrintIndexRow> rows;
        ASSERT_TRUE(LoadPrintIndex(User(), rows));
        // The session is recorded ahead of its files, so its row comes first in the index.
        sessionRow = rows[0];
    }
    ASSERT_EQ(sessionRow.operation, "export_session");
    // Moves the session's record out of the ledger. The rebuild that follows works from the
    // records still there, so the index no longer lists the session either.
    fs::rename(Ledger() + "/" + sessionRow.recordPath, Out("session.json"));
    ASSERT_GE(RebuildPrintIndex(User()), 0);
    ProvenanceInfo orphan;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RecoverFromLedger(User(), files[0].path, orphan, "", registry));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[Ledger] session record " + sessionRow.printId +
                                                          " of print " + files[0].print.printId + " not found"),
              std::string::npos);

    // Twice the events, about twice the bytes (a record per print of the whole session would give four times).
    const auto ledgerBytes = [&] {
        // Adds up the record files alone, at any depth below the records folder; index.tsv,
        // sources.tsv and the sidecars are not counted.
        std::uintmax_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Ledger() + "/records")) {
            if (entry.is_regular_file()) bytes += entry.file_size();
        }
        return bytes;
    };
    // The ledger is emptied before each measured export, so a total covers that export alone. The
    // sidecars lie in separate export folders and survive for the last comparison.
    fs::remove_all(Ledger());
    std::vector<ExportedFile> twenty;
    exportClips(sessionOf(20), Out("twenty"), twenty);
    const std::uintmax_t twentyBytes = ledgerBytes();
    fs::remove_all(Ledger());
    std::vector<ExportedFile> forty;
    exportClips(sessionOf(40), Out("forty"), forty);
    const std::uintmax_t fortyBytes = ledgerBytes();
    // Twenty events give 22 records: the session, the mixdown and 20 clips. If each of the 21
    // prints held the whole session, 20 events would be stored 21 times, or 420 copies, against 40
    // times 41, or 1640, for the larger export: a ratio near 3.9. With linear growth it stays
    // about 2, and 2.2 leaves room for longer numbers.
    EXPECT_LT(double(fortyBytes) / double(twentyBytes), 2.2) << twentyBytes << " then " << fortyBytes;
    EXPECT_LT(fs::file_size(Out("forty/Reel.qvprints.json")), 2.2 * double(fs::file_size(Out("twenty/Reel.qvprints.json"))));
}

TEST_F(PrintRecordingTest, IdentitiesOfAnotherFormAreRefusedAndNothingIsWritten) {
    const PrintIdentity good = NewPrintIdentity();
    // The accepted form is 32 lower-case hex digits. The cases are an empty id, one of 31 digits,
    // one of 33, one in upper case, and two of the right length made of path parts, which a check
    // of the length alone would let through into a file path.
    const std::string cases[] = {
        "",
        good.printId.substr(0, 31),
        good.printId + "0",
        "0123456789ABCDEF0123456789ABCDEF",  // upper case
        "0123456789abcdef/../../../../x.j",   // 32 characters that would climb out of the ledger
        "../../../../../../../../../../x0",
    };
    for (const std::string& printId : cases) {
        // Only the print id is replaced and the token stays valid, so the refusal can come from
        // the id alone.
        PrintIdentity identity = good;
        identity.printId = printId;
        PrintInfo info = InitPrintInfo();
        testing::internal::CaptureStdout();
        EXPECT_EQ(RecordPrint(User(), identity, info), "") << printId;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ledger] refusing to record: invalid print identity\n");
        const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document_);
        EXPECT_EQ(RecordExportInLedger(job, "export", OutFolder(), "Reel",
                                       {ledgertest::ExportedStereo(Out("x.wav"), identity, "stem")}),
                  0);
        // With no recordable file in the export, the session's own record is not written either,
        // and the ledger folder is not even created.
        EXPECT_FALSE(fs::exists(Ledger())) << printId;
        EXPECT_FALSE(fs::exists(Out("Reel.qvprints.json"))) << printId;
    }
    EXPECT_TRUE(fs::is_empty(user_.path()));
}

TEST_F(PrintRecordingTest, WithoutAUsableLedgerFolderNothingIsRecorded) {
    const PrintIdentity identity = NewPrintIdentity();
    const PrintInfo info = InitPrintInfo();
    // Both an empty and a relative folder are turned down. A relative one would resolve against
    // the working directory, which is why the absence of "relative" is checked after the loop.
    for (const std::string& folder : {std::string(), std::string("relative/user")}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(RecordPrint(folder, identity, info), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Ledger] no app data dir - print not recorded\n");
    }
    EXPECT_FALSE(fs::exists("relative"));
    // The ledger folder's place is taken by a file: the records folder cannot be made.
    ASSERT_TRUE(qvtest::WriteFileBytes(Ledger(), "not a folder"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(RecordPrint(User(), identity, info), "");
    // rfind with position 0 matches only at the start, so this tests for a prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Ledger] cannot create records dir: ", 0), 0u);
    const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document_);
    EXPECT_EQ(RecordExportInLedger(job, "export", OutFolder(), "Reel",
                                   {ledgertest::ExportedStereo(Out("x.wav"), identity, "stem")}),
              0);
    EXPECT_FALSE(fs::exists(Out("Reel.qvprints.json")));
    // The file standing in the way must come through unchanged: a failed recording neither
    // replaces nor removes it.
    EXPECT_EQ(qvtest::ReadFileBytes(Ledger()), "not a folder");
}

// The first recording creates both index files with their headers; a print without sources leaves
// sources.tsv with its header alone. Recording an identity again appends a second row.
TEST_F(PrintRecordingTest, FirstRecordingCreatesTheIndexFilesAndRepeatsAppend) {
    const PrintIdentity identity = NewPrintIdentity();
    PrintInfo info = InitPrintInfo();
    info.operation = "bounce";
    std::string text;
    testing::internal::CaptureStdout();
    // The optional last argument receives the text of the record, which is compared with the
    // stored file further down.
    EXPECT_EQ(RecordPrint(User(), identity, info, &text), identity.printId);
    const std::string message = testing::internal::GetCapturedStdout();
    const std::vector<std::string> index = LedgerLines("index.tsv");
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0], "#qv_print_index\tv1");
    PrintIndexRow row;
    ASSERT_TRUE(ParsePrintIndexRow(index[1], row));
    // Checked only after the row is parsed, because the message ends in the record path, which the
    // test learns from the index.
    EXPECT_EQ(message, "[Ledger] recorded " + identity.printToken + " (bounce) - 0 sources \u2192 " + row.recordPath +
                           "\n");
    // No output path was set in the info, so there was no file to hash.
    EXPECT_EQ(row.outputHash, "");
    EXPECT_EQ(row.pcmHash, "");
    EXPECT_EQ(LedgerLines("sources.tsv"), std::vector<std::string> {"#qv_print_sources\tv1"});
    EXPECT_EQ(text, qvtest::ReadFileBytes(Ledger() + "/" + row.recordPath));
    EXPECT_EQ(RecordPrint(User(), identity, info), identity.printId);
    // The header and two rows with the same print id: appending does not look for an earlier row.
    EXPECT_EQ(LedgerLines("index.tsv").size(), 3u);
}

// A path that is no readable regular audio file is recorded without hashes, and never blocks.
TEST_F(PrintRecordingTest, OutputsThatAreNotAudioGetNoPcmHash) {
    // Opening a pipe for reading normally waits until a writer appears. A hash that opened the
    // path without looking at its type first would hang the test here.
    const std::string fifo = Out("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = Out("notes.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(text, "not audio at all"));
    struct Case {
        std::string path;
        bool signature;  // a regular file still has a content signature
    };
    const Case cases[] = {{fifo, false}, {"/dev/null", false}, {OutFolder(), false}, {Out("missing.wav"), false},
                          {text, true}};
    for (const Case& c : cases) {
        const PrintIdentity identity = NewPrintIdentity();
        PrintInfo info = InitPrintInfo();
        info.outputPath = c.path;
        // The missing hashes do not count as a failure: the print is still recorded and its id
        // returned.
        ASSERT_EQ(RecordPrint(User(), identity, info), identity.printId) << c.path;
        PrintIndexRow row;
        ASSERT_TRUE(FindIndexRowByPrintId(User(), identity.printId, row)) << c.path;
        EXPECT_EQ(row.outputHash.empty(), !c.signature) << c.path;
        EXPECT_EQ(row.pcmHash, "") << c.path;
    }
}

TEST_F(PrintRecordingTest, ExportCountsWhatItRecordedAndPlacesItsSidecar) {
    const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document_);
    // One of three files without an identity: two recorded, the count printed, two in the sidecar.
    const std::vector<ExportedFile> three = {ledgertest::ExportedStereo(Out("a.wav"), NewPrintIdentity(), "stem"),
                                             ledgertest::ExportedStereo(Out("b.wav"), PrintIdentity {}, "stem"),
                                             ledgertest::ExportedStereo(Out("c.wav"), NewPrintIdentity(), "track")};
    testing::internal::CaptureStdout();
    // None of these files is ever written, and b.wav has no identity. The count depends on the
    // identity, not on the file being there.
    EXPECT_EQ(RecordExportInLedger(job, "export", OutFolder(), "Three", three), 2);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("[Ledger] recorded 2 of 3 written file(s)\n"), std::string::npos);
    // Three records for two files, as the session's record is part of the sidecar.
    EXPECT_NE(output.find("[Ledger] sidecar: 3 record(s) \u2192 " + Out("Three.qvprints.json") + "\n"),
              std::string::npos);
    EXPECT_EQ(SplitSidecarRecords(qvtest::ReadFileBytes(Out("Three.qvprints.json"))).size(), 3u);

    // With an AAF file the sidecar goes beside it; without a base name it is named after the folder,
    // and after the program when the folder's name is empty too.
    fs::create_directories(out_.path() / "Session" / "Audio Files");
    struct Case {
        std::string folder;
        std::string name;
        std::vector<ExportedFile> files;
        std::string sidecar;
    };
    // In the first case the sidecar follows the .aaf into Session, although the given folder is
    // its parent. In the last the trailing slash leaves the folder path without a final name, so
    // the fixed program name is used.
    const Case cases[] = {
        {OutFolder(), "Reel",
         {ledgertest::ExportedStereo(Out("Session/Audio Files/x.wav"), NewPrintIdentity(), "stem"),
          ledgertest::ExportedStereo(Out("Session/Reel.aaf"), NewPrintIdentity(), "aaf")},
         Out("Session/Reel.qvprints.json")},
        {Out("Session"), "", {ledgertest::ExportedStereo(Out("y.wav"), NewPrintIdentity(), "mixdown")},
         Out("Session/Session.qvprints.json")},
        {Out("Session") + "/", "", {ledgertest::ExportedStereo(Out("z.wav"), NewPrintIdentity(), "mixdown")},
         Out("Session/Quorvane.qvprints.json")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordExportInLedger(job, "export", c.folder, c.name, c.files), int(c.files.size()));
        EXPECT_EQ(SplitSidecarRecords(qvtest::ReadFileBytes(c.sidecar)).size(), c.files.size() + 1) << c.sidecar;
    }
    // The AAF case passed this folder and the name Reel, so a sidecar here would mean it had not
    // been placed beside the .aaf.
    EXPECT_FALSE(fs::exists(Out("Reel.qvprints.json")));
}

TEST_F(PrintRecordingTest, RendersRecordTheirFramesAndLayout) {
    const PrintJobSnapshot job = ledgertest::SnapshotFor(User(), document_);
    struct Case {
        const char* operation;
        int rate;
        int channels;
        int bits;
        double seconds;
        const char* frames;
        const char* layout;
    };
    // Frames are seconds times rate: 10.5 * 48000 is 504000 and 2.0 * 44100 is 88200. A negative
    // length gives 0, and 1e300 stops at the largest signed 64-bit value, since converting a
    // double beyond the integer's range is undefined in C++. One channel reads "mono"; two and six
    // both read "stereo".
    const Case cases[] = {{"bounce", 48000, 2, 24, 10.5, "504000", "stereo"},
                          {"variation", 44100, 1, 16, 2.0, "88200", "mono"},
                          {"variation", 96000, 6, 24, -1.0, "0", "stereo"},
                          {"variation", 48000, 2, 24, 1e300, "9223372036854775807", "stereo"}};
    for (const Case& c : cases) {
        const PrintIdentity identity = NewPrintIdentity();
        // The file is not written, so the frame count in the record can only come from the length
        // and rate passed in.
        ASSERT_EQ(RecordRenderInLedger(job, identity, Out("render.wav"), c.operation, {document_.events[0]},
                                       {document_.layers[1]}, c.rate, c.channels, c.bits, c.seconds, ""),
                  identity.printId);
        PrintIndexRow row;
        ASSERT_TRUE(FindIndexRowByPrintId(User(), identity.printId, row));
        JsonValue record;
        ASSERT_TRUE(ReadPrintRecord(User(), row, record));
        EXPECT_EQ(ReadJsonText(record, "operation"), c.operation);
        EXPECT_EQ(ReadJsonText(record, "frames"), c.frames);
        EXPECT_EQ(ReadJsonText(record, "channelLayout"), c.layout);
        EXPECT_EQ(ReadJsonInt(record, "bitDepth", 0), c.bits);
        EXPECT_EQ(ReadJsonText(record, "outputName"), "render");
        EXPECT_EQ(record.GetMember("results").elements().size(), 1u);
        // The banned ids of the snapshot reach the record's file references.
        bool banned = false;
        // The list is searched as a whole, since the position of a banned id among the references
        // is not fixed by this test.
        for (const JsonValue& ref : record.GetMember("fileRefs").elements()) {
            banned = banned || ReadJsonText(ref, "id") == "7e57ab1e000000b1";
        }
        EXPECT_TRUE(banned);
    }
    // An empty output path, or an identity without an id, gives an empty result in place of a
    // print id.
    EXPECT_EQ(RecordRenderInLedger(job, NewPrintIdentity(), "", "bounce", {}, {}, 48000, 2, 24, 1.0, ""), "");
    EXPECT_EQ(RecordRenderInLedger(job, PrintIdentity {}, Out("r.wav"), "bounce", {}, {}, 48000, 2, 24, 1.0, ""), "");
}

}  // namespace
