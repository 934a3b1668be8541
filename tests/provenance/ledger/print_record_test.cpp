/*
 * Pins down the JSON text of a print record and the two capture functions that fill its inputs.
 * Two tests compare the whole text byte for byte, once with defaults and once with the optional
 * blocks present, so a change in field order, indentation or number format shows up. Another reads
 * the record back through the event and layer parsers, and the last checks which values the
 * captures copy and which they only point to. The operator and machine names come from environment
 * variables, so the fixture sets them before each test and puts the old values back afterwards.
 */
#include "provenance/ledger/print_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/app_version.h"
#include "foundation/json_reader.h"
#include "project/bus_layout.h"
#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"
#include "provenance/embed/provenance_json.h"

namespace {

// Fixes the machine and operator names for the life of the fixture.
class PrintRecordTest : public testing::Test {
protected:
    // The old values must be saved before setenv overwrites them. The environment belongs to the
    // whole process, so a value left behind would reach tests that run later.
    void SetUp() override {
        SaveVariable("COMPUTERNAME", savedMachine_, hadMachine_);
        SaveVariable("USERNAME", savedUser_, hadUser_);
        setenv("COMPUTERNAME", "STAGE-1", 1);
        setenv("USERNAME", "dana", 1);
    }
    void TearDown() override {
        RestoreVariable("COMPUTERNAME", savedMachine_, hadMachine_);
        RestoreVariable("USERNAME", savedUser_, hadUser_);
    }

    // The three values have to agree with RecordHead, which spells them out again. The token is a
    // tilde plus the first ten characters of the reference.
    static PrintIdentity Identity() {
        return {"00112233445566778899aabbccddeeff", "QV00248H6MAXS2EHRBM7V5XXVR", "~QV00248H6M"};
    }

private:
    // The flag keeps an unset variable apart from one set to an empty string. The value is copied
    // because a later setenv may invalidate the pointer getenv returned.
    static void SaveVariable(const char* name, std::string& saved, bool& had) {
        const char* value = std::getenv(name);
        had = value != nullptr;
        if (had) saved = value;
    }
    // A variable that did not exist is removed again; setting it to an empty string would leave
    // the environment different from before.
    static void RestoreVariable(const char* name, const std::string& saved, bool had) {
        if (had) setenv(name, saved.c_str(), 1);
        else unsetenv(name);
    }
    std::string savedMachine_, savedUser_;
    bool hadMachine_ = false, hadUser_ = false;
};

// The opening lines that both full-text tests expect. The version is a parameter because it
// changes with the build; the other values follow from Identity(), the fixture's variables and the
// fixed creation time. The platform line ties the expected text to Linux.
std::string RecordHead(const std::string& version) {
    return "{\n"
           "  \"qv_print_version\": 1,\n"
           "  \"minReaderVersion\": 1,\n"
           "  \"printId\": \"00112233445566778899aabbccddeeff\",\n"
           "  \"printToken\": \"~QV00248H6M\",\n"
           "  \"printRef\": \"QV00248H6MAXS2EHRBM7V5XXVR\",\n"
           "  \"parentPrintId\": \"\",\n"
           "  \"createdUTC\": \"2024-05-17T09:03:41Z\",\n"
           "  \"app\": \"Quorvane\",\n"
           "  \"appVersion\": \"" + version + "\",\n"
           "  \"platform\": \"linux\",\n"
           "  \"operator\": \"dana\",\n"
           "  \"machine\": \"STAGE-1\",\n";
}

// What is absent matters as much as what is written: an output hash of 0 leaves out "outputHash",
// no session leaves out "session", and no used files leave out "fileRefs". The PCM hash and the
// events and results lists are still written when empty.
TEST_F(PrintRecordTest, DefaultsWithoutReferencesGiveTheShortRecord) {
    FileIdRegistry registry;
    // After the creation time come the output hash, the output size and the PCM hash, as the full
    // record below shows with distinct values.
    const std::string text = BuildPrintRecordJson(Identity(), InitPrintInfo(), "2024-05-17T09:03:41Z", 0, 0, "", registry);
    EXPECT_EQ(text, RecordHead(AppVersion) +
                        "  \"operation\": \"\",\n"
                        "  \"outputPath\": \"\",\n"
                        "  \"outputName\": \"\",\n"
                        "  \"sampleRate\": 48000,\n"
                        "  \"bitDepth\": 24,\n"
                        "  \"channels\": 2,\n"
                        "  \"channelLayout\": \"stereo\",\n"
                        "  \"startTC\": 0,\n"
                        "  \"fps\": 0,\n"
                        "  \"durationSec\": 0,\n"
                        "  \"frames\": \"0\",\n"
                        "  \"outputSize\": \"0\",\n"
                        "  \"project\": \n"
                        "  {\n"
                        "    \"name\": \"\",\n"
                        "    \"uuid\": \"\",\n"
                        "    \"path\": \"\",\n"
                        "    \"savedBy\": \"" + std::string(AppVersion) + "\",\n"
                        "    \"videoPath\": \"\",\n"
                        "    \"videoStartTime\": 0\n"
                        "  },\n"
                        "  \"audioFingerprint\": \n"
                        "  {\n"
                        "    \"pcmHash\": \"\"\n"
                        "  },\n"
                        "  \"events\": \n"
                        "  [\n"
                        "  ],\n"
                        "  \"results\": \n"
                        "  [\n"
                        "  ]\n"
                        "}\n");
    // The text comparison fixes the layout, including the line break after a block's key; parsing
    // shows that this layout is still valid JSON.
    JsonValue parsed;
    EXPECT_TRUE(ParseJsonDocument(text, parsed));
}

TEST_F(PrintRecordTest, FullRecordWritesEveryBlockInOrder) {
    FileIdRegistry registry;
    // Only the first of the two banned ids is registered, so its reference can be written with
    // hash, size and path.
    RegisterFileRef({"00000000000000aa", "D:\\SFX\\door.wav", 0x1234, 4096, 0}, registry);
    TrackLayout layout;
    // The bus count limits what is written: "busOrder" and "groups" each get one entry in the
    // expected text.
    layout.busCount = 1;
    layout.nextBusId = 5;
    layout.buses[0].busId = 4;
    layout.buses[0].colorIdx = 2;
    layout.buses[0].targetLUFS = -23.5f;
    layout.buses[0].slotCount = 2;
    // A slot is written with its format number and a name looked up from it: kFormat51 gives 2 and
    // "5.1", while format 4 in the next slot has no name and gives "?".
    layout.buses[0].slots[0] = {2, kFormat51, {}};
    layout.buses[0].slots[1] = {1, 4, {}};
    // The quotes have to come out escaped in the record. snprintf keeps the text within the fixed
    // array and terminates it.
    std::snprintf(layout.buses[0].name, sizeof layout.buses[0].name, "FX \"A\"");
    ReverbSettings reverb;
    reverb.enabled = false;
    PrintSessionSettings session;
    // The session keeps pointers to the layout and the reverb, so both locals must live until the
    // record has been built.
    session.trackLayout = &layout;
    session.reverb = &reverb;
    session.deliveryTemplate = "bus declarations";
    // The line feed must appear as the two characters \n in the record, since JSON allows no raw
    // line break inside a string.
    session.deliveryReport = "2 tracks\nfolded 1";
    session.sourceTracks = 3;
    session.deliveredTracks = 2;
    session.folds = 1;
    session.groupGains = {1.0f, 0.5f};
    // The empty second root is expected in the output too, so the positions in the list stay as
    // given.
    session.libraryRoots = {"D:\\SFX", ""};
    // Banned ids bring in file references even without events or layers. The second id is unknown
    // to the registry and is written with an empty path and no hash or size.
    const std::vector<std::string> banned = {"00000000000000aa", "00000000000000bb"};

    PrintInfo info = InitPrintInfo();
    info.operation = "export_stem";
    info.outputPath = "C:\\Out\\Reel \"1\".wav";
    info.outputName = "Reel \"1\"";
    info.channels = 6;
    info.channelLayout = "5.1";
    // JSON has no NaN, so a start time that is not a number is expected as 0.
    info.startTC = std::nanf("");
    info.durationSec = 0.5f;
    // This rate is there to be replaced: CaptureProjectInfo below sets fps to 24, which is what
    // the record shows. Setting it after the capture would change the expected text.
    info.fps = 23.976f;
    // The count is too large for a signed 32-bit integer, as is the output size of 5000000000
    // passed below; the record writes both as strings.
    info.frames = 3000000000LL;
    // The project name is the file name without folder and extension, so "/p/Reel 1.qvproj" gives
    // "Reel 1".
    CaptureProjectInfo(info, "/p/Reel 1.qvproj", "/v/reel1.mov", 3600.0f, 24.0f);
    // Both assignments store addresses, so the banned list and the session must outlive the call
    // that builds the record.
    info.bannedFileIds = &banned;
    info.session = &session;
    const std::string text =
        BuildPrintRecordJson(Identity(), info, "2024-05-17T09:03:41Z", 0xabcdef, 5000000000ULL, "0123456789abcdef", registry);
    // Session fields the test never set appear with their default values, so a changed default in
    // the session or reverb settings breaks this text as well.
    EXPECT_EQ(text, RecordHead(AppVersion) +
                        "  \"operation\": \"export_stem\",\n"
                        "  \"outputPath\": \"C:\\\\Out\\\\Reel \\\"1\\\".wav\",\n"
                        "  \"outputName\": \"Reel \\\"1\\\"\",\n"
                        "  \"sampleRate\": 48000,\n"
                        "  \"bitDepth\": 24,\n"
                        "  \"channels\": 6,\n"
                        "  \"channelLayout\": \"5.1\",\n"
                        "  \"startTC\": 0,\n"
                        "  \"fps\": 24,\n"
                        "  \"durationSec\": 0.5,\n"
                        "  \"frames\": \"3000000000\",\n"
                        "  \"outputSize\": \"5000000000\",\n"
                        "  \"outputHash\": \"0000000000abcdef\",\n"
                        "  \"project\": \n"
                        "  {\n"
                        "    \"name\": \"Reel 1\",\n"
                        "    \"uuid\": \"\",\n"
                        "    \"path\": \"/p/Reel 1.qvproj\",\n"
                        "    \"savedBy\": \"" + std::string(AppVersion) + "\",\n"
                        "    \"videoPath\": \"/v/reel1.mov\",\n"
                        "    \"videoStartTime\": 3600\n"
                        "  },\n"
                        "  \"audioFingerprint\": \n"
                        "  {\n"
                        "    \"pcmHash\": \"0123456789abcdef\"\n"
                        "  },\n"
                        "  \"session\": \n"
                        "  {\n"
                        "    \"scaleType\": 0,\n"
                        "    \"scaleRoot\": 0,\n"
                        "    \"pitchShiftProb\": 0,\n"
                        "    \"freqShiftIntensity\": 0,\n"
                        "    \"reverseProb\": 0,\n"
                        "    \"normalizeLUFS\": true,\n"
                        "    \"maxEventDuration\": 30,\n"
                        "    \"alloyAlgorithm\": 2,\n"
                        "    \"alloyTransferDepth\": 0.2,\n"
                        "    \"alloyAttackGraft\": 0.03,\n"
                        "    \"alloyMicroPitch\": 0.03,\n"
                        "    \"alloyFilterBands\": 10,\n"
                        "    \"masterGain\": 1,\n"
                        "    \"spatialAmount\": 0,\n"
                        "    \"spatialDiffuse\": 0,\n"
                        "    \"spatialTargetLayout\": 0,\n"
                        "    \"groupGains\": \n"
                        "    [\n"
                        "      1,\n"
                        "      0.5\n"
                        "    ],\n"
                        "    \"libraryRoots\": \n"
                        "    [\n"
                        "      \"D:\\\\SFX\",\n"
                        "      \"\"\n"
                        "    ],\n"
                        "    \"reverb\": \n"
                        "    {\n"
                        "      \"enabled\": false,\n"
                        "      \"size\": 0.5,\n"
                        "      \"decay\": 0.5,\n"
                        "      \"damping\": 0.3,\n"
                        "      \"preDelay\": 0.015,\n"
                        "      \"diffusion\": 0.7,\n"
                        "      \"modulation\": 0.5,\n"
                        "      \"macro\": 0.65,\n"
                        "      \"groupSends\": \n"
                        "      [\n" +
                        [] {
                            std::string sends;
                            // Sixteen group sends at the default of 0.2, with a comma after all
                            // but the last. The float is expected in short form, not with the
                            // extra digits of its exact value.
                            for (int i = 0; i < 16; ++i) sends += std::string("        0.2") + (i < 15 ? ",\n" : "\n");
                            return sends;
                        }() +
                        "      ]\n"
                        "    },\n"
                        "    \"delivery\": \n"
                        "    {\n"
                        "      \"template\": \"bus declarations\",\n"
                        "      \"sourceTracks\": 3,\n"
                        "      \"deliveredTracks\": 2,\n"
                        "      \"folds\": 1,\n"
                        "      \"deferred\": 0,\n"
                        "      \"report\": \"2 tracks\\nfolded 1\"\n"
                        "    },\n"
                        "    \"trackLayout\": \n"
                        "    {\n"
                        "      \"busCount\": 1,\n"
                        "      \"nextBusId\": 5,\n"
                        "      \"busOrder\": \n"
                        "      [\n"
                        "        0\n"
                        "      ],\n"
                        "      \"shapeHome\": \n"
                        "      [\n" +
                        [&] {
                            std::string homes;
                            // The expected homes are read from the same layout, so this part
                            // checks the count, order and format of the list but not which bus a
                            // shape belongs to by default.
                            for (int i = 0; i < kEventShapeCount; ++i) {
                                homes += "        " + std::to_string(layout.shapeHome[i]) + (i + 1 < kEventShapeCount ? ",\n" : "\n");
                            }
                            return homes;
                        }() +
                        "      ],\n"
                        "      \"groups\": \n"
                        "      [\n"
                        "        {\n"
                        "          \"name\": \"FX \\\"A\\\"\",\n"
                        "          \"busId\": 4,\n"
                        "          \"colorIdx\": 2,\n"
                        "          \"targetLUFS\": -23.5,\n"
                        "          \"slots\": \n"
                        "          [\n"
                        "            { \n"
                        "            \"n\": 2,\n"
                        "            \"fmt\": 2,\n"
                        "            \"fmtName\": \"5.1\" },\n"
                        "            { \n"
                        "            \"n\": 1,\n"
                        "            \"fmt\": 4,\n"
                        "            \"fmtName\": \"?\" }\n"
                        "          ]\n"
                        "        }\n"
                        "      ]\n"
                        "    }\n"
                        "  },\n"
                        "  \"events\": \n"
                        "  [\n"
                        "  ],\n"
                        "  \"results\": \n"
                        "  [\n"
                        "  ],\n"
                        "  \"fileRefs\": \n"
                        "  [\n"
                        "    {\n"
                        "      \"id\": \"00000000000000aa\",\n"
                        "      \"hash\": \"0000000000001234\",\n"
                        "      \"size\": \"4096\",\n"
                        "      \"path\": \"D:\\\\SFX\\\\door.wav\"\n"
                        "    },\n"
                        "    {\n"
                        "      \"id\": \"00000000000000bb\",\n"
                        "      \"path\": \"\"\n"
                        "    }\n"
                        "  ]\n"
                        "}\n");
}

// Parses the events and results entries with the event and layer parsers, so the record has to
// hold the same objects those parsers read elsewhere.
TEST_F(PrintRecordTest, EventsAndLayersAreTheCodecsObjects) {
    FileIdRegistry registry;
    Event event;
    InitEvent(event);
    event.time = 2.5f;
    Layer layer;
    InitLayer(layer);
    layer.filepath = "/lib/door.wav";
    layer.fileId = "00000000000000cc";
    layer.startTime = 1.25f;
    const std::vector<Event> events = {event};
    // The same layer appears twice, to show that results keep both entries while the file they
    // share gets one reference.
    const std::vector<Layer> layers = {layer, layer};
    PrintInfo info = InitPrintInfo();
    // The info holds pointers to these vectors, so they must stay alive and unchanged until the
    // record text is built.
    info.events = &events;
    info.layers = &layers;
    const std::string text = BuildPrintRecordJson(Identity(), info, "2024-05-17T09:03:41Z", 0, 0, "", registry);
    JsonValue record;
    ASSERT_TRUE(ParseJsonDocument(text, record));
    ASSERT_EQ(record.GetMember("events").elements().size(), 1u);
    ASSERT_EQ(record.GetMember("results").elements().size(), 2u);
    Event eventBack;
    // The target is initialised before parsing, so fields the parser does not set have defined
    // values.
    InitEvent(eventBack);
    ParseEventJson(eventBack, record.GetMember("events").GetElement(0), false, kProvenanceUserShapeCount, registry);
    EXPECT_FLOAT_EQ(eventBack.time, 2.5f);
    Layer layerBack;
    InitLayer(layerBack);
    // The second entry is read here, which shows that the repeated layer is written out in full
    // and not shortened.
    ParseLayerJson(layerBack, record.GetMember("results").GetElement(1), registry);
    EXPECT_EQ(layerBack.filepath, "/lib/door.wav");
    EXPECT_EQ(layerBack.fileId, "00000000000000cc");
    EXPECT_FLOAT_EQ(layerBack.startTime, 1.25f);
    // One reference for the file both layers use, unknown to the registry.
    const JsonValue& refs = record.GetMember("fileRefs");
    ASSERT_EQ(refs.elements().size(), 1u);
    EXPECT_EQ(refs.GetElement(0).GetMember("id").text(), "00000000000000cc");
    // The path in a reference comes from the registry alone: it stays empty here although the
    // layer carries "/lib/door.wav".
    EXPECT_EQ(refs.GetElement(0).GetMember("path").text(), "");
}

TEST_F(PrintRecordTest, CaptureTakesTheSnapshotsItIsGiven) {
    PrintInfo unsaved = InitPrintInfo();
    // With no project path the name becomes "Untitled" while the path stays empty; a record built
    // without any capture has an empty name instead.
    CaptureProjectInfo(unsaved, "", "", 0.0f, 25.0f);
    EXPECT_EQ(unsaved.projectName, "Untitled");
    EXPECT_EQ(unsaved.projectPath, "");
    EXPECT_FLOAT_EQ(unsaved.fps, 25.0f);

    ProjectDocumentFields document;
    document.scaleType = 3;
    // The values differ from the session defaults of 10 and true seen in the full record, so a
    // field the capture forgot to copy would fail the checks below.
    document.alloyFilterBands = 7;
    document.normalizeLUFS = false;
    PrintLiveValues live;
    live.masterGain = 0.75f;
    live.groupGains = {0.5f};
    live.reverb.size = 0.9f;
    live.spatialAmount = 0.4f;
    // This value changes its name on the way and arrives as spatialTargetLayout.
    live.exportWavLayout = 2;
    live.libraryRoots = {"/lib"};
    // The result is only partly a copy: gains, roots and plain numbers are copied, but the track
    // layout and reverb are pointers into document and live. Both must outlive the session, and
    // later changes to them show through it.
    const PrintSessionSettings session = CaptureSessionSettings(document, live);
    EXPECT_EQ(session.scaleType, 3);
    EXPECT_EQ(session.alloyFilterBands, 7);
    EXPECT_FALSE(session.normalizeLUFS);
    EXPECT_FLOAT_EQ(session.masterGain, 0.75f);
    EXPECT_EQ(session.groupGains, live.groupGains);
    EXPECT_EQ(session.trackLayout, &document.trackLayout);
    EXPECT_EQ(session.reverb, &live.reverb);
    EXPECT_EQ(session.spatialTargetLayout, 2);
    EXPECT_EQ(session.libraryRoots, live.libraryRoots);
    // The capture leaves the delivery template empty; a caller that has one sets it afterwards, as
    // the full record test does by hand.
    EXPECT_TRUE(session.deliveryTemplate.empty());
}

}  // namespace
