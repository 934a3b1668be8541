/*
 * These tests drive a snapshot-based undo history through global state: the document in gDoc, the
 * UndoStack and RedoStack, the project flag in gApp and the voices in gEngine. The pattern is to
 * push a snapshot, edit gDoc, then call Undo() or Redo() and compare the document with what it
 * was. The push has to come before the edit, because the snapshot is the state an undo returns to.
 * Other cases cover what a restore must leave alone and which links into the replaced data it must
 * cut.
 */
#include "app/state/undo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "support/document_globals.h"

namespace {

// The document and both stacks are globals that outlive a test, so they are reset on both sides.
// Several tests rely on this: they expect exact stack sizes or empty stacks without clearing
// anything themselves.
class UndoTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

    // One editing command: a snapshot, then one more event at the given time.
    static void AddEventCommand(float time) {
        PushUndoSnapshot();
        Event event;
        event.time = time;
        gDoc.events.push_back(event);
    }
};

// Every snapshot field of the document, as one comparable text.
std::string DescribeSnapshotFields() {
    // Layer ids are part of the text, so a restore that gave the layers fresh ids would compare as
    // different even with equal names. The letter prefixes and semicolons keep entries of
    // neighbouring lists apart.
    std::string text;
    for (const Event& e : gDoc.events) {
        text += "E" + std::to_string(e.time) + std::string(FixedTextView(e.keywords)) + ";";
    }
    for (const Layer& l : gDoc.layers) text += "L" + std::to_string(l.id) + l.name + ";";
    for (const UserShape& s : gDoc.userShapes) text += "U" + std::string(FixedTextView(s.name)) + ";";
    // The two banned lists are parallel: entry i of one belongs to entry i of the other, so
    // bannedFileIds must be at least as long as bannedFiles here.
    for (size_t i = 0; i < gDoc.bannedFiles.size(); ++i) {
        text += "B" + gDoc.bannedFiles[i] + "=" + gDoc.bannedFileIds[i] + ";";
    }
    for (const Scene& s : gDoc.scenes) text += "S" + std::string(FixedTextView(s.name)) + ";";
    const TrackLayout& t = gDoc.trackLayout;
    text += "T" + std::to_string(t.busCount) + "/" + std::to_string(t.nextBusId) + "/" +
            std::to_string(t.shapeHome[kShapeFill]) + std::string(FixedTextView(t.buses[0].name));
    text += gDoc.built ? "built" : "unbuilt";
    return text;
}

// Replaces the lists and sets the scalar fields from count, so two calls with different tags and
// counts leave no described field equal. Layer ids are not assigned here; they come from
// constructing the Layer.
void FillDocument(const std::string& tag, int count) {
    gDoc.events.clear();
    gDoc.layers.clear();
    gDoc.userShapes.clear();
    gDoc.bannedFiles.clear();
    gDoc.bannedFileIds.clear();
    gDoc.scenes.clear();
    for (int i = 0; i < count; ++i) {
        Event event;
        event.time = static_cast<float>(i);
        CopyFixedText(event.keywords, tag + " event");
        gDoc.events.push_back(event);
        Layer layer;
        layer.name = tag + " layer";
        layer.eventIdx = i;
        gDoc.layers.push_back(layer);
        UserShape shape;
        CopyFixedText(shape.name, tag + " shape");
        gDoc.userShapes.push_back(shape);
        gDoc.bannedFiles.push_back("/" + tag + std::to_string(i) + ".wav");
        gDoc.bannedFileIds.push_back(tag + "id" + std::to_string(i));
        Scene scene;
        CopyFixedText(scene.name, tag + " scene");
        gDoc.scenes.push_back(scene);
    }
    gDoc.trackLayout.busCount = count;
    gDoc.trackLayout.nextBusId = 10 + count;
    gDoc.trackLayout.shapeHome[kShapeFill] = count;
    CopyFixedText(gDoc.trackLayout.buses[0].name, tag + " bus");
    // Odd counts give a built document and even ones an unbuilt one, so the calls with 3 and 2
    // also differ in this flag.
    gDoc.built = count % 2 == 1;
}

TEST_F(UndoTest, SixtyCommandsKeepFiftyStepsInOrder) {
    // The 60 snapshots hold 0 to 59 events. With room for 50, the oldest ten are dropped and those
    // with 10 to 59 events remain, so the first undo gives 59 events and the fiftieth gives 10.
    for (int i = 0; i < 60; ++i) AddEventCommand(static_cast<float>(i));
    ASSERT_EQ(gDoc.events.size(), 60u);
    EXPECT_EQ(UndoStack.size(), kUndoLimit);

    for (int i = 0; i < 50; ++i) {
        Undo();
        ASSERT_EQ(gDoc.events.size(), 59u - i);
    }
    // The state before the 11th command: ten events, the last at time 9.
    ASSERT_EQ(gDoc.events.size(), 10u);
    EXPECT_FLOAT_EQ(gDoc.events.back().time, 9.0f);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_EQ(RedoStack.size(), 50u);

    // A 51st undo finds no snapshot, so it must neither change the document nor add a redo step.
    Undo();
    EXPECT_EQ(gDoc.events.size(), 10u);
    EXPECT_EQ(RedoStack.size(), 50u);

    // No snapshot was pushed after the last command, so getting back to 60 events works only if
    // the first undo saved the live document for redo.
    for (int i = 0; i < 50; ++i) Redo();
    EXPECT_EQ(gDoc.events.size(), 60u);
    EXPECT_FLOAT_EQ(gDoc.events.back().time, 59.0f);
    EXPECT_TRUE(RedoStack.empty());
    EXPECT_EQ(UndoStack.size(), 50u);
}

TEST_F(UndoTest, UndoAndRedoRestoreEverySnapshotField) {
    FillDocument("before", 3);
    const std::string before = DescribeSnapshotFields();
    PushUndoSnapshot();
    FillDocument("after", 2);
    const std::string after = DescribeSnapshotFields();
    ASSERT_NE(before, after);

    Undo();
    EXPECT_EQ(DescribeSnapshotFields(), before);
    Redo();
    EXPECT_EQ(DescribeSnapshotFields(), after);
    // The second undo needs the redo to have put its own step back on the undo stack.
    Undo();
    EXPECT_EQ(DescribeSnapshotFields(), before);
}

TEST_F(UndoTest, LayerIdsSurviveUndoAndRedo) {
    gDoc.layers.resize(3);
    std::vector<int> ids;
    for (const Layer& layer : gDoc.layers) ids.push_back(layer.id);
    PushUndoSnapshot();
    // Removing one layer and adding another keeps the count at 3, so the comparison rests on the
    // ids and their order rather than on the size.
    gDoc.layers.erase(gDoc.layers.begin());
    gDoc.layers.emplace_back();
    std::vector<int> editedIds;
    for (const Layer& layer : gDoc.layers) editedIds.push_back(layer.id);

    Undo();
    std::vector<int> restored;
    for (const Layer& layer : gDoc.layers) restored.push_back(layer.id);
    EXPECT_EQ(restored, ids);
    Redo();
    restored.clear();
    for (const Layer& layer : gDoc.layers) restored.push_back(layer.id);
    EXPECT_EQ(restored, editedIds);
}

TEST_F(UndoTest, SettingsOutsideTheSnapshotStay) {
    PushUndoSnapshot();
    gDoc.totalDuration = 120.0f;
    gDoc.alloyAlgorithm = 0;
    Undo();
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 120.0f);
    EXPECT_EQ(gDoc.alloyAlgorithm, 0);
}

TEST_F(UndoTest, ANewCommandEmptiesTheRedoStack) {
    AddEventCommand(1.0f);
    AddEventCommand(2.0f);
    Undo();
    ASSERT_EQ(RedoStack.size(), 1u);
    // After the undo the document holds only the event at time 1, and this command makes it 1 and
    // 3. The redo below must not bring back the dropped branch with 1 and 2.
    AddEventCommand(3.0f);
    EXPECT_TRUE(RedoStack.empty());

    Redo();
    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 3.0f);
}

TEST_F(UndoTest, EmptyStacksChangeNothing) {
    FillDocument("only", 2);
    const std::string state = DescribeSnapshotFields();
    Undo();
    Redo();
    EXPECT_EQ(DescribeSnapshotFields(), state);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_TRUE(RedoStack.empty());

    AddEventCommand(5.0f);
    Undo();
    ASSERT_EQ(RedoStack.size(), 1u);
    Undo();  // the undo stack is empty again: the redo stack is left alone
    EXPECT_EQ(RedoStack.size(), 1u);
}

TEST_F(UndoTest, UnbanThenUndoRestoresBothListsInPlace) {
    gDoc.bannedFiles = {"/a.wav", "/b.wav", "/c.wav"};
    gDoc.bannedFileIds = {"ida", "idb", "idc"};
    PushUndoSnapshot();
    // The middle entry goes from both lists, so a restore that appended it at the end, or restored
    // only one list, would break the pairing of "/b.wav" with "idb".
    gDoc.bannedFiles.erase(gDoc.bannedFiles.begin() + 1);
    gDoc.bannedFileIds.erase(gDoc.bannedFileIds.begin() + 1);

    Undo();
    EXPECT_EQ(gDoc.bannedFiles, (std::vector<std::string>{"/a.wav", "/b.wav", "/c.wav"}));
    EXPECT_EQ(gDoc.bannedFileIds, (std::vector<std::string>{"ida", "idb", "idc"}));
}

TEST_F(UndoTest, OnlyAPushMarksTheProjectChanged) {
    AddEventCommand(1.0f);
    EXPECT_TRUE(gApp.projectDirty);

    gApp.projectDirty = false;  // as a save would
    Undo();
    EXPECT_FALSE(gApp.projectDirty);
    Redo();
    EXPECT_FALSE(gApp.projectDirty);

    // Starting from a set flag shows that an undo does not clear it either, just as the steps
    // above show that it does not set it.
    gApp.projectDirty = true;
    Undo();
    EXPECT_TRUE(gApp.projectDirty);
}

TEST_F(UndoTest, RestoreDropsVoiceLinksIntoTheOldEvents) {
    gDoc.events.resize(2);
    gDoc.events[1].shape = kShapeFill;
    PushUndoSnapshot();
    {
        Voice voice;
        voice.eventIdx = 1;
        // The voice points straight into the intensity array of an element of gDoc.events.
        // Restoring a snapshot replaces those events, so a pointer kept across the undo could
        // refer to memory that is gone.
        voice.eventIntensity = gDoc.events[1].intensity;
        voice.eventIntensityCount = kCurvePoints;
        // The enclosing braces release the lock before Undo() runs; a std::mutex must not be
        // locked again by the thread that already holds it.
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.voices.push_back(voice);
        gEngine.previewVoices.push_back(voice);
    }
    const int generation = gDoc.layersEditGeneration.load();

    Undo();
    EXPECT_EQ(gEngine.voices[0].eventIntensity, nullptr);
    EXPECT_EQ(gEngine.previewVoices[0].eventIntensity, nullptr);
    // The count stays, so the remap after the undo can link the voice again.
    EXPECT_EQ(gEngine.voices[0].eventIntensityCount, kCurvePoints);
    EXPECT_GT(gDoc.layersEditGeneration.load(), generation);
}

}  // namespace
