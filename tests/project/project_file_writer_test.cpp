/*
 * Checks the text and the files a project save produces, from a default project to one whose audio
 * is copied beside it. The text tests fill a SavedProject, get its text through TextOf and examine
 * it in two ways: parsed, for key order and values, and raw, for the line breaks, indentation and
 * number forms that parsing hides. The last test calls WriteProjectFile instead, so folders, the
 * temporary file, collected audio and console messages come into play. A FileIdRegistry goes along
 * with each save, because the file ids kept in a document get their paths from it.
 */
#include "project/project_file_writer.h"

#include "foundation/app_version.h"
#include "foundation/fixed_text.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvtest::JsonMemberKeys;
using qvtest::ParseJsonText;
using qvtest::ReadFileBytes;
using qvtest::TempDir;

// The context holds a pointer to the document beside it, so a test may go on changing the document
// and the next save sees it. A copy's context would still point at the first object's document,
// which is why each test builds its own in place.
struct SavedProject {
    ProjectDocument document;
    ProjectSaveContext context;
    SavedProject() {
        context.document = &document;
        context.isAudioFile = [](const std::string&) { return true; };  // the fixtures are small text files
    }
};

// The default folder is only a path for the writer to work with; no test creates it. Tests that
// need a real folder pass their own.
std::string TextOf(const ProjectSaveContext& context, FileIdRegistry& registry, const std::string& folder = "/proj") {
    return BuildProjectFileText(context, folder, {}, registry);
}

// Finds the part at any depth, so callers put the line feed and the indentation into the part: a
// line feed and two spaces before a key pin it to the top level.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProjectFileWriter, NewProjectWritesEveryAlwaysKeyInOrder) {
    SavedProject project;
    FileIdRegistry registry;
    const std::string text = TextOf(project.context, registry);
    // The full list for an empty project. Keys that appear only when they hold something, such as
    // fileRefs or optical, are absent, and a new key that is written without condition has to be
    // added here at its place.
    const std::vector<std::string> expected = {
        "format", "version", "minReaderVersion", "savedBy", "videoPath", "videoStartTime", "totalDuration", "fps",
        "projectSampleRate", "startTC", "masterGain", "refGain", "groupGain0", "groupGain1", "groupGain2",
        "maxEventDuration", "scaleType", "scaleRoot", "pitchShiftProb", "freqShiftIntensity", "reverseProb",
        "normalizeLUFS", "alloyAlgorithm", "alloyTransferDepth", "alloyAttackGraft", "alloyMicroPitch",
        "alloyFilterBands", "libraryPaths", "trackLayout", "bannedFiles", "userShapes", "events", "results",
        "exportWithHandles", "handleDuration", "handleFullSource", "fadeInDuration", "fadeOutDuration",
        "snapToFrames", "exportAAFMarkers", "exportAAFVolAuto", "exportFillVirtual", "exportFormatAAF",
        "exportFormatWAV", "exportWavMixdown", "exportWavStems", "exportWavTracks", "exportWavClips",
        "exportReverbStem", "exportAAFSourceChannels", "workAreaIn", "workAreaOut", "scenes", "reverb"};
    const JsonValue root = ParseJsonText(text);
    EXPECT_EQ(JsonMemberKeys(root), expected);

    // rfind with position 0 can match only at the start, so this tests a prefix without searching
    // the rest of the text.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"Quorvane\",\n  \"version\": 9,\n  \"minReaderVersion\": 1,\n", 0), 0u);
    EXPECT_EQ(root.GetMember("savedBy").text(), AppVersion);
    EXPECT_TRUE(Contains(text, "\n  \"videoPath\": \"\",\n"));
    // An empty list of strings opens on the key's line and closes at column zero, while the lists
    // of objects checked below put both brackets on their own lines, indented by two spaces.
    EXPECT_TRUE(Contains(text, "\n  \"libraryPaths\": [\n],\n"));
    EXPECT_TRUE(Contains(text, "\n  \"bannedFiles\": [\n],\n"));
    for (const char* key : {"userShapes", "events", "results", "scenes"})
        EXPECT_TRUE(Contains(text, std::string("\n  \"") + key + "\": \n  [\n  ],\n")) << key;
    // The six characters are a line feed, two spaces, the brace that closes reverb, a line feed
    // and the brace that closes the root.
    EXPECT_EQ(text.substr(text.size() - 6), "\n  }\n}");  // no line feed after the last brace
}

TEST(ProjectFileWriter, WritesTheBussesInUseAndTheirSlots) {
    SavedProject project;
    TrackLayout& layout = project.document.trackLayout;
    // Swapping the outer two entries gives 2, 1, 0, so an order written from the loop index
    // instead of from busOrder would show.
    layout.busOrder[0] = 2;
    layout.busOrder[2] = 0;
    Bus& bus = layout.buses[0];
    bus.slotCount = 2;
    bus.slots[0] = BusSlot{2, kFormatStereo, {}};
    CopyFixedText(bus.slots[0].label, "Main");
    bus.slots[1] = BusSlot{6, kFormat51, {}};
    // Fills the gains of all busses, not just the three in use, so that a gain written for an
    // unused bus would not go unnoticed. Multiples of 0.25 are exact in a float, which lets
    // groupGain2 be compared with 0.5 directly.
    for (int i = 0; i < kMaxBusses; ++i) project.context.groupGains[i] = 0.25f * float(i);
    FileIdRegistry registry;
    const std::string text = TextOf(project.context, registry);
    const JsonValue root = ParseJsonText(text);

    EXPECT_FALSE(root.HasMember("groupGain3"));  // whatever the engine's other gains are
    EXPECT_EQ(root.GetMember("groupGain2").number(), 0.5);
    const JsonValue& stored = root.GetMember("trackLayout");
    EXPECT_EQ(JsonMemberKeys(stored), (std::vector<std::string>{"busCount", "nextBusId", "busOrder", "shapeHome",
                                                                "group0", "group1", "group2"}));
    // busOrder is cut to the three busses in use; shapeHome keeps seven entries whatever that
    // number is here.
    EXPECT_EQ(stored.GetMember("busOrder").elements().size(), 3u);
    EXPECT_EQ(stored.GetMember("shapeHome").elements().size(), 7u);
    EXPECT_EQ(JsonMemberKeys(stored.GetMember("group0")),
              (std::vector<std::string>{"name", "busId", "colorIdx", "targetLUFS", "slots"}));
    EXPECT_TRUE(Contains(text, "\n    \"busOrder\": \n    [\n      2,\n      1,\n      0\n    ],\n"));
    // Slots sit between "{ " and " }" with their members at the slot's own indentation; an empty
    // label is left out.
    EXPECT_TRUE(Contains(text, "\"slots\": \n      [\n        { \n        \"n\": 2,\n        \"fmt\": 1,\n"
                               "        \"label\": \"Main\" },\n        { \n        \"n\": 6,\n"
                               "        \"fmt\": 2 }\n      ]\n"));
    EXPECT_TRUE(Contains(text, "\"slots\": \n      [\n      ]\n"));  // a bus without slots
}

TEST(ProjectFileWriter, WritesOptionalKeysInOrderWhenTheyHoldSomething) {
    SavedProject project;
    TraceAnalysisHead trace;
    trace.valid = true;
    // One default frame is enough to have the optical block written; a trace without frames is
    // left out.
    trace.numFrames = 1;
    trace.frames.resize(1);
    project.context.trace = &trace;
    project.context.projectDescription = "Reel 2";
    // The empty path is deliberate: it must be stored as an empty string and not dropped.
    project.context.libraryPaths = {"/lib/a", ""};
    // Given out of alphabetical order; the text is expected to hold Doors before Hits.
    project.context.linkedGroups = {"Hits", "Doors"};
    project.document.bannedFiles = {"/lib/bad.wav"};
    project.document.bannedFileIds = {"00000000000000ee"};
    FileIdRegistry registry;
    const std::string text = TextOf(project.context, registry);
    const std::vector<std::string> keys = JsonMemberKeys(ParseJsonText(text));
    // These keys need not be neighbours, only in this relative order.
    const std::vector<std::string> inOrder = {"refGain", "groupGain2", "projectDescription", "maxEventDuration",
                                              "trackLayout", "bannedFiles", "bannedFileIds", "fileRefs",
                                              "linkedGroups", "userShapes", "reverb", "optical"};
    // A missing key gets the position keys.size(), behind each key that is present, so the
    // comparison with its successor fails. The last key has no successor, and the check on
    // keys.back() covers it.
    auto position = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
    for (std::size_t i = 1; i < inOrder.size(); ++i)
        EXPECT_LT(position(inOrder[i - 1]), position(inOrder[i])) << inOrder[i];
    EXPECT_EQ(keys.back(), "optical");

    EXPECT_TRUE(Contains(text, "\n  \"libraryPaths\": [\n  \"/lib/a\",\n  \"\"\n],\n"));
    EXPECT_TRUE(Contains(text, "\n  \"linkedGroups\": [\n  \"Doors\",\n  \"Hits\"\n],\n"));
    EXPECT_TRUE(Contains(text, "\n  \"bannedFileIds\": [\n  \"00000000000000ee\"\n],\n"));
    // An id the registry does not know keeps only its id and an empty path.
    EXPECT_TRUE(Contains(text, "\"id\": \"00000000000000ee\",\n      \"path\": \"\"\n"));
}

TEST(ProjectFileWriter, WritesThePictureReadWithElevenColumnsAFrame) {
    SavedProject project;
    TraceAnalysisHead trace;
    trace.valid = true;
    trace.durationSec = 12.5f;
    trace.analysisFps = 10.0f;
    trace.numFrames = 2;
    trace.maxComposite = 0.75f;
    trace.frames.resize(2);
    TraceFrame& frame = trace.frames[1];
    // Set by field position. Indexes 0 to 6 and 14 to 17 are the eleven stored columns; the values
    // 1 to 7 and the final 9 belong to fields that are not stored, and would be seen in the row if
    // they were. 1234.5678 tests the rounding to 1235.
    const float values[19] = {0.1f, 0.5f, 0.25f, 0.125f, 0.3333333f, -0.5f, 0.75f, 1, 2, 3, 4, 5, 6, 7,
                              0.875f, 0.0625f, 1234.5678f, std::numeric_limits<float>::quiet_NaN(), 9};
    float* fields = &frame.time;
    for (int i = 0; i < 19; ++i) fields[i] = values[i];
    // The first event keeps its defaults and shows the plain set of keys; the second gets the two
    // optional ones.
    trace.events.resize(2);
    trace.events[1].hasIntensityCurve = true;
    trace.events[1].intensityCurve[3] = 0.5f;
    CopyFixedText(trace.events[1].keywords, "door slam");
    project.context.trace = &trace;
    project.context.spatialDiffuse = 0.5f;
    FileIdRegistry registry;
    const std::string text = TextOf(project.context, registry);
    const JsonValue optical = ParseJsonText(text).GetMember("optical");

    EXPECT_EQ(JsonMemberKeys(optical),
              (std::vector<std::string>{"duration", "fps", "numFrames", "maxCompositeEnergy", "opticalDetail",
                                        "traceKeepAbove", "spatialAmount", "spatialDiffuse", "frameStride", "frames",
                                        "events"}));
    EXPECT_EQ(optical.GetMember("frameStride").number(), 11);
    // The frames form one flat list: two frames of eleven columns make 22 numbers, and frameStride
    // tells a reader where each frame begins.
    EXPECT_EQ(optical.GetMember("frames").elements().size(), 22u);
    // time, brightness, brightnessDelta, motion, histogramDiff, colorTemp, saturation, impact, flow,
    // composite, adaptiveThr; four significant digits and NaN as 0.
    EXPECT_TRUE(Contains(text, "\n    \"frames\": \n    [\n      0,0,0,0,0,0,0,0,0,0,0,\n"
                               "      0.1,0.5,0.25,0.125,0.3333,-0.5,0.75,0.875,0.0625,1235,0\n    ],\n"));
    const auto events = optical.GetMember("events").elements();
    const std::vector<std::string> plain = {"time", "type", "confidence", "tier", "suggestedDuration", "suggestedShape",
                                            "intensity", "suggestedGain", "suggestedSyncOffset",
                                            "suggestedWeightCenter", "suggestedSpread", "accepted", "peelLayer"};
    EXPECT_EQ(JsonMemberKeys(events[0]), plain);
    std::vector<std::string> full = plain;
    // Index 11 is accepted, so the two optional keys land between suggestedSpread and accepted.
    full.insert(full.begin() + 11, {"intensityCurve", "keywords"});
    EXPECT_EQ(JsonMemberKeys(events[1]), full);
    // A single point was set, yet the whole curve is stored.
    EXPECT_EQ(events[1].GetMember("intensityCurve").elements().size(), 256u);

    trace.frames.clear();  // a read without frames is not stored, nor are the spatial settings
    EXPECT_FALSE(ParseJsonText(TextOf(project.context, registry)).HasMember("optical"));
}

TEST(ProjectFileWriter, WritesNonFiniteValuesAsZeroAndEveryReverbSend) {
    SavedProject project;
    // JSON has no way to write infinity or NaN, so one such value written as it stands would make
    // the whole file unreadable.
    project.context.masterGain = std::numeric_limits<float>::infinity();
    project.context.refGain = std::numeric_limits<float>::quiet_NaN();
    project.document.userShapes.resize(1);
    project.document.userShapes[0].weight[0] = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < 16; ++i) project.context.reverb.groupSends[i] = float(i) / 16.0f;
    FileIdRegistry registry;
    const std::string text = TextOf(project.context, registry);
    const JsonValue root = ParseJsonText(text);
    EXPECT_TRUE(Contains(text, "\"masterGain\": 0,\n  \"refGain\": 0,\n"));
    EXPECT_TRUE(Contains(text, "\"weight\": [0,0,0,"));
    const JsonValue& reverb = root.GetMember("reverb");
    EXPECT_EQ(JsonMemberKeys(reverb), (std::vector<std::string>{"enabled", "size", "decay", "damping", "preDelay",
                                                                "diffusion", "modulation", "groupSends"}));
    // An ASSERT, because the next line reads element 15, which exists only if all sixteen are
    // there. Its value is 15 / 16 = 0.9375, exact in a float.
    ASSERT_EQ(reverb.GetMember("groupSends").elements().size(), 16u);
    EXPECT_EQ(reverb.GetMember("groupSends").GetElement(15).number(), 0.9375);
}

TEST(ProjectFileWriter, StoresAPictureInsideTheProjectFolderRelativeToIt) {
    TempDir dir;
    const std::string folder = dir.File("proj");
    fs::create_directories(folder + "/ref");
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/ref/cut.mp4", "picture"));
    SavedProject project;
    FileIdRegistry registry;
    struct Case {
        std::string video;
        std::string stored;
    };
    // The first two name one file, the second by way of "..", and both become ref/cut.mp4. The
    // other two lie outside the folder and keep their full path, though no such files exist.
    const Case cases[] = {
        {folder + "/ref/cut.mp4", "ref/cut.mp4"},
        {folder + "/ref/../ref/cut.mp4", "ref/cut.mp4"},
        {dir.File("elsewhere/cut.mp4"), dir.File("elsewhere/cut.mp4")},
        {dir.File("proj2/cut.mp4"), dir.File("proj2/cut.mp4")},  // a folder whose name begins the same
    };
    for (const Case& c : cases) {
        project.context.videoPath = c.video;
        EXPECT_EQ(ParseJsonText(TextOf(project.context, registry, folder)).GetMember("videoPath").text(), c.stored)
            << c.video;
    }
}

TEST(ProjectFileWriter, SavesAtomicallyAndCollectsTheAudio) {
    TempDir dir;
    const std::string source = dir.File("lib/hit.wav");
    fs::create_directories(dir.File("lib"));
    ASSERT_TRUE(qvtest::WriteTestWav(source, 0.1, 48000, 1));
    FileIdRegistry registry;
    SavedProject project;
    project.document.events.resize(1);
    project.document.layers.resize(1);
    project.document.layers[0].eventIdx = 0;
    project.document.layers[0].filepath = source;
    // Enters the source in the registry, so the same registry must go to WriteProjectFile:
    // fileRefs is expected to list this file under its new place in Audio.
    project.document.layers[0].fileId = GetFileId(source, registry).id;
    // Nothing has created proj/sub, so the save has to make the folders itself.
    const std::string path = dir.File("proj/sub/Film.qvproj");

    // Each capture must be fetched before the next one starts, since GoogleTest allows one stdout
    // capture at a time.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteProjectFile(path, project.context, registry));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Project] Saved " + path + " - 1 audio files collected\n");
    const JsonValue root = ParseJsonText(ReadFileBytes(path));
    EXPECT_EQ(root.GetMember("results").GetElement(0).GetMember("filepath").text(), "Audio/hit.wav");
    EXPECT_EQ(root.GetMember("fileRefs").GetElement(0).GetMember("path").text(), "Audio/hit.wav");
    EXPECT_TRUE(fs::exists(dir.File("proj/sub/Audio/hit.wav")));
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // A folder that cannot be made: false, nothing printed.
    SavedProject empty;
    // A regular file takes the name of the parent folder, so creating that folder fails.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir.File("blocked"), "a file where a folder should be"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteProjectFile(dir.File("blocked/Film.qvproj"), empty.context, registry));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A target that cannot be replaced: the move fails, is reported, and leaves no temporary file.
    const std::string folderTarget = dir.File("proj/taken.qvproj");
    // A folder with something in it cannot be replaced by moving a file onto it, so the save gets
    // as far as the move and fails there.
    fs::create_directories(folderTarget + "/inside");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteProjectFile(folderTarget, empty.context, registry));
    // Only the beginning of the message is compared.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("[Project] Rename failed: ", 0), 0u);
    EXPECT_FALSE(fs::exists(folderTarget + ".tmp"));
    EXPECT_TRUE(fs::is_directory(folderTarget + "/inside"));
}

}  // namespace
