#pragma once
// The Settings tab alone in a tall main window on the headless harness (every section fits without
// scrolling), over a fake output device list, with the per-user folders in a temporary folder and
// the preferences file written there (the first load counts as done).

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/settings/settings_frame.h"
#include "support/fake_audio_backend.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"

class SettingsTabTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the output device on a fake list of devices "Device <channels>" (ids 1, 2, ...), the
    // first being the default.
    void OpenDevices(const std::vector<int>& channelCounts);

    void Frames(int count = 1);
    void MoveTo(ImVec2 at);
    void Click(ImVec2 at);
    // Presses at from, moves by dx in steps and releases there.
    void DragBy(ImVec2 from, float dx);
    void Key(ImGuiKey key);
    // A click on the main window's empty top left corner, which closes any popup.
    void ClosePopups();

    bool Shown(const std::string& label) const;
    bool Enabled(const std::string& label) const;
    ImVec2 Item(const std::string& label) const;
    // Clicks the centre of the item drawn under that label; false when it was not drawn.
    bool ClickItem(const std::string& label);
    // Opens the combo and clicks the entry; false when either was not drawn.
    bool Choose(const std::string& combo, const std::string& entry);
    bool HasText(const std::string& text) const;
    // The text of the line that starts with prefix; empty when none.
    std::string TextStartingWith(const std::string& prefix) const;

    std::string PrefsFile() const { return folders_.File("appdata") + "/Quorvane/com.quorvane.prefs"; }
    // The value of key in the preferences file; nullopt when the file or the key is missing.
    std::optional<std::string> SavedPref(const std::string& key) const;

    std::shared_ptr<FakeBackendState> fake_ = std::make_shared<FakeBackendState>();
    std::atomic<bool> playing_{false};
    qvtest::TempDir folders_;
    std::optional<qvtest::UiHarness> ui_;

private:
    std::map<std::string, std::optional<std::string>> savedVariables_;
};
