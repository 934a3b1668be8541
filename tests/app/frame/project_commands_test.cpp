// New, Open, Save and Save As reached through their commands, with real files: the dialogs are the
// only fakes. The unsaved-changes prompt stands between unsaved work and New or Open.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frame/command_run.h"
#include "app/project/lifecycle_fixture.h"
#include "app/project/project_new.h"
#include "app/project/project_open.h"
#include "app/project/project_save.h"
#include "app/project/unsaved_prompt.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "project/project_document.h"
#include "support/busy_task_runner.h"

namespace {

namespace fs = std::filesystem;
using qvtest::CaptureOutput;

class ProjectCommandsTest : public qvtest::LifecycleTest {
protected:
    static void Run(UICommand command) {
        gApp.pendingCommand.store(CommandCode(command));
        RunCommandStep(0);
    }
};

TEST_F(ProjectCommandsTest, SaveSaveAsOpenAndNewWorkThroughTheirCommands) {
    BuildOpenProject();
    std::vector<std::string> asked;
    std::string answer = File("Work/Chase");
    gApp.saveFileDialog = [&](const char* title, const char* extension) {
        asked.push_back(std::string(title) + "|" + extension);
        return answer;
    };
    int released = 0;
    gApp.releaseHeldInput = [&] { ++released; };
    CaptureOutput([] { Run(UICommand::Save); });
    const std::string first = File("Work/Chase/Chase.qvproj");
    EXPECT_TRUE(fs::is_regular_file(first));
    EXPECT_EQ(gApp.projectPath, first);
    EXPECT_FALSE(gApp.projectDirty);
    CaptureOutput([] { Run(UICommand::Save); });  // a path is known: no dialog
    answer = File("Work/Other");
    CaptureOutput([] { Run(UICommand::SaveAs); });
    EXPECT_TRUE(fs::is_regular_file(File("Work/Other/Other.qvproj")));
    EXPECT_EQ(asked, (std::vector<std::string>{"Save Quorvane Project|qvproj", "Save Quorvane Project As|qvproj"}));
    EXPECT_EQ(released, 3);

    // Clean: New at once, then Open through the dialog at once.
    CaptureOutput([] { Run(UICommand::NewProject); });
    EXPECT_TRUE(gDoc.events.empty());
    EXPECT_TRUE(gApp.projectPath.empty());
    gApp.openFileDialog = [&](const char*, const char*) { return first; };
    CaptureOutput([] { Run(UICommand::OpenProject); });
    EXPECT_EQ(gApp.projectPath, first);
    EXPECT_EQ(gDoc.events.size(), 2u);
}

TEST_F(ProjectCommandsTest, UnsavedWorkWaitsBehindThePromptUntilSavedDiscardedOrDismissed) {
    BuildOpenProject();  // unsaved changes
    const std::string other = File("Work/Other/Other.qvproj");
    gApp.saveFileDialog = [&](const char*, const char*) { return other; };
    CaptureOutput([&] { SaveProject(File("Work/Other")); });
    gApp.projectDirty = true;
    gApp.recentProjects = {other};

    Run(UICommand::OpenRecentBase);
    EXPECT_EQ(gApp.unsavedPrompt, 1);
    EXPECT_EQ(gApp.heldOpenPath, other);
    DismissUnsavedPrompt();
    EXPECT_EQ(gApp.unsavedPrompt, 0);
    EXPECT_TRUE(gApp.heldOpenPath.empty());

    // A pending path from a second start waits too; Save keeps the work, then opens it.
    gApp.pendingOpenPath = other;
    TakePendingOpenPath();
    EXPECT_EQ(gApp.unsavedPrompt, 1);
    CaptureOutput([] { SaveFromUnsavedPrompt(); });
    qvtest::RunBusyTaskToEnd();  // the opened project loads its audio
    EXPECT_EQ(gApp.unsavedPrompt, 0);
    EXPECT_EQ(gApp.projectPath, other);
    EXPECT_FALSE(gApp.projectDirty);

    // A save that fails keeps the prompt and the work.
    gApp.projectDirty = true;
    Run(UICommand::CloseProject);
    ASSERT_EQ(gApp.unsavedPrompt, 1);
    gApp.projectPath.clear();
    gApp.saveFileDialog = [&](const char*, const char*) { return std::string("/proc/no-such-place/x"); };
    CaptureOutput([] { SaveFromUnsavedPrompt(); });
    EXPECT_EQ(gApp.unsavedPrompt, 1);
    EXPECT_FALSE(gDoc.events.empty());

    // Quit waits behind the prompt; Discard quits.
    int quits = 0;
    gApp.titleBar.quitApp = [&] { ++quits; };
    DismissUnsavedPrompt();
    gApp.quitRequested = true;
    TakeCloseRequest();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(gApp.quitAfterPrompt);
    CaptureOutput([] { ContinueAfterUnsavedPrompt(); });
    EXPECT_EQ(quits, 1);
}

}  // namespace
