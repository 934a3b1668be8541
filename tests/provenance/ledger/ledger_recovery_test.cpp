/*
 * Checks how a recorded print is found again from a file, a name hint or both. The first test
 * records a real export, deletes the index and then looks the print up once per route, each time
 * with a differently made probe file. The fixture tests skip the recorder and write records and
 * index rows by hand, which lets them set up clashing tokens and signatures, a missing record and
 * a record without layers. In both, RecoverFromLedger fills a ProvenanceInfo and reports on
 * stdout, so the tests capture that output around the call and compare it along with the result.
 */
#include "provenance/ledger/ledger_recovery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"
#include "ledger_fixture.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "support/temp_dir.h"

namespace {

// One way a recorded print comes back: how the file to look up is made from the recorded one.
struct RecoveryRoute {
    const char* name;
    bool bextInOriginal;  // the recorded file carries its identity in its bext chunk
    bool otherLedger;     // looked up in an empty ledger, so only the sidecar beside the file knows it
    // Makes the file to look up (or an empty path) and the name hint from the recorded file.
    std::function<void(const qvtest::TempDir& out, const std::string& original, const PrintIdentity& identity,
                       std::string& probe, std::string& hint)>
        make;
};

// The ASSERT macros need a function that returns void, so each entry hands its probe and hint back
// through references.
const RecoveryRoute kRoutes[] = {
    {"stamp in the file name", false, false,
     [](const qvtest::TempDir& out, const std::string&, const PrintIdentity& identity, std::string& probe,
        std::string&) {
         probe = out.File("Door renamed " + identity.printToken + ".wav");
         // The recorded file is written with 1 as the last argument and this one with 7, so their
         // contents differ and the stamp in the name is what links them.
         ASSERT_TRUE(ledgertest::WritePrintWav(probe, PrintIdentity {}, 7));  // other samples, no bext
     }},
    {"stamp in the name hint", false, false,
     [](const qvtest::TempDir&, const std::string&, const PrintIdentity& identity, std::string& probe,
        std::string& hint) {
         // With no file to open, the hint is the one source left. The text around the token shows
         // that the stamp is picked out of a longer name.
         probe.clear();
         hint = "Door.01 " + identity.printToken + "-03";
     }},
    {"bext token only", true, false,
     [](const qvtest::TempDir& out, const std::string&, const PrintIdentity& identity, std::string& probe,
        std::string&) {
         // The name carries no stamp, so the token has to come from inside the file.
         probe = out.File("other name.wav");
         ASSERT_TRUE(ledgertest::WritePrintWav(probe, identity, 7));  // other samples, same bext
     }},
    {"content signature", false, false,
     [](const qvtest::TempDir& out, const std::string& original, const PrintIdentity&, std::string& probe,
        std::string&) {
         probe = out.File("copy.wav");
         ASSERT_TRUE(ledgertest::CopyBytes(original, probe));
     }},
    {"PCM hash of re-wrapped samples", false, false,
     [](const qvtest::TempDir& out, const std::string& original, const PrintIdentity&, std::string& probe,
        std::string&) {
         probe = out.File("rewrapped.wav");
         ASSERT_TRUE(ledgertest::RewrapWav(original, probe));
     }},
    {"sidecar alone with an empty ledger", false, true,
     [](const qvtest::TempDir& out, const std::string& original, const PrintIdentity&, std::string& probe,
        std::string&) {
         // Made the same way as for the content signature; what differs is the ledger looked in,
         // which holds no record of the print.
         probe = out.File("copy.wav");
         ASSERT_TRUE(ledgertest::CopyBytes(original, probe));
     }},
};

// Every route finds the print on its own: the recorded file and the file looked up share only that
// route's key, and the index was deleted after recording.
TEST(LedgerRecoveryTest, EachRouteRecoversARecordedFileOnItsOwn) {
    for (const RecoveryRoute& route : kRoutes) {
        SCOPED_TRACE(route.name);
        // Fresh folders for each route keep one route's records and sidecars from answering for
        // the next.
        qvtest::TempDir user;
        qvtest::TempDir otherUser;
        qvtest::TempDir out;
        const ProjectDocumentFields document = ledgertest::SampleDocument();
        const PrintIdentity identity = NewPrintIdentity();
        const std::string original = out.File("Reel stem.wav");
        // Just the bext route writes the identity into the recorded file. In the others it stays
        // out, so a copy can't be recognised by its bext.
        ASSERT_TRUE(ledgertest::WritePrintWav(original, route.bextInOriginal ? identity : PrintIdentity {}, 1));
        const PrintJobSnapshot job = ledgertest::SnapshotFor(user.path().string(), document);
        ASSERT_EQ(RecordExportInLedger(job, "export", out.path().string(), "Reel",
                                       {ledgertest::ExportedStereo(original, identity, "stem")}),
                  1);
        // A result of 0 also proves that recording had written an index. From here on the lookup
        // has to manage without that file.
        ASSERT_EQ(std::remove(GetPrintIndexPath(user.path().string()).c_str()), 0);
        std::string probe;
        std::string hint;
        route.make(out, original, identity, probe, hint);
        // The sidecar written beside the export travels with the copy; the ledger looked in is empty.
        const std::string lookupUser = route.otherLedger ? otherUser.path().string() : user.path().string();

        FileIdRegistry registry;
        ProvenanceInfo info;
        // Capture starts right before the call and ends right after it, because gtest allows one
        // stdout capture at a time.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(RecoverFromLedger(lookupUser, probe, info, hint, registry));
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_NE(output.find("[Ledger] recovered " + identity.printToken + " from the ledger - 2 block(s), 1 event(s)"),
                  std::string::npos)
            << output;
        // The import message must appear exactly when the print came from the sidecar: both sides
        // are true for the empty ledger and false for the other routes.
        EXPECT_EQ(output.find("imported print") != std::string::npos, route.otherLedger) << output;
        EXPECT_EQ(info.printId, identity.printId);
        // The operation joins the "export" given to RecordExportInLedger with the "stem" given to
        // ExportedStereo.
        EXPECT_EQ(info.operation, "export_stem");
        EXPECT_EQ(info.version, 1);
        EXPECT_TRUE(info.valid);
        // Fatal, since the next line reads layers[1].
        ASSERT_EQ(info.layers.size(), 2u);
        EXPECT_EQ(info.layers[1].filepath, "/lib/SFX/Foley/steps.wav");
        EXPECT_FLOAT_EQ(info.t0, 2.0f);
        ASSERT_EQ(info.events.size(), 1u);
        EXPECT_FLOAT_EQ(info.events[0].time, 2.0f);
    }
}

// Holds a hand-written ledger under user_ and probe files under out_. gtest builds a new fixture
// for each test, so records, index and registry don't carry over between tests. PutRecord and Row
// must derive the same record path from an id, or an index row would point at nothing.
class LedgerAmbiguityTest : public testing::Test {
protected:
    std::string User() const { return user_.path().string(); }
    // A record with `layers` layers starting at 4, 5, ...
    void PutRecord(const std::string& id, int layers, bool withEvents = true) const {
        std::string results;
        for (int i = 0; i < layers; ++i) {
            // The comma goes before each layer but the first, which keeps the array valid: two
            // layers start at 4 and 5, and none leaves "[]".
            results += std::string(i ? "," : "") + "{\"startTime\": " + std::to_string(4 + i) +
                       ", \"filepath\": \"/lib/a.wav\"}";
        }
        qvtest::PutFile(user_, "Prints/" + MakeRecordPath(id, "2024-05-17T09:03:41Z"),
                        "{\"printId\": \"" + id + "\", \"operation\": \"bounce\", \"appVersion\": \"2026.9\"," +
                            (withEvents ? " \"events\": [{\"time\": 1}]," : "") + " \"results\": [" + results +
                            "]}");
    }
    void PutIndex(const std::vector<PrintIndexRow>& rows) const {
        std::string text = std::string(kPrintIndexHeader) + "\n";
        for (const PrintIndexRow& row : rows) text += FormatPrintIndexRow(row) + "\n";
        qvtest::PutFile(user_, "Prints/index.tsv", text);
    }
    // Sets only the fields the lookups here depend on; the rest keep their defaults.
    static PrintIndexRow Row(const std::string& id, const std::string& token, const std::string& hash) {
        PrintIndexRow row;
        row.printId = id;
        row.printToken = token;
        row.outputHash = hash;
        // The date must be the one PutRecord uses, because it selects the 2024/05 folder.
        row.recordPath = MakeRecordPath(id, "2024-05-17T09:03:41Z");
        return row;
    }
    qvtest::TempDir user_;
    qvtest::TempDir out_;
    FileIdRegistry registry_;
};

TEST_F(LedgerAmbiguityTest, SeveralMatchesAreNarrowedBySignatureOrRefused) {
    const std::string probe = out_.File("Door ~QVAAAAAAAA.wav");
    // Plain text has no samples and no bext chunk, which leaves the stamp and the signature as the
    // keys to match on.
    ASSERT_TRUE(qvtest::WriteFileBytes(probe, "not even audio"));
    std::uint64_t signature = 0;
    std::uint64_t size = 0;
    ASSERT_TRUE(QuickFileHash(probe, signature, size));
    // Index rows hold the signature as hex text, so the number is formatted before it goes into a
    // row.
    const std::string own = FormatHex64(signature);
    // The layer counts differ so that the size of the result tells which record was chosen: 1 for
    // p1, 2 for p2.
    PutRecord("p1", 1);
    PutRecord("p2", 2);
    struct Case {
        std::vector<PrintIndexRow> rows;
        int layers;  // 0: refused
        std::string message;
    };
    // In the first two cases the stamp matches both rows and the signature picks one, whichever
    // comes first. When both rows carry the signature, or neither has one, nothing separates them
    // and the lookup refuses. The last row names p3, for which no record was written.
    const Case cases[] = {
        {{Row("p1", "~QVAAAAAAAA", own), Row("p2", "~QVAAAAAAAA", "00000000000000bb")}, 1, ""},
        {{Row("p1", "~QVAAAAAAAA", "00000000000000cc"), Row("p2", "~QVAAAAAAAA", own)}, 2, ""},
        {{Row("p1", "~QVAAAAAAAA", own), Row("p2", "~QVAAAAAAAA", own)}, 0,
         "[Ledger] 2 prints match ~QVAAAAAAAA - ambiguous, not guessing\n"},
        {{Row("p1", "~QVAAAAAAAA", ""), Row("p2", "~QVAAAAAAAA", "")}, 0,
         "[Ledger] 2 prints match ~QVAAAAAAAA - ambiguous, not guessing\n"},
        // Found by signature alone (the stamp matches nothing): the token in the message is the stamp.
        {{Row("p1", "~QVZZZZZZZZ", own), Row("p2", "~QVYYYYYYYY", own)}, 0,
         "[Ledger] 2 prints match ~QVAAAAAAAA - ambiguous, not guessing\n"},
        {{Row("p3", "~QVAAAAAAAA", own)}, 0, "[Ledger] index row found but its record is unreadable (" +
                                                 MakeRecordPath("p3", "2024-05-17T09:03:41Z") + ")\n"},
    };
    for (const Case& c : cases) {
        PutIndex(c.rows);
        // A new object per case, so layers found by one case can't satisfy the next.
        ProvenanceInfo info;
        testing::internal::CaptureStdout();
        EXPECT_EQ(RecoverFromLedger(User(), probe, info, "", registry_), c.layers != 0);
        const std::string output = testing::internal::GetCapturedStdout();
        // On refusal this expects 0, so no layers of a rejected candidate may be left behind.
        EXPECT_EQ(int(info.layers.size()), c.layers);
        // An empty message means the output isn't compared, not that it must be empty.
        if (!c.message.empty()) {
            EXPECT_EQ(output, c.message);
        }
        if (c.layers != 0) {
            EXPECT_FLOAT_EQ(info.t0, 4.0f);
        }
    }
}

TEST_F(LedgerAmbiguityTest, ARecordWithoutLayersRecoversNothing) {
    PutRecord("p1", 0);
    // The row has no signature, so the match rests on the token in the hint.
    PutIndex({Row("p1", "~QVAAAAAAAA", "")});
    ProvenanceInfo info;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(RecoverFromLedger(User(), "", info, "clip ~QVAAAAAAAA", registry_));
    // Unlike the refusals above, a record that is found but has no layers is passed over without a
    // message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(info.events.size(), 1u);  // the events are still handed back
    EXPECT_FALSE(info.valid);
    // With neither a probe nor a stamp in the hint there is no key to search by.
    EXPECT_FALSE(RecoverFromLedger(User(), "", info, "", registry_));
    EXPECT_FALSE(RecoverFromLedger(User(), "", info, "no stamp", registry_));
}

}  // namespace
