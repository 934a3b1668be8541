// Clip layers built from WAV files written here, and the refresh after a single-event edit.

#include "app/engine/clip_layers.h"

#include <gtest/gtest.h>

#include <string>

#include "app/edit/event_commands.h"
#include "app/state/app_state.h"
#include "audio/mix/mix_engine.h"
#include "foundation/fixed_text.h"
#include "project/event_curves.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

// RebuildClipLayer works on the document passed to it, here always gDoc, and RefreshAfterEventEdit
// on the globals, so both ends of a test reset them. The WAV files live in a folder owned by the
// fixture object, one for each test.
class ClipLayersTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }

    // A WAV of that length and channel count in the test folder.
    std::string Wav(const std::string& name, double seconds, int channels = 1) {
        const std::string path = folder_.File(name);
        EXPECT_TRUE(qvtest::WriteTestWav(path, seconds, 48000, channels));
        return path;
    }

    // A Clip event at `time` playing `path`.
    static int AddClip(float time, const std::string& path) {
        // The returned index is the event's place in gDoc.events. Tests use it to set further clip
        // fields before the layer is built.
        const int index = AddEvent(gDoc, time, kShapeClip, 0.3f);
        CopyFixedText(gDoc.events[index].pinnedFile, path);
        return index;
    }

    // The reference points into gDoc.layers, so it has to be fetched again after a rebuild or a
    // reset.
    static const Layer& OnlyLayer() {
        EXPECT_EQ(gDoc.layers.size(), 1u);
        return gDoc.layers.front();
    }

    qvtest::TempDir folder_;
};

// The length is the rest of the file after the offset, or the region if one is set, limited by the
// room before the project end at 30 s.
TEST_F(ClipLayersTest, LengthFollowsTheFileTheRegionAndTheProjectEnd) {
    const std::string tenSeconds = Wav("ten.wav", 10.0);
    const std::string shortFile = Wav("short.wav", 0.005);
    struct LengthCase {
        const char* name;
        const std::string* path;
        float time;
        float offset;
        float regionLength;
        float expected;
    };
    // From offset 2 in a 10 s file 8 s remain. A clip at 29 s has 1 s of room. At or after the end
    // the room is held at 0.01 s, which the 0.005 s file still fits into. An offset past the file
    // gives length 0 but still a real layer, not a placeholder.
    const LengthCase cases[] = {
        {"from offset", &tenSeconds, 1.0f, 2.0f, 0.0f, 8.0f},
        {"region", &tenSeconds, 1.0f, 2.0f, 3.0f, 3.0f},
        {"one second before the end", &tenSeconds, 29.0f, 0.0f, 0.0f, 1.0f},
        {"at the end", &tenSeconds, 30.0f, 0.0f, 0.0f, 0.01f},
        {"after the end", &tenSeconds, 45.0f, 0.0f, 0.0f, 0.01f},
        {"shorter than the room at the end", &shortFile, 31.0f, 0.0f, 0.0f, 0.005f},
        {"offset past the file", &tenSeconds, 1.0f, 12.0f, 0.0f, 0.0f},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop needs a fresh document in each case, since OnlyLayer expects a single layer.
        ResetDocumentGlobals();
        const int clip = AddClip(c.time, *c.path);
        gDoc.events[clip].clipSourceOffset = c.offset;
        gDoc.events[clip].clipSourceDuration = c.regionLength;
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        const Layer& layer = OnlyLayer();
        EXPECT_NEAR(layer.duration, c.expected, 1e-4f);
        EXPECT_NEAR(layer.sourceDuration, c.expected, 1e-4f);
        // The offset is stored as given, even the 12 s that lie beyond the 10 s file.
        EXPECT_FLOAT_EQ(layer.sourceOffset, c.offset);
        EXPECT_FLOAT_EQ(layer.startTime, c.time);
        EXPECT_EQ(layer.procMode, kProcClip);
        EXPECT_FALSE(layer.placeholder);
    }
}

TEST_F(ClipLayersTest, DefaultFadesScaleWithShortFiles) {
    struct FadeCase {
        double seconds;
        float clipFadeIn, clipFadeOut;
        float fadeIn, fadeOut;
    };
    // A fade of -1 asks for the default. The 1 s file gets 0.01 and 0.05 s, while the 0.1 s file
    // gets 2% and 5% of its length. The last row shows that 0 is a real setting, no fade at all,
    // and is not replaced by the default.
    const FadeCase cases[] = {
        {1.0, -1.0f, -1.0f, 0.01f, 0.05f},
        {0.1, -1.0f, -1.0f, 0.002f, 0.005f},
        {1.0, 0.3f, 0.0f, 0.3f, 0.0f},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        ResetDocumentGlobals();
        // The same file name is written again with another length, so a length remembered from the
        // previous case would give the wrong fades.
        const int clip = AddClip(0.0f, Wav("fade.wav", c.seconds));
        gDoc.events[clip].clipFadeIn = c.clipFadeIn;
        gDoc.events[clip].clipFadeOut = c.clipFadeOut;
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        EXPECT_NEAR(OnlyLayer().fadeIn, c.fadeIn, 1e-6f);
        EXPECT_NEAR(OnlyLayer().fadeOut, c.fadeOut, 1e-6f);
    }
}

TEST_F(ClipLayersTest, FormatFollowsTheFileUnlessForced) {
    const std::string stereo = Wav("stereo.wav", 1.0, 2);
    const std::string mono = Wav("mono.wav", 1.0, 1);
    struct FormatCase {
        const std::string* path;
        int fmtOverride;
        int fmt;
    };
    // -1 takes the format from the channels of the file; 0 forces mono and 1 forces stereo, even
    // against the file.
    const FormatCase cases[] = {
        {&stereo, -1, kFormatStereo}, {&mono, -1, kFormatMono},
        {&stereo, 0, kFormatMono},    {&mono, 1, kFormatStereo},
    };
    for (const FormatCase& c : cases) {
        ResetDocumentGlobals();
        const int clip = AddClip(0.0f, *c.path);
        gDoc.events[clip].fmtOverride = static_cast<int8_t>(c.fmtOverride);
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        EXPECT_EQ(OnlyLayer().fmt, c.fmt) << *c.path << " override " << c.fmtOverride;
    }
}

TEST_F(ClipLayersTest, AnUnreadableFileGivesAMissingPlaceholder) {
    const std::string notAudio = folder_.File("notes.wav");
    ASSERT_TRUE(qvtest::WriteFileBytes(notAudio, "not a riff file"));
    // A path with no file and a file that is not audio must end the same way: the rebuild still
    // succeeds and the timeline keeps a visible layer.
    for (const std::string& path : {folder_.File("gone.wav"), notAudio}) {
        ResetDocumentGlobals();
        const int clip = AddClip(4.0f, path);
        gDoc.events[clip].duration = 2.5f;
        // The offset, the fade and the forced stereo are set to show that a placeholder ignores
        // them: it gets offset 0, the default fades and mono. The event's duration, the path and
        // the file id are kept, so the clip still knows which file it wants.
        gDoc.events[clip].clipSourceOffset = 1.0f;
        gDoc.events[clip].clipFadeIn = 0.4f;
        gDoc.events[clip].fmtOverride = 1;
        gDoc.events[clip].pinnedFileId = "00000000000000ab";
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        const Layer& layer = OnlyLayer();
        EXPECT_EQ(layer.name, "[Missing] " + path.substr(path.find_last_of('/') + 1));
        EXPECT_EQ(layer.filepath, path);
        EXPECT_EQ(layer.fileId, "00000000000000ab");
        EXPECT_TRUE(layer.placeholder);
        EXPECT_FLOAT_EQ(layer.duration, 2.5f);
        EXPECT_FLOAT_EQ(layer.sourceDuration, 2.5f);
        EXPECT_FLOAT_EQ(layer.sourceOffset, 0.0f);
        EXPECT_FLOAT_EQ(layer.fadeIn, 0.01f);
        EXPECT_FLOAT_EQ(layer.fadeOut, 0.05f);
        EXPECT_EQ(layer.fmt, kFormatMono);
    }
}

TEST_F(ClipLayersTest, RebuildingReplacesTheLayerInPlaceKeepingUserSettings) {
    const std::string path = Wav("hit.wav", 2.0);
    Layer before;
    // With this layer in front, the clip's layer sits at index 1. A rebuild that removed the old
    // layer and appended a new one in a longer list would change the order, so the position is
    // checked along with the count.
    before.eventIdx = 5;  // another event's layer stays in front
    gDoc.layers.push_back(before);
    const int clip = AddClip(0.0f, path);
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    ASSERT_EQ(gDoc.layers.size(), 2u);
    Layer& first = gDoc.layers[1];
    first.muted = true;
    first.layerGain = 0.5f;
    first.userVolume = 1.5f;
    // The id is copied out because the reference into gDoc.layers must not be relied on once the
    // layer has been replaced.
    const int oldId = first.id;
    const int generation = gDoc.layersEditGeneration.load();

    // Shortening the region from the full 2 s to 1 s shows that the layer was really computed
    // again while the mute and both gains were carried over.
    gDoc.events[clip].clipSourceDuration = 1.0f;
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    ASSERT_EQ(gDoc.layers.size(), 2u);
    const Layer& rebuilt = gDoc.layers[1];
    // The new layer gets a new id, so whatever refers to the old layer by id has to be bound
    // again.
    EXPECT_NE(rebuilt.id, oldId);
    EXPECT_TRUE(rebuilt.muted);
    EXPECT_FLOAT_EQ(rebuilt.layerGain, 0.5f);
    EXPECT_FLOAT_EQ(rebuilt.userVolume, 1.5f);
    EXPECT_FLOAT_EQ(rebuilt.duration, 1.0f);
    // One rebuild counts as one edit.
    EXPECT_EQ(gDoc.layersEditGeneration.load(), generation + 1);
    EXPECT_TRUE(gDoc.built);
}

TEST_F(ClipLayersTest, BusComesFromAnExistingOverrideElseTheClipHome) {
    const std::string path = Wav("bus.wav", 1.0);
    struct BusCase {
        int groupOverride;
        int group;
    };
    // Default busses: ids 0, 1, 2 at positions 0, 1, 2; the Clip's home is bus 0.
    const BusCase cases[] = {{-1, 0}, {2, 2}, {1, 1}, {7, 0}};
    for (const BusCase& c : cases) {
        ResetDocumentGlobals();
        const int clip = AddClip(0.0f, path);
        gDoc.events[clip].groupOverride = c.groupOverride;
        gDoc.events[clip].clipWeight = 0.8f;
        ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
        EXPECT_EQ(OnlyLayer().group, c.group) << "override " << c.groupOverride;
        EXPECT_FLOAT_EQ(OnlyLayer().weight, 0.8f);
    }
}

// The gain curve of the layer is the event's intensity times its scale, times the trace gain when
// that is switched on.
TEST_F(ClipLayersTest, IntensityGainCarriesTheEventCurveAndTraceGain) {
    const int clip = AddClip(0.0f, Wav("curve.wav", 4.0));
    Event& event = gDoc.events[clip];
    event.duration = 4.0f;
    FillCurve(event.intensity, 1.0f);
    event.intensityScale = 0.5f;
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    // A flat curve of 1 with scale 0.5 gives 0.5 at each point.
    EXPECT_TRUE(OnlyLayer().hasIntGain);
    for (float v : OnlyLayer().intGain) ASSERT_FLOAT_EQ(v, 0.5f);

    event.hasTraceGain = true;
    FillCurve(event.traceGain, 0.0f);
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    for (float v : OnlyLayer().intGain) ASSERT_FLOAT_EQ(v, 0.0f);

    // A ramp over an event twice the clip's length: the clip reads its first half.
    event.hasTraceGain = false;
    event.intensityScale = 1.0f;
    event.duration = 8.0f;
    // The clip lasts 4 s and the event 8 s, so the clip's last point falls halfway, at 127.5 on
    // the 0 to 255 ramp. Expecting 0.5 within 1e-5 requires interpolation, because the
    // neighbouring points are about 0.498 and 0.502.
    for (int i = 0; i < kCurvePoints; ++i) event.intensity[i] = static_cast<float>(i) / 255.0f;
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    EXPECT_NEAR(OnlyLayer().intGain[0], 0.0f, 1e-6f);
    EXPECT_NEAR(OnlyLayer().intGain[255], 0.5f, 1e-5f);
}

TEST_F(ClipLayersTest, OnlyAClipWithAFileIsRebuilt) {
    const int spot = AddEvent(gDoc, 0.0f, kShapeSpot, 0.5f);
    CopyFixedText(gDoc.events[spot].pinnedFile, Wav("spot.wav", 1.0));
    const int emptyClip = AddEvent(gDoc, 0.0f, kShapeClip, 0.5f);
    // Taken after both events are added, so the final comparison covers the four refused calls
    // alone.
    const int generation = gDoc.layersEditGeneration.load();
    EXPECT_FALSE(RebuildClipLayer(gDoc, spot));
    EXPECT_FALSE(RebuildClipLayer(gDoc, emptyClip));
    EXPECT_FALSE(RebuildClipLayer(gDoc, -1));
    // The events are at 0 and 1, so 2 is the first index past the end. A refused call must not
    // mark the document as built or count an edit.
    EXPECT_FALSE(RebuildClipLayer(gDoc, 2));
    EXPECT_TRUE(gDoc.layers.empty());
    EXPECT_FALSE(gDoc.built);
    EXPECT_EQ(gDoc.layersEditGeneration.load(), generation);
}

TEST_F(ClipLayersTest, RefreshRecountsLanesCopiesLoudnessAndRebindsVoices) {
    const int clip = AddClip(0.0f, Wav("refresh.wav", 1.0));
    ASSERT_TRUE(RebuildClipLayer(gDoc, clip));
    // Inserting in front moves the clip's layer from index 0 to 1, which makes the voice's stored
    // index wrong while its layer id stays right.
    Layer other;
    other.eventIdx = -1;  // no valid event: the repack keeps its bus and packs it there
    other.group = 1;
    // Lane 2 is deliberately too high for the one layer on its bus; the repack must bring it down
    // to 0.
    other.groupTrack = 2;
    gDoc.layers.insert(gDoc.layers.begin(), other);
    gDoc.trackLayout.buses[1].targetLUFS = -20.0f;
    gDoc.normalizeLUFS = false;
    Voice voice;
    voice.layerId = gDoc.layers[1].id;
    voice.layerIndex = 0;  // stale after the insert
    gEngine.voices.push_back(voice);

    RefreshAfterEventEdit(clip);
    // Buses 0 and 1 hold one layer each and so need one lane each. Bus 2 is empty and must count
    // 0.
    EXPECT_EQ(gDoc.trackLayout.buses[0].tracksUsed, 1);
    EXPECT_EQ(gDoc.trackLayout.buses[1].tracksUsed, 1);
    EXPECT_EQ(gDoc.layers[0].groupTrack, 0);
    EXPECT_EQ(gDoc.trackLayout.buses[2].tracksUsed, 0);
    // The loudness settings are changed in the document alone, so the engine can only have them
    // from the refresh.
    EXPECT_FALSE(gEngine.normalizeLUFS);
    EXPECT_FLOAT_EQ(gEngine.busTargetLUFS[1], -20.0f);
    // The voice is found again by its layer id, and its index follows the layer to 1.
    EXPECT_EQ(gEngine.voices[0].layerIndex, 1);
}

TEST_F(ClipLayersTest, RefreshOfAStaleIndexDoesNothing) {
    AddEvent(gDoc, 0.0f, kShapeSpot, 0.5f);
    Voice voice;
    // No layer 7 exists, so the value would change if the voices were bound again. With a single
    // event, 1 is just past the end and -1 just before the start.
    voice.layerIndex = 7;
    gEngine.voices.push_back(voice);
    RefreshAfterEventEdit(1);
    RefreshAfterEventEdit(-1);
    EXPECT_EQ(gEngine.voices[0].layerIndex, 7);
}

}  // namespace
