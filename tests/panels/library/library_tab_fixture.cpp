/*
 * Runs the Library tab on a headless ImGui harness over four small palettes with real tone files.
 * SetUp redirects the app-data folder, resets the shared globals, writes the palettes and loads
 * them back, replaces the dialogs with queues and only then opens the UI. The input helpers change
 * the mouse or keys and draw frames, while the look-up helpers read what the last frame noted. A
 * change to the state therefore needs a Frames() call before it can be looked up. TearDown closes
 * the UI before it resets the globals and the environment.
 */
#include "panels/library/library_tab_fixture.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/theme_palette.h"
#include "audio/mix/mix_engine.h"
#include "library/records/library_file_writer.h"
#include "library/records/sound_library.h"
#include "library/scan/library_store.h"
#include "project/project_document.h"
#include "support/sound_file.h"
#include "ui/window/main_tabs.h"

namespace fs = std::filesystem;

namespace {

// The name also serves as the folder name and the library file's name. The bands are copied to
// every sound of the palette, so a palette with two sounds counts twice in a sum over rows.
struct FixturePalette {
    const char* name;
    std::vector<const char*> files;
    float band[5];
};

// Tests depend on these values: the count of four palettes is checked in SetUp, and the coverage
// test works out its sums from the Foley and Hits bands.
const FixturePalette kPalettes[] = {
    {"Foley", {"steps.wav"}, {1, 0.5f, 0.2f, 0, 0}},
    {"Hits", {"a.wav", "Sub/b.wav"}, {0.2f, 1, 0.6f, 0.3f, 0.1f}},
    {"Rain", {"drops.wav"}, {0, 0, 0.3f, 0.8f, 1}},
    {"Wind", {"gust.wav"}, {0.1f, 0.2f, 1, 0.2f, 0.1f}},
};

}  // namespace

void LibraryTabTest::SetUp() {
    // The value is copied before setenv replaces it, as the pointer from getenv may not survive
    // that. The optional stays empty when the variable was unset, so TearDown can tell unset from
    // empty.
    if (const char* value = std::getenv(savedAppData_.first)) savedAppData_.second = value;
    setenv(savedAppData_.first, appData_.path().c_str(), 1);
    // The globals outlive a test, so they are reset here as well as in TearDown. Leftovers from
    // another suite in the same program then do not matter.
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    InitSoundLibrary(gLibrary);
    ResetThemePalette();
    ResetLibraryTabState();
    RecipeList.clear();
    int seed = 100;
    for (const FixturePalette& fixture : kPalettes) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = fixture.name;
        palette.folder = tree_.File(fixture.name);
        for (const char* file : fixture.files) {
            const std::string path = palette.folder + "/" + file;
            // Creating the parent of each file also makes Hits/Sub for "Sub/b.wav", besides the
            // palette folder itself.
            fs::create_directories(fs::path(path).parent_path());
            // The seed rises before use, giving 101 to 105 over the five sounds, so no two have
            // the same content.
            ASSERT_TRUE(qvtest::WriteSeededTone(path, ++seed));
            LibraryFile row = InitLibraryFile();
            row.path = path;
            row.name = fs::path(path).stem().string();
            row.duration = 0.25f;
            row.channels = 1;
            std::copy(fixture.band, fixture.band + 5, row.bandEnergy);
            palette.files.push_back(row);
        }
        // The palettes go through the real writer and loader instead of straight into gLibrary, so
        // the tests see rows as they come back from disk.
        ASSERT_TRUE(SaveLibraryFile(palette, LibraryFilePath(data_.path().string(), fixture.name)));
    }
    gLibrary.dataFolder = data_.path().string();
    ASSERT_TRUE(LoadLibraryFiles(gLibrary).empty());
    ASSERT_EQ(gLibrary.palettes.size(), 4u);
    // The question is counted even when no answer is queued. The empty string then plays a
    // cancelled dialog. The lambdas hold this, so they must not be called once the fixture is
    // gone.
    gApp.pickFolderDialog = [this] {
        ++folderQuestions_;
        if (folderAnswers_.empty()) return std::string();
        std::string answer = folderAnswers_.front();
        folderAnswers_.pop_front();
        return answer;
    };
    gApp.openFileDialog = [this](const char* title, const char* extension) {
        fileQuestions_.emplace_back(title, extension);
        if (fileAnswers_.empty()) return std::string();
        std::string answer = fileAnswers_.front();
        fileAnswers_.pop_front();
        return answer;
    };
    gApp.revealInExplorer = [this](const std::string& path) { revealed_.push_back(path); };
    gApp.activeTab = 2;
    ui_.emplace(1280, 1000, 17);
    // Drawn here so that a test can call Item() as its first step.
    Frames(2);
}

void LibraryTabTest::TearDown() {
    // The UI goes first, so that no frame can draw from state that is being reset.
    ui_.reset();
    gLibrary.scanning.store(false);
    InitSoundLibrary(gLibrary);
    InitAppState(gApp);
    InitProjectDocument(gDoc);
    InitMixEngine(gEngine);
    ResetLibraryTabState();
    RecipeList.clear();
    if (savedAppData_.second) {
        setenv(savedAppData_.first, savedAppData_.second->c_str(), 1);
    } else {
        unsetenv(savedAppData_.first);
    }
}

void LibraryTabTest::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        ui_->Frame([] {
            // The clock follows ImGui's time, so a longer SetDeltaTime also moves on whatever the
            // tab times by uiClock.
            gApp.uiClock = ImGui::GetTime();
            qvtest::DrawTabInMainWindow(DrawLibraryTab);
        });
    }
}

void LibraryTabTest::MoveTo(ImVec2 at) {
    ui_->MoveMouse(at.x, at.y);
    Frames();
}

// Takes four frames: move, press, release and pause. The modifiers are set after the move and
// cleared before the pause, so they are down for both the press and the release.
void LibraryTabTest::Click(ImVec2 at, LibraryTabKeys keys) {
    ImGuiIO& io = ImGui::GetIO();
    MoveTo(at);
    io.KeyShift = keys.shift;
    io.KeySuper = keys.super;
    ui_->SetMouseButton(0, true);
    Frames();
    ui_->SetMouseButton(0, false);
    Frames();
    io.KeyShift = io.KeySuper = false;
    // A pause, so that the next click is not taken for the second half of a double click.
    ui_->SetDeltaTime(0.5f);
    Frames();
    // The 0.5 s frame is longer than ImGui's default double-click time of 0.30 s; normal steps
    // resume here.
    ui_->SetDeltaTime(1.0f / 60);
}

void LibraryTabTest::Type(const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    Frames();
}

void LibraryTabTest::Key(ImGuiKey key) {
    ui_->SetKey(key, true);
    Frames();
    ui_->SetKey(key, false);
    Frames();
}

ImVec2 LibraryTabTest::Item(const std::string& key) const {
    const auto& items = LastLibraryTabFrame().items;
    const auto found = items.find(key);
    EXPECT_NE(found, items.end()) << key << " not drawn";
    // The failure above does not stop the test, so a missing item gives a point outside the
    // window, where a following click hits nothing.
    return found == items.end() ? ImVec2(-100, -100) : found->second;
}

bool LibraryTabTest::Shown(const std::string& key) const { return LastLibraryTabFrame().items.count(key) > 0; }

bool LibraryTabTest::TextShown(const std::string& text) const {
    const auto& texts = LastLibraryTabFrame().texts;
    // Compares whole strings, so a part of a longer text is not found.
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

int LibraryTabTest::Palette(const std::string& name) const {
    for (std::size_t i = 0; i < gLibrary.palettes.size(); ++i) {
        if (gLibrary.palettes[i].name == name) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no palette " << name;
    return -1;
}

ImVec2 LibraryTabTest::Card(const std::string& name) const { return Item("card/" + std::to_string(Palette(name))); }

ImVec2 LibraryTabTest::CardPart(const std::string& name, const char* part) const {
    return Item("card/" + std::to_string(Palette(name)) + "/" + part);
}

void LibraryTabTest::OpenMenu(const std::string& name) {
    // The part is looked up only after a frame with the pointer on the card, so a button drawn
    // just on hover is found as well.
    MoveTo(Card(name));
    Click(CardPart(name, "##ctx"));
}

// Popup entries are found by ImGui id: the label is hashed with the window's id as seed, and the
// pointer goes down the popup until that id is hovered. A popup at y 100 and 30 high is probed at
// 102, 105 and so on to 129. An entry drawn inside a pushed id has another hash and is not found.
bool LibraryTabTest::HoverPopupItem(const char* label) {
    if (GImGui->OpenPopupStack.empty()) return false;
    ImGuiWindow* window = GImGui->OpenPopupStack.back().Window;
    // ImGui puts a popup on the stack when it is opened, but its window is only known once it has
    // been drawn.
    if (!window) return false;
    const ImGuiID id = ImHashStr(label, 0, window->ID);
    const ImVec2 pos = window->Pos;
    const ImVec2 size = window->Size;
    for (float y = pos.y + 2; y < pos.y + size.y; y += 3) {
        MoveTo(ImVec2(pos.x + 0.4f * size.x, y));
        if (GImGui->HoveredId == id) return true;  // hovered in the frame just drawn
    }
    return false;
}

bool LibraryTabTest::ClickPopupItem(const char* label) {
    if (!HoverPopupItem(label)) return false;
    // The search left the pointer on the entry, so its position is the place to click.
    Click(ImGui::GetIO().MousePos);
    return true;
}

void LibraryTabTest::ClosePopups() {
    Click(ImVec2(4, 4));
    Frames();
}

std::set<std::string> LibraryTabTest::SelectedNames() const {
    std::set<std::string> names;
    for (int index : gApp.librarySelection) names.insert(gLibrary.palettes[index].name);
    return names;
}
