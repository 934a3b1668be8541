#include "main_window_fixture.h"

#include <cstdlib>
#include <mutex>

#include "app/picture/video_load.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "ui/window/main_tabs.h"

void MainWindowTest::SetUp() {
    for (auto& [name, saved] : savedVariables_) {
        if (const char* value = std::getenv(name)) saved = value;
    }
    setenv("APPDATA", folders_.File("appdata").c_str(), 1);
    setenv("USERPROFILE", folders_.File("profile").c_str(), 1);
    InitAppState(gApp);
    // The launcher that a first start shows would take every click; its own tests open it.
    gApp.launcherDismissed = true;
    InitProjectDocument(gDoc);
    InitSoundLibrary(gLibrary);
    pendingLibraryFolders.clear();
    ResetThemePalette();
    mainWindowPanels = MainWindowPanels();
    // A build of an earlier test leaves its voices, counters and flags in the engine.
    InitMixEngine(gEngine);
    ui_.emplace();
    gApp.titleBar.leftInset = 12;
    gApp.titleBar.rightReserve = 142;
}

void MainWindowTest::TearDown() {
    // A test may end while a video load it started still runs; the state reset below must not
    // drop a running thread.
    JoinVideoLoadThread();
    ui_.reset();
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    // The library's data folder lies in this test's folders, which go now.
    InitSoundLibrary(gLibrary);
    pendingLibraryFolders.clear();
    ResetThemePalette();
    mainWindowPanels = MainWindowPanels();
    for (const auto& [name, saved] : savedVariables_) {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
}

void MainWindowTest::Frames(int count) {
    for (int i = 0; i < count; ++i) ui_->FrameDrawUI();
}

void MainWindowTest::Press(float x, float y, int button) {
    ui_->MoveMouse(x, y);
    if (restBeforePress_) Frames(1);
    ui_->SetMouseButton(button, true);
    Frames(1);
}

void MainWindowTest::MoveTo(float x, float y) {
    ui_->MoveMouse(x, y);
    Frames(1);
}

void MainWindowTest::Release(int button) {
    ui_->SetMouseButton(button, false);
    Frames(1);
}

void MainWindowTest::Click(float x, float y, int button) {
    Press(x, y, button);
    Release(button);
}
