// Revert to Source and Revert to Recipe on the open project: a Clip event replaced by the events
// (and, for the source, the exact layers) recorded for its file, with missing sources marked and
// listed, one undo step, the status toast and the build request of the recipe's events.

#include "app/edit/clip_revert_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/engine/missing_sources_refresh.h"
#include "app/engine/render_changed_events.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "export/wav/ixml_chunk.h"
#include "foundation/file_identity.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "library/analysis/sound_analysis.h"
#include "library/records/generation_random.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/project_document.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/embed/recipe_block.h"
#include "provenance/ledger/file_provenance.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/document_globals.h"
#include "support/json_text.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// Start time recorded in the test manifests. A restored item lands at the clip's time plus its
// stored time minus this value: 3.75 in a clip at 12 gives 12 + 0.25 = 12.25.
constexpr float kRevertT0 = 3.5f;

// Events are compared through the project's own JSON writer, so a field added to that writer is
// covered by these tests without a change here.
std::string EventText(const Event& event) {
    return qvtest::WriteJsonObjectText([&](JsonWriter& writer) { WriteEventJson(writer, event); });
}

std::string LayerText(const Layer& layer) {
    return qvtest::WriteJsonObjectText([&](JsonWriter& writer) { WriteLayerJson(writer, layer); });
}

// Everything an undo step must give back: every persisted field of events and layers, layer ids
// and marks, scenes and the built flag.
std::string WholeDocumentText() {
    // The lock flag, layer id and missing mark are appended next to the JSON, so a difference in
    // them shows whether or not the writer stores them.
    std::string text;
    for (const Event& event : gDoc.events) text += EventText(event) + (event.locked ? "L" : "") + "\n";
    for (const Layer& layer : gDoc.layers) {
        text += std::to_string(layer.id) + LayerText(layer) + (layer.sourceMissing ? "?" : "") + "\n";
    }
    text += std::to_string(gDoc.scenes.size()) + (gDoc.built ? "built" : "unbuilt");
    return text;
}

// Shared ground for the revert tests: an empty document and library, a temporary folder for real
// WAV files, and helpers that build stored events, stored layers and the Clips that carry them.
// The library, the manifest cache and the document are global, so they are reset on both sides of
// a test to keep one from seeing another's state.
class ClipRevertTest : public ::testing::Test {
protected:
    ClipRevertTest() {
        ResetDocumentGlobals();
        InitSoundLibrary(gLibrary);
        SetLedgerUserFolder("");
        ClearEmbeddedManifestCache();
        gDoc.totalDuration = 120.0f;
    }
    // The body runs before dir_ is destroyed, so the globals let go of their paths while the files
    // still exist.
    ~ClipRevertTest() override {
        InitSoundLibrary(gLibrary);
        ClearEmbeddedManifestCache();
        ResetDocumentGlobals();
    }

    // A library sound of its own length (so of its own content and file id).
    std::string WriteSource(const std::string& name, double seconds, int channels = 1) {
        // Two sources that must count as different files need different lengths, not just
        // different names, which is why the tests pass slightly different seconds each time.
        const std::string path = dir_.File(name);
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only be used in a function
        // that returns void.
        EXPECT_TRUE(qvtest::WriteTestWav(path, seconds, 48000, channels));
        return path;
    }

    // A stored layer of event `owner` at `start` (absolute) on the file, with levels of its own.
    static Layer StoredLayer(int owner, float start, const std::string& path, const std::string& id) {
        Layer layer;
        InitLayer(layer);
        layer.eventIdx = owner;
        layer.startTime = start;
        layer.duration = 0.4f;
        layer.sourceOffset = 0.05f;
        layer.sourceDuration = 0.4f;
        layer.fadeIn = 0.02f;
        layer.fadeOut = 0.1f;
        layer.layerGain = 0.7f;
        layer.userVolume = 1.3f;
        layer.weight = 0.8f;
        layer.filepath = path;
        layer.fileId = id;
        // The name is the part after the last slash. Without a slash rfind gives npos, and npos +
        // 1 wraps to 0, so the whole path is used. A layer without a path gets a placeholder name.
        layer.name = path.empty() ? "[Sketch] Spot" : path.substr(path.rfind('/') + 1);
        return layer;
    }

    // The time is read in two ways, depending on where the event goes: a manifest takes absolute
    // times measured against kRevertT0, while bounceSource takes offsets from the clip's start.
    static Event StoredEvent(int shape, float time, const char* keywords) {
        Event event;
        InitEvent(event);
        event.shape = shape;
        event.time = time;
        event.duration = 0.5f;
        event.gain = 0.6f;
        std::strcpy(event.keywords, keywords);
        return event;
    }

    // A Clip at `time` whose file carries the manifest of the events and layers (absolute times,
    // t0 kRevertT0). Returns its index.
    int AddClipWithManifest(float time, const std::vector<Event>& events, const std::vector<Layer>& layers) {
        // The counter is raised while the name is built, so the first file is print0.wav with 0.11
        // s and the next print1.wav with 0.12 s: each print has its own name and its own content.
        const std::string path = dir_.File("print" + std::to_string(clips_++) + ".wav");
        EXPECT_TRUE(qvtest::WriteTestWav(path, 0.1 + 0.01 * clips_, 48000, 2));
        const std::string ixml = BuildIXMLWithManifest("", events, layers, {}, kRevertT0, "", {});
        // The chunk is appended to an existing WAV, so the audio must be written first. The Clip
        // is added last and finds the manifest in place.
        EXPECT_TRUE(AppendIXMLChunk(path, ixml.data(), ixml.size()));
        return AddClip(time, path);
    }

    // Adds the event only; a test that needs the Clip's own layer calls RebuildClipLayer. The gain
    // of 0.5 and the folder differ from what StoredEvent sets, so values leaking from the Clip
    // into restored events show up in the comparison.
    static int AddClip(float time, const std::string& path) {
        const int index = AddEvent(gDoc, time, kShapeClip, 0.3f);
        Event& clip = gDoc.events[index];
        CopyFixedText(clip.pinnedFile, path);
        clip.pinned = true;
        clip.locked = true;
        clip.gain = 0.5f;
        CopyFixedText(clip.folder, "Clips");
        return index;
    }

    qvtest::TempDir dir_;
    // Number of prints written so far, used for their names and lengths.
    int clips_ = 0;
};

// The full path of a source revert with both files present: timing, stored fields, selection, tab,
// toast and build request. An unrelated event at 1.0 comes first, so the restored event has index
// 1 and the layers' owner must be shifted from 0 to 1.
TEST_F(ClipRevertTest, SourceRestoresEventsAndLayersAtTheClipsTime) {
    const std::string a = WriteSource("door_a.wav", 0.5);
    const std::string b = WriteSource("door_b.wav", 0.6);
    const std::vector<Event> events = {StoredEvent(kShapeSpot, 3.75f, "door slam")};
    std::vector<Layer> layers = {StoredLayer(0, 3.75f, a, GetFileId(a).id), StoredLayer(0, 4.0f, b, GetFileId(b).id)};
    AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    const int clip = AddClipWithManifest(12.0f, events, layers);
    gApp.activeTab = 3;
    // Taken after the set-up edits, so the later increase can only come from the revert.
    const int eventsGeneration = gDoc.eventsEditGeneration.load();
    const int layersGeneration = gDoc.layersEditGeneration.load();

    // The result counts layers whose source was found, not events: one event with two layers gives
    // 2.
    EXPECT_EQ(RevertClipToSource(clip), 2);
    EXPECT_GT(gDoc.eventsEditGeneration.load(), eventsGeneration);
    EXPECT_GT(gDoc.layersEditGeneration.load(), layersGeneration);
    ASSERT_EQ(gDoc.events.size(), 2u);
    const Event& restored = gDoc.events[1];
    EXPECT_FLOAT_EQ(restored.time, 12.25f);
    // The stored event was never locked by the test; the lock comes from the revert, which
    // protects the exact layers, and the toast says so.
    EXPECT_TRUE(restored.locked);
    Event expectedEvent = events[0];
    expectedEvent.time = 12.25f;
    expectedEvent.locked = true;
    EXPECT_EQ(EventText(restored), EventText(expectedEvent));

    ASSERT_EQ(gDoc.layers.size(), 2u);
    // Same shift as for the event: 3.75 - 3.5 + 12 = 12.25 and 4.0 - 3.5 + 12 = 12.5.
    const float starts[2] = {12.25f, 12.5f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Layer expected = layers[i];
        expected.startTime = starts[i];
        expected.eventIdx = 1;
        // Track and lane come from the repack and the loudness gain from the render; every other
        // stored field is as exported.
        expected.track = gDoc.layers[i].track;
        // Copying the actual value into the expected layer takes that field out of the comparison;
        // only fields that later steps compute may be treated like this.
        expected.group = gDoc.layers[i].group;
        expected.groupTrack = gDoc.layers[i].groupTrack;
        expected.normGain = gDoc.layers[i].normGain;
        EXPECT_EQ(LayerText(gDoc.layers[i]), LayerText(expected));
        EXPECT_FALSE(gDoc.layers[i].muted);
        EXPECT_FALSE(gDoc.layers[i].sourceMissing);
    }
    EXPECT_TRUE(gDoc.built);
    EXPECT_EQ(gApp.statusToast.text, "Restored 1 event / 2 layers, locked");
    // The selection moves to the restored event, and the tab set to 3 above goes back to 0.
    EXPECT_EQ(gApp.selectedEvents, std::set<int>({1}));
    EXPECT_EQ(gApp.selectedEvent, 1);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_TRUE(gApp.projectDirty);
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
}

// One kind of missing source with the toast and list length it must give. A placeholder counts as
// not found in the toast but gets no row, since it has neither path nor id to look for.
struct MissingCase {
    const char* name;
    bool withId;       // the missing layer names a file id (else it is a placeholder: no path, no id)
    const char* status;
    std::size_t rows;  // missing-sources rows afterwards
    bool renamed = false;  // the file was there when the registry last looked, then its folder moved
};

TEST_F(ClipRevertTest, MissingSourcesComeBackMutedMarkedAndListed) {
    const MissingCase cases[] = {
        {"a file this machine lacks", true, "Restored 1 event / 1 layer - 1 source not found", 1},
        {"a placeholder layer", false, "Restored 1 event / 1 layer - 1 source not found", 0},
        {"a file whose folder was renamed since the registry saw it", true,
         "Restored 1 event / 1 layer - 1 source not found", 1, true},
    };
    // The cases share one fixture and its temporary folder, so the document is reset by hand on
    // each pass.
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDocumentGlobals();
        gDoc.totalDuration = 120.0f;
        const std::string present = WriteSource(std::string("present_") + (c.withId ? "1" : "2") + ".wav",
                                                c.withId ? 0.3 : 0.35);
        // No file is written at this path, so the id is given by hand instead of being computed
        // from content.
        Layer missing = c.withId ? StoredLayer(0, 4.0f, dir_.File("gone.wav"), "7e57ab1e0000d0e5")
                                 : StoredLayer(0, 4.0f, "", "");
        const std::string folder = dir_.File("Library");
        // This case needs a real file with a real id, so the folder and the sound are created
        // first and the layer is built from them.
        if (c.renamed) {
            std::filesystem::create_directories(folder);
            const std::string moved = WriteSource("Library/gone.wav", 0.45);
            missing = StoredLayer(0, 4.0f, moved, GetFileId(moved).id);
        }
        const std::vector<Layer> layers = {StoredLayer(0, 3.75f, present, GetFileId(present).id), missing};
        const int clip = AddClipWithManifest(12.0f, {StoredEvent(kShapeSpot, 3.75f, "door")}, layers);
        if (c.renamed) {
            // The registry last saw the file in place, then its folder was renamed.
            ProvenanceInfo seen;
            // Order matters: the manifest is read and the id resolved while the file is still in
            // place, which proves that the registry knows the old path. Only then does the rename
            // make that path stale, and the revert has to notice this instead of relying on the
            // remembered path.
            ASSERT_TRUE(ReadEmbeddedManifest(std::string(FixedTextView(gDoc.events[clip].pinnedFile)), seen));
            ASSERT_EQ(ResolveFileIdPath(missing.fileId), missing.filepath);
            std::filesystem::rename(folder, dir_.File("Library (old)"));
        }

        // Two layers are restored but only one has its source, so the result is 1.
        EXPECT_EQ(RevertClipToSource(clip), 1);
        ASSERT_EQ(gDoc.layers.size(), 2u);
        EXPECT_FALSE(gDoc.layers[0].muted);
        EXPECT_TRUE(gDoc.layers[1].muted);
        EXPECT_TRUE(gDoc.layers[1].sourceMissing);
        // The missing layer keeps its recorded path, which is also what the missing-sources row
        // shows.
        EXPECT_EQ(gDoc.layers[1].filepath, missing.filepath);
        EXPECT_EQ(gApp.statusToast.text, c.status);
        // ASSERT, because the lines below index into the list and must not run when it is shorter
        // than expected.
        ASSERT_EQ(gApp.missingSources.size(), c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(gApp.missingSources[0].fileId, missing.fileId);
            EXPECT_EQ(gApp.missingSources[0].path, missing.filepath);
            EXPECT_EQ(gApp.missingSources[0].name, "gone.wav");
            EXPECT_EQ(gApp.missingSources[0].eventCount, 1);
        }
    }
}

TEST_F(ClipRevertTest, SourceStatusNamesTheChannelConformAndPluralises) {
    const std::string a = WriteSource("mono_a.wav", 0.45);
    // Source and delivered formats differ on this layer alone; the second keeps what InitLayer
    // gave it, so one conformed layer out of two is enough for the extra wording.
    Layer upmixed = StoredLayer(0, 3.75f, a, GetFileId(a).id);
    upmixed.srcFmt = kFormatMono;
    upmixed.fmt = kFormatStereo;
    const std::vector<Event> events = {StoredEvent(kShapeSpot, 3.75f, "hit"), StoredEvent(kShapeBloom, 4.5f, "air")};
    const int clip = AddClipWithManifest(2.0f, events, {upmixed, StoredLayer(1, 4.5f, a, GetFileId(a).id)});
    EXPECT_EQ(RevertClipToSource(clip), 2);
    // The toast is compared whole, including the two spaces after "locked,". Two events and two
    // layers also bring out the plural forms.
    EXPECT_EQ(gApp.statusToast.text,
              "Restored 2 events / 2 layers, locked,  delivered as mono \xE2\x86\x92 stereo (upmixed by the spatialiser)");
}

// Restored events from another project keep scene links and user shapes only when valid here, and
// layers of no restored event are left out.
TEST_F(ClipRevertTest, ForeignLinksAreResetAndStrayLayersSkipped) {
    Scene scene;
    CopyFixedText(scene.name, "Intro");
    // With a single scene in the document, 0 is the only valid link: it survives, while 4 and the
    // nested 3 become -1.
    gDoc.scenes.push_back(scene);
    const std::string a = WriteSource("link_a.wav", 0.55);
    std::vector<Event> events = {StoredEvent(kShapeSpot, 3.75f, "a"), StoredEvent(kShapeSpot, 4.0f, "b")};
    events[0].sceneLink = 0;
    // The test adds no user shape to the document, so index 2 refers to nothing here and must come
    // back as -1.
    events[0].userShapeIdx = 2;
    events[1].sceneLink = 4;
    // The nested event is there because links have to be checked inside bounceSource too, not just
    // on the restored events themselves.
    events[1].bounceSource = {StoredEvent(kShapeSpot, 0.0f, "inner")};
    events[1].bounceSource[0].sceneLink = 3;
    // Two events are stored, so owners 0 and 1 are valid. The layers owned by 7 and -1 belong to
    // neither and are dropped, although their file exists.
    const std::vector<Layer> layers = {StoredLayer(0, 3.75f, a, GetFileId(a).id), StoredLayer(7, 4.0f, a, ""),
                                       StoredLayer(-1, 4.0f, a, "")};
    const int clip = AddClipWithManifest(1.0f, events, layers);
    EXPECT_EQ(RevertClipToSource(clip), 1);
    ASSERT_EQ(gDoc.events.size(), 2u);
    EXPECT_EQ(gDoc.events[0].sceneLink, 0);
    EXPECT_EQ(gDoc.events[0].userShapeIdx, -1);
    EXPECT_EQ(gDoc.events[1].sceneLink, -1);
    EXPECT_EQ(gDoc.events[1].bounceSource[0].sceneLink, -1);
    EXPECT_EQ(gDoc.layers.size(), 1u);
}

TEST_F(ClipRevertTest, NothingHappensWithoutSomethingToRevert) {
    const std::string plain = WriteSource("plain.wav", 0.65);
    const int spot = AddEvent(gDoc, 1.0f, kShapeSpot, 0.5f);
    const int clip = AddClip(2.0f, plain);
    const std::string before = WholeDocumentText();
    // Covers an index below the range, one beyond it, an event that is not a Clip, and a Clip
    // whose file carries neither manifest nor recipe.
    for (const int index : {-1, 99, spot, clip}) {
        EXPECT_EQ(RevertClipToSource(index), 0);
        RevertClipToRecipe(index);
    }
    EXPECT_EQ(WholeDocumentText(), before);
    // The snapshot must be taken only once there is something to revert; otherwise a refused call
    // would leave an undo step that does nothing.
    EXPECT_TRUE(UndoStack.empty());
    EXPECT_EQ(gApp.statusToast.text, "");
}

// While a build or an export works on the lists, both reverts are refused with a toast.
TEST_F(ClipRevertTest, RevertsAreRefusedWhileABuildOrAnExportRuns) {
    const std::string a = WriteSource("busy_a.wav", 0.75);
    const int clip = AddClipWithManifest(2.0f, {StoredEvent(kShapeSpot, 3.75f, "a")},
                                         {StoredLayer(0, 3.75f, a, GetFileId(a).id)});
    // The Clip can now be reverted both ways, from the manifest in its file and from the events in
    // memory, so a refusal can only come from the running work.
    gDoc.events[clip].bounceSource = {StoredEvent(kShapeSpot, 0.0f, "a")};
    const std::string before = WholeDocumentText();
    struct Work {
        // A pointer, because a std::atomic cannot be copied into the table.
        std::atomic<bool>* flag;
        const char* toast;
    };
    for (const Work& work : {Work{&gApp.busyTask.busy, kRevertBusyToast}, Work{&gApp.exportJob.running, kRevertExportToast}}) {
        work.flag->store(true);
        // Cleared before each call, so a toast left by the previous one cannot pass for the answer
        // of this one.
        gApp.statusToast.text.clear();
        EXPECT_EQ(RevertClipToSource(clip), 0);
        EXPECT_EQ(gApp.statusToast.text, work.toast);
        gApp.statusToast.text.clear();
        RevertClipToRecipe(clip);
        EXPECT_EQ(gApp.statusToast.text, work.toast);
        // Lowered again so that the next pass tests its own flag alone.
        work.flag->store(false);
    }
    EXPECT_EQ(WholeDocumentText(), before);
    EXPECT_TRUE(UndoStack.empty());
}

TEST_F(ClipRevertTest, OneUndoBringsTheDocumentBackAfterEitherRevert) {
    const std::string a = WriteSource("undo_a.wav", 0.85);
    const std::string b = WriteSource("undo_b.wav", 0.95);
    AddEvent(gDoc, 0.5f, kShapeBloom, 0.5f);
    // One source exists and one does not, so the undo also has to take back the mute and the
    // missing mark set by the revert.
    const int first = AddClipWithManifest(12.0f, {StoredEvent(kShapeSpot, 3.75f, "a")},
                                          {StoredLayer(0, 3.75f, a, GetFileId(a).id),
                                           StoredLayer(0, 4.0f, dir_.File("gone2.wav"), "7e57ab1e0000d0e6")});
    const int second = AddClip(20.0f, b);
    gDoc.events[second].bounceSource = {StoredEvent(kShapeSpot, 0.0f, "a"), StoredEvent(kShapeBloom, 1.0f, "b")};
    // Gives both Clips their own layer before the text is taken, so the undo must bring back
    // replaced layers with their ids, not only events.
    RebuildClipLayer(gDoc, first);
    RebuildClipLayer(gDoc, second);
    const std::string before = WholeDocumentText();

    // Checks that the revert did something before the undo is tested; the second revert is guarded
    // in the same way by comparing the text.
    ASSERT_GT(RevertClipToSource(first), 0);
    EXPECT_NE(WholeDocumentText(), before);
    Undo();
    EXPECT_EQ(WholeDocumentText(), before);

    // The index of the second Clip is still good here because the undo has put the event list back
    // as it was.
    RevertClipToRecipe(second);
    EXPECT_NE(WholeDocumentText(), before);
    Undo();
    EXPECT_EQ(WholeDocumentText(), before);
}

// Adds a small analysed library to the fixture, for recipes whose events have to be built from
// library sounds.
class ClipRecipeRevertTest : public ClipRevertTest {
protected:
    // Door hits analysed into one palette, as a scanned library holds them.
    void MakeDoorLibrary() {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Doors";
        const char* names[2] = {"DOORWood_Door Slam_01", "DOORWood_Door Slam_02"};
        for (int i = 0; i < 2; ++i) {
            qvtest::SoundFileShape shape;
            // 48000 and 52800 frames, so the two hits differ in content as well as in name.
            shape.frames = 48000 + 4800 * i;
            const std::string path = dir_.File(std::string(names[i]) + ".wav");
            ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](int64_t frame, int) {
                // Two decaying tones. The peak cannot exceed 0.3 * (0.5 + 0.7) = 0.36, so the
                // samples stay well inside full scale.
                const float t = float(frame) / 48000.0f;
                return 0.3f * std::exp(-3.0f * t) *
                       (0.5f * std::sin(6.2831853f * 420.0f * t) + 0.7f * std::sin(6.2831853f * 1150.0f * t));
            }));
            LibraryFile row = InitLibraryFile();
            row.path = path;
            row.name = names[i];
            ASSERT_TRUE(AnalyseAudioFile(path, row));
            palette.files.push_back(row);
        }
        gLibrary.palettes.push_back(palette);
        // The index is built from the library's contents, so it comes after the palette has been
        // added.
        RebuildKeywordIndex(gLibrary);
    }
};

// Follows a recipe revert through to the finished build. The recipe mixes a Clip, which gets its
// layer at once, with a Spot, which has to wait for a build from the library.
TEST_F(ClipRecipeRevertTest, BouncedClipGivesItsEventsAndBuildsTheOthersFromTheLibrary) {
    MakeDoorLibrary();
    // A constant clock keeps the current time out of the build below. It is global, so it is
    // cleared at the end of the test.
    SetGenerationClock([] { return int64_t{1700000000}; });
    const std::string take = WriteSource("take.wav", 0.5);
    // This file is never written: the events are in bounceSource, so the revert has no need to
    // read it.
    const int clip = AddClip(10.0f, dir_.File("bounce.wav"));
    Event inner = StoredEvent(kShapeClip, 0.0f, "");
    CopyFixedText(inner.pinnedFile, take);
    inner.pinned = true;
    Event spot = StoredEvent(kShapeSpot, 1.5f, "door");
    spot.locked = false;
    gDoc.events[clip].bounceSource = {inner, spot};
    gApp.activeTab = 2;

    RevertClipToRecipe(clip);
    ASSERT_EQ(gDoc.events.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        Event expected = i == 0 ? inner : spot;
        // The inner Clip was stored without a file id; the revert fills it in from the pinned
        // file.
        if (i == 0) expected.pinnedFileId = GetFileId(take).id;
        // Offsets are added to the clip's time of 10: 0 gives 10.0 and 1.5 gives 11.5.
        expected.time = i == 0 ? 10.0f : 11.5f;
        Event actual = gDoc.events[i];
        actual.duration = expected.duration;  // a Clip takes its layer's length
        EXPECT_EQ(EventText(actual), EventText(expected)) << i;  // not the clip's gain or group
    }
    ASSERT_EQ(gDoc.layers.size(), 1u);  // the Clip's layer at once
    EXPECT_EQ(gDoc.layers[0].eventIdx, 0);
    EXPECT_FLOAT_EQ(gDoc.events[0].duration, gDoc.layers[0].duration);
    EXPECT_EQ(gApp.buildRequest.mode, kBuildEventList);
    // Only the Spot at index 1 is asked for; listing the Clip as well would build an event that
    // already has its layer.
    EXPECT_EQ(gApp.buildRequest.eventList, std::vector<int>({1}));
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    EXPECT_EQ(gApp.selectedEvents, std::set<int>({0, 1}));
    EXPECT_EQ(gApp.selectedEvent, 0);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_EQ(UndoStack.size(), 1u);

    // Copies the request into a job and runs it directly, so the layers can be checked as soon as
    // the call returns.
    BuildJob job;
    job.mode = gApp.buildRequest.mode;
    job.eventList = gApp.buildRequest.eventList;
    RenderChangedEvents(job);
    int doorLayers = 0;
    for (const Layer& layer : gDoc.layers) {
        // The file name shows that the Spot's layer came from the door palette and not from a
        // placeholder.
        if (layer.eventIdx == 1 && layer.filepath.find("DOORWood") != std::string::npos) ++doorLayers;
    }
    EXPECT_GT(doorLayers, 0);
    SetGenerationClock({});
}

// A dropped clip without events in memory reads them from its file's recipe; Clips and Beds only
// leave the build request as it was.
TEST_F(ClipRecipeRevertTest, ClipReadFromItsFileNeedsNoBuildForClipsAndBeds) {
    const std::string take = WriteSource("bed_take.wav", 0.7);
    Event inner = StoredEvent(kShapeClip, 0.25f, "");
    CopyFixedText(inner.pinnedFile, take);
    inner.pinned = true;
    Event bed = StoredEvent(kShapeBed, 0.0f, "");
    bed.pinnedFiles = {take};
    const std::string path = dir_.File("with_recipe.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(path, 0.33, 48000, 2));
    // The recipe is added to an iXML document that already exists, unlike the manifests above,
    // which start from an empty text.
    const std::string ixml = BuildIXMLWithRecipe("<BWFXML>\n</BWFXML>\n", {inner, bed});
    ASSERT_TRUE(AppendIXMLChunk(path, ixml.data(), ixml.size()));
    const int clip = AddClip(4.0f, path);
    // Marks the request with values the revert would not pick itself: no event has index 7, so any
    // write to the request shows.
    gApp.buildRequest.mode = kRebuildOneEvent;
    gApp.buildRequest.eventIndex = 7;

    RevertClipToRecipe(clip);
    ASSERT_EQ(gDoc.events.size(), 2u);
    // The recipe's order is kept rather than sorted by time: the Clip at 4 + 0.25 stays ahead of
    // the Bed at 4 + 0.
    EXPECT_FLOAT_EQ(gDoc.events[0].time, 4.25f);
    EXPECT_EQ(gDoc.events[1].shape, kShapeBed);
    EXPECT_FLOAT_EQ(gDoc.events[1].time, 4.0f);
    EXPECT_EQ(gApp.buildRequest.mode, kRebuildOneEvent);  // as it was
    EXPECT_EQ(gApp.buildRequest.eventIndex, 7);
    // The rebuild flag is raised even though no event was put into the request.
    EXPECT_TRUE(gApp.busyTask.rebuildRequested.load());
    int clipLayers = 0;
    int bedLayers = 0;
    for (const Layer& layer : gDoc.layers) {
        // The comparison adds 1 or 0, which counts the layers per owner.
        clipLayers += layer.eventIdx == 0;
        bedLayers += layer.eventIdx == 1;
    }
    EXPECT_EQ(clipLayers, 1);
    EXPECT_EQ(bedLayers, 1);
}

// The event menu's answer is cached until the missing-sources list is rebuilt.
TEST_F(ClipRevertTest, MissingSourcesRefreshEmptiesTheEventMenuCache) {
    const std::string path = WriteSource("later.wav", 0.25, 2);
    const int clip = AddClip(1.0f, path);
    // This first question stores the answer "no", which the next steps try to outlive.
    EXPECT_FALSE(HasEmbeddedManifest(gDoc.events[clip]));
    const std::string a = WriteSource("later_src.wav", 0.27);
    std::vector<Layer> layers = {StoredLayer(0, 3.75f, a, GetFileId(a).id)};
    const std::string ixml = BuildIXMLWithManifest("", {StoredEvent(kShapeSpot, 3.75f, "a")}, layers, {}, kRevertT0, "", {});
    ASSERT_TRUE(AppendIXMLChunk(path, ixml.data(), ixml.size()));
    EXPECT_FALSE(HasEmbeddedManifest(gDoc.events[clip]));  // not read again
    // Puts the next refresh one second ahead of the UI clock, so the unforced call has nothing to
    // do and the cache must survive it.
    gApp.missingSourcesNextRefresh = gApp.uiClock + 1.0;
    RefreshMissingSources(false);  // not due yet: the answer stands
    EXPECT_FALSE(HasEmbeddedManifest(gDoc.events[clip]));
    // The forced call ignores the due time and empties the cache, so the next question reads the
    // file again and finds the manifest.
    RefreshMissingSources(true);
    EXPECT_TRUE(HasEmbeddedManifest(gDoc.events[clip]));
}

}  // namespace
