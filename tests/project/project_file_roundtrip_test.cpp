// A project with something in every section is saved, opened in a fresh session and saved again:
// the second file must be the first byte for byte.

#include "foundation/fixed_text.h"
#include "project/event_curves.h"
#include "project/project_file_reader.h"
#include "project/project_file_writer.h"
#include "project/project_settings_reader.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFileBytes;
using qvtest::TempDir;

// Owns a complete first session: the files on disk, the document, the trace, the registry and the
// save context. The order of the members matters, because dir has to exist before the path
// initialisers below can call it. The context holds plain pointers to document and trace inside
// the same object, so a copied Fixture would still save the original's data. Use it in place, as
// both tests do.
struct Fixture {
    TempDir dir;
    std::string projectPath = dir.File("proj/Film.qvproj");
    std::string hit = dir.File("lib/hit.wav");
    std::string rain = dir.File("lib/sub/rain.wav");
    // The picture sits under proj/, the folder of the project file, while the two sounds sit
    // outside it in lib/. The save therefore has one file it can refer to in place and two it has
    // to collect.
    std::string picture = dir.File("proj/ref/cut.mp4");
    ProjectDocument document;
    TraceAnalysisHead trace;
    ProjectSaveContext context;
    FileIdRegistry registry;  // the first session's

    // The files are written before FillDocument runs, because that step asks GetFileId for the ids
    // of hit and rain. FillContext stores only the addresses of document and trace, so a test may
    // still change either one between construction and saving.
    Fixture() {
        context.isAudioFile = [](const std::string&) { return true; };  // the fixtures are small text files
        fs::create_directories(dir.File("lib/sub"));
        // Creating proj/ref also creates its parent proj, the folder the project file is written
        // into.
        fs::create_directories(dir.File("proj/ref"));
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used
        // in a constructor. A failed write is recorded and construction carries on.
        EXPECT_TRUE(qvtest::WriteTestWav(hit, 0.2, 48000, 1));
        EXPECT_TRUE(qvtest::WriteTestWav(rain, 0.3, 48000, 2));
        EXPECT_TRUE(qvtest::WriteFileBytes(picture, "picture"));
        FillDocument();
        FillTrace();
        FillContext();
    }

    void FillDocument() {
        ProjectDocument& d = document;
        d.totalDuration = 95.5f;
        d.fps = 23.976f;
        d.startTC = 3600.0f;
        d.maxEventDuration = 45.0f;
        d.scaleType = 3;
        d.scaleRoot = 7;
        d.pitchShiftProb = 20;
        d.freqShiftIntensity = 10;
        d.reverseProb = 5;
        d.normalizeLUFS = false;
        d.alloyAlgorithm = 1;
        d.alloyTransferDepth = 0.4f;
        d.alloyAttackGraft = 0.1f;
        d.alloyMicroPitch = 0.05f;
        d.alloyFilterBands = 12;

        TrackLayout& layout = d.trackLayout;
        layout.busCount = 4;
        // Index 3 is the last bus that busCount = 4 covers. The bus gets id 7, so its position and
        // its id differ, and a mix-up of the two would show.
        Bus& dialog = layout.buses[3];
        // The two escaped bytes are the UTF-8 form of one accented letter, so the comparison
        // covers text outside ASCII too. A hex escape swallows every hex digit that follows it, so
        // text added after it needs a separate literal.
        CopyFixedText(dialog.name, "Dialog \xC3\xA9");
        dialog.busId = 7;
        dialog.colorIdx = 5;
        dialog.targetLUFS = -20.0f;
        dialog.slotCount = 2;
        dialog.slots[0] = BusSlot{2, kFormatStereo, {}};
        CopyFixedText(dialog.slots[0].label, "Main");
        dialog.slots[1] = BusSlot{6, kFormat51, {}};
        // A permutation of 0 to 3 that is not in ascending order, so an order rebuilt from the bus
        // positions would not match.
        const int order[4] = {3, 0, 2, 1};
        for (int i = 0; i < 4; ++i) layout.busOrder[i] = order[i];
        layout.nextBusId = 8;
        // The value matches Dialog's busId, 7, and not its index, 3. nextBusId is one above that
        // id.
        layout.shapeHome[kShapeBed] = 7;

        // This path does not exist, yet the test expects only the lost layer's file to be reported
        // missing.
        d.bannedFiles = {"/elsewhere/banned.wav"};
        d.bannedFileIds = {"00000000000000ee"};

        UserShape shape;
        CopyFixedText(shape.name, "Whoosh");
        // The inner quotes have to be escaped in JSON on writing and restored on reading.
        CopyFixedText(shape.keywords, "air \"fast\"");
        shape.defaultDuration = 1.5f;
        shape.spread = 0.2f;
        shape.weightCenter = 0.7f;
        shape.intensityScale = 0.9f;
        shape.weightOffset = 0.1f;
        shape.syncOffset = 0.25f;
        InitEventCurves(kShapeBloom, 0.7f, 0.2f, shape.weight, shape.intensity, 0.5f);
        d.userShapes.push_back(shape);

        // The ids are taken once, up front, and shared by the pinned files and layers below. They
        // are registered in the same registry that the tests hand to WriteProjectFile.
        const std::string hitId = GetFileId(hit, registry).id;
        const std::string rainId = GetFileId(rain, registry).id;

        Event spot;
        spot.time = 1.25f;
        spot.duration = 0.5f;
        spot.shape = kShapeSpot;
        spot.userShapeIdx = 0;
        spot.sceneLink = 0;
        CopyFixedText(spot.keywords, "door slam");
        InitEventCurves(kShapeSpot, 0.5f, 0.3f, spot.weight, spot.intensity, 0.0f);
        Event bed;
        bed.time = 10.0f;
        bed.duration = 20.0f;
        bed.shape = kShapeBed;
        bed.pinned = true;
        // The four lists describe the one pinned file in step: path, id, loop flag and weight. A
        // second file needs an entry in each.
        bed.pinnedFiles = {rain};
        bed.pinnedFileIds = {rainId};
        bed.bedLayerLoop = {1};
        bed.bedLayerWeight = {0.75f};
        bed.panManual = true;
        bed.panX = -0.5f;
        InitEventCurves(kShapeBed, 0.3f, 0.3f, bed.weight, bed.intensity, 0.0f);
        Event clip;
        clip.time = 40.0f;
        clip.duration = 3.0f;
        clip.shape = kShapeClip;
        clip.pinned = true;
        CopyFixedText(clip.pinnedFile, hit);
        clip.pinnedFileId = hitId;
        // The window ends at 0.05 + 0.15 = 0.2, which is the length given to WriteTestWav for hit.
        clip.clipSourceOffset = 0.05f;
        clip.clipSourceDuration = 0.15f;
        // The event is copied here, so spot has to be complete by this point.
        clip.bounceSource = {spot};
        // The eventIdx of the layers below counts in this order: 0 is spot, 1 is bed, 2 is clip.
        d.events = {spot, bed, clip};

        Layer region;
        region.name = "Door Slam";
        region.filepath = hit;
        region.fileId = hitId;
        region.startTime = 1.0f;
        region.duration = 0.2f;
        region.eventIdx = 0;
        region.group = 3;
        region.hasIntGain = true;
        float* gain = region.intGain.Edit();
        // A ramp in steps of 1/255, so point 51 holds 0.2. Most of these values have no short
        // decimal form, which tests how the curve is written as text.
        for (int i = 0; i < kLayerCurvePoints; ++i) gain[i] = float(i) / 255.0f;
        // Copied after the curve is filled, so alloy starts with the same gain curve, event 0 and
        // group 3, and differs in its mode and second source.
        Layer alloy = region;
        alloy.procMode = kProcAlloy;
        alloy.alloyMid = LayerSource{rain, rainId, 0.1f, 0.2f, "Rain"};
        Layer fill;
        fill.name = "Rain bed";
        fill.filepath = rain;
        fill.fileId = rainId;
        fill.eventIdx = 1;
        fill.procMode = kProcFill;
        fill.fmt = kFormatStereo;
        fill.fillChunks = {{0, 4800, 0}, {2400, 4800, 480}};
        Layer lost;  // a source that is gone: kept as it was, with its id
        lost.name = "Lost";
        lost.filepath = "/elsewhere/lost.wav";
        lost.fileId = "00000000000000cc";
        lost.eventIdx = 2;
        lost.muted = true;
        // There is no file on disk to take an id from, so the reference is registered by hand. The
        // second session starts with an empty registry, so what it saves about this file has to
        // come from the first project file.
        RegisterFileRef(FileRef{lost.fileId, lost.filepath, 0x1234, 99}, registry);
        // The tests rely on this order: they look up region as layer 0 and fill as results element
        // 2.
        d.layers = {region, alloy, fill, lost};
        d.built = true;
    }

    void FillTrace() {
        trace.valid = true;
        trace.durationSec = 12.5f;
        trace.analysisFps = 10.0f;
        // Has to agree with the size given to frames below. At 10 frames per second the three
        // frames fall at 0, 0.1 and 0.2 s.
        trace.numFrames = 3;
        trace.maxComposite = 0.8f;
        trace.frames.resize(3);
        for (int i = 0; i < 3; ++i) {
            TraceFrame& f = trace.frames[i];
            f.time = 0.1f * float(i);
            f.brightness = 0.3f + 0.01f * float(i);
            // The first frame has nothing before it, so its delta is 0. The others match the
            // brightness steps 0.30, 0.31, 0.32.
            f.brightnessDelta = i ? 0.01f : 0.0f;
            f.motion = 0.02f * float(i);
            f.histogramDiff = 0.125f;
            f.colorTemp = -0.25f;
            f.saturation = 0.4f;
            f.impact = 0.5f;
            f.flow = 0.33333f;
            f.composite = 0.8f;
            f.adaptiveThr = 0.05f;
        }
        TraceEvent plain;
        plain.time = 0.1f;
        plain.type = 1;
        plain.confidence = 0.6f;
        plain.tier = 1;
        plain.suggestedShape = kShapeBloom;
        TraceEvent full = plain;
        full.hasIntensityCurve = true;
        // A sawtooth: it climbs from 0 to 1 at i = 16, drops to 0 at 17, and ends on 0 because 255
        // is 15 times 17. Sixteenths are exact in binary. The event plain has no curve, so both
        // forms are saved.
        for (int i = 0; i < 256; ++i) full.intensityCurve[i] = float(i % 17) / 16.0f;
        CopyFixedText(full.keywords, "flash");
        CopyFixedText(full.presetName, "Impact");
        full.accepted = false;
        full.peelLayer = 2;
        trace.events = {plain, full};
    }

    void FillContext() {
        ProjectSaveContext& c = context;
        c.document = &document;
        c.videoPath = picture;
        c.videoStartTime = 2.5f;
        c.libraryPaths = {dir.File("lib"), ""};
        // The line break has to survive as a JSON escape.
        c.projectDescription = "Reel 2\nsecond line";
        c.projectSampleRate = 96000;
        // Switches not set here keep their defaults, but ContextFromRead copies those as well.
        c.exportSwitches.handleDuration = 2.0f;
        c.exportSwitches.handleFullSource = false;
        c.exportSwitches.fadeInDuration = 0.02f;
        c.exportSwitches.fadeOutDuration = 0.1f;
        c.exportSwitches.exportAAFMarkers = true;
        c.exportSwitches.exportFormatWAV = true;
        c.exportSwitches.exportWavStems = true;
        c.exportSwitches.exportAAFSourceChannels = true;
        c.reverb.enabled = false;
        c.reverb.size = 0.8f;
        c.reverb.preDelay = 0.05f;
        // A different value per group, so a dropped or shifted index shows. The last one is 15 /
        // 20 = 0.75, which the test checks by name.
        for (int i = 0; i < 16; ++i) c.reverb.groupSends[i] = float(i) / 20.0f;
        c.workAreaIn = 1.0f;
        c.workAreaOut = 20.0f;
        Scene scene;
        CopyFixedText(scene.name, "Opening");
        scene.inTime = 0.0f;
        scene.outTime = 30.0f;
        CopyFixedText(scene.keywords, "city");
        c.scenes = {scene};
        c.trace = &trace;
        c.opticalDetail = 0.6f;
        c.traceKeepAbove = false;
        c.spatialAmount = 0.9f;
        c.spatialDiffuse = 1.0f;
        c.linkedGroups = {"Hits", "Doors"};
        c.masterGain = 0.8f;
        c.refGain = 0.5f;
        // Runs from 1.0 to 1 + 15/8 = 2.875, again with no two groups alike.
        for (int i = 0; i < 16; ++i) c.groupGains[i] = 1.0f + float(i) / 8.0f;
    }
};

// The context a session that opened the file would save with.
ProjectSaveContext ContextFromRead(ProjectDocument& document, const ProjectLoadResult& result,
                                   const ProjectFileSettings& settings) {
    // The result borrows document and result.trace by address, so both must outlive the save. Pass
    // a named ProjectLoadResult, as the callers do, since a temporary would leave the trace
    // pointer dangling.
    ProjectSaveContext c;
    c.document = &document;
    c.isAudioFile = [](const std::string&) { return true; };  // the fixtures are small text files
    c.videoPath = result.videoPath;
    c.videoStartTime = result.videoStartTime;
    c.libraryPaths = result.libraryPaths;
    c.projectDescription = result.projectDescription;
    c.projectSampleRate = result.projectSampleRate;
    // Copied field by field, so a new switch needs a line here. Without it the second save falls
    // back to the default, and the byte comparison notices only if the fixture sets that switch to
    // something else.
    c.exportSwitches.exportWithHandles = settings.exportSwitches.exportWithHandles;
    c.exportSwitches.handleDuration = settings.exportSwitches.handleDuration;
    c.exportSwitches.handleFullSource = settings.exportSwitches.handleFullSource;
    c.exportSwitches.fadeInDuration = settings.exportSwitches.fadeInDuration;
    c.exportSwitches.fadeOutDuration = settings.exportSwitches.fadeOutDuration;
    c.exportSwitches.snapToFrames = settings.exportSwitches.snapToFrames;
    c.exportSwitches.exportAAFMarkers = settings.exportSwitches.exportAAFMarkers;
    c.exportSwitches.exportAAFVolAuto = settings.exportSwitches.exportAAFVolAuto;
    c.exportSwitches.exportFillVirtual = settings.exportSwitches.exportFillVirtual;
    c.exportSwitches.exportFormatAAF = settings.exportSwitches.exportFormatAAF;
    c.exportSwitches.exportFormatWAV = settings.exportSwitches.exportFormatWAV;
    c.exportSwitches.exportWavMixdown = settings.exportSwitches.exportWavMixdown;
    c.exportSwitches.exportWavStems = settings.exportSwitches.exportWavStems;
    c.exportSwitches.exportWavTracks = settings.exportSwitches.exportWavTracks;
    c.exportSwitches.exportWavClips = settings.exportSwitches.exportWavClips;
    c.exportSwitches.exportReverbStem = settings.exportSwitches.exportReverbStem;
    c.exportSwitches.exportAAFSourceChannels = settings.exportSwitches.exportAAFSourceChannels;
    c.reverb = settings.reverb;
    c.workAreaIn = settings.workAreaIn;
    c.workAreaOut = settings.workAreaOut;
    c.scenes = settings.scenes;
    c.trace = &result.trace;
    c.opticalDetail = result.opticalDetail;
    c.traceKeepAbove = result.traceKeepAbove;
    c.spatialAmount = result.spatialAmount;
    c.spatialDiffuse = result.spatialDiffuse;
    c.linkedGroups = result.linkedGroups;
    c.masterGain = settings.masterGain;
    c.refGain = settings.refGain;
    for (int i = 0; i < kMaxBusses; ++i) c.groupGains[i] = settings.groupGains[i];
    return c;
}

TEST(ProjectFileRoundTrip, SavedOpenedAndSavedAgainIsByteIdentical) {
    Fixture fixture;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteProjectFile(fixture.projectPath, fixture.context, fixture.registry));
    // Two files, although several layers, a pinned list and a clip refer to them: each is counted
    // once, and the lost source is not counted. Fetching the text also ends the capture, which has
    // to happen before the next one starts, since gtest allows one stdout capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Project] Saved " + fixture.projectPath + " - 2 audio files collected\n");
    // Kept in memory because the second save overwrites the same path.
    const std::string first = ReadFileBytes(fixture.projectPath);

    // Every section is there, so the comparison covers them all.
    const JsonValue root = qvtest::ParseJsonText(first);
    for (const char* key : {"projectDescription", "bannedFileIds", "fileRefs", "linkedGroups", "optical"})
        EXPECT_TRUE(root.HasMember(key)) << key;
    // Stored relative to the project folder. The rain layer, which came from lib/sub, now points
    // at its collected copy in Audio.
    EXPECT_EQ(root.GetMember("videoPath").text(), "ref/cut.mp4");
    EXPECT_EQ(root.GetMember("results").GetElement(2).GetMember("filepath").text(), "Audio/rain.wav");

    // Empty, unlike fixture.registry, so no id can carry over from the first session except
    // through the file.
    FileIdRegistry nextSession;
    ProjectDocument opened;
    ProjectFileSettings settings;
    const ProjectLoadResult result = ReadProjectFileAndSettings(fixture.projectPath, opened, settings, nextSession);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.damaged);  // every value the writer writes has the type its reader asks for
    EXPECT_EQ(result.warning, "");
    // A missing source is reported here without making the load fail: ok is still true and all
    // four layers are kept.
    EXPECT_EQ(result.missingFiles, std::vector<std::string>{"/elsewhere/lost.wav"});
    EXPECT_EQ(opened.events.size(), 3u);
    EXPECT_EQ(opened.layers.size(), 4u);
    // The layer now refers to the collected copy, not to lib/hit.wav. weakly_canonical resolves
    // symbolic links, which matters where the system's temp folder is reached through one.
    EXPECT_EQ(fs::path(opened.layers[0].filepath), fs::weakly_canonical(fixture.dir.File("proj/Audio/hit.wav")));
    EXPECT_FLOAT_EQ(settings.reverb.groupSends[15], 0.75f);  // every send survives
    // The settings of the one reading are those the settings reader gives on its own.
    EXPECT_EQ(BuildProjectFileText(ContextFromRead(opened, result, settings), "/p", {}, nextSession),
              BuildProjectFileText(ContextFromRead(opened, result, ReadProjectSettings(fixture.projectPath)), "/p", {},
                                   nextSession));

    testing::internal::CaptureStdout();
    // Saves with the registry that reading filled, not the fixture's. The opened layers already
    // point into proj/Audio and must come out as the same relative paths.
    ASSERT_TRUE(WriteProjectFile(fixture.projectPath, ContextFromRead(opened, result, settings), nextSession));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFileBytes(fixture.projectPath), first);
}

// Stored times read back to the same value: six significant digits would move a layer at 214.73537 s
// by 18 samples and put everything past 1,000 s on a 10 ms grid.
TEST(ProjectFileRoundTrip, TimesReadBackAsTheyWere) {
    Fixture fixture;
    // The edits are made before saving, and the writer sees them because the context points at
    // this same document.
    fixture.document.layers[0].startTime = 214.73537f;
    fixture.document.layers[0].deconOffset = -0.0123457f;
    fixture.document.layers[0].duration = 1.2222084f;
    // Near 1000 neighbouring floats are about 0.00006 apart, so the digits after 1000.01 are real
    // information. With six significant digits the value would come back as 1000.01.
    fixture.document.events[0].time = 1000.0123f;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteProjectFile(fixture.projectPath, fixture.context, fixture.registry));
    testing::internal::GetCapturedStdout();

    FileIdRegistry nextSession;
    ProjectDocument opened;
    ProjectFileSettings settings;
    const ProjectLoadResult result = ReadProjectFileAndSettings(fixture.projectPath, opened, settings, nextSession);
    ASSERT_TRUE(result.ok) << result.error;
    // ASSERT stops the test here, because indexing an empty vector below would be undefined
    // behaviour.
    ASSERT_FALSE(opened.layers.empty());
    ASSERT_FALSE(opened.events.empty());
    // EXPECT_EQ asks for the identical float. EXPECT_FLOAT_EQ would accept a value up to four
    // representable steps away and hide a small loss of digits.
    EXPECT_EQ(opened.layers[0].startTime, 214.73537f);
    EXPECT_EQ(opened.layers[0].deconOffset, -0.0123457f);
    EXPECT_EQ(opened.layers[0].duration, 1.2222084f);
    EXPECT_EQ(opened.events[0].time, 1000.0123f);
}

}  // namespace
