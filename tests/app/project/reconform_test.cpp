// Applying a reconform to the open project: busses per track group (reused, added, or over the
// limit), events of traced prints restored at their new places, takes, unmatched media imported as
// locked clips, the status texts, one undo step; the refusal while a task runs; the whole road
// from a session text whose clips name recorded prints to the restored events; and a project
// delivered by the export job (WAV clips and an AAF) whose re-edits, as a session text and as an
// AAF written anew, are reconformed.

#include "app/project/reconform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "support/aaf_clip_lists.h"
#include "aaf/write/aaf_export.h"
#include "app/project/reconform_fixture.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "support/busy_task_runner.h"
#include "support/document_globals.h"
#include "support/export_job_runner.h"
#include "support/json_text.h"
#include "support/ledger_prints.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Follows the "Undo reverses" part of the toast when reauthoredCount is above zero. Tests wrap the
// string before it in std::string, because two C strings cannot be joined with +.
const char* const kReauthoredSuffix =
    " - audio was re-authored downstream, so any processing applied there is not in the restored layers";

// Runs InitLayer first and then overwrites only two fields, so the other fields hold their
// defaults. The owner is an index into the events of the same item, not into gDoc.events;
// CollectLayerNamesForKey selects layers by this same field.
Layer StoredLayer(int owner, const std::string& path) {
    Layer layer;
    InitLayer(layer);
    layer.eventIdx = owner;
    layer.filepath = path;
    return layer;
}

// One name serves as track, clip and source name, and the media path stays as InitSessionClip
// leaves it, so a test that wants media must set it. Channel -1 counts as a mono track; 0 and 1
// are the sides of a stereo one.
SessionClip TrackClip(const std::string& track, int channel) {
    SessionClip clip;
    InitSessionClip(clip);
    clip.trackName = track;
    clip.clipName = track;
    clip.sourceName = track;
    clip.channel = channel;
    return clip;
}

// Compares whole names and looks only at the first busCount entries, since entries past the count
// are not part of the layout. The result points into gDoc, so read it before an Undo or a reset
// changes the layout. Null means that no bus has that name.
const Bus* FindBus(const char* name) {
    for (int b = 0; b < gDoc.trackLayout.busCount; ++b) {
        if (FixedTextView(gDoc.trackLayout.buses[b].name) == name) return &gDoc.trackLayout.buses[b];
    }
    return nullptr;
}

}  // namespace

class ReconformApplyTest : public qvtest::ReconformTestBase {
protected:
    ReconformApplyTest() : ReconformTestBase(120.0f) {}

    // Applies the prepared result as the frame does, with the log captured.
    std::string Apply() {
        // Raises the flag that the reading task sets in a real run, so that a result filled in by
        // hand can be applied without a task.
        gApp.reconformReady.store(true);
        // The session messages go to stdout during the apply, so capturing it gives tests the log
        // text and keeps it out of the test output.
        testing::internal::CaptureStdout();
        ApplyReconformResult();
        return testing::internal::GetCapturedStdout();
    }

    // Holds the media and session texts of a test. The ledger lies in a separate folder, user_,
    // which comes from the base class.
    qvtest::TempDir dir_;
};


// Checks the three pure helpers behind the grouping, without touching the document. The later
// tests build on these results when they expect certain bus names, slot formats and pinned files.
TEST(ReconformGroups, TrackNamesFormatsAndLayerFiles) {
    const struct {
        const char* track;
        const char* group;
    } names[] = {
        {"Dialog 2", "Dialog"}, {"Dialog 11", "Dialog"}, {"FX.L", "FX"},   {"FX.R", "FX"},
        {"SFX-03", "SFX"},      {"123", "123"},          {"FX A", "FX A"}, {"Music.stem.wav", "Music.stem"},
        {"Amb.Long", "Amb.Long"}, {"  ", "  "},          {"", ""},
    };
    // A trailing number goes together with the space or dash before it, and so does a .L or .R
    // side or a file extension. A name that would become empty is kept ("123" stays "123"), and
    // only the last extension is cut, so "Music.stem.wav" gives "Music.stem". "Amb.Long" shows
    // that a dot alone does not make an extension.
    for (const auto& n : names) EXPECT_EQ(StripExtensionAndDigits(n.track), n.group) << n.track;

    // Pairs of channel count and expected format. A count between two formats takes the lower one:
    // 5 gives stereo and 7 gives 5.1. Zero still gives mono, and 64 stays at 7.1.
    const int formats[][2] = {{0, kFormatMono}, {1, kFormatMono}, {2, kFormatStereo}, {5, kFormatStereo},
                              {6, kFormat51},   {7, kFormat51},   {8, kFormat71},     {64, kFormat71}};
    for (const auto& f : formats) EXPECT_EQ(ChannelFormatForCount(f[0]), f[1]) << f[0];

    // Owner 0 has the paths a, an empty one, b and a again; owner 1 has x. Asking for key 0 must
    // skip the empty path and the repeat and keep the order of first appearance.
    const std::vector<Layer> layers = {StoredLayer(0, "/a.wav"), StoredLayer(1, "/x.wav"), StoredLayer(0, ""),
                                       StoredLayer(0, "/b.wav"), StoredLayer(0, "/a.wav")};
    EXPECT_EQ(CollectLayerNamesForKey(layers, 0), (std::vector<std::string>{"/a.wav", "/b.wav"}));
    // A key that owns no layer gives an empty list and is not an error.
    EXPECT_TRUE(CollectLayerNamesForKey(layers, 2).empty());
}

// An AAF may hold any 64-bit sample count: clips and prints placed beyond the project's six hours (or
// reaching that far into their media) are held to the limit, and the toast says how many were.
TEST_F(ReconformApplyTest, TimesBeyondTheProjectLimitAreHeldToItAndSaid) {
    const std::string media = dir_.File("far.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(media, 0.5, 48000, 1));
    gSessionImport.clips = {TrackClip("FX A", -1)};
    ReconformItem far;  // media without provenance, 1.9e14 s in, reaching 1e13 s into its media
    far.clip = TrackClip("FX A", -1);
    far.clip.mediaPath = media;
    // The product 4.8e17 still fits in 64 bits, and dividing by 1000 leaves 4.8e14 samples, which
    // is 1e10 s at 48 kHz and far beyond the limit of 21600 s.
    far.clip.sourceOffset = std::int64_t(48000) * 10000000000000LL / 1000;
    // 2^60 samples is about 2.4e13 s at 48 kHz, so the length has to be held to the limit as well.
    far.clip.length = std::int64_t(1) << 60;
    far.position = 1.9e14;
    ReconformItem print;  // a print whose event lies past the limit
    print.clip = TrackClip("FX A", -1);
    print.position = 21000.0;
    // Position and event time are each under 21600 s, but their sum is 22000 s. The limit must
    // therefore be applied to the time after the shift, not to its parts.
    print.events = {qvtest::ReconformEvent(kShapeSpot, 1000.0f)};
    // Copying far keeps the same media file, so only the times differ between the held clip and
    // the unchanged one.
    ReconformItem near = far;  // within the limit: unchanged
    near.position = 30.0;
    near.clip.sourceOffset = 4800;
    near.clip.length = 48000;
    gReconformResult.items = {far, print, near};
    // The counters are set by hand because the toast takes its numbers from them; they must agree
    // with the items above, one print and two clips.
    gReconformResult.manifestCount = 1;
    gReconformResult.clipImportCount = 2;
    Apply();
    ASSERT_EQ(gDoc.events.size(), 3u);
    int clipsFar = 0, spotsFar = 0, clipsNear = 0;
    // Events are recognised by shape and time, not by index. Comparing the floats exactly is sound
    // here, because 30 and the limit are whole numbers that a float holds exactly.
    for (const Event& event : gDoc.events) {
        if (event.shape == kShapeClip && event.time == kMaxProjectSeconds) {
            ++clipsFar;
            EXPECT_FLOAT_EQ(event.clipSourceOffset, kMaxProjectSeconds);
            EXPECT_FLOAT_EQ(event.clipSourceDuration, kMaxProjectSeconds);
        } else if (event.shape == kShapeSpot && event.time == kMaxProjectSeconds) {
            ++spotsFar;
        } else if (event.shape == kShapeClip && event.time == 30.0f) {
            ++clipsNear;
            // 4800 samples at 48 kHz are 0.1 s. The duration below stays 1 s although the file
            // lasts 0.5 s, since it comes from the clip and not from the media.
            EXPECT_FLOAT_EQ(event.clipSourceOffset, 0.1f);
            EXPECT_FLOAT_EQ(event.clipSourceDuration, 1.0f);
        }
    }
    EXPECT_EQ(clipsFar, 1);
    EXPECT_EQ(spotsFar, 1);
    EXPECT_EQ(clipsNear, 1);
    // The four held times are the position, source offset and length of the far clip, plus the
    // event of the print. The near clip adds none.
    EXPECT_EQ(gApp.statusToast.text,
              "AAF: 1 print(s) recovered, 2 imported as clips (selected), Undo reverses - 4 clip times held to the "
              "6-hour project limit");
}

TEST_F(ReconformApplyTest, RestoresPrintsImportsMediaAndUndoesInOneStep) {
    const std::string media = dir_.File("unmatched.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(media, 2.0, 48000, 2));
    // An event that is already in the document takes index 0, so the events made by the apply
    // start at index 1 in every check below.
    gDoc.events.push_back(qvtest::ReconformEvent(kShapeSpot, 1.0f));
    const std::string before = qvtest::ReconformDocumentText();
    const std::size_t undoDepth = UndoStack.size();

    SessionImport& session = gSessionImport;
    session.trackNames = {"Dialog 1", "Dialog 2", "Dialog 3", "FX.L", "FX A"};
    // Slot formats follow from these clips: the highest channel seen on a track, plus one, is its
    // channel count. Dialog 1 (channels 0 and 1) and Dialog 2 (channel 1 alone) are both stereo,
    // and Dialog 3 (-1) is mono.
    session.clips = {TrackClip("Dialog 1", 0), TrackClip("Dialog 1", 1), TrackClip("Dialog 2", 1),
                     TrackClip("Dialog 3", -1), TrackClip("FX.L", 0),     TrackClip("FX.L", 1),
                     TrackClip("FX A", -1)};
    session.messages = {"session info: 5 track(s), 7 clip(s), 24 fps"};

    ReconformResult& result = gReconformResult;
    ReconformItem shifted;  // a print at 10 s: events shifted by the position
    shifted.clip = TrackClip("Dialog 1", 0);
    shifted.position = 10.0;
    shifted.events = {qvtest::ReconformEvent(kShapeSpot, 1.0f), qvtest::ReconformEvent(kShapeBloom, 2.5f)};
    // Scene and user shape indices mean nothing in this document, so the apply must reset them to
    // -1; keeping them could tie the event to an unrelated scene or shape.
    shifted.events[0].sceneLink = 5;  // links of another project
    shifted.events[0].userShapeIdx = 2;
    // The repeated path must end up pinned once, as the expected list of a.wav and b.wav shows.
    shifted.layers = {StoredLayer(0, "/lib/a.wav"), StoredLayer(0, "/lib/a.wav"), StoredLayer(0, "/lib/b.wav")};
    ReconformItem taken;  // a whole exported session placed through takes
    taken.clip = TrackClip("FX.L", 0);
    // With sessionWide set, the takes alone place the events and the position of 50 s is not
    // added; otherwise the first take would land at 58 s instead of 8 s.
    taken.sessionWide = true;
    taken.position = 50.0;
    taken.events = {qvtest::ReconformEvent(kShapeSpot, 5.0f)};
    taken.layers = {StoredLayer(0, "/lib/hit.wav")};
    // Each take names an event of the item, a shift in seconds and, optionally, its own files. The
    // first gives 5 + 3 = 8 s with the layer's file, the second 5 + 7.5 = 12.5 s with hit2.wav.
    // The third names event 4, which the item does not have, and must add nothing.
    taken.takes = {{0, 3.0f, {}, {}}, {0, 7.5f, {"/lib/hit2.wav"}, {}}, {4, 1.0f, {}, {}}};
    ReconformItem clip;  // media without provenance
    clip.clip = TrackClip("FX A", -1);
    clip.clip.mediaPath = media;
    clip.clip.gain = 0.5;
    clip.clip.sourceOffset = 4800;
    clip.clip.length = 48000;
    clip.position = 20.0;
    ReconformItem unhashable = clip;
    // No file exists at this path. The clip must still be imported at its place, only without a
    // file id.
    unhashable.clip.mediaPath = dir_.File("gone.wav");
    unhashable.position = 30.0;
    // With neither events nor a media path this item gives no event, yet its track still counts
    // for the busses: Dialog 3 is the mono slot expected below, because the slots come from the
    // session's clips and not from the result's items.
    ReconformItem unresolved;
    unresolved.clip = TrackClip("Dialog 3", -1);
    result.items = {shifted, taken, clip, unhashable, unresolved};
    result.manifestCount = 2;
    result.clipImportCount = 2;
    result.unresolvedCount = 1;
    result.reauthoredCount = 1;

    const std::string log = Apply();
    EXPECT_NE(log.find("[Reconform] session info: 5 track(s), 7 clip(s), 24 fps"), std::string::npos);
    // The apply consumes its input: the flag is lowered and both globals are emptied, so the same
    // result cannot be applied a second time.
    EXPECT_FALSE(gApp.reconformReady.load());
    EXPECT_TRUE(gSessionImport.clips.empty());
    EXPECT_TRUE(gReconformResult.items.empty());

    // Busses: Dialog (2 x stereo, 1 x mono) and FX (stereo) added; "FX A" reused unchanged.
    ASSERT_EQ(gDoc.trackLayout.busCount, 5);
    const Bus* dialog = FindBus("Dialog");
    const Bus* fx = FindBus("FX");
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(fx, nullptr);
    // The layout starts with three busses, so the new ones get ids 3 and 4 in the order in which
    // their groups first appear among the tracks, and nextBusId ends at 5.
    EXPECT_EQ(dialog->busId, 3);
    EXPECT_EQ(dialog->colorIdx, 3);
    ASSERT_EQ(dialog->slotCount, 2);
    EXPECT_EQ(dialog->slots[0].fmt, kFormatStereo);
    EXPECT_EQ(dialog->slots[0].trackCount, 2);
    EXPECT_EQ(dialog->slots[1].fmt, kFormatMono);
    EXPECT_EQ(dialog->slots[1].trackCount, 1);
    EXPECT_EQ(fx->busId, 4);
    ASSERT_EQ(fx->slotCount, 1);
    EXPECT_EQ(fx->slots[0].fmt, kFormatStereo);
    EXPECT_EQ(fx->slots[0].trackCount, 1);
    EXPECT_EQ(gDoc.trackLayout.nextBusId, 5);

    // Events in order of creation after the one that was there.
    const struct {
        int shape;
        float time;
        int bus;
        std::vector<std::string> pinnedFiles;
    } expected[] = {
        {kShapeSpot, 11.0f, 3, {"/lib/a.wav", "/lib/b.wav"}},
        {kShapeBloom, 12.5f, 3, {}},
        {kShapeSpot, 8.0f, 4, {"/lib/hit.wav"}},
        {kShapeSpot, 12.5f, 4, {"/lib/hit2.wav"}},
        {kShapeClip, 20.0f, 0, {}},
        {kShapeClip, 30.0f, 0, {}},
    };
    // The first two times are the position plus the recorded time, 10 + 1 and 10 + 2.5; the next
    // two come from the takes, 5 + 3 and 5 + 7.5. The last two are the clip positions as given, on
    // the existing "FX A" bus with id 0.
    ASSERT_EQ(gDoc.events.size(), 1 + std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Event& e = gDoc.events[i + 1];
        EXPECT_EQ(e.shape, expected[i].shape);
        EXPECT_FLOAT_EQ(e.time, expected[i].time);
        EXPECT_EQ(e.groupOverride, expected[i].bus);
        EXPECT_EQ(e.pinnedFiles, expected[i].pinnedFiles);
        // A restored event is pinned to exact layers only if it brought files along; the bloom has
        // none and stays free. Clips are left out because they hold their media in pinnedFile and
        // are checked separately below.
        if (e.shape != kShapeClip) {
            EXPECT_EQ(e.exactLayers, !expected[i].pinnedFiles.empty());
            EXPECT_EQ(e.pinned, !expected[i].pinnedFiles.empty());
        }
    }
    EXPECT_EQ(gDoc.events[1].sceneLink, -1);
    EXPECT_EQ(gDoc.events[1].userShapeIdx, -1);
    const Event& imported = gDoc.events[5];
    EXPECT_EQ(FixedTextView(imported.pinnedFile), media);
    EXPECT_FALSE(imported.pinnedFileId.empty());
    EXPECT_TRUE(imported.pinned);
    EXPECT_TRUE(imported.locked);
    EXPECT_FLOAT_EQ(imported.gain, 0.5f);
    // The session counts in samples and the event in seconds: 4800 / 48000 = 0.1 s, and a length
    // of 48000 gives 1 s.
    EXPECT_FLOAT_EQ(imported.clipSourceOffset, 0.1f);
    EXPECT_FLOAT_EQ(imported.clipSourceDuration, 1.0f);
    EXPECT_EQ(FixedTextView(imported.keywords), "FX A");
    // This is the clip whose media file is absent, so there was no content from which to make an
    // id.
    EXPECT_TRUE(gDoc.events[6].pinnedFileId.empty());

    EXPECT_EQ(gApp.buildRequest.mode, kBuildEventList);
    // Only the four restored events are sent to be built. The clips at 5 and 6 play their own
    // media and must stay off the list.
    EXPECT_EQ(gApp.buildRequest.eventList, (std::vector<int>{1, 2, 3, 4}));
    // Where clips were imported, they alone are selected, with the first of them as the current
    // event, so the user can move or delete them together.
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{5, 6}));
    EXPECT_EQ(gApp.selectedEvent, 5);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_EQ(gApp.statusToast.text,
              std::string("AAF: 2 recovered, 2 imported as clips (selected), 1 unresolved, Undo reverses") +
                  kReauthoredSuffix);

    // Busses and events together must be one undo step; comparing the whole document text also
    // catches a bus that is left behind.
    ASSERT_EQ(UndoStack.size(), undoDepth + 1);
    Undo();
    EXPECT_EQ(qvtest::ReconformDocumentText(), before);
}

// Covers the wordings that depend on whether clips were imported and whether the audio was
// re-authored. The form with unresolved clips is checked in the test above.
TEST_F(ReconformApplyTest, StatusTextsFollowTheCounters) {
    const struct {
        const char* name;
        bool withClip;
        int clipImports;
        int reauthored;
        std::string status;
    } cases[] = {
        {"prints only", false, 0, 0, "AAF: 1 print(s) recovered to source, Undo reverses"},
        {"prints, re-authored", false, 0, 1, std::string("AAF: 1 print(s) recovered to source, Undo reverses") +
                                                 kReauthoredSuffix},
        {"with a clip", true, 1, 0, "AAF: 1 print(s) recovered, 1 imported as clips (selected), Undo reverses"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty document, since events left by the case before would
        // shift the indices in the selection check.
        ResetDocumentGlobals();
        gSessionImport.trackNames = {"FX"};
        ReconformItem print;
        print.clip = TrackClip("FX", -1);
        print.events = {qvtest::ReconformEvent(kShapeSpot, 1.0f)};
        gReconformResult.items = {print};
        if (c.withClip) {
            ReconformItem clip;
            clip.clip = TrackClip("FX", -1);
            // The file does not exist, which suffices here: a clip needs a media path to be
            // imported, not a readable file.
            clip.clip.mediaPath = dir_.File("none.wav");
            gReconformResult.items.push_back(clip);
        }
        gReconformResult.manifestCount = 1;
        gReconformResult.clipImportCount = c.clipImports;
        gReconformResult.reauthoredCount = c.reauthored;
        Apply();
        EXPECT_EQ(gApp.statusToast.text, c.status);
        // With a clip, the selection is that clip, at index 1 after the print's event. Without
        // one, the restored event at index 0 is selected instead.
        EXPECT_EQ(gApp.selectedEvents, (std::set<int>{c.withClip ? 1 : 0}));
    }
}

TEST_F(ReconformApplyTest, NothingImportableChangesNothing) {
    const struct {
        const char* name;
        bool withClips;
        std::string status;
    } cases[] = {
        {"no clips", false, "Reconform: nothing importable (no clips found in the file - session info: 0 track(s))"},
        {"clips without media or print", true,
         "Reconform: nothing importable (media unresolved for every clip - session info: 0 track(s))"},
    };
    // The document is not reset between the cases, because neither may change it; the second case
    // would show any trace left by the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = qvtest::ReconformDocumentText();
        // The last part of the toast is this message, so the user sees what was read from the file
        // even when nothing could be used.
        gSessionImport.messages = {"session info: 0 track(s)"};
        if (c.withClips) {
            gSessionImport.clips = {TrackClip("Dx", -1)};
            ReconformItem unresolved;
            unresolved.clip = gSessionImport.clips[0];
            gReconformResult.items = {unresolved};
            gReconformResult.unresolvedCount = 1;
        }
        Apply();
        EXPECT_EQ(gApp.statusToast.text, c.status);
        EXPECT_EQ(qvtest::ReconformDocumentText(), before);
        // A refused import must not push an undo step, or the user's next undo would appear to do
        // nothing.
        EXPECT_TRUE(UndoStack.empty());
        EXPECT_FALSE(gApp.reconformReady.load());
        // The globals are emptied on this path too; leftovers would otherwise mix with the next
        // reconform.
        EXPECT_TRUE(gSessionImport.messages.empty());
        EXPECT_TRUE(gReconformResult.items.empty());
    }
}

TEST_F(ReconformApplyTest, GroupsBeyondTheBusLimitRouteToAuto) {
    // The limit is 16 busses, so 15 in use leave room for just one of the three new groups.
    gDoc.trackLayout.busCount = 15;
    // The first three busses come from the default layout. Indices 3 to 14 get fresh ids and the
    // names "Bus G" to "Bus R", so none of them matches a track group below.
    for (int b = 3; b < 15; ++b) {
        InitBus(gDoc.trackLayout.buses[b]);
        gDoc.trackLayout.buses[b].busId = gDoc.trackLayout.nextBusId++;
        std::snprintf(gDoc.trackLayout.buses[b].name, sizeof gDoc.trackLayout.buses[b].name, "Bus %c", 'D' + b);
    }
    gSessionImport.trackNames = {"Dx", "Fx", "Mx"};
    gSessionImport.clips = {TrackClip("Dx", -1), TrackClip("Fx", -1), TrackClip("Mx", -1)};
    for (const char* track : {"Dx", "Fx", "Mx"}) {
        ReconformItem item;
        item.clip = TrackClip(track, -1);
        item.events = {qvtest::ReconformEvent(kShapeSpot, 1.0f)};
        gReconformResult.items.push_back(item);
    }
    gReconformResult.manifestCount = 3;
    const std::string log = Apply();
    EXPECT_NE(log.find("[Reconform] 2 track group(s) beyond the 16-bus limit route to Auto"), std::string::npos);
    EXPECT_EQ(gDoc.trackLayout.busCount, 16);
    ASSERT_NE(FindBus("Dx"), nullptr);
    ASSERT_EQ(gDoc.events.size(), 3u);
    // Groups are served in track order: Dx takes the last free bus, while Fx and Mx get -1, which
    // means Auto. Their events are still restored.
    EXPECT_EQ(gDoc.events[0].groupOverride, FindBus("Dx")->busId);
    EXPECT_EQ(gDoc.events[1].groupOverride, -1);
    EXPECT_EQ(gDoc.events[2].groupOverride, -1);
}

TEST_F(ReconformApplyTest, StartIsRefusedWithTheToastWhileATaskRuns) {
    const std::string path = qvtest::PutFile(dir_, "s.txt", "SESSION NAME:\tS\n");
    for (const char* running : {"busy task", "picture read"}) {
        SCOPED_TRACE(running);
        ResetDocumentGlobals();
        // Raises one flag per round, to show that either of them is enough by itself to refuse the
        // start.
        const bool busy = std::string(running) == "busy task";
        gApp.busyTask.busy.store(busy);
        gApp.pictureReadRunning.store(!busy);
        // Stands for a finished result that is waiting to be applied. The refusal has to come
        // before anything is cleared, so the flag and the single item must both survive.
        gApp.reconformReady.store(true);
        gReconformResult.items.resize(1);
        StartAAFReconform(path);
        EXPECT_EQ(gApp.statusToast.text, kReconformBusyToast);
        EXPECT_TRUE(gApp.reconformReady.load());
        // No task may be installed, since that would replace the one that is running.
        EXPECT_FALSE(static_cast<bool>(gApp.busyTask.task));
        EXPECT_EQ(gReconformResult.items.size(), 1u);
        // Both flags live in the global gApp, so they are lowered here; otherwise a later start
        // would be refused as well.
        gApp.busyTask.busy.store(false);
        gApp.pictureReadRunning.store(false);
    }
}

// The whole road: prints recorded by renders and an AAF export, a session text that moves a stem
// and a take of the export, read as the busy task and applied.
TEST_F(ReconformApplyTest, SessionTextOfRecordedPrintsRestoresTheirEventsAtTheEdit) {
    const std::vector<Event> events = {qvtest::ReconformEvent(kShapeSpot, 12.0f),
                                       qvtest::ReconformEvent(kShapeBloom, 20.0f)};
    std::vector<Layer> layers = {StoredLayer(0, "/lib/hit0.wav"), StoredLayer(1, "/lib/wind.wav")};
    layers[0].startTime = 12.0f;
    // The layer's event is at 12 s, but its hit falls 0.5 s later, at 12.5 s. That is the 12500 ms
    // in the take's clip name further down.
    layers[0].deconOffset = 0.5f;
    layers[1].startTime = 20.0f;
    const std::string userFolder = user_.path().string();
    const PrintIdentity stem =
        qvtest::RecordLedgerPrint(userFolder, dir_.File("stem.wav"), "export_stem", events, layers, 1);
    const PrintIdentity session =
        qvtest::RecordLedgerPrint(userFolder, dir_.File("aaf.wav"), "export_aaf", events, layers, 2);
    // The tokens are written into the clip names of the text, so a print that was not recorded
    // must stop the test here instead of showing up later as an unresolved clip.
    ASSERT_FALSE(stem.printId.empty());
    ASSERT_FALSE(session.printId.empty());
    // Times count from the session start of 01:00:00:00, so 01:00:10:00 is 10 s. In
    // 01:00:15:12.40, 12 of 24 frames make 15.5 s; the expected event time leaves no room for the
    // .40. The fade is skipped without being counted, and "Wild line" is the one unresolved clip.
    const std::string text = "SESSION NAME:\tRecut\n"
                             "SAMPLE RATE:\t48000.000000\n"
                             "TIMECODE FORMAT:\t24 Frame\n"
                             "SESSION START TIMECODE:\t01:00:00:00\n"
                             "T R A C K  L I S T I N G\n"
                             "TRACK NAME:\tStems 1\n"
                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
                             "1\t1\tFX " + stem.printToken + "\t01:00:10:00\t01:00:11:00\t00:00:01:00\tUnmuted\n"
                             "TRACK NAME:\tHits 1\n"
                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
                             "1\t1\tHit " + session.printToken + "-t000012500\t01:00:15:12.40\t01:00:16:00\t\tUnmuted\n"
                             "1\t2\tFade 1\t01:00:16:00\t01:00:16:05\t\tUnmuted\n"
                             "1\t3\tWild line\t01:00:40:00\t01:00:41:00\t\tUnmuted\n";
    const std::string path = qvtest::PutFile(dir_, "recut.txt", text);
    gDoc.events.push_back(qvtest::ReconformEvent(kShapeSpot, 1.0f));
    const std::string before = qvtest::ReconformDocumentText();

    // Takes a session text as well as an AAF. The call only sets up the busy task; the reading
    // happens when the task is run below.
    StartAAFReconform(path);
    ASSERT_TRUE(gApp.busyTask.busy.load());
    EXPECT_STREQ(gApp.busyTask.message, "Reading session info…");
    ASSERT_TRUE(qvtest::RunBusyTaskToEnd());
    // The acquire load makes the result written by the task visible to this thread before it is
    // applied.
    ASSERT_TRUE(gApp.reconformReady.load(std::memory_order_acquire));
    // Calls the apply directly, because the task itself has already raised the ready flag.
    testing::internal::CaptureStdout();
    ApplyReconformResult();
    testing::internal::GetCapturedStdout();

    // The stem now at 10 s: its events at 10 s past their recorded times; the take moved the hit
    // from 12.5 s to 15.5 s, so its event moves by 3 s, and the export's unplaced event stays out.
    const struct {
        int shape;
        float time;
        const char* bus;
    } expected[] = {{kShapeSpot, 22.0f, "Stems"}, {kShapeBloom, 30.0f, "Stems"}, {kShapeSpot, 15.0f, "Hits"}};
    ASSERT_EQ(gDoc.events.size(), 1 + std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Event& e = gDoc.events[i + 1];
        EXPECT_EQ(e.shape, expected[i].shape);
        // The stem gives 10 + 12 = 22 s and 10 + 20 = 30 s. The take gives 12 + (15.5 - 12.5) = 15
        // s: the distance the clip moved is added to the event's own time, so the hit keeps its
        // 0.5 s lead.
        EXPECT_NEAR(e.time, expected[i].time, 1e-4);
        ASSERT_NE(FindBus(expected[i].bus), nullptr);
        EXPECT_EQ(e.groupOverride, FindBus(expected[i].bus)->busId);
    }
    EXPECT_EQ(gDoc.events[3].pinnedFiles, std::vector<std::string>{"/lib/hit0.wav"});
    EXPECT_EQ(gApp.statusToast.text,
              std::string("AAF: 2 recovered, 0 imported as clips (selected), 1 unresolved, Undo reverses") +
                  kReauthoredSuffix);
    Undo();
    EXPECT_EQ(qvtest::ReconformDocumentText(), before);
}

// A session text whose clip times are in a form reconform does not read is still read as session
// text: the user is told the form and what to choose at export, never that an AAF failed to open.
TEST_F(ReconformApplyTest, ASessionTextInBarsAndBeatsSaysWhichFormatToExport) {
    const std::string path = qvtest::PutFile(dir_, "bars.txt",
                                             "SESSION NAME:\tReel\nSAMPLE RATE:\t48000\nTIMECODE FORMAT:\t24 Frame\n"
                                             "T R A C K  L I S T I N G\nTRACK NAME:\tFX 1\n"
                                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\n"
                                             "1\t1\tHit\t  86| 2| 000\t  87| 1| 000\t   0| 3| 000\n");
    const std::string before = qvtest::ReconformDocumentText();
    StartAAFReconform(path);
    ASSERT_TRUE(gApp.busyTask.busy.load());
    EXPECT_STREQ(gApp.busyTask.message, "Reading session info…");
    ASSERT_TRUE(qvtest::RunBusyTaskToEnd());
    // The task ends normally even though it found no clips; the apply then turns the reader's
    // message into the toast and leaves the document alone.
    Apply();
    EXPECT_EQ(gApp.statusToast.text,
              "Reconform: nothing importable (no clips found in the file - clip times are in Bars|Beats, which "
              "reconform does not read - export the session info again with Timecode, Samples, Min:Sec or "
              "Feet+Frames as its time format)");
    EXPECT_EQ(qvtest::ReconformDocumentText(), before);
}

namespace {

// Voices, source files, the export and the rewritten AAF share this rate, so a second is the same
// number of samples in each.
constexpr int kDeliveryRate = 48000;

// A mono Voice of `seconds` that never crosses zero.
Voice DeliveredVoice(int layerIndex, float start, float seconds) {
    Voice voice;
    InitVoice(voice);
    voice.frameCount = static_cast<int>(seconds * kDeliveryRate);
    for (int i = 0; i < voice.frameCount; ++i) {
        // The samples stay between 0.25 and 0.75. The offset of 40 samples per layer makes the two
        // clips differ in content, so they cannot be taken for the same audio.
        voice.left.push_back(0.25f + 0.5f * static_cast<float>(std::fabs(std::sin(0.0007 * (i + 40 * layerIndex)))));
    }
    voice.start = start;
    voice.placedStart = start;
    voice.duration = seconds;
    // The same number serves as layer and event index, which holds because each event in this
    // project has exactly one layer at its own index.
    voice.layerIndex = layerIndex;
    voice.eventIdx = layerIndex;
    return voice;
}

}  // namespace

// A project of two events, "Door" on bus FX at 1 s and "Wind" on bus Amb at 3 s (one 1-second layer
// each), delivered by the export job with the AAF writer installed: a WAV clip per layer and an AAF
// with its essence, all recorded in the temporary ledger.
class ReconformDeliveryTest : public ReconformApplyTest {
protected:
    // gEngine is global and outlives the test, so its voices are removed under its mutex; a later
    // test would otherwise find voices whose layers no longer exist.
    ~ReconformDeliveryTest() override {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.voices.clear();
        gEngine.voiceCount.store(0);
        gEngine.voicesReady.store(false);
    }

    // The ASSERT checks leave only this function, so callers must wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop when the delivery fails.
    void Deliver() {
        InstallProject();
        ExportJobSettings settings;
        settings.outDir = (dir_.path() / "Delivery").string();
        settings.baseName = "Reel";
        settings.formatAAF = true;
        settings.formatWAV = true;
        settings.wavClips = true;
        settings.sampleRate = kDeliveryRate;
        settings.fps = 25.0f;
        settings.duration = 6.0f;
        settings.busNames = {"FX", "Amb"};
        // Puts the print token into the essence file names, on which EssenceName and the lookups
        // of the tests depend.
        settings.embedPrintToken = true;
        // Directs the ledger to the temporary user folder, the same one that LoadPrintIndex reads
        // below.
        settings.userFolder = user_.path().string();
        ExportJob job;
        std::string log;
        ASSERT_TRUE(qvtest::RunExportJobToEnd(job, settings, log));
        ASSERT_FALSE(job.failed.load()) << log;

        std::vector<PrintIndexRow> rows;
        // The token and the clip names are known only after the export, so they are read back from
        // the ledger: one row for the AAF and one for each WAV clip.
        ASSERT_TRUE(LoadPrintIndex(user_.path().string(), rows));
        for (const PrintIndexRow& row : rows) {
            if (row.operation == "export_aaf") aafToken_ = row.printToken;
            if (row.operation == "export_clip") clipNames_.push_back(row.outputName);
        }
        ASSERT_FALSE(aafToken_.empty());
        ASSERT_EQ(clipNames_.size(), 2u);
        // The order of the rows is not relied on; after the swap, Door's clip comes first.
        if (clipNames_[0].find("Door") == std::string::npos) std::swap(clipNames_[0], clipNames_[1]);
        essenceFolder_ = settings.outDir + "/Reel/Audio Files/";
        for (const char* name : {"FX1_000_Door ", "Amb1_001_Wind "}) {
            ASSERT_TRUE(std::filesystem::is_regular_file(EssencePath(name))) << EssencePath(name);
        }
        // Taken after the export, so that anything the job itself changed in the document belongs
        // to the state an undo must return to.
        delivered_ = qvtest::ReconformDocumentText();
    }

    // The delivered essence file of a clip ("FX1_000_Door ").
    std::string EssenceName(const std::string& clip, int takeMs) const {
        // Milliseconds padded to nine digits: 1000 becomes "-t000001000". The clip part ends in a
        // space, which separates it from the token.
        char take[32];
        std::snprintf(take, sizeof take, "-t%09d", takeMs);
        return clip + aafToken_ + take;
    }
    std::string EssencePath(const std::string& clip) const {
        // The number is the delivered start of the clip in milliseconds: Door at 1 s, and the
        // other clip, Wind, at 3 s.
        return essenceFolder_ + EssenceName(clip, clip.find("Door") != std::string::npos ? 1000 : 3000) + ".wav";
    }

    void Reconform(const std::string& path) { qvtest::RunReconform(path); }

    struct RestoredEvent {
        int shape;
        double time;
        const char* bus;  // null for Auto
    };

    // The events past the delivered two, in order of creation; one undo gives the delivered
    // project back.
    void ExpectRestoredThenUndo(const std::vector<RestoredEvent>& expected) {
        // The two delivered events stay at indices 0 and 1, so the restored ones start at index 2.
        ASSERT_EQ(gDoc.events.size(), 2 + expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const Event& e = gDoc.events[i + 2];
            EXPECT_EQ(e.shape, expected[i].shape);
            EXPECT_NEAR(e.time, expected[i].time, 1e-3);
            // A null name and a name that no bus has both turn into -1, the value for Auto, so the
            // names in an expected list must match the layout's exactly.
            const Bus* bus = expected[i].bus != nullptr ? FindBus(expected[i].bus) : nullptr;
            EXPECT_EQ(e.groupOverride, bus != nullptr ? bus->busId : -1);
        }
        // The undo removes the restored events, so a test must do its own checks on gDoc.events
        // before it calls this function.
        Undo();
        EXPECT_EQ(qvtest::ReconformDocumentText(), delivered_);
    }

    std::vector<std::string> clipNames_;  // the WAV clips' names: Door's, then Wind's
    // Token of the export_aaf print, shared by all essence files of the delivery.
    std::string aafToken_;
    std::string essenceFolder_;
    // Document text right after the delivery, the state that one undo must give back.
    std::string delivered_;

private:
    void InstallProject() {
        // Takes the layers mutex first and the engine mutex further down while still holding it;
        // code that needs both should keep this order.
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        const struct {
            int shape;
            float time;
            const char* name;
        } parts[] = {{kShapeSpot, 1.0f, "Door"}, {kShapeBloom, 3.0f, "Wind"}};
        for (int i = 0; i < 2; ++i) {
            Event event = qvtest::ReconformEvent(parts[i].shape, parts[i].time);
            event.duration = 1.0f;
            gDoc.events.push_back(event);
            const std::string source = dir_.File(std::string(parts[i].name) + ".wav");
            // The source lasts 3 s and the layer uses 0.5 s to 1.5 s of it, so there is material
            // on both sides of the used part.
            ASSERT_TRUE(qvtest::WriteTestWav(source, 3.0, kDeliveryRate, 1));
            Layer layer = StoredLayer(i, source);
            layer.name = parts[i].name;
            // Group i is the bus at index i, FX for Door and Amb for Wind, while track numbers
            // start at 1.
            layer.group = i;
            layer.track = i + 1;
            layer.startTime = parts[i].time;
            layer.duration = 1.0f;
            layer.sourceOffset = 0.5f;
            layer.sourceDuration = 1.0f;
            layer.fmt = kFormatMono;
            gDoc.layers.push_back(layer);
        }
        gDoc.totalDuration = 6.0f;
        TrackLayout& layout = gDoc.trackLayout;
        layout.busCount = 2;
        std::snprintf(layout.buses[0].name, sizeof layout.buses[0].name, "FX");
        std::snprintf(layout.buses[1].name, sizeof layout.buses[1].name, "Amb");
        layout.buses[0].tracksUsed = 1;
        layout.buses[1].tracksUsed = 1;
        std::lock_guard<std::mutex> engineLock(gEngine.mutex);
        gEngine.voices = {DeliveredVoice(0, 1.0f, 1.0f), DeliveredVoice(1, 3.0f, 1.0f)};
        for (Voice& voice : gEngine.voices) {
            const Layer& layer = gDoc.layers[static_cast<std::size_t>(voice.layerIndex)];
            // Voices refer to their layer by id as well as by index, so the id is copied from the
            // layer that was just stored.
            voice.layerId = layer.id;
            voice.group = layer.group;
        }
        // Both lists run parallel to the voices and need one entry for each of them.
        gEngine.attackTimes.assign(gEngine.voices.size(), 0.01f);
        gEngine.releaseTimes.assign(gEngine.voices.size(), 0.02f);
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        // Set last, once the voices, their times and the count are in place, because it announces
        // them as complete.
        gEngine.voicesReady.store(true);
    }
};

// The session text places the AAF's essence: Door moved to 4 s and duplicated at 6 s (two takes of
// its event), Wind trimmed to half a second in place, and a clip of no print.
TEST_F(ReconformDeliveryTest, SessionTextMovingTrimmingAndDuplicatingDeliveredClips) {
    ASSERT_NO_FATAL_FAILURE(Deliver());
    const std::string door = EssenceName("FX1_000_Door ", 1000);
    const std::string wind = EssenceName("Amb1_001_Wind ", 3000);
    // The lines end in CR LF here, unlike in the other session texts, so the reader has to accept
    // both. At 25 fps the trimmed Wind runs for 12 frames, or 0.48 s, and its start stays at 3 s.
    const std::string text = "SESSION NAME:\tReel Recut\r\n"
                             "SAMPLE RATE:\t48000.000000\r\n"
                             "TIMECODE FORMAT:\t25 Frame\r\n"
                             "SESSION START TIMECODE:\t01:00:00:00\r\n"
                             "T R A C K  L I S T I N G\r\n"
                             "TRACK NAME:\tFX 1\r\n"
                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\r\n"
                             "1\t1\t" + door + "\t01:00:04:00\t01:00:05:00\t00:00:01:00\tUnmuted\r\n"
                             "1\t2\t" + door + "\t01:00:06:00\t01:00:07:00\t00:00:01:00\tUnmuted\r\n"
                             "TRACK NAME:\tAmb 1\r\n"
                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\r\n"
                             "1\t1\t" + wind + "\t01:00:03:00\t01:00:03:12\t00:00:00:12\tUnmuted\r\n"
                             "1\t2\tRoom tone\t01:00:05:00\t01:00:06:00\t00:00:01:00\tUnmuted\r\n";
    Reconform(qvtest::PutFile(dir_, "recut.txt", text));

    // One traced print (the export's), the room tone unresolved; the session text names no media.
    EXPECT_EQ(gApp.statusToast.text,
              std::string("AAF: 1 recovered, 0 imported as clips (selected), 1 unresolved, Undo reverses") +
                  kReauthoredSuffix);
    // Both takes of Door keep Door's source file pinned; Wind's single take its own.
    ASSERT_EQ(gDoc.events.size(), 5u);
    // The pinned file is the original source of the layer, not the delivered essence file that the
    // session text names.
    for (int i : {2, 3}) EXPECT_EQ(gDoc.events[i].pinnedFiles, std::vector<std::string>{dir_.File("Door.wav")});
    EXPECT_EQ(gDoc.events[4].pinnedFiles, std::vector<std::string>{dir_.File("Wind.wav")});
    // The whole export is one item; each event goes to the bus of the track its clips sit on.
    ExpectRestoredThenUndo({{kShapeSpot, 4.0, "FX"}, {kShapeSpot, 6.0, "FX"}, {kShapeBloom, 3.0, "Amb"}});
}

// The AAF is written anew from the delivered essence with Door moved to 2.5 s and Wind to 0.5 s,
// and media of no print at 5 s.
TEST_F(ReconformDeliveryTest, AafRewrittenFromTheDeliveredEssence) {
    ASSERT_NO_FATAL_FAILURE(Deliver());
    const std::string plain = dir_.File("Room tone.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(plain, 2.0, kDeliveryRate, 1));
    const std::int64_t second = kDeliveryRate;
    // Essence paths, clip names and the number lists of the call below run in parallel, in the
    // order Door, Wind, room tone.
    const std::vector<std::string> essence = {EssencePath("FX1_000_Door "), EssencePath("Amb1_001_Wind "), plain};
    const std::vector<std::string> names = {EssenceName("FX1_000_Door ", 1000), EssenceName("Amb1_001_Wind ", 3000),
                                            "Room tone"};
    const std::string aafPath = dir_.File("Recut.aaf");
    // In samples, Door starts at 120000 (2.5 s), Wind at 24000 (0.5 s) and the room tone at 240000
    // (5 s). The room tone begins 24000 samples into its 2 s file, which is the source offset of
    // 0.5 s checked below. Track numbers start at 1, so the first track name is left empty.
    ASSERT_TRUE(WriteAafWithHandles(aafPath, essence, names, {5 * second / 2, second / 2, 5 * second},
                                    {second, second, second}, {0, 0, second / 2}, {second, second, 2 * second},
                                    {1, 2, 2}, {"", "FX 1", "Amb 1"}, kDeliveryRate, {0, 0, 0}, {0, 0, 0}, {}, {},
                                    {1.0f, 1.0f, 1.0f}, AafChannelLayout{}, 25.0f, 0.0f));
    Reconform(aafPath);

    // The essence files are of one export, one traced print; the room tone is imported as a locked
    // clip.
    EXPECT_EQ(gApp.statusToast.text, "AAF: 1 print(s) recovered, 1 imported as clips (selected), Undo reverses");
    // Two delivered events, two restored ones and then the clip: imported clips come after the
    // restored events, which puts the room tone at index 4.
    ASSERT_EQ(gDoc.events.size(), 5u);
    const Event& room = gDoc.events[4];
    EXPECT_EQ(FixedTextView(room.pinnedFile), plain);
    EXPECT_FALSE(room.pinnedFileId.empty());
    EXPECT_TRUE(room.locked);
    EXPECT_FLOAT_EQ(room.clipSourceOffset, 0.5f);
    EXPECT_FLOAT_EQ(room.clipSourceDuration, 1.0f);
    EXPECT_EQ(gApp.selectedEvents, (std::set<int>{4}));
    ExpectRestoredThenUndo({{kShapeSpot, 2.5, "FX"}, {kShapeBloom, 0.5, "Amb"}, {kShapeClip, 5.0, "Amb"}});
}

// A delivered WAV clip holds one layer of one event, and its ledger record says which: placed in a
// session text (which names no media, so the ledger is asked by the clip's name), it brings back its
// own event only, with that layer where the clip now starts.
TEST_F(ReconformDeliveryTest, AWavClipFoundThroughTheLedgerPlacesOnlyItsOwnEvent) {
    ASSERT_NO_FATAL_FAILURE(Deliver());
    // The session starts at 00:00:00:00 here, so the clip's timecode of ten seconds is its
    // position as it stands.
    const std::string text = "SESSION NAME:\tReel Recut\n"
                             "SAMPLE RATE:\t48000.000000\n"
                             "TIMECODE FORMAT:\t25 Frame\n"
                             "SESSION START TIMECODE:\t00:00:00:00\n"
                             "T R A C K  L I S T I N G\n"
                             "TRACK NAME:\tFX 1\n"
                             "CHANNEL\tEVENT\tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n"
                             "1\t1\t" + clipNames_[0] + "\t00:00:10:00\t00:00:11:00\t00:00:01:00\tUnmuted\n";
    Reconform(qvtest::PutFile(dir_, "clip.txt", text));
    // Door returns at 10 s, where the clip now starts. The size check inside also proves that
    // Wind, though part of the same delivery, is not restored.
    ExpectRestoredThenUndo({{kShapeSpot, 10.0, "FX"}});
}
