// The inspector regions' window-free edits: curve drags, picture tracing, the Bed file list's
// moves and removals, the Clip's file replacement and what the Clip panel reads from a file.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/edit/bed_file_commands.h"
#include "app/edit/clip_file_commands.h"
#include "app/edit/clip_file_info.h"
#include "app/edit/curve_edits.h"
#include "app/edit/trace_curves.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "foundation/fixed_text.h"
#include "library/generate/bed_layers.h"
#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// The reset is done in the constructor and destructor, so the globals are clean before the body
// runs and again after it, also when an assertion ends the test early.
class InspectorRegionEditsTest : public ::testing::Test {
protected:
    InspectorRegionEditsTest() { ResetDocumentGlobals(); }
    ~InspectorRegionEditsTest() override { ResetDocumentGlobals(); }

    // Appends a Bed whose file, id, loop and weight lists have one entry per file, and returns its
    // index. Id and weight are derived from the file's name and place ("id-a" with 0.1, "id-b"
    // with 0.2), so a test can tell whether they travelled with their file. No layers are made; a
    // test that needs them calls SyncBedLayers.
    static int AddBed(const std::vector<std::string>& files) {
        Event bed;
        bed.shape = kShapeBed;
        bed.time = 2;
        bed.duration = 4;
        bed.pinnedFiles = files;
        for (const std::string& f : files) bed.pinnedFileIds.push_back("id-" + f);
        bed.bedLayerLoop.assign(files.size(), 0);
        for (std::size_t i = 0; i < files.size(); ++i) bed.bedLayerWeight.push_back(0.1f * static_cast<float>(i + 1));
        gDoc.events.push_back(bed);
        return static_cast<int>(gDoc.events.size()) - 1;
    }

    // Holds the audio files that a test writes. Each test has its own, since the fixture is built
    // anew for each one.
    qvtest::TempDir dir_;
};

// Upward movement is negative. The offset changes by -d / height and the scale by twice that, then
// each is clamped, to -1..1 and 0..2. For d = 25 on a plot of 100 the offset falls by 0.25 and the
// scale by 0.5.
TEST_F(InspectorRegionEditsTest, CurveDragsMoveOffsetAndScaleWithinTheirRanges) {
    struct Case {
        float startOffset, startScale, d, height, offset, scale;
    } cases[] = {
        {0.0f, 1.0f, -100, 100, 1.0f, 2.0f},   // a full height up: offset +1, scale capped at 2
        {0.5f, 1.0f, -100, 100, 1.0f, 2.0f},   // never beyond the top
        {0.0f, 1.0f, -50, 100, 0.5f, 2.0f},    // half the height up raises the scale by 1
        {0.0f, 1.0f, 25, 100, -0.25f, 0.5f},   // down lowers both
        {-0.9f, 0.1f, 100, 100, -1.0f, 0.0f},  // floors
        {0.3f, 1.2f, 0, 100, 0.3f, 1.2f},      // no movement, no change
        {0.3f, 1.2f, 10, 0, 0.3f, 1.2f},       // a plot without height changes nothing
    };
    for (const Case& c : cases) {
        Event e;
        e.weightOffset = c.startOffset;
        e.intensityScale = c.startScale;
        e.locked = true;
        // Both drags act on one event but on different fields, so one case can check the two
        // together.
        DragWeightOffset(e, c.d, c.height);
        DragIntensityScale(e, c.d, c.height);
        EXPECT_NEAR(e.weightOffset, c.offset, 1e-5f) << c.d;
        EXPECT_NEAR(e.intensityScale, c.scale, 1e-5f) << c.d;
        // The lock is released only by a drag that counts. No movement, or a plot without height,
        // which would mean a division by zero, leaves the event as it was.
        EXPECT_EQ(e.locked, c.d == 0 || c.height == 0) << c.d;
    }
}

TEST_F(InspectorRegionEditsTest, SyncMarkerShowsOnlyForPeakEventsWithLength) {
    Event e;
    e.duration = 2;
    e.intensityMode = 0;
    EXPECT_TRUE(ShowsSyncMarker(e));
    // One millisecond is more than zero but still counts as no length to place a marker on.
    e.duration = 0.001f;
    EXPECT_FALSE(ShowsSyncMarker(e));
    e.duration = 2;
    e.intensityMode = 2;
    EXPECT_FALSE(ShowsSyncMarker(e));
}

TEST_F(InspectorRegionEditsTest, SyncDragMovesTheSyncPointAndThePlayheadWhileStopped) {
    Event bloom;
    bloom.shape = kShapeBloom;
    bloom.time = 7;
    bloom.duration = 4;
    gDoc.events.push_back(bloom);
    gApp.playhead = 1;
    // The fraction is taken of the event's length: 0.75 * 4 s = 3 s. While playback is stopped the
    // playhead jumps to the event's time, 7, where the sync point lies.
    MoveSyncPointAlongPlot(0, 0.75f);
    EXPECT_FLOAT_EQ(gDoc.events[0].syncOffset, 3.0f);
    EXPECT_FLOAT_EQ(gApp.playhead, 7.0f);
    // The re-derived peak sits near three quarters of the curve.
    const float* curve = gDoc.events[0].intensity;
    // The distance from the start of the curve to its highest point is the index of the peak; 0.75
    // * 255 is about 191.
    const int peak = static_cast<int>(std::max_element(curve, curve + kCurvePoints) - curve);
    EXPECT_NEAR(peak, 191, 3);
    // During playback the playhead belongs to the transport and must stay at 1. The fraction of 2
    // is cut to 1, so the offset ends at the full 4 s.
    gApp.playing = true;
    gApp.playhead = 1;
    MoveSyncPointAlongPlot(0, 2.0f);
    EXPECT_FLOAT_EQ(gDoc.events[0].syncOffset, 4.0f);
    EXPECT_FLOAT_EQ(gApp.playhead, 1.0f);
}

TEST_F(InspectorRegionEditsTest, TracingFillsBothCurvesFromTheAnalysisWindow) {
    TraceAnalysis& a = gApp.traceAnalysis;
    a.valid = true;
    // At one frame per second, frame k lies at k seconds, which keeps the interpolation below easy
    // to follow.
    a.analysisFps = 1;
    a.frames.resize(3);
    const float composite[] = {0.1f, 0.3f, 0.2f};
    const float brightness[] = {0.0f, 1.0f, 0.4f};
    for (int k = 0; k < 3; ++k) {
        a.frames[k].composite = composite[k];
        a.frames[k].brightness = brightness[k];
    }
    a.numFrames = 3;
    ASSERT_TRUE(TraceCurvesAvailable());
    Event e;
    e.time = 0.5f;
    // Curve point i lies at 0.5 + 5.1 * i / 255 seconds, so one step is 0.02 s. Points 0, 50 and
    // 255 fall at 0.5, 1.5 and 5.6 s.
    e.duration = 5.1f;  // runs past the last frame (at 2 s)
    e.locked = true;
    TraceCurvesFromPicture(e);
    struct Point {
        int i;
        float intensity, weight;
    } points[] = {
        {0, 0.4f, 0.55f},     // t 0.5: c 0.2, b 0.5
        {50, 0.6f, 0.8f},     // t 1.5: c 0.25, b 0.7 -> 2c 0.5? see below
        {255, 0.4f, 0.5f},    // t 5.6: held at the last frame
    };
    // These two lines replace the table's values for point 50. Halfway between frames 1 and 2 the
    // composite is 0.25 and the brightness 0.7, so the intensity is 0.5 and the weight 0.3 + 0.35
    // = 0.65.
    points[1].intensity = 2 * 0.25f;
    points[1].weight = 0.3f + 0.5f * 0.7f;
    for (const Point& p : points) {
        EXPECT_NEAR(e.intensity[p.i], p.intensity, 1e-4f) << p.i;
        EXPECT_NEAR(e.weight[p.i], p.weight, 1e-4f) << p.i;
    }
    EXPECT_FALSE(e.locked);
    // One frame is left while numFrames still says 3, and tracing is no longer offered.
    a.frames.resize(1);
    EXPECT_FALSE(TraceCurvesAvailable());
}

// A boundary counts the gaps of the list before the move: 0 is above the first file and 3 below
// the last. Taking file 0 to boundary 2 puts it at index 1, since its own removal shifts the
// others up. Boundaries 0 and 1 are the gaps on either side of file 0, so they change nothing.
// Index 3 names no file and is refused.
TEST_F(InspectorRegionEditsTest, BedMovesKeepTheFourListsInStep) {
    struct Case {
        int from, boundary;
        std::vector<std::string> order;
        bool moved;
    } cases[] = {
        {0, 2, {"b", "a", "c"}, true},
        {0, 3, {"b", "c", "a"}, true},
        {0, 0, {"a", "b", "c"}, false},
        {0, 1, {"a", "b", "c"}, false},
        {2, 0, {"c", "a", "b"}, true},
        {3, 0, {"a", "b", "c"}, false},
    };
    for (const Case& c : cases) {
        ResetDocumentGlobals();
        const int bed = AddBed({"a", "b", "c"});
        // Only "a" loops, so the flag shows where that file went.
        gDoc.events[bed].bedLayerLoop[0] = 1;
        // Builds the layers before the move. In the cases that move nothing, the layer check at
        // the end would otherwise find none.
        SyncBedLayers(gDoc, bed);
        const std::size_t depth = UndoStack.size();
        EXPECT_EQ(MoveBedFile(bed, c.from, c.boundary), c.moved);
        const Event& e = gDoc.events[bed];
        EXPECT_EQ(e.pinnedFiles, c.order);
        // A refused or pointless move must not leave an undo step that changes nothing.
        EXPECT_EQ(UndoStack.size(), depth + (c.moved ? 1 : 0));
        for (std::size_t i = 0; i < e.pinnedFiles.size(); ++i) {
            const std::string& f = e.pinnedFiles[i];
            EXPECT_EQ(e.pinnedFileIds[i], "id-" + f);
            // The expected loop flag and weight are worked out from the file's name and not from
            // its place, so a list that was not moved along fails here.
            EXPECT_EQ(e.bedLayerLoop[i], f == "a" ? 1 : 0);
            EXPECT_FLOAT_EQ(e.bedLayerWeight[i], 0.1f * static_cast<float>(f[0] - 'a' + 1));
        }
        // The layers follow the files.
        std::vector<std::string> sources;
        // Layers of the Bed are read in document order, so this checks their sequence as well as
        // their files.
        for (const Layer& layer : gDoc.layers) {
            if (layer.eventIdx == bed) sources.push_back(layer.filepath);
        }
        EXPECT_EQ(sources, e.pinnedFiles);
    }
}

TEST_F(InspectorRegionEditsTest, BedLoopRemoveAndShortListsStayInStep) {
    const int bed = AddBed({"a", "b", "c", "d"});
    Event& e = gDoc.events[bed];
    // Both lists are made shorter than the four files, so the edits below have to cope with
    // missing entries.
    e.bedLayerLoop = {1, 0};
    e.pinnedFileIds.resize(2);
    // The loop list is filled with zeros up to the file count before entry 3 is flipped, giving
    // {1, 0, 0, 1}.
    ToggleBedFileLoop(bed, 3);
    EXPECT_EQ(gDoc.events[bed].bedLayerLoop, (std::vector<uint8_t>{1, 0, 0, 1}));
    // Removing "c" takes out the third flag too, so the one set for "d" moves to index 2.
    RemoveBedFile(bed, 2);
    const Event& after = gDoc.events[bed];
    EXPECT_EQ(after.pinnedFiles, (std::vector<std::string>{"a", "b", "d"}));
    // Index 2 did not exist in the id list; the sync then fills it up to the file count.
    EXPECT_EQ(after.pinnedFileIds, (std::vector<std::string>{"id-a", "id-b", ""}));
    EXPECT_EQ(after.bedLayerLoop, (std::vector<uint8_t>{1, 0, 1}));
    EXPECT_EQ(after.bedLayerWeight.size(), 3u);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
}

TEST_F(InspectorRegionEditsTest, LayerEditsAreRefusedWhileABuildRuns) {
    const int bed = AddBed({"a", "b"});
    Event clip;
    clip.shape = kShapeClip;
    CopyFixedText(clip.pinnedFile, "/x/old.wav");
    gDoc.events.push_back(clip);
    // The dialog answers with a usable path, so an unchanged file can only come from the refusal
    // and not from a cancelled dialog.
    gApp.openFileDialog = [](const char*, const char*) { return std::string("/x/new.wav"); };
    // Every call up to the reset of this flag must leave files, loops and undo stack alone.
    gApp.busyTask.busy.store(true);
    EXPECT_FALSE(MoveBedFile(bed, 0, 2));
    ToggleBedFileLoop(bed, 0);
    RemoveBedFile(bed, 0);
    EXPECT_FALSE(ReplaceBedFile(bed, 0));
    EXPECT_FALSE(AddBedFileFromDialog(bed));
    EXPECT_FALSE(ReplaceClipFile(bed + 1));
    gApp.busyTask.busy.store(false);
    EXPECT_EQ(gDoc.events[bed].pinnedFiles, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(gDoc.events[bed].bedLayerLoop, (std::vector<uint8_t>{0, 0}));
    EXPECT_STREQ(gDoc.events[bed + 1].pinnedFile, "/x/old.wav");
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_NE(gApp.statusToast.text.find("build is running"), std::string::npos);
}

// The position is divided by the row height of 20 and rounded: 9 / 20 = 0.45 gives gap 0, and 11 /
// 20 = 0.55 gives gap 1. The result is held within 0 and the file count, so a drop far below the
// list means after the last file.
TEST_F(InspectorRegionEditsTest, BedDropBoundaryRoundsToTheNearestGap) {
    const struct {
        float y;
        int k;
    } cases[] = {{-30, 0}, {0, 0}, {9, 0}, {11, 1}, {35, 2}, {500, 3}};
    for (const auto& c : cases) EXPECT_EQ(BedDropBoundary(c.y, 20, 3), c.k) << c.y;
}

TEST_F(InspectorRegionEditsTest, DialogsCancelledOrRefusedChangeNothing) {
    const int bed = AddBed({"a"});
    Event clip;
    clip.shape = kShapeClip;
    CopyFixedText(clip.pinnedFile, "/x/old.wav");
    gDoc.events.push_back(clip);
    const int clipIndex = bed + 1;
    std::string answer;
    // The answer is captured by reference, so the later assignment changes what the same dialog
    // returns. Left empty, it stands for a cancelled dialog.
    gApp.openFileDialog = [&answer](const char*, const char*) { return answer; };
    EXPECT_FALSE(ReplaceBedFile(bed, 0));
    EXPECT_FALSE(AddBedFileFromDialog(bed));
    EXPECT_FALSE(ReplaceClipFile(clipIndex));
    // The path has 605 characters and does not fit the Clip's fixed text field. It has to be
    // refused as a whole, since a shortened path would name another file.
    answer = "/" + std::string(600, 'p') + ".wav";
    EXPECT_FALSE(ReplaceClipFile(clipIndex));
    EXPECT_STREQ(gDoc.events[clipIndex].pinnedFile, "/x/old.wav");
    EXPECT_NE(gApp.statusToast.text.find("too long"), std::string::npos);
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_EQ(gDoc.events[bed].pinnedFiles, std::vector<std::string>{"a"});
}

TEST_F(InspectorRegionEditsTest, ReplacingAClipTakesTheNewFilesLength) {
    const std::string path = dir_.File("new.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(path, 1.5, 48000, 2));
    Event clip;
    clip.shape = kShapeClip;
    // A length unlike the file's 1.5 s proves that the new length is taken from the file.
    clip.duration = 9;
    CopyFixedText(clip.pinnedFile, "/x/old.wav");
    gDoc.events.push_back(clip);
    // Leaves ample room in the project, so its end does not shorten the clip.
    gDoc.totalDuration = 60;
    gApp.openFileDialog = [&path](const char*, const char*) { return path; };
    ASSERT_TRUE(ReplaceClipFile(0));
    EXPECT_EQ(std::string(gDoc.events[0].pinnedFile), path);
    EXPECT_TRUE(gDoc.events[0].pinned);
    EXPECT_NEAR(gDoc.events[0].duration, 1.5f, 1e-3f);
    int layers = 0;
    // Each match adds 1, so the sum is the number of layers of event 0. The replacement must leave
    // exactly one.
    for (const Layer& layer : gDoc.layers) layers += layer.eventIdx == 0;
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(UndoStack.size(), 1u);
}

TEST_F(InspectorRegionEditsTest, ChannelNamesAndCachedDurations) {
    const struct {
        int channels;
        const char* name;
    } names[] = {{1, "mono"}, {2, "stereo"}, {3, "multi"}, {4, "quad"}, {6, "5.1"}, {8, "7.1"}, {0, "?"}, {-2, "?"}};
    // Counts without a layout of their own, such as 3, read as "multi", and counts below 1 as "?".
    for (const auto& n : names) EXPECT_STREQ(ChannelCountName(n.channels), n.name);
    const std::string path = dir_.File("bed.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(path, 2.0, 44100, 2));
    // The pair holds the channel count first and the length in seconds second. A file that cannot
    // be read gives 0 for both.
    const auto read = GetAudioFileDurationCached(path);
    EXPECT_EQ(read.first, 2);
    EXPECT_NEAR(read.second, 2.0f, 1e-3f);
    EXPECT_EQ(GetAudioFileDurationCached(dir_.File("none.wav")), std::make_pair(0, 0.0f));
}

// The form of the length depends on its size: two decimals below a minute, minutes with tenths
// from there, and hours without tenths, as 3725 = 3600 + 2 * 60 + 5 shows. Rates from 1000 are
// given in k, with a decimal only if needed. Three channels read "3ch" here, unlike the "multi" of
// ChannelCountName.
TEST_F(InspectorRegionEditsTest, FormatLinesFollowDurationRateAndChannels) {
    const struct {
        float duration, rate;
        int channels, bits;
        const char* line;
    } cases[] = {
        {75.4f, 48000, 2, 24, "1:15.4  48k  stereo  24-bit"},
        {3725, 48000, 1, 16, "1:02:05  48k  mono  16-bit"},
        {1.5f, 44100, 3, 16, "1.50s  44.1k  3ch  16-bit"},
        {0.25f, 800, 6, 32, "0.25s  800  5.1  32-bit"},
        {10, 96000, 8, 24, "10.00s  96k  7.1  24-bit"},
        {10, 96000, 4, 24, "10.00s  96k  quad  24-bit"},
    };
    for (const auto& c : cases) {
        ClipFileInfo info;
        info.duration = c.duration;
        info.sampleRate = c.rate;
        info.channels = c.channels;
        info.bits = c.bits;
        EXPECT_EQ(ClipFormatLine(info), c.line);
    }
}

// A 16-bit WAV with a bext description and an iXML chunk.
bool WriteTaggedWav(const std::string& path, int rate, int channels, int frames, const char* description,
                    const std::string& ixml) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    // The samples are stored as 24-bit PCM, which is the depth that the clip info test expects.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    if (description) {
        // The struct is zeroed first, so the fields other than the description are written empty.
        SF_BROADCAST_INFO bext{};
        std::strncpy(bext.description, description, sizeof bext.description);
        // Metadata has to be set before the first samples are written, because it goes into the
        // header ahead of them. The same holds for the chunk below.
        sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext);
    }
    if (!ixml.empty()) {
        SF_CHUNK_INFO chunk{};
        std::strcpy(chunk.id, "iXML");
        chunk.id_size = 4;
        chunk.datalen = static_cast<unsigned>(ixml.size());
        // The library's struct wants a non-const pointer, though the text is only read when the
        // chunk is set.
        chunk.data = const_cast<char*>(ixml.data());
        sf_set_chunk(file, &chunk);
    }
    // Samples are interleaved, so the buffer needs frames times channels values, while the write
    // call below counts in frames.
    std::vector<float> silence(static_cast<std::size_t>(frames * channels), 0.0f);
    sf_writef_float(file, silence.data(), frames);
    // Closing completes the header, so the file can be read back only after this.
    sf_close(file);
    return true;
}

// The bext description comes first and the iXML one is added after a space, giving "Slam Heavy
// door". Keywords and category are joined in the same way to "wood DOORS". The channel counts and
// rates differ between the cases, so a fixed value in the reader would fail.
TEST_F(InspectorRegionEditsTest, ClipInfoGathersBextIXMLAndUcsWords) {
    const std::string ixml =
        "<BWFXML><USER><Description>Heavy door</Description><Keywords>wood</Keywords>"
        "<Category>DOORS</Category></USER></BWFXML>";
    struct Case {
        std::string name;
        int rate, channels, frames;
        const char* bext;
        std::string ixml;
        std::string description;
        std::string keywords;
    } cases[] = {
        {"plain.wav", 48000, 2, 48000, nullptr, "", "", ""},
        {"DSGNMisc_thing.wav", 44100, 1, 4410, "Slam", "", "Slam", ""},
        {"tagged.wav", 96000, 3, 9600, "Slam", ixml, "Slam Heavy door", "wood DOORS"},
    };
    for (const Case& c : cases) {
        const std::string path = dir_.File(c.name);
        ASSERT_TRUE(WriteTaggedWav(path, c.rate, c.channels, c.frames, c.bext, c.ixml));
        const ClipFileInfo info = ReadClipFileInfo(path);
        ASSERT_TRUE(info.valid) << c.name;
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.bits, 24);
        EXPECT_NEAR(info.duration, static_cast<float>(c.frames) / static_cast<float>(c.rate), 1e-4f);
        EXPECT_EQ(info.description, c.description) << c.name;
        EXPECT_EQ(info.keywords, c.keywords) << c.name;
    }
    // A file that cannot be opened is reported through the valid flag.
    EXPECT_FALSE(ReadClipFileInfo(dir_.File("missing.wav")).valid);
    EXPECT_TRUE(UcsKeywordsOfFileName("/a/DSGNMisc_x.wav").empty());
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The words after it are left open.
    EXPECT_EQ(UcsKeywordsOfFileName("/a/AIRBlow-long name.wav").rfind("air blow", 0), 0u);
}

TEST_F(InspectorRegionEditsTest, LibraryRecordWinsOverTheFile) {
    LibraryPalette palette;
    LibraryFile file;
    // No such file exists on disk, so valid data can only come from the library record.
    file.path = "/lib/known.wav";
    file.duration = 3;
    file.sampleRate = 48000;
    file.channels = 2;
    file.bits = 24;
    file.description = "From the library";
    file.tags = "rain roof";
    // The palette receives a copy, so the record must be complete before it is added; the same
    // goes for the palette and the library.
    palette.files.push_back(file);
    gLibrary.palettes.push_back(palette);
    const ClipFileInfo info = LookUpClipFileInfo(gLibrary, "/lib/known.wav");
    // The info was returned by value and outlives the record. With the palettes gone, the last
    // lookup has to turn to the file and fails, and no record stays in the global library for
    // later tests.
    gLibrary.palettes.clear();
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.description, "From the library");
    EXPECT_EQ(info.keywords, "rain roof");
    EXPECT_FALSE(LookUpClipFileInfo(gLibrary, "/lib/known.wav").valid);  // not on disk
}

}  // namespace
