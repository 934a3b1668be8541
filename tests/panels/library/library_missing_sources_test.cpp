// The MISSING SOURCES section: relinking by file, by folder and with different content.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/engine/missing_sources_refresh.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/file_identity.h"
#include "panels/library/library_tab_fixture.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "support/sound_file.h"

namespace fs = std::filesystem;

namespace {

// Builds on LibraryTabTest: its harness draws the tab, and its queued dialog answers stand for
// what the user picks. SetUpMissing has to run first in each test, since the rows' keys are made
// from the content ids it collects.
class MissingSourcesSectionTest : public LibraryTabTest {
protected:
    // Two sounds the project uses from a folder that then moves away; seeds keep their contents
    // apart from every other test's files.
    void SetUpMissing(int seed) {
        // The folder holds the files only until their ids are taken. The layers keep these Session
        // paths, so after the move they point at nothing.
        const std::string folder = tree_.File("Session");
        fs::create_directories(folder);
        for (const char* name : {"door.wav", "steps"}) {
            const std::string path = folder + "/" + name;
            ASSERT_TRUE(qvtest::WriteSeededTone(path, seed++));
            const FileRef ref = GetFileId(path);
            ASSERT_FALSE(ref.id.empty());
            Layer layer;
            // The index is read before the layer is pushed, so door.wav belongs to event 0 and
            // steps to event 1. That is why a row reads "used by 1 event".
            layer.eventIdx = static_cast<int>(gDoc.layers.size());
            layer.filepath = path;
            layer.fileId = ref.id;
            gDoc.layers.push_back(layer);
            ids_.push_back(ref.id);
        }
        gDoc.events.resize(2);
        moved_ = tree_.File("Elsewhere");
        // Renaming keeps the bytes, so the files in Elsewhere still match the ids stored in the
        // layers. This has to come after GetFileId, which needs the files at their first place.
        fs::rename(folder, moved_);
        other_ = tree_.File("other.wav");
        // The loop has already raised seed by two: starting from 700 the tones use 700 and 701,
        // and this one uses 752. Its content therefore differs from both missing files.
        ASSERT_TRUE(qvtest::WriteSeededTone(other_, seed + 50));
        RefreshMissingSources(true);
        ASSERT_EQ(gApp.missingSources.size(), 2u);
        // Item() only knows what the last frame drew, so the rows must be drawn once before a test
        // can click them.
        Frames();
    }
    // Row buttons are keyed by content id, not by position, so a key stays valid when another row
    // disappears. This overload hides the fixture's Key(ImGuiKey) inside this class.
    std::string Key(const std::string& id, const char* button) const { return id + "/" + button; }

    std::vector<std::string> ids_;  // door.wav, steps
    std::string moved_;
    std::string other_;
};

TEST_F(MissingSourcesSectionTest, ListsTheRowsAndLocatesOneFile) {
    SetUpMissing(700);
    EXPECT_TRUE(TextShown("\uF127  MISSING SOURCES (2)"));
    EXPECT_TRUE(TextShown("used by 1 event"));
    EXPECT_TRUE(TextShown("door.wav"));
    EXPECT_FALSE(LastLibraryTabFrame().emptyState);

    // The file without an extension asks for wav files.
    Click(Item(Key(ids_[1], "##msFile")));
    // No answer was queued, so the dialog returned an empty path, as after a cancel. The question
    // is still recorded, and the row stays in the list.
    ASSERT_EQ(fileQuestions_.size(), 1u);
    EXPECT_EQ(fileQuestions_[0], (std::pair<std::string, std::string>{"Locate Missing File", "wav"}));

    // The answer must be queued before the click, because the dialog is called while Click draws
    // its frames.
    fileAnswers_.push_back(moved_ + "/door.wav");
    Click(Item(Key(ids_[0], "##msFile")));
    EXPECT_EQ(fileQuestions_.back().second, "wav");
    EXPECT_EQ(gDoc.layers[0].filepath, moved_ + "/door.wav");
    // The file steps lies in the same moved folder, but locating one file relinks that row alone.
    EXPECT_EQ(gDoc.layers[1].filepath, tree_.File("Session/steps"));
    ASSERT_EQ(gApp.missingSources.size(), 1u);
    EXPECT_EQ(gApp.missingSources[0].fileId, ids_[1]);
    EXPECT_EQ(gApp.statusToast.text, "Relinked 1 file");
}

TEST_F(MissingSourcesSectionTest, LocatingAFolderRelinksEveryFileFoundThere) {
    SetUpMissing(720);
    // "steps" has no audio extension: the folder search passes it by.
    folderAnswers_.push_back(tree_.path().string());
    // The answer is the root of the tree, while door.wav lies one level down in Elsewhere, so the
    // search has to descend into subfolders and match by content among the palette sounds there
    // too.
    Click(Item(Key(ids_[0], "##msFolder")));
    EXPECT_EQ(gDoc.layers[0].filepath, moved_ + "/door.wav");
    EXPECT_EQ(gDoc.layers[1].filepath, tree_.File("Session/steps"));
    EXPECT_EQ(gApp.statusToast.text, "Relinked 1 file");
    EXPECT_EQ(gApp.missingSources.size(), 1u);

    // Rain holds only drops.wav, whose content is not that of steps, so the search ends without a
    // match and must leave the list as it was.
    folderAnswers_.push_back(tree_.File("Rain"));
    Click(Item(Key(ids_[1], "##msFolder")));
    EXPECT_EQ(gApp.statusToast.text, "No matching files found");
    EXPECT_EQ(gApp.missingSources.size(), 1u);
}

TEST_F(MissingSourcesSectionTest, DifferentContentAsksOnceOnItsRowAndUseAnywayRelinks) {
    SetUpMissing(740);
    // The tone behind other_ was written with seed 792 here, against 740 for door.wav, so its id
    // cannot match the row and the choice needs a confirmation.
    fileAnswers_.push_back(other_);
    Click(Item(Key(ids_[0], "##msFile")));
    EXPECT_EQ(gDoc.layers[0].filepath, tree_.File("Session/door.wav")) << "nothing changes before the answer";
    EXPECT_TRUE(TextShown("Selected file has different content."));
    EXPECT_TRUE(Shown(Key(ids_[0], "##msForce")));
    EXPECT_FALSE(Shown(Key(ids_[1], "##msForce"))) << "the prompt belongs to its row";

    // Cancel removes the prompt and keeps the row.
    Click(Item(Key(ids_[0], "##msForceCancel")));
    EXPECT_FALSE(TextShown("Selected file has different content."));
    EXPECT_EQ(gApp.missingSources.size(), 2u);

    // Cancelling forgot the first choice, so the same file has to be chosen again. This makes the
    // second file question counted below.
    fileAnswers_.push_back(other_);
    Click(Item(Key(ids_[0], "##msFile")));
    Click(Item(Key(ids_[0], "##msForce")));
    // Both questions come from the two ##msFile clicks. The ##msForce button reuses the path
    // already chosen and opens no dialog.
    EXPECT_EQ(fileQuestions_.size(), 2u) << "one question per Locate";
    EXPECT_EQ(gDoc.layers[0].filepath, other_);
    EXPECT_FALSE(TextShown("Selected file has different content."));
    EXPECT_EQ(gApp.missingSources.size(), 1u);
    EXPECT_EQ(gApp.statusToast.text, "Relinked 1 file");
}

TEST_F(MissingSourcesSectionTest, AnUnreadableChoiceAndABusyTaskChangeNothing) {
    SetUpMissing(760);
    // Nothing was ever written under this name, so no content id can be taken from it and the row
    // has nothing to compare.
    fileAnswers_.push_back(tree_.File("nothing-here.wav"));
    Click(Item(Key(ids_[0], "##msFile")));
    EXPECT_EQ(gApp.statusToast.text, "Could not read the selected file");

    // Only the flag is set and no task runs, so the flag alone has to hold the three buttons back.
    gApp.busyTask.busy.store(true);
    // Both answers would relink door.wav if a dialog opened, so a button that ignored the flag
    // would show up in the checks on the path and the list.
    fileAnswers_.push_back(moved_ + "/door.wav");
    folderAnswers_.push_back(moved_);
    Click(Item(Key(ids_[0], "##msFile")));
    Click(Item(Key(ids_[0], "##msFolder")));
    Click(Item("##msRelinkAll"));
    gApp.busyTask.busy.store(false);
    // The one question is the unreadable choice from before the flag was set.
    EXPECT_EQ(fileQuestions_.size(), 1u) << "no dialog while busy";
    EXPECT_EQ(folderQuestions_, 0);
    EXPECT_EQ(gDoc.layers[0].filepath, tree_.File("Session/door.wav"));
    EXPECT_EQ(gApp.missingSources.size(), 2u);

    // Relink all finds nothing while the files are away, and still refreshes the list.
    Click(Item("##msRelinkAll"));
    EXPECT_EQ(gApp.statusToast.text, "No matching files found");
    EXPECT_EQ(gApp.missingSources.size(), 2u);
    // Back in place, Relink all finds both.
    fs::rename(moved_, tree_.File("Session"));
    // The files are back under the paths the layers still hold, and the test does not refresh the
    // list itself, so the click has to clear both rows.
    Click(Item("##msRelinkAll"));
    EXPECT_EQ(gApp.statusToast.text, "Relinked 2 files");
    EXPECT_TRUE(gApp.missingSources.empty());
}

}  // namespace
