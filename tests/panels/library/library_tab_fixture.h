#pragma once
// The Library tab alone in a full-screen main window on the headless harness, over a fixture
// library written by the library-file writer into a temporary data folder:
//
//   palette  folder          sounds
//   Foley    <tree>/Foley    steps.wav
//   Hits     <tree>/Hits     a.wav, Sub/b.wav
//   Rain     <tree>/Rain     drops.wav
//   Wind     <tree>/Wind     gust.wav
//
// Palette indices follow the data folder's listing; tests find them by name. The dialogs are
// stand-ins that answer what the test queued and note what they were asked.

#include <gtest/gtest.h>
#include <imgui.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "panels/library/library_tab.h"
#include "support/temp_dir.h"
#include "ui/ui_harness.h"

struct LibraryTabKeys {
    bool shift = false;
    bool super = false;
};

class LibraryTabTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Frames(int count = 1);
    void MoveTo(ImVec2 at);
    void Click(ImVec2 at, LibraryTabKeys keys = {});
    void Type(const char* text);
    void Key(ImGuiKey key);

    // The centre the last frame noted for an item key (see LibraryTabFrame); a failure when absent.
    ImVec2 Item(const std::string& key) const;
    bool Shown(const std::string& key) const;
    bool TextShown(const std::string& text) const;
    // Card parts by palette name.
    int Palette(const std::string& name) const;
    ImVec2 Card(const std::string& name) const;
    ImVec2 CardPart(const std::string& name, const char* part) const;
    // Opens the palette menu of the card.
    void OpenMenu(const std::string& name);
    // Clicks the entry with that label in the popup open on top, found by hovering down it; false
    // when it is not found.
    bool ClickPopupItem(const char* label);
    // Hovers the entry with that label in the popup open on top (opening a sub-menu); false when absent.
    bool HoverPopupItem(const char* label);
    // A click on the main window's empty top left corner, which closes any popup.
    void ClosePopups();

    std::set<std::string> SelectedNames() const;
    std::string SoundPath(const std::string& palette, const std::string& file) const {
        return tree_.File(palette + "/" + file);
    }

    qvtest::TempDir tree_;
    qvtest::TempDir data_;
    qvtest::TempDir appData_;
    std::optional<qvtest::UiHarness> ui_;
    std::deque<std::string> folderAnswers_;
    std::deque<std::string> fileAnswers_;
    std::vector<std::pair<std::string, std::string>> fileQuestions_;  // title, extension
    int folderQuestions_ = 0;
    std::vector<std::string> revealed_;

private:
    std::pair<const char*, std::optional<std::string>> savedAppData_{"APPDATA", {}};
};
