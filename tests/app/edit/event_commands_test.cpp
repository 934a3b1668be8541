// Every editing command on a small project: its effect on events, layers, selection and voices,
// one undo step that marks the project changed, and undo and redo each in one step.

#include "app/edit/event_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/command_fixture.h"
#include "app/edit/pin_ban_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// A WAV file the clip commands place: 3 s, stereo.
std::unique_ptr<qvtest::TempDir> gFolder;
// This is a global because the case table stores plain function pointers, and a lambda that
// captures something cannot convert to one.
std::string gClipPath;

// One row of the command table. The test calls prepare, takes the text of the document, then calls
// run and check, and only afterwards undoes. So check sees the state right after the command, and
// changes made in prepare belong to the state that undo must return to.
struct CommandCase {
    const char* name;
    void (*prepare)();  // document changes before the command, outside the history; may be null
    void (*run)();
    void (*check)();
};

// Gives the owning event of each layer in list order, {0, 1, 1, 2} for the fixture, so one
// comparison covers both removed and renumbered layers.
std::vector<int> LayerEventIndices() {
    std::vector<int> indices;
    for (const Layer& layer : gDoc.layers) indices.push_back(layer.eventIdx);
    return indices;
}

// The same view of the voices, which carry their own copy of the event index and must be
// renumbered along with the layers.
std::vector<int> VoiceEventIndices() {
    std::vector<int> indices;
    for (const Voice& voice : gEngine.voices) indices.push_back(voice.eventIdx);
    return indices;
}

// Every row starts from a fresh fixture with events 0 to 2, so an added event has index 3. A row
// must change something that DescribeDocument writes out, because the test fails if the text stays
// the same. It must also leave exactly one undo step.
const CommandCase kCommandCases[] = {
    {"AddEvent", nullptr,
     [] { EXPECT_EQ(AddEventCommand(7.0f, kShapeBloom, 0.4f), 3); },
     [] {
         ASSERT_EQ(gDoc.events.size(), 4u);
         EXPECT_EQ(gDoc.events[3].shape, kShapeBloom);
         // The sync offset is half of the Bloom's default length of 4 s.
         EXPECT_FLOAT_EQ(gDoc.events[3].syncOffset, 2.0f);
         EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3}));
         EXPECT_EQ(gApp.selectedEvent, 3);
         EXPECT_TRUE(gApp.selectionChanged);
     }},
    {"DeleteOneEvent", nullptr,
     [] { EXPECT_EQ(DeleteEventsCommand({1}), 1); },
     [] {
         ASSERT_EQ(gDoc.events.size(), 2u);
         EXPECT_EQ(gDoc.events[1].shape, kShapeBed);
         // Layers 1 and 2 go with event 1. The last layer belonged to event 2, which is now event
         // 1.
         EXPECT_EQ(LayerEventIndices(), (std::vector<int>{0, 1}));
         // Of the selection {1, 2}, the deleted 1 drops out and 2 becomes 1. The primary event
         // follows in the same way.
         EXPECT_EQ(gApp.selectedEvents, (std::set<int>{1}));
         EXPECT_EQ(gApp.selectedEvent, 1);
         EXPECT_EQ(VoiceEventIndices(), (std::vector<int>{0, 1}));
         // The fade lists run parallel to the voices, so the entries of voices 0 and 3 are the
         // ones left.
         EXPECT_EQ(gEngine.attackTimes, (std::vector<float>{0.01f, 0.04f}));
         EXPECT_EQ(gEngine.voiceCount.load(), 2);
         // Erasing moved the Bed to another slot, so the voice must be linked to the curve at its
         // new place.
         EXPECT_EQ(gEngine.voices[1].eventIntensity, gDoc.events[1].intensity);
         // The voice's layer was number 3 and moved up to 1 when two layers before it went.
         EXPECT_EQ(gEngine.voices[1].layerIndex, 1);
     }},
    {"DeleteSeveralEvents", nullptr,
     [] { EXPECT_EQ(DeleteEventsCommand({2, 0, 2, 42}), 2); },
     [] {
         // The index list names event 2 twice and holds 42, which does not exist. Only the two
         // real events count, and the Bloom remains as event 0.
         ASSERT_EQ(gDoc.events.size(), 1u);
         EXPECT_EQ(gDoc.events[0].shape, kShapeBloom);
         EXPECT_EQ(LayerEventIndices(), (std::vector<int>{0, 0}));
         EXPECT_EQ(gApp.selectedEvents, (std::set<int>{0}));
         // The primary event was 2 and is gone, so there is none. The selected Bloom stays
         // selected under its new index 0.
         EXPECT_EQ(gApp.selectedEvent, -1);
         EXPECT_EQ(VoiceEventIndices(), (std::vector<int>{0, 0}));
         EXPECT_EQ(gEngine.voices[0].layerIndex, 0);
         EXPECT_EQ(gEngine.voices[1].layerIndex, 1);
     }},
    {"PlaceBed", nullptr,
     [] {
         // The playhead is the only input. The new Bed must start there, and it comes locked.
         gApp.playhead = 7.5f;
         PlaceBedEvent();
     },
     [] {
         ASSERT_EQ(gDoc.events.size(), 4u);
         const Event& bed = gDoc.events[3];
         EXPECT_EQ(bed.shape, kShapeBed);
         EXPECT_FLOAT_EQ(bed.time, 7.5f);
         EXPECT_FLOAT_EQ(bed.weightCenter, 0.3f);
         EXPECT_TRUE(bed.locked);
         EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3}));
         EXPECT_EQ(gApp.activeTab, 0);
     }},
    {"PlaceClip", nullptr,
     [] {
         gApp.playhead = 2.0f;
         // Starting on another tab makes the later check for tab 0 meaningful.
         gApp.activeTab = 3;
         // Stands in for the system's file dialog. It checks the title and the extension filter it
         // is given, then answers with the path of the test WAV.
         gApp.openFileDialog = [](const char* title, const char* extensions) {
             EXPECT_STREQ(title, "Place Audio File");
             EXPECT_STREQ(extensions, "wav");
             return gClipPath;
         };
         PlaceClipEvent();
     },
     [] {
         ASSERT_EQ(gDoc.events.size(), 4u);
         const Event& clip = gDoc.events[3];
         EXPECT_EQ(clip.shape, kShapeClip);
         EXPECT_EQ(FixedTextView(clip.pinnedFile), gClipPath);
         EXPECT_TRUE(clip.pinned && clip.locked);
         EXPECT_EQ(clip.pinnedFileId.size(), 16u);
         // The length comes from the 3 s file and replaces the Clip default of 2 s.
         EXPECT_FLOAT_EQ(clip.duration, 3.0f);
         ASSERT_EQ(gDoc.layers.size(), 5u);
         EXPECT_EQ(gDoc.layers[4].eventIdx, 3);
         EXPECT_EQ(gDoc.layers[4].name, "clip.wav");
         // The event and its layer must carry the same file id, so that both refer to the same
         // audio.
         EXPECT_EQ(gDoc.layers[4].fileId, clip.pinnedFileId);
         EXPECT_EQ(gDoc.layers[4].fmt, kFormatStereo);
         EXPECT_EQ(gApp.selectedEvents, (std::set<int>{3}));
         EXPECT_EQ(gApp.activeTab, 0);
         EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
     }},
    {"PlaceUnreadableClip", nullptr,
     [] {
         // The dialog answers with a path that does not exist. The command still places the event,
         // with an empty file id and a placeholder layer.
         gApp.openFileDialog = [](const char*, const char*) {
             return std::string("/no/such/folder/gone.wav");
         };
         PlaceClipEvent();
     },
     [] {
         ASSERT_EQ(gDoc.events.size(), 4u);
         const Event& clip = gDoc.events[3];
         EXPECT_TRUE(clip.pinnedFileId.empty());
         // The default Clip length stands, and the placeholder layer follows it.
         EXPECT_FLOAT_EQ(clip.duration, 2.0f);
         ASSERT_EQ(gDoc.layers.size(), 5u);
         // The placeholder is named after the file alone, without its folder.
         EXPECT_EQ(gDoc.layers[4].name, "[Missing] gone.wav");
         EXPECT_TRUE(gDoc.layers[4].placeholder);
     }},
    {"AddSceneBed", nullptr,
     [] { EXPECT_EQ(AddSceneBackgroundCommand(1, true), 3); },
     [] {
         const Event& bed = gDoc.events[3];
         EXPECT_EQ(bed.shape, kShapeBed);
         // Scene 1 runs from 4 s to 12 s, so the Bed starts at 4 s and lasts 8 s. It is filed in a
         // folder named after the scene.
         EXPECT_FLOAT_EQ(bed.time, 4.0f);
         EXPECT_FLOAT_EQ(bed.duration, 8.0f);
         EXPECT_EQ(bed.sceneLink, 1);
         EXPECT_TRUE(bed.sceneFill && bed.locked);
         EXPECT_EQ(FixedTextView(bed.folder), "Chase");
     }},
    {"AddSceneFill", nullptr,
     [] { EXPECT_EQ(AddSceneBackgroundCommand(0, false), 3); },
     [] {
         const Event& fill = gDoc.events[3];
         EXPECT_EQ(fill.shape, kShapeFill);
         EXPECT_EQ(fill.intensityMode, kIntensitySceneFill);
         // Unlike the Bed made by the same command, a Fill stays unlocked, and it takes over the
         // keywords of its scene.
         EXPECT_FALSE(fill.locked);
         EXPECT_EQ(FixedTextView(fill.keywords), "wind");
         EXPECT_FLOAT_EQ(fill.intensity[128], 1.0f);
     }},
    {"AddFilesToBed", nullptr,
     [] { EXPECT_EQ(AddFilesToBedCommand(2, {"/lib/x.wav", "", "/lib/x.wav", "/lib/y.wav"}, nullptr), 2); },
     [] {
         const Event& bed = gDoc.events[2];
         // Of the four paths given, the empty one and the repeated one are skipped, which leaves
         // the two that the command reports.
         EXPECT_EQ(bed.pinnedFiles, (std::vector<std::string>{"/lib/x.wav", "/lib/y.wav"}));
         EXPECT_EQ(bed.pinnedFileIds, (std::vector<std::string>{"", ""}));
         EXPECT_EQ(bed.bedLayerLoop, (std::vector<uint8_t>{0, 0}));
         // The ids, loop flags and weights grow along with the file list, one entry per member.
         // With no library palettes passed in, each weight is -1.
         EXPECT_EQ(bed.bedLayerWeight, (std::vector<float>{-1.0f, -1.0f}));
         EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
     }},
    {"PinFile", nullptr,
     [] { PinEventFileCommand(1, "/lib/like.wav", "00000000000000aa"); },
     [] {
         EXPECT_EQ(gDoc.events[1].pinnedFiles, (std::vector<std::string>{"/lib/like.wav"}));
         // An id handed to the command is stored as given.
         EXPECT_EQ(gDoc.events[1].pinnedFileIds, (std::vector<std::string>{"00000000000000aa"}));
         EXPECT_TRUE(gDoc.events[1].pinned);
     }},
    {"UnpinFile",
     [] { PinEventFile(gDoc.events[0], "/lib/like.wav", ""); },
     [] { UnpinEventFileCommand(0, "/lib/like.wav"); },
     [] {
         // The pin was set directly on the event before the command, so the one undo step belongs
         // to the unpinning. The pinned flag falls with the last file.
         EXPECT_TRUE(gDoc.events[0].pinnedFiles.empty());
         EXPECT_FALSE(gDoc.events[0].pinned);
     }},
    {"BanFile", nullptr,
     [] { BanFileCommand("/lib/b.wav", ""); },
     [] {
         EXPECT_EQ(gDoc.bannedFiles, (std::vector<std::string>{"/lib/b.wav"}));
         EXPECT_EQ(gDoc.bannedFileIds, (std::vector<std::string>{""}));
         // Layers 1 and 2 play the banned file, so both are muted, and their voices with them. The
         // other layers keep their state.
         EXPECT_TRUE(gDoc.layers[1].muted && gDoc.layers[2].muted);
         EXPECT_FALSE(gDoc.layers[0].muted || gDoc.layers[3].muted);
         EXPECT_TRUE(gEngine.voices[1].muted && gEngine.voices[2].muted);
         EXPECT_FALSE(gEngine.voices[0].muted);
     }},
    {"UnbanFile",
     [] { BanFile(gDoc, "/lib/a.wav", "id-a"); },
     [] { UnbanFileCommand("/lib/a.wav"); },
     [] {
         // The path and its id leave the two parallel lists together.
         EXPECT_TRUE(gDoc.bannedFiles.empty());
         EXPECT_TRUE(gDoc.bannedFileIds.empty());
         EXPECT_TRUE(gDoc.layers[0].muted);  // unbanning does not unmute
     }},
    {"RenameScene",
     [] { AddSceneFill(gDoc, 0); },
     [] { RenameSceneCommand(0, "Dawn"); },
     [] {
         EXPECT_EQ(FixedTextView(gDoc.scenes[0].name), "Dawn");
         // Event 3 is the Fill that prepare made for scene 0. Its folder carries the scene's name
         // and must follow the rename.
         EXPECT_EQ(FixedTextView(gDoc.events[3].folder), "Dawn");
     }},
    {"Group",
     [] { CopyFixedText(gDoc.events[0].folder, "Group"); },
     [] { EXPECT_EQ(GroupSelectedEvents(), "Group 2"); },
     [] {
         // Event 0 already uses the folder "Group", so the command picks the next free name. Only
         // the selected events 1 and 2 move there.
         EXPECT_EQ(FixedTextView(gDoc.events[1].folder), "Group 2");
         EXPECT_EQ(FixedTextView(gDoc.events[2].folder), "Group 2");
         EXPECT_EQ(FixedTextView(gDoc.events[0].folder), "Group");
         EXPECT_EQ(gApp.linkedGroups.count("Group 2"), 1u);
     }},
    {"Ungroup",
     [] { CopyFixedText(gDoc.events[1].folder, "Hits"); },
     [] { EXPECT_TRUE(UngroupSelectedEvents()); },
     [] { EXPECT_EQ(FixedTextView(gDoc.events[1].folder), ""); }},
};

// A row for a command that must do nothing. It has no check function because the test makes the
// same comparisons for each row; a return value is tested inside run.
struct RefusedCase {
    const char* name;
    void (*prepare)();  // may be null
    void (*run)();
};

// Commands given nothing to work on: out-of-range indices, an empty path, a cancelled dialog.
const RefusedCase kRefusedCases[] = {
    {"DeleteOutOfRange", nullptr, [] { EXPECT_EQ(DeleteEventsCommand({-1, 3, 99}), 0); }},
    {"DeleteNothing", nullptr, [] { EXPECT_EQ(DeleteEventsCommand({}), 0); }},
    {"BedFilesOutOfRange", nullptr,
     [] { EXPECT_EQ(AddFilesToBedCommand(3, {"/lib/x.wav"}, nullptr), 0); }},
    {"BedFilesOnSpot", nullptr,
     [] { EXPECT_EQ(AddFilesToBedCommand(0, {"/lib/x.wav"}, nullptr), 0); }},
    {"BedFilesAlreadyMembers", [] { gDoc.events[2].pinnedFiles = {"/lib/x.wav"}; },
     [] { EXPECT_EQ(AddFilesToBedCommand(2, {"/lib/x.wav", ""}, nullptr), 0); }},
    {"PinOutOfRange", nullptr, [] { PinEventFileCommand(-1, "/lib/x.wav", ""); }},
    {"PinEmptyPath", nullptr, [] { PinEventFileCommand(0, "", ""); }},
    {"UnpinOutOfRange", nullptr, [] { UnpinEventFileCommand(3, "/lib/x.wav"); }},
    {"BanEmptyPath", nullptr, [] { BanFileCommand("", ""); }},
    {"UnbanEmptyPath", nullptr, [] { UnbanFileCommand(""); }},
    {"SceneBedOutOfRange", nullptr, [] { EXPECT_EQ(AddSceneBackgroundCommand(2, true), -1); }},
    {"SceneFillOutOfRange", nullptr, [] { EXPECT_EQ(AddSceneBackgroundCommand(-1, false), -1); }},
    {"RenameOutOfRange", nullptr, [] { RenameSceneCommand(2, "Night"); }},
    {"RenameWithoutName", nullptr, [] { RenameSceneCommand(0, nullptr); }},
    {"GroupWithoutValidSelection", [] { gApp.selectedEvents = {7, -2}; },
     [] { EXPECT_EQ(GroupSelectedEvents(), ""); }},
    {"UngroupWithoutSelection", [] { gApp.selectedEvents.clear(); },
     [] { EXPECT_FALSE(UngroupSelectedEvents()); }},
    {"PlaceClipWithoutDialog", nullptr, [] { PlaceClipEvent(); }},
    {"PlaceClipCancelled",
     [] { gApp.openFileDialog = [](const char*, const char*) { return std::string(); }; },
     [] { PlaceClipEvent(); }},
};

// GoogleTest finds this overload by argument lookup and prints the case name. Without it a failing
// case would show the raw bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedCommandTest : public ::testing::TestWithParam<RefusedCase> {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_P(RefusedCommandTest, ChangesNothingAndTakesNoUndoStep) {
    if (GetParam().prepare) GetParam().prepare();
    // Taken after prepare, so that only changes made by the command itself can show up as a
    // difference.
    const std::string before = qvtest::DescribeDocument();
    // The selection and the voices are saved on their own because the document text does not
    // contain them.
    const std::set<int> selection = gApp.selectedEvents;
    const size_t voices = gEngine.voices.size();
    GetParam().run();
    EXPECT_EQ(qvtest::DescribeDocument(), before);
    EXPECT_EQ(gApp.selectedEvents, selection);
    // The fixture sets the primary event to 2, and no prepare function in the table changes it.
    EXPECT_EQ(gApp.selectedEvent, 2);
    EXPECT_EQ(gEngine.voices.size(), voices);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_FALSE(gApp.projectDirty);
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusedCommandTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             // The name becomes part of the test's name, so it must be unique
                             // within the table and made of letters and digits.
                             return std::string(info.param.name);
                         });

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class EventCommandTest : public ::testing::TestWithParam<CommandCase> {
protected:
    // The WAV file is written once for the whole suite, while the document is rebuilt for each
    // case. Its 3 s and two channels are what the PlaceClip case expects to find in the event and
    // the layer.
    static void SetUpTestSuite() {
        gFolder = std::make_unique<qvtest::TempDir>();
        gClipPath = gFolder->File("clip.wav");
        ASSERT_TRUE(qvtest::WriteTestWav(gClipPath, 3.0, 48000, 2));
    }
    // Releases the folder object at the end of the suite and not during the destruction of globals
    // at program exit.
    static void TearDownTestSuite() { gFolder.reset(); }
    void SetUp() override {
        ResetDocumentGlobals();
        qvtest::BuildCommandDocument();
    }
    void TearDown() override { ResetDocumentGlobals(); }
};

// Runs one row of the table and then walks the history back and forward. The step count is checked
// before undoing, since Undo moves the step to the redo stack.
TEST_P(EventCommandTest, ChangesTheProjectInOneUndoStep) {
    const CommandCase& command = GetParam();
    if (command.prepare) command.prepare();
    const std::string before = qvtest::DescribeDocument();
    command.run();
    command.check();
    EXPECT_EQ(UndoStack.size(), 1u);
    EXPECT_TRUE(RedoStack.empty());
    EXPECT_TRUE(gApp.projectDirty);

    const std::string after = qvtest::DescribeDocument();
    // Without this an undo that does nothing would pass the comparison below. It is an ASSERT
    // because the rest of the test means nothing if the command changed nothing.
    ASSERT_NE(after, before);
    Undo();
    EXPECT_EQ(qvtest::DescribeDocument(), before);
    EXPECT_TRUE(UndoStack.empty());
    Redo();
    // Redo must give the same text as the command did, including layer ids, so it cannot hand out
    // new ones.
    EXPECT_EQ(qvtest::DescribeDocument(), after);
    EXPECT_TRUE(UndoStack.size() == 1u && RedoStack.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, EventCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
