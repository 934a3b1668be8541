#pragma once
// The main window on the headless harness with its own per-user folders: the first frame reads the
// preferences and installs the demo content there, and the quit road writes the preferences there.
// Every global the frame touches starts from its defaults.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "support/temp_dir.h"
#include "ui/ui_harness.h"

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Frames of the main window, each advancing the UI clock by the harness's delta time.
    void Frames(int count);

    // Pointer gestures, a frame each: the pointer moves to (x, y), then the button goes down (in the
    // same frame, or in the next when restBeforePress_ is set: a tooltip of the last place would
    // otherwise still stand in the way, as it would for a hand).
    void Press(float x, float y, int button = 0);
    void MoveTo(float x, float y);
    void Release(int button = 0);
    void Click(float x, float y, int button = 0);

    bool restBeforePress_ = false;

    qvtest::TempDir folders_;
    std::optional<qvtest::UiHarness> ui_;

private:
    std::pair<const char*, std::optional<std::string>> savedVariables_[2] = {{"APPDATA", {}}, {"USERPROFILE", {}}};
};
