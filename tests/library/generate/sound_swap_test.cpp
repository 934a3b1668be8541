// "Next sound" on a small library of sound files written by the test: the sound history, the
// refusals, which sounds may come, and how the new sound is fitted for each kind of layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/source/render_preferences.h"
#include "library/analysis/source_probes.h"
#include "library/generate/candidate_ranking.h"
#include "library/generate/palette_candidates.h"
#include "library/generate/sound_swap.h"
#include "library/records/generation_random.h"
#include "library/words/keyword_index.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/analysed_sound.h"
#include "support/temp_dir.h"

namespace {

// All tests in this fixture run with the generation clock stopped at this second, so a generation
// state seeded from the time repeats from run to run.
constexpr int64_t kFixedClock = 1700000000;

Event MakeEvent(int shape, float time, float duration, const char* keywords) {
    Event event;
    InitEvent(event);
    event.shape = shape;
    event.time = time;
    event.duration = duration;
    event.syncOffset = 0.0f;
    FillCurve(event.weight, 0.5f);
    FillCurve(event.intensity, 0.6f);
    // snprintf cuts the keywords to the size of the event's fixed array and ends them with a zero
    // byte, so a long text is shortened and never overruns the field.
    std::snprintf(event.keywords, sizeof event.keywords, "%s", keywords);
    return event;
}

// The layer fields a swap may write, for comparing before and after.
struct LayerSound {
    std::string name, filepath, fileId;
    float sourceOffset, sourceDuration, startTime, duration, fadeIn, fadeOut, audioSyncOffset, pitchShift;
    int procMode;
    bool muted;
    // The defaulted comparison covers each member and compares floats exactly, so a refused swap
    // may not even rewrite a value with a rounding error.
    bool operator==(const LayerSound&) const = default;
};

// The braces fill LayerSound by position. A field added to the struct has to be added here at the
// same place, because the run of floats would accept a wrong order without an error.
LayerSound SoundOf(const Layer& l) {
    return {l.name,     l.filepath, l.fileId, l.sourceOffset, l.sourceDuration, l.startTime, l.duration,
            l.fadeIn,   l.fadeOut,  l.audioSyncOffset, l.pitchShift, l.procMode, l.muted};
}

// Each test gets its own document, library and directory of sound files. Load a palette before
// calling Row or AddLayer, since both read palette 0. The clock, the probe caches and
// extendShortSources are shared by the whole program, so they are set before and reset after each
// test.
class SoundSwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetGenerationClock([] { return kFixedClock; });
        ClearSourceProbeCaches();
        extendShortSources.store(true);
        // New objects replace those of an earlier call, so a test may call SetUp again in mid-run
        // to start from an empty document and library.
        document_ = std::make_unique<ProjectDocument>();
        InitProjectDocument(*document_);
        library_ = std::make_unique<SoundLibrary>();
    }
    void TearDown() override {
        // An empty function brings back the system clock, so tests that run later in the same
        // program do not inherit the fixed second.
        SetGenerationClock({});
        ClearSourceProbeCaches();
        extendShortSources.store(true);
    }

    void AddSound(LibraryPalette& palette, const std::string& stem, qvtest::AnalysedSoundShape shape) {
        LibraryFile row;
        // The row enters the palette only once its file is written. ASSERT_TRUE returns from
        // AddSound alone: after a failed write the test is marked as failed, but the loader goes
        // on and the following sounds take lower row numbers.
        ASSERT_TRUE(qvtest::WriteAnalysedSound(dir_.File(stem + ".wav"), stem, shape, row));
        palette.files.push_back(row);
    }

    // Six door slams of different lengths and colours.
    void LoadDoors() {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Doors";
        AddSound(palette, "DOORWood_Door Slam Heavy_01", {1.2f, 0.0f, 4.0f});
        AddSound(palette, "DOORWood_Door Slam Oak_02", {0.9f, 0.3f, 5.0f});
        AddSound(palette, "DOORMetl_Door Slam Steel_03", {1.0f, -0.3f, 3.0f});
        AddSound(palette, "DOORWood_Door Slam Barn_04", {1.5f, 0.15f, 2.5f});
        AddSound(palette, "DOORWood_Door Slam Shed_05", {1.1f, -0.1f, 3.5f});
        AddSound(palette, "DOORWood_Door Slam Gate_06", {1.3f, 0.2f, 3.0f});
        library_->palettes.push_back(std::move(palette));
        // The index is built from the palettes as they stand at this moment, so it has to follow
        // the push_back. A test that adds sounds afterwards rebuilds it itself.
        RebuildKeywordIndex(*library_);
    }

    // A palette of one sound.
    void LoadSingle(const std::string& stem, qvtest::AnalysedSoundShape shape) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = "Single";
        AddSound(palette, stem, shape);
        library_->palettes.push_back(std::move(palette));
        RebuildKeywordIndex(*library_);
    }

    // The reference points into the palette's vector and holds only until another sound is added
    // there.
    const LibraryFile& Row(int i) const { return library_->palettes[0].files[static_cast<std::size_t>(i)]; }

    // A layer of the event playing the start of library row `file`.
    int AddLayer(int eventIdx, int file, int procMode, float start, float duration) {
        Layer layer;
        layer.eventIdx = eventIdx;
        layer.procMode = procMode;
        layer.startTime = start;
        layer.duration = duration;
        layer.name = Row(file).name;
        layer.filepath = Row(file).path;
        layer.sourceOffset = 0.0f;
        // The layer takes no more source than the file has: a 3 s layer on a row of 0.4 s gets a
        // sourceDuration of 0.4 s, while a 1 s layer on a row of 1.2 s gets 1 s.
        layer.sourceDuration = std::min(duration, Row(file).duration);
        layer.fadeIn = 0.05f;
        layer.fadeOut = 0.1f;
        document_->layers.push_back(layer);
        // An index is returned because a later push_back can move the layers, which would leave a
        // reference or pointer dangling.
        return static_cast<int>(document_->layers.size()) - 1;
    }

    bool Swap(int layerIndex) { return SwapLayerSound(*document_, layerIndex, *library_); }
    Layer& LayerAt(int i) { return document_->layers[static_cast<std::size_t>(i)]; }

    // Declared first and therefore destroyed last, so the directory outlives the document and the
    // library that hold paths into it.
    qvtest::TempDir dir_;
    std::unique_ptr<ProjectDocument> document_;
    std::unique_ptr<SoundLibrary> library_;
};

TEST_F(SoundSwapTest, SwapsRecordTheHistoryThatSteppingWalksBackAndForth) {
    LoadDoors();
    document_->events.push_back(MakeEvent(kShapeSpot, 2.0f, 1.0f, "door slam"));
    const int i = AddLayer(0, 0, kProcClip, 2.0f, 1.0f);

    // Starts with the sound of row 0 and gains the live path after each swap. After three swaps it
    // holds four paths: the first three must match the history, the fourth is the one now playing.
    std::vector<std::string> played = {LayerAt(i).filepath};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(Swap(i));
        EXPECT_NE(LayerAt(i).filepath, played.back()) << "the current sound comes back only as a last resort";
        played.push_back(LayerAt(i).filepath);
    }
    // Each swap recorded the sound it replaced, oldest first, and left the live sound current.
    const Layer& layer = LayerAt(i);
    // Asserted, not just expected, because the next line indexes three entries.
    ASSERT_EQ(layer.soundHistory.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(layer.soundHistory[static_cast<std::size_t>(k)].filepath, played[k]);
    // A cursor of -1 means that the layer plays its live sound and not an entry of the history, so
    // there is nothing to step forward to.
    EXPECT_EQ(layer.historyCursor, -1);
    EXPECT_TRUE(CanStepSoundBack(layer));
    EXPECT_FALSE(CanStepSoundForward(layer));

    // Stepping back to the second sound (the way the layer rows do) and swapping again drops the
    // entries from the cursor on: the history then ends with the sound that was stepped back to.
    Layer& stepped = LayerAt(i);
    // With three entries and the cursor at 1, entry 2 still lies ahead. The swap drops entries 1
    // and 2, then records the sound the layer holds, which the lines below copied from entry 1.
    // That leaves played[0] and played[1], and the cursor returns to -1.
    stepped.historyCursor = 1;
    stepped.filepath = stepped.soundHistory[1].filepath;
    stepped.name = stepped.soundHistory[1].name;
    EXPECT_TRUE(CanStepSoundForward(stepped));
    ASSERT_TRUE(Swap(i));
    ASSERT_EQ(LayerAt(i).soundHistory.size(), 2u);
    EXPECT_EQ(LayerAt(i).soundHistory[0].filepath, played[0]);
    EXPECT_EQ(LayerAt(i).soundHistory[1].filepath, played[1]);
    EXPECT_EQ(LayerAt(i).historyCursor, -1);

    // The history keeps the 20 newest sounds.
    for (int k = 0; k < 25; ++k) ASSERT_TRUE(Swap(i));
    // Two entries and 25 more swaps would make 27; the limit leaves 20.
    EXPECT_EQ(LayerAt(i).soundHistory.size(), 20u);
}

TEST_F(SoundSwapTest, RefusalsChangeNothingButTheDocumentedHistoryEntry) {
    LoadDoors();
    document_->events.push_back(MakeEvent(kShapeSpot, 2.0f, 1.0f, "door slam"));
    document_->events.push_back(MakeEvent(kShapeClip, 4.0f, 1.0f, "door"));
    document_->events.push_back(MakeEvent(kShapeBed, 6.0f, 1.0f, "door"));
    const int plain = AddLayer(0, 0, kProcClip, 2.0f, 1.0f);
    const int alloy = AddLayer(0, 1, kProcAlloy, 2.0f, 1.0f);
    const int stray = AddLayer(-1, 2, kProcClip, 2.0f, 1.0f);
    // The document has three events, so index 7 points past them, as it would after an event was
    // removed.
    const int orphan = AddLayer(7, 3, kProcClip, 2.0f, 1.0f);
    const int clip = AddLayer(1, 4, kProcClip, 4.0f, 1.0f);
    const int bed = AddLayer(2, 5, kProcFill, 6.0f, 1.04f);
    // A successful swap unmutes its layer, so a muted one shows that a refusal leaves the flag
    // alone.
    LayerAt(plain).muted = true;

    struct Case {
        const char* what;
        int layerIndex;
    };
    // Six layers were added, with indices 0 to 5, which makes 6 the first index past the end.
    const Case refused[] = {{"negative index", -1},         {"index past the end", 6},
                            {"alloy layer", alloy},         {"layer of no event", stray},
                            {"layer of a removed event", orphan}, {"a Clip's layer", clip},
                            {"a Bed member's layer", bed}};
    const std::vector<Layer> before = document_->layers;
    // Read once and compared at the very end, so it covers both groups of refusals: even a failed
    // search, which does write to the history, must not raise it.
    const int generation = document_->layersEditGeneration.load();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Swap(c.layerIndex));
        // All the layers are compared, not just the refused one, so a write to a wrong layer is
        // caught too.
        for (std::size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(SoundOf(document_->layers[k]), SoundOf(before[k]));
            EXPECT_TRUE(document_->layers[k].soundHistory.empty());
        }
    }
    // These refusals come before a pick is counted.
    EXPECT_EQ(document_->fillPickCounter, 0);

    // A search that finds nothing refuses too, after the current sound entered the history.
    const char* filters[] = {"~none~", "No Such Palette"};
    for (const char* filter : filters) {
        SCOPED_TRACE(filter);
        std::snprintf(document_->events[0].libFilter, sizeof document_->events[0].libFilter, "%s", filter);
        // Each failed search adds an entry, even though the sound is the same as before: the first
        // filter takes the history from 0 to 1 entries, the second from 1 to 2.
        const std::size_t entries = LayerAt(plain).soundHistory.size();
        EXPECT_FALSE(Swap(plain));
        EXPECT_EQ(SoundOf(LayerAt(plain)), SoundOf(before[plain]));
        ASSERT_EQ(LayerAt(plain).soundHistory.size(), entries + 1);
        EXPECT_EQ(LayerAt(plain).soundHistory.back().filepath, before[plain].filepath);
        EXPECT_EQ(LayerAt(plain).historyCursor, -1);
    }
    EXPECT_EQ(document_->layersEditGeneration.load(), generation);
}

TEST_F(SoundSwapTest, SpotSwapAvoidsTheEventsOtherSoundsAndFitsAroundTheSync) {
    LoadDoors();
    Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "door slam");
    // Turns on the random pitch change whose limits are checked in the loop.
    event.pitchVariation = 0.3f;
    document_->events.push_back(event);
    // Three layers of one event play rows 0, 1 and 2. The swapped layer must avoid the two others,
    // so its eight swaps have rows 0, 3, 4 and 5 to draw from.
    const int swapped = AddLayer(0, 0, kProcClip, 2.0f, 1.0f);
    AddLayer(0, 1, kProcClip, 2.0f, 1.0f);
    AddLayer(0, 2, kProcClip, 2.0f, 1.0f);
    LayerAt(swapped).muted = true;
    // This offset of 1 has to survive each swap. If a swap draws a variation of 2, the layer ends
    // at 3; if the next draws -1, it ends at 0 and not at 2, because the old variation is taken
    // out first.
    LayerAt(swapped).pitchShift = 1.0f;  // the user's own offset, beside no variation yet

    const float s = 2.0f;
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int generation = document_->layersEditGeneration.load();
        ASSERT_TRUE(Swap(swapped));
        const Layer& layer = LayerAt(swapped);
        EXPECT_NE(layer.filepath, Row(1).path);
        EXPECT_NE(layer.filepath, Row(2).path);
        EXPECT_FALSE(layer.muted);
        // One pick is counted and one layer edit announced for each successful swap.
        EXPECT_EQ(document_->fillPickCounter, k + 1);
        EXPECT_EQ(document_->layersEditGeneration.load(), generation + 1);
        // A fresh variation replaces the last one instead of adding to it.
        EXPECT_NEAR(layer.pitchShift, 1.0f + layer.pitchVarShift, 1e-4f);
        // A variation of 0.3 allows a shift of at most 0.3 * 24 = 7.2 up or down.
        EXPECT_LE(std::fabs(layer.pitchVarShift), 0.3f * 24.0f);
        // Within the pad of the event on both sides, at least 0.1 s, short fades.
        const float pad = 0.12f + 1.0f * 0.15f;
        // For this 1 s event the pad is 0.12 + 0.15 = 0.27 s, so the layer has to lie between 1.73
        // s and 3.27 s.
        EXPECT_GE(layer.startTime, s - pad - 1e-4f);
        EXPECT_LE(layer.startTime + layer.duration, s + 1.0f + pad + 1e-4f);
        EXPECT_GE(layer.duration, 0.1f - 1e-6f);
        EXPECT_GE(layer.sourceOffset, 0.0f);
        EXPECT_GT(layer.sourceDuration, 0.0f);
        EXPECT_LE(layer.fadeIn, 0.45f * layer.duration + 1e-5f);
        EXPECT_LE(layer.fadeOut, 0.45f * layer.duration + 1e-5f);
        // The limit for both fades together depends on the sound: 80 % of the layer at a
        // sourceCharacter of 0 and 92 % at 1, where the two separate limits would add up to 90 %.
        EXPECT_LE(layer.fadeIn + layer.fadeOut, (0.12f * layer.sourceCharacter + 0.8f) * layer.duration + 1e-5f);
        // The band energies are shares of the whole, so they add up to 1 whichever sound was
        // chosen.
        float bands = 0.0f;
        for (const float b : layer.bandEnergy) bands += b;
        EXPECT_NEAR(bands, 1.0f, 1e-4f);
    }
}

TEST_F(SoundSwapTest, TheCurrentSoundComesBackWhenItIsTheOnlyCandidate) {
    LoadSingle("DOORWood_Door Slam Heavy_01", {1.5f, 0.0f, 2.0f});
    document_->events.push_back(MakeEvent(kShapeSpot, 2.0f, 1.0f, "door"));
    const int i = AddLayer(0, 0, kProcClip, 2.0f, 1.0f);
    // The path is the same before and after this swap, so the offset serves as the mark that the
    // history holds the layer's state from before it.
    LayerAt(i).sourceOffset = 0.4f;
    ASSERT_TRUE(Swap(i));
    EXPECT_EQ(LayerAt(i).filepath, Row(0).path);
    EXPECT_EQ(LayerAt(i).soundHistory.size(), 1u);
    EXPECT_EQ(LayerAt(i).soundHistory[0].sourceOffset, 0.4f);
}

TEST_F(SoundSwapTest, FillLayerKeepsItsTimingAndPlaysTheNewFileWhole) {
    LoadDoors();
    document_->events.push_back(MakeEvent(kShapeFill, 2.0f, 6.0f, "door"));
    // The layer runs from 2.5 s to 7.5 s inside an event from 2 s to 8 s. Since neither its start
    // nor its length equals the event's, a swap that fitted it to the event would show.
    const int i = AddLayer(0, 0, kProcFill, 2.5f, 5.0f);
    LayerAt(i).fillChunks = {{0, 4800, 0}, {9600, 4800, 480}};
    const LayerSound before = SoundOf(LayerAt(i));
    ASSERT_TRUE(Swap(i));
    const Layer& layer = LayerAt(i);
    EXPECT_NE(layer.filepath, before.filepath);
    EXPECT_EQ(layer.startTime, before.startTime);
    EXPECT_EQ(layer.duration, before.duration);
    EXPECT_EQ(layer.fadeIn, before.fadeIn);
    EXPECT_EQ(layer.fadeOut, before.fadeOut);
    EXPECT_EQ(layer.procMode, kProcFill);
    EXPECT_EQ(layer.sourceOffset, 0.0f);
    const CandidateList pool = CollectPaletteFiles(library_->palettes, -1, nullptr);
    const auto row = std::find_if(pool.begin(), pool.end(), [&](const LibraryFile* f) { return f->path == layer.filepath; });
    // The swap may choose any of several rows, so the new one is looked up by its path. The
    // assertion guards the dereference below, as a path that is not in the pool gives end().
    ASSERT_NE(row, pool.end());
    EXPECT_EQ(layer.sourceDuration, (*row)->duration);
    EXPECT_TRUE(layer.fillChunks.empty()) << "chunks of the old source do not fit the new one";
}

TEST_F(SoundSwapTest, ShortSoundInABloomLoopsOverTheEventOrStaysShort) {
    for (const bool extend : {true, false}) {
        SCOPED_TRACE(extend);
        // The test framework has already called SetUp once. Calling it again gives the second pass
        // an empty document and library, so that row 0 and layer 0 belong to this pass.
        SetUp();
        // Has to come after SetUp, which sets the flag to true.
        extendShortSources.store(extend);
        LoadSingle("AMBWind_Wind Gust_01", {0.4f, 0.0f, 0.5f});
        document_->events.push_back(MakeEvent(kShapeBloom, 4.0f, 3.0f, "wind"));
        const int i = AddLayer(0, 0, kProcClip, 4.0f, 3.0f);
        // Set after AddLayer, which copies the path of row 0. With a path that matches no row, the
        // single library sound is a new sound here and not the current one coming back.
        LayerAt(i).filepath = "elsewhere.wav";  // not a library sound
        ASSERT_TRUE(Swap(i));
        const Layer& layer = LayerAt(i);
        EXPECT_EQ(layer.filepath, Row(0).path);
        if (extend) {
            EXPECT_EQ(layer.procMode, kProcFill);
            // The source is far shorter than the 3 s event, so it has to repeat to fill it.
            EXPECT_TRUE(layer.fillLoop);
            EXPECT_EQ(layer.startTime, 4.0f);
            EXPECT_EQ(layer.duration, 3.0f);
            EXPECT_EQ(layer.sourceOffset, 0.0f);
            EXPECT_FLOAT_EQ(layer.sourceDuration, Row(0).duration);
        } else {
            EXPECT_EQ(layer.procMode, kProcClip);
            // Without extension the layer may last at most 0.7 s, although the event lasts 3 s and
            // the layer did so before the swap.
            EXPECT_LE(layer.duration, 0.4f + 0.3f);
        }
    }
}

TEST_F(SoundSwapTest, ContourLayerWithinItsEventKeepsItsSpan) {
    LoadDoors();
    document_->events.push_back(MakeEvent(kShapeContour, 2.0f, 1.0f, "door slam"));
    // Within the event (0.5 s of slack): keeps its start; grows a tail no longer than 0.8 s.
    const int i = AddLayer(0, 0, kProcClip, 2.2f, 0.6f);
    ASSERT_TRUE(Swap(i));
    EXPECT_EQ(LayerAt(i).startTime, 2.2f);
    // The layer may grow from 0.6 s to at most 1.4 s. Its start stays at 2.2 s, so it ends by 3.6
    // s.
    EXPECT_LE(LayerAt(i).duration, 0.6f + 0.8f);
    EXPECT_GT(LayerAt(i).fadeIn, 0.0f);
    EXPECT_GT(LayerAt(i).fadeOut, 0.0f);
}

TEST_F(SoundSwapTest, PinnedEventsDrawOnlySoundsLikeThePinnedOne) {
    LoadDoors();
    LibraryPalette& palette = library_->palettes[0];
    AddSound(palette, "DOORWood_Door Slam Bright_07", {0.3f, 1.0f, 20.0f});
    AddSound(palette, "DOORWood_Door Slam Dark_08", {3.0f, -1.0f, 0.2f});
    // LoadDoors indexed six sounds; the two added here are rows 6 and 7 and need a new index.
    RebuildKeywordIndex(*library_);
    Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "door");
    event.pinned = true;
    std::snprintf(event.pinnedFile, sizeof event.pinnedFile, "%s", Row(6).path.c_str());
    document_->events.push_back(event);
    const int i = AddLayer(0, 6, kProcClip, 2.0f, 1.0f);

    // Both lists hold pointers to rows of the palette, so no sound may be added while they are in
    // use.
    const CandidateList pool = CollectPaletteFiles(library_->palettes, -1, nullptr);
    const CandidateList similar = FindSimilarSounds(pool, Row(6).path);
    // If all sounds counted as similar, the check in the loop would pass for whichever sound was
    // drawn.
    ASSERT_LT(similar.size(), pool.size()) << "the fixture needs a sound unlike the pinned one";
    for (int k = 0; k < 6; ++k) {
        // A refusal is accepted here and leaves nothing to check; the test only limits which
        // sounds a successful swap may choose.
        if (!Swap(i)) continue;
        const std::string& chosen = LayerAt(i).filepath;
        EXPECT_TRUE(std::any_of(similar.begin(), similar.end(), [&](const LibraryFile* f) { return f->path == chosen; }))
            << chosen;
    }
}

TEST_F(SoundSwapTest, PaletteFilterFallsBackToPalettesOfOtherBusses) {
    LoadDoors();
    library_->palettes[0].group = 5;  // serves a bus the event does not play on
    Event event = MakeEvent(kShapeSpot, 2.0f, 1.0f, "door");
    // The spaces around the names and the unknown second name are deliberate: Doors must still be
    // found.
    std::snprintf(event.libFilter, sizeof event.libFilter, " Doors , Other");
    document_->events.push_back(event);
    const int i = AddLayer(0, 0, kProcClip, 2.0f, 1.0f);
    EXPECT_TRUE(Swap(i));
    // The fallback widens the search to other groups, but not to palettes that are outside the
    // project.
    library_->palettes[0].inProject = false;
    EXPECT_FALSE(Swap(i));
}

}  // namespace
