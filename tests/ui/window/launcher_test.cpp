// The launcher and the about overlay in the main window: recent projects open or, when gone, are
// removed with a toast; every way of closing; the start-up checkbox; the cached dates and
// descriptions.

#include "ui/window/launcher.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/prefs/launcher_info.h"
#include "app/project/project_save.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "main_window_fixture.h"
#include "project/project_document.h"

namespace {

// Runs the launcher inside whole main-window frames with simulated mouse and keys, then checks
// what the input left in gApp and gDoc. A test starts with the launcher open and the info caches
// empty. WriteProject supplies files for the recent list and DoubleClickRow picks an entry of it,
// while the other tests scan for a widget or click fixed points.
class LauncherTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ClearLauncherInfoCaches();
        // The launcher flags are set after this first frame, so they hold whatever the frame did
        // to them.
        Frames(1);
        gApp.launcherOpen = true;
        gApp.launcherDismissed = false;
    }
    void TearDown() override {
        ClearLauncherInfoCaches();
        MainWindowTest::TearDown();
    }
    // Writes a minimal project file by hand. A null description leaves the key out altogether; a
    // given one goes into the JSON unescaped, so it must hold no quotes or backslashes.
    std::string WriteProject(const char* name, const char* description) {
        const std::string path = folders_.File(name);
        std::string text = "{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1";
        if (description) text += std::string(",\n  \"projectDescription\": \"") + description + "\"";
        qvtest::WriteFileBytes(path, text + "\n}\n");
        return path;
    }
    // The row i of the list: found by hovering down the list.
    bool DoubleClickRow(int i) {
        Frames(1);
        ImGuiWindow* list = qvtest::FindWindowContaining("##launcher_list");
        if (!list) return false;
        const int n = 8000 + i;
        // Rebuilds the row's ImGui ID by hand: the list's ID seeds the hash of the integer 8000 +
        // i, which seeds "##r". Row 1 thus hashes 8001. If the launcher's ID scheme changes, no
        // row matches and the helper returns false.
        const ImGuiID id = ImHashStr("##r", 0, ImHashData(&n, sizeof n, list->ID));
        for (float y = list->Pos.y + 1; y < list->Pos.y + list->Size.y; y += 4) {
            ui_->MoveMouse(list->Pos.x + 100, y);
            Frames(1);
            // ImGui fills this field from the frame before, so a match lags the pointer by one
            // 4-pixel step.
            if (GImGui->HoveredIdPreviousFrame != id) continue;
            // Press and release each get a frame of their own, with the pointer still, so ImGui
            // counts two clicks in one place.
            for (int k = 0; k < 2; ++k) {
                ui_->SetMouseButton(0, true);
                Frames(1);
                ui_->SetMouseButton(0, false);
                Frames(1);
            }
            return true;
        }
        return false;
    }
};

TEST_F(LauncherTest, AMissingProjectIsRemovedWithAToast) {
    const std::string project = WriteProject("Kept.qvproj", "Rain and doors");
    gApp.recentProjects = {folders_.File("Gone.qvproj"), project};
    ASSERT_TRUE(DoubleClickRow(0));
    EXPECT_EQ(gApp.recentProjects, (std::vector<std::string>{project}));
    EXPECT_TRUE(gApp.recentMenuDirty);
    EXPECT_EQ(gApp.statusToast.text, "File not found - removed from recent");
    EXPECT_TRUE(gApp.launcherOpen);
    EXPECT_FALSE(FileDateString(project).empty());
    EXPECT_EQ(ReadProjectDescriptionCached(project), "Rain and doors");
}

TEST_F(LauncherTest, ADoubleClickOnARowOpensThatProjectAndClosesTheLauncher) {
    Scene scene;
    CopyFixedText(scene.name, "Harbour");
    scene.inTime = 1;
    scene.outTime = 4;
    gDoc.scenes = {scene};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SaveProject(folders_.File("Harbour.qvproj")));
    const std::string project = gApp.projectPath;  // the project is given a folder of its own
    // The document is emptied so that the scene checked at the end can only come from the file.
    InitProjectDocument(gDoc);
    gApp.projectPath.clear();
    gApp.projectDirty = false;
    // The saved project sits in row 1 behind a file that does not exist, so opening the wrong row
    // would fail the test.
    gApp.recentProjects = {folders_.File("Other.qvproj"), project};
    // The result is kept until the output capture has ended, because a failing ASSERT returns at
    // once.
    const bool found = DoubleClickRow(1);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(found);
    EXPECT_FALSE(gApp.launcherOpen);
    EXPECT_EQ(gApp.projectPath, project);
    ASSERT_EQ(gDoc.scenes.size(), 1u);
    EXPECT_EQ(FixedTextView(gDoc.scenes[0].name), "Harbour");
}

TEST_F(LauncherTest, DatesAndDescriptionsAreReadOncePerRun) {
    const std::string project = WriteProject("Plain.qvproj", nullptr);
    EXPECT_EQ(ReadProjectDescriptionCached(project), "");
    EXPECT_EQ(FileDateString(folders_.File("none.qvproj")), "");
    WriteProject("Plain.qvproj", "Added later");
    // The file now has a description, yet the empty result of the first read still stands: an
    // empty answer is cached too.
    EXPECT_EQ(ReadProjectDescriptionCached(project), "");
    qvtest::WriteFileBytes(folders_.File("broken.qvproj"), "[1, 2");
    EXPECT_EQ(ReadProjectDescriptionCached(folders_.File("broken.qvproj")), "");
}

TEST_F(LauncherTest, AProjectGivenByPathClosesIt) {
    // The path of the command line or of a hand-over; the open fails, the launcher stays closed.
    gApp.pendingOpenPath = folders_.File("given.qvproj");
    Frames(2);
    EXPECT_FALSE(gApp.launcherOpen);
    // The request is used up although the file was never written.
    EXPECT_TRUE(gApp.pendingOpenPath.empty());
}

TEST_F(LauncherTest, EscAndAClickOutsideCloseItAndTheCheckboxIsSaved) {
    ui_->SetKey(ImGuiKey_Escape, true);
    Frames(1);
    ui_->SetKey(ImGuiKey_Escape, false);
    EXPECT_FALSE(gApp.launcherOpen);
    EXPECT_TRUE(gApp.launcherDismissed);

    gApp.launcherOpen = true;
    gApp.launcherDismissed = false;
    Frames(1);
    ui_->MoveMouse(40, 600);
    ui_->SetMouseButton(0, true);
    Frames(1);
    ui_->SetMouseButton(0, false);
    Frames(1);
    EXPECT_FALSE(gApp.launcherOpen);

    gApp.launcherOpen = true;
    gApp.launcherDismissed = false;
    Frames(1);
    ImGuiWindow* card = qvtest::FindWindowContaining("##card_inner");
    ASSERT_NE(card, nullptr);
    // The ID comes from the label, so this text must match the checkbox's word for word.
    const ImGuiID id = card->GetID("Don't show on startup");
    bool clicked = false;
    // Scans upwards from the card's foot in 3-pixel steps and stops after the first click.
    for (float y = card->Pos.y + card->Size.y - 4; y > card->Pos.y && !clicked; y -= 3) {
        ui_->MoveMouse(card->Pos.x + 40, y);
        Frames(1);
        if (GImGui->HoveredIdPreviousFrame != id) continue;
        ui_->SetMouseButton(0, true);
        Frames(1);
        ui_->SetMouseButton(0, false);
        Frames(1);
        clicked = true;
    }
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(gApp.showLauncherOnStartup);
    EXPECT_TRUE(gApp.launcherOpen);
}

TEST_F(LauncherTest, TheAboutOverlayClosesOnAnyClick) {
    // With the launcher closed, the click in the window's centre is left to the about overlay.
    gApp.launcherOpen = false;
    gApp.aboutOpen = true;
    Frames(1);
    ASSERT_NE(qvtest::FindWindowContaining("##about"), nullptr);
    ui_->MoveMouse(640, 360);
    ui_->SetMouseButton(0, true);
    Frames(1);
    ui_->SetMouseButton(0, false);
    Frames(1);
    EXPECT_FALSE(gApp.aboutOpen);
}

}  // namespace
