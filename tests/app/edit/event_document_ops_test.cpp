// The document operations under the commands: per-shape defaults of a new event, removal with
// renumbering, selection shifting, labels, bed members, pins, bans and scene renames.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/edit/clip_bed_commands.h"
#include "app/edit/event_commands.h"
#include "app/edit/pin_ban_commands.h"
#include "app/edit/scene_group_commands.h"
#include "app/state/app_state.h"
#include "app/state/event_selection.h"
#include "app/state/globals.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "library/records/library_records.h"
#include "project/event_label.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Starts with reset globals and no fixture project, so each test builds just the events, layers or
// scenes it needs and can count indices from 0.
class EventDocumentOpsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }
};

// One expected row: the shape to create and the values that AddEvent must fill in by itself,
// without further arguments.
struct ShapeDefaults {
    int shape;
    float duration;
    float spread;
    int intensityMode;
    float syncOffset;
    float intensityStart;  // first and middle point of the intensity curve
    float intensityMiddle;
};

TEST_F(EventDocumentOpsTest, NewEventsTakeTheirShapesDefaults) {
    const ShapeDefaults cases[] = {
        {kShapeSpot, 1.5f, 0.0f, kIntensityPeak, 0.0f, 0.65f, 0.65f},
        {kShapeBloom, 4.0f, 0.3f, kIntensityPeak, 2.0f, 0.0f, 1.0f},
        {kShapeContour, 4.0f, 0.3f, kIntensityFree, 0.0f, 0.5f, 0.5f},
        {kShapeFill, 8.0f, 0.1f, kIntensityFree, 0.0f, 0.5f, 0.5f},
        {kShapeClip, 2.0f, 0.0f, kIntensityPeak, 0.0f, 1.0f, 1.0f},
        {kShapeBed, 8.0f, 0.0f, kIntensityFree, 0.0f, 1.0f, 1.0f},
    };
    // The events pile up in one document, so each new one must be the last in the list. The Spot
    // comes first and is therefore event 0 after the loop.
    for (const ShapeDefaults& c : cases) {
        SCOPED_TRACE(EventShapeName(c.shape));
        const int index = AddEvent(gDoc, 3.0f, c.shape, 0.7f);
        ASSERT_EQ(index, static_cast<int>(gDoc.events.size()) - 1);
        const Event& e = gDoc.events[index];
        EXPECT_FLOAT_EQ(e.time, 3.0f);
        EXPECT_EQ(e.userShapeIdx, -1);
        EXPECT_FLOAT_EQ(e.weightCenter, 0.7f);
        EXPECT_FLOAT_EQ(e.duration, c.duration);
        EXPECT_FLOAT_EQ(e.spread, c.spread);
        EXPECT_EQ(e.intensityMode, c.intensityMode);
        EXPECT_FLOAT_EQ(e.syncOffset, c.syncOffset);
        EXPECT_NEAR(e.intensity[0], c.intensityStart, 1e-5f);
        // The tolerance is wider here than for the first point, so the Bloom's curve need not
        // reach its full 1.0 exactly at this sample.
        EXPECT_NEAR(e.intensity[127], c.intensityMiddle, 1e-3f);
    }
    // A Spot's weight curve sits at its weight centre.
    EXPECT_FLOAT_EQ(gDoc.events[0].weight[200], 0.7f);
}

TEST_F(EventDocumentOpsTest, DeleteEventRenumbersLaterLayers) {
    for (int i = 0; i < 3; ++i) AddEvent(gDoc, static_cast<float>(i), kShapeSpot, 0.5f);
    // Event 1 gets two layers in the middle of the list, so its removal must drop both and still
    // reach the layer of event 2 behind them.
    for (int eventIdx : {0, 1, 1, 2}) {
        Layer layer;
        layer.eventIdx = eventIdx;
        gDoc.layers.push_back(layer);
    }
    // The id is saved because the layer's position and event index both change. It is what proves
    // that the surviving layer is the one that belonged to event 2.
    const int keptIdOfEvent2 = gDoc.layers[3].id;
    DeleteEvent(gDoc, 1);
    ASSERT_EQ(gDoc.layers.size(), 2u);
    EXPECT_EQ(gDoc.layers[0].eventIdx, 0);
    EXPECT_EQ(gDoc.layers[1].eventIdx, 1);
    EXPECT_EQ(gDoc.layers[1].id, keptIdOfEvent2);
    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 2.0f);

    // Two events are left, so 2 is one past the end. Neither this index nor a negative one may
    // remove anything.
    DeleteEvent(gDoc, 2);
    DeleteEvent(gDoc, -1);
    EXPECT_EQ(gDoc.events.size(), 2u);
    EXPECT_EQ(gDoc.layers.size(), 2u);
}

TEST_F(EventDocumentOpsTest, SelectionShiftsPastARemovedEvent) {
    gApp.selectedEvents = {1, 2, 5};
    gApp.selectedEvent = 5;
    gApp.focusedEvent = 2;
    // Removing event 2 leaves 1 alone, drops 2 from the selection and turns 5 into 4. The focused
    // event was the removed one, so it becomes -1.
    ShiftSelectionAfterRemove(gApp, 2);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{1, 4}));
    EXPECT_EQ(gApp.selectedEvent, 4);
    EXPECT_EQ(gApp.focusedEvent, -1);

    // Index 7 lies above every selected event, so nothing shifts.
    ShiftSelectionAfterRemove(gApp, 7);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{1, 4}));
    EXPECT_EQ(gApp.selectedEvent, 4);
}

TEST_F(EventDocumentOpsTest, AddingAnEventKeepsVoiceLinksValid) {
    AddEvent(gDoc, 0.0f, kShapeFill, 0.5f);
    // Asks the vector to give up spare capacity, so that the next event is likely to force a move
    // of the whole list. The voice's pointer would then refer to freed memory if the command did
    // not link it again.
    gDoc.events.shrink_to_fit();
    Voice voice;
    voice.eventIdx = 0;
    voice.eventIntensity = gDoc.events[0].intensity;
    gEngine.voices.push_back(voice);
    AddEventCommand(1.0f, kShapeSpot, 0.5f);  // the list grows and moves
    EXPECT_EQ(gEngine.voices[0].eventIntensity, gDoc.events[0].intensity);
}

TEST_F(EventDocumentOpsTest, LabelsTakeThreeKeywordsOrTheShapeName) {
    struct LabelCase {
        const char* keywords;
        const char* label;
    };
    // Words marked with + or - are left out, commas and spaces both separate words, and empty
    // pieces are skipped. Three words at most are used. Only the first letter of a word is raised
    // and the rest stays as typed, so "hIT" gives "HIT". If no word is left, the shape's name is
    // the label.
    const LabelCase cases[] = {
        {"+metal, door slam, -wood", "Door Slam"},
        {"-wood", "Bloom"},
        {"", "Bloom"},
        {"glass,,  break crash debris", "Glass Break Crash"},
        {"hIT", "HIT"},
    };
    AddEvent(gDoc, 0.0f, kShapeBloom, 0.5f);
    for (const LabelCase& c : cases) {
        CopyFixedText(gDoc.events[0].keywords, c.keywords);
        EXPECT_STREQ(FormatEventLabel(gDoc, gDoc.events[0]), c.label) << c.keywords;
    }
    UserShape shape;
    CopyFixedText(shape.name, "Whoosh");
    gDoc.userShapes.push_back(shape);
    // With a user shape set, its name replaces the built-in shape name as the fallback. The
    // keywords hold only an excluded word, so the fallback is reached.
    gDoc.events[0].userShapeIdx = 0;
    CopyFixedText(gDoc.events[0].keywords, "-wood");
    EXPECT_STREQ(FormatEventLabel(gDoc, gDoc.events[0]), "Whoosh");

    // A long keyword is cut so the label fits its 64-byte buffer.
    CopyFixedText(gDoc.events[0].keywords, std::string(100, 'a'));
    // A single word of 100 letters comes out as 62 characters, which leaves room for the
    // terminator.
    EXPECT_EQ(std::string(FormatEventLabel(gDoc, gDoc.events[0])).size(), 62u);
}

TEST_F(EventDocumentOpsTest, LabelsStayValidForThreeMoreCalls) {
    AddEvent(gDoc, 0.0f, kShapeSpot, 0.5f);
    AddEvent(gDoc, 0.0f, kShapeBloom, 0.5f);
    // The returned pointer is kept without copying the text. The later calls format a different
    // event, so if they reused this buffer the text would read "Bloom".
    const char* first = FormatEventLabel(gDoc, gDoc.events[0]);
    for (int i = 0; i < 3; ++i) FormatEventLabel(gDoc, gDoc.events[1]);
    EXPECT_STREQ(first, "Spot");
}

TEST_F(EventDocumentOpsTest, WorkAreaNeedsBothEndsInOrder) {
    struct WorkAreaCase {
        float in, out;
        bool set;
    };
    // The start must be 0 or more and the end must lie strictly after it. So 0 to 0.5 counts,
    // while 2 to 2 is empty and does not, and a negative value at either end means no work area.
    const WorkAreaCase cases[] = {
        {1.0f, 2.0f, true}, {0.0f, 0.5f, true}, {-1.0f, 2.0f, false},
        {1.0f, -1.0f, false}, {2.0f, 2.0f, false}, {3.0f, 2.0f, false},
    };
    for (const WorkAreaCase& c : cases) {
        gApp.workAreaIn = c.in;
        gApp.workAreaOut = c.out;
        EXPECT_EQ(HasWorkArea(gApp), c.set) << c.in << ".." << c.out;
    }
}

TEST_F(EventDocumentOpsTest, BedMembersGetLibraryWeightsAndParallelLists) {
    const int bed = AddEvent(gDoc, 0.0f, kShapeBed, 0.5f);
    // Lists left short by an older file are brought to the member count first.
    gDoc.events[bed].pinnedFiles = {"/lib/old.wav"};
    // The wanted files sit in the second palette, so the weight lookup has to go past the first
    // one.
    std::vector<LibraryPalette> palettes(2);
    palettes[0].files.push_back({.path = "/lib/other.wav", .fileId = "", .weight = 0.9f});
    palettes[1].files.push_back({.path = "/lib/bright.wav", .fileId = "", .weight = 1.4f});
    palettes[1].files.push_back({.path = "/lib/dark.wav", .fileId = "", .weight = 0.2f});

    const int added = AddFilesToBed(
        gDoc, bed, {"/lib/bright.wav", "/lib/unknown.wav", "/lib/bright.wav", "/lib/dark.wav"},
        &palettes);
    // The second mention of bright.wav is skipped because the first one is already a member by
    // then.
    EXPECT_EQ(added, 3);
    const Event& e = gDoc.events[bed];
    EXPECT_EQ(e.pinnedFiles, (std::vector<std::string>{"/lib/old.wav", "/lib/bright.wav",
                                                      "/lib/unknown.wav", "/lib/dark.wav"}));
    EXPECT_EQ(e.pinnedFileIds.size(), 4u);
    EXPECT_EQ(e.bedLayerLoop, (std::vector<uint8_t>{0, 0, 0, 0}));
    // The old member's missing entry is filled with -1, which is also what a file unknown to the
    // library gets. The weight 1.4 is limited to 1.0, and 0.2 is taken as it is.
    EXPECT_EQ(e.bedLayerWeight, (std::vector<float>{-1.0f, 1.0f, -1.0f, 0.2f}));

    // A file that is already a member adds nothing, and neither does a call for an event that is
    // not a Bed.
    EXPECT_EQ(AddFilesToBed(gDoc, bed, {"/lib/dark.wav"}, &palettes), 0);
    const int spot = AddEvent(gDoc, 0.0f, kShapeSpot, 0.5f);
    EXPECT_EQ(AddFilesToBed(gDoc, spot, {"/lib/new.wav"}, nullptr), 0);
    EXPECT_TRUE(gDoc.events[spot].pinnedFiles.empty());
}

TEST_F(EventDocumentOpsTest, ABedSkipsACopyOfAMemberAtAnotherPath) {
    qvtest::TempDir folder;
    const std::string original = folder.File("rain.wav");
    const std::string copy = folder.File("rain copy.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(original, 0.5, 48000, 1));
    // The same bytes under another name give the same file id, so the copy can only be recognised
    // by its id and not by its path.
    ASSERT_TRUE(qvtest::WriteFileBytes(copy, qvtest::ReadFileBytes(original)));
    const int bed = AddEvent(gDoc, 0.0f, kShapeBed, 0.5f);

    EXPECT_EQ(AddFilesToBed(gDoc, bed, {original}, nullptr), 1);
    EXPECT_EQ(AddFilesToBed(gDoc, bed, {copy}, nullptr), 0);
    const Event& e = gDoc.events[bed];
    ASSERT_EQ(e.pinnedFileIds.size(), 1u);
    EXPECT_EQ(e.pinnedFileIds[0].size(), 16u);

    // Pinning a file without a given id takes the file's own.
    Event spot;
    PinEventFile(spot, copy, "");
    // The Bed took its id from the original and the spot from the copy, so equal lists show that
    // the id depends on the content.
    EXPECT_EQ(spot.pinnedFileIds, e.pinnedFileIds);
}

TEST_F(EventDocumentOpsTest, PinningKeepsOneEntryPerPathAndUnpinningRemovesAll) {
    Event event;
    PinEventFile(event, "/lib/a.wav", "id-a");
    // The path is already pinned, so this call adds nothing and the first id stays.
    PinEventFile(event, "/lib/a.wav", "id-other");
    PinEventFile(event, "/lib/unreadable.wav", "");
    EXPECT_EQ(event.pinnedFiles, (std::vector<std::string>{"/lib/a.wav", "/lib/unreadable.wav"}));
    EXPECT_EQ(event.pinnedFileIds, (std::vector<std::string>{"id-a", ""}));
    EXPECT_TRUE(event.pinned);

    // The file list now has three entries and the id list two, so removal has to cope with an
    // entry that has no id beside it.
    event.pinnedFiles.push_back("/lib/a.wav");  // a duplicate from an older file, without its id
    event.bedLayerLoop = {1, 0, 1};
    UnpinEventFile(event, "/lib/a.wav");
    EXPECT_EQ(event.pinnedFiles, (std::vector<std::string>{"/lib/unreadable.wav"}));
    // The id left over must be the one of the unreadable file, which is empty, and not "id-a".
    EXPECT_EQ(event.pinnedFileIds, (std::vector<std::string>{""}));
    EXPECT_EQ(event.bedLayerLoop.size(), 3u);
    // The flag stays set while one file is still pinned and falls only with the last one.
    EXPECT_TRUE(event.pinned);
    UnpinEventFile(event, "/lib/unreadable.wav");
    EXPECT_FALSE(event.pinned);
}

TEST_F(EventDocumentOpsTest, BanningMutesEveryLayerOfTheFileAndUnbanningDoesNot) {
    // The file to ban is used by layers 0, 2 and 3, with another file between them, so stopping at
    // the first match would be noticed.
    for (const char* path : {"/lib/a.wav", "/lib/b.wav", "/lib/a.wav", "/lib/a.wav"}) {
        Layer layer;
        layer.filepath = path;
        gDoc.layers.push_back(layer);
    }
    BanFile(gDoc, "/lib/a.wav", "id-a");
    // Banning again must not add a second entry to either list.
    BanFile(gDoc, "/lib/a.wav", "id-a");
    EXPECT_EQ(gDoc.bannedFiles, (std::vector<std::string>{"/lib/a.wav"}));
    EXPECT_EQ(gDoc.bannedFileIds, (std::vector<std::string>{"id-a"}));
    int muted = 0;
    for (const Layer& layer : gDoc.layers) muted += layer.muted ? 1 : 0;
    EXPECT_EQ(muted, 3);
    EXPECT_FALSE(gDoc.layers[1].muted);

    UnbanFile(gDoc, "/lib/a.wav");
    EXPECT_TRUE(gDoc.bannedFiles.empty());
    // Unbanning only removes the entry, so the mute set by the ban stays on the layer.
    EXPECT_TRUE(gDoc.layers[0].muted);
}

TEST_F(EventDocumentOpsTest, RenamingASceneRefilesOnlyItsBackgrounds) {
    Scene scene;
    CopyFixedText(scene.name, "Old");
    scene.inTime = 2.0f;
    scene.outTime = 6.0f;
    // Both scenes carry the same name, so matching folders by name alone would also refile the
    // background of scene 1.
    gDoc.scenes = {scene, scene};
    const int fill = AddSceneFill(gDoc, 0);
    const int otherScene = AddSceneBed(gDoc, 1);
    const int linkedOnly = AddEvent(gDoc, 2.0f, kShapeSpot, 0.5f);
    // This Spot is linked to scene 0 and sits in a folder of the same name, but it was not made as
    // a scene background. It shows that link and folder together are not enough to be refiled.
    gDoc.events[linkedOnly].sceneLink = 0;
    CopyFixedText(gDoc.events[linkedOnly].folder, "Old");

    // The 80 characters are cut to 63 in the scene's name. The folder must hold the same cut text,
    // or the two would no longer match.
    RenameScene(gDoc, 0, std::string(80, 'n').c_str());
    EXPECT_EQ(FixedTextView(gDoc.scenes[0].name), std::string(63, 'n'));
    EXPECT_EQ(FixedTextView(gDoc.events[fill].folder), std::string(63, 'n'));
    EXPECT_EQ(FixedTextView(gDoc.events[otherScene].folder), "Old");
    EXPECT_EQ(FixedTextView(gDoc.events[linkedOnly].folder), "Old");
}

TEST_F(EventDocumentOpsTest, SceneBackgroundsSpanTheSceneWithFullIntensity) {
    Scene scene;
    CopyFixedText(scene.name, "Rain");
    scene.inTime = 3.0f;
    scene.outTime = 9.5f;
    gDoc.scenes.push_back(scene);  // no keywords: the Fill keeps none
    const int fill = AddSceneFill(gDoc, 0);
    const Event& e = gDoc.events[fill];
    EXPECT_FLOAT_EQ(e.time, 3.0f);
    // The length is the scene's end minus its start, 9.5 - 3 = 6.5 s.
    EXPECT_FLOAT_EQ(e.duration, 6.5f);
    EXPECT_FLOAT_EQ(e.syncOffset, 0.0f);
    EXPECT_FLOAT_EQ(e.weightCenter, 0.5f);
    EXPECT_EQ(e.sceneCrossfade, 1);
    EXPECT_EQ(FixedTextView(e.keywords), "");
    // Being an ASSERT, this stops at the first wrong point and does not report the whole curve.
    for (float v : e.intensity) ASSERT_FLOAT_EQ(v, 1.0f);
    // Scene 0 is the only one, so index 1 is refused with -1, and the event count below confirms
    // that no Bed was left behind.
    EXPECT_EQ(AddSceneBed(gDoc, 1), -1);
    EXPECT_EQ(gDoc.events.size(), 1u);
}

}  // namespace
