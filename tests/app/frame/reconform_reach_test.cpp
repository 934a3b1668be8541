// Reconform as a user reaches it: the File menu's item opens the dialog and hands the session to the
// frame, a drop of an AAF or a session text is taken (after a yes when the project holds events),
// the busy overlay shows its progress, the summary follows, and one undo gives the project back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "app/frame/command_run.h"
#include "app/frame/main_menu.h"
#include "app/frame/pending_work.h"
#include "app/picture/file_drop.h"
#include "app/project/reconform_fixture.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "project/project_document.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/busy_task_runner.h"
#include "support/document_globals.h"
#include "support/json_text.h"
#include "support/ledger_prints.h"
#include "support/temp_dir.h"

namespace {

// The File menu's item that reconforms, found by its label as the menu shows it.
int ReconformMenuCode() {
    for (const MenuItem& item : MainMenuColumns()[0].items) {
        if (MenuItemName(item.label) == "Reconform from AAF or Session Info\u2026") return item.id;
    }
    return 0;
}

}  // namespace

class ReconformReachTest : public qvtest::ReconformTestBase {
protected:
    ReconformReachTest() : ReconformTestBase(60.0f) {}

    // A stem of two events recorded in the ledger, placed at 10 s by a session text.
    std::string SessionText() {
        const std::vector<Event> events = {qvtest::ReconformEvent(kShapeSpot, 1.0f),
                                           qvtest::ReconformEvent(kShapeBloom, 2.0f)};
        Layer layer;
        InitLayer(layer);
        layer.eventIdx = 0;
        layer.filepath = "/lib/hit.wav";
        const PrintIdentity stem =
            qvtest::RecordLedgerPrint(user_.path().string(), dir_.File("stem.wav"), "export_stem", events, {layer}, 3);
        EXPECT_FALSE(stem.printId.empty());
        return qvtest::PutFile(dir_, "recut.txt",
                               "SESSION NAME:\tRecut\nSAMPLE RATE:\t48000\nTIMECODE FORMAT:\t25 Frame\n"
                               "TRACK LISTING\nTRACK NAME:\tStems 1\nCHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\n"
                               "1\t1\tFX " + stem.printToken + "\t00:00:10:00\t00:00:11:00\t\n");
    }

    // Runs the frame's reconform steps until the result is applied, checking the overlay's bar.
    void RunToSummary() {
        TakeReconformWork();
        ASSERT_TRUE(gApp.busyTask.busy.load());
        EXPECT_STREQ(gApp.busyTask.message, "Reading session info…");
        EXPECT_GE(gApp.busyTask.progress.load(), 0.0f);  // the overlay shows a bar
        ASSERT_TRUE(qvtest::RunBusyTaskToEnd());
        testing::internal::CaptureStdout();
        TakeReconformWork();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(gApp.reconformReady.load());
    }

    void ExpectRestoredThenUndo(const std::string& before) {
        ASSERT_EQ(gDoc.events.size(), 3u);
        EXPECT_FLOAT_EQ(gDoc.events[1].time, 11.0f);
        EXPECT_FLOAT_EQ(gDoc.events[2].time, 12.0f);
        EXPECT_EQ(gApp.statusToast.text,
                  "AAF: 1 print(s) recovered to source, Undo reverses - audio was re-authored downstream, so any "
                  "processing applied there is not in the restored layers");
        Undo();
        EXPECT_EQ(qvtest::ReconformDocumentText(), before);
    }

    qvtest::TempDir dir_;
};

TEST_F(ReconformReachTest, TheFileMenuOpensTheDialogAndTheFrameRunsIt) {
    const std::string path = SessionText();
    gDoc.events.push_back(qvtest::ReconformEvent(kShapeSpot, 1.0f));
    const std::string before = qvtest::ReconformDocumentText();
    std::string title;
    gApp.openFileDialog = [&](const char* shown, const char* extensions) {
        title = shown;
        EXPECT_STREQ(extensions, "aaf,txt");
        return path;
    };
    const int code = ReconformMenuCode();
    ASSERT_NE(code, 0) << "no File menu item reconforms";
    gApp.pendingCommand.store(code);
    RunCommandStep(0);
    EXPECT_EQ(title, "Import AAF Session or Session Info");
    ASSERT_NO_FATAL_FAILURE(RunToSummary());
    ExpectRestoredThenUndo(before);
}

TEST_F(ReconformReachTest, ADropAsksFirstWhenTheProjectHoldsEvents) {
    const std::string path = SessionText();
    const std::string aaf = qvtest::PutFile(dir_, "Recut.AAF", "not read here");
    const std::string notes = qvtest::PutFile(dir_, "notes.txt", "TRACK NAME:\tnot a session\n");

    // An AAF and a session text are taken, the last one dropped kept; other text files are not.
    EXPECT_FALSE(TakeDroppedPaths(gApp, {notes}, false, 0, 0));
    EXPECT_TRUE(gApp.reconformDropPath.empty());
    EXPECT_TRUE(TakeDroppedPaths(gApp, {aaf}, false, 0, 0));
    EXPECT_EQ(gApp.reconformDropPath, aaf);
    EXPECT_TRUE(TakeDroppedPaths(gApp, {path}, false, 0, 0));
    EXPECT_EQ(gApp.reconformDropPath, path);

    // With events in the project the user is asked; no answers no.
    gDoc.events.push_back(qvtest::ReconformEvent(kShapeSpot, 1.0f));
    const std::string before = qvtest::ReconformDocumentText();
    TakeReconformWork();
    EXPECT_TRUE(gApp.reconformDropPrompt);
    EXPECT_FALSE(gApp.busyTask.busy.load());
    EXPECT_NE(ReconformDropQuestion().find("\"recut.txt\""), std::string::npos) << ReconformDropQuestion();
    AnswerReconformDrop(false);
    TakeReconformWork();
    EXPECT_FALSE(gApp.busyTask.busy.load());
    EXPECT_EQ(qvtest::ReconformDocumentText(), before);

    // Yes runs it.
    EXPECT_TRUE(TakeDroppedPaths(gApp, {path}, false, 0, 0));
    TakeReconformWork();
    ASSERT_TRUE(gApp.reconformDropPrompt);
    AnswerReconformDrop(true);
    EXPECT_FALSE(gApp.reconformDropPrompt);
    ASSERT_NO_FATAL_FAILURE(RunToSummary());
    ExpectRestoredThenUndo(before);
}

TEST_F(ReconformReachTest, ADropOnAnEmptyProjectRunsAtOnce) {
    const std::string path = SessionText();
    const std::string before = qvtest::ReconformDocumentText();
    EXPECT_TRUE(TakeDroppedPaths(gApp, {path}, false, 0, 0));
    ASSERT_NO_FATAL_FAILURE(RunToSummary());
    EXPECT_FALSE(gApp.reconformDropPrompt);
    ASSERT_EQ(gDoc.events.size(), 2u);
    Undo();
    EXPECT_EQ(qvtest::ReconformDocumentText(), before);
}
