// The source-weight probe's callbacks and the project length after imports.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/edit/event_commands.h"
#include "app/engine/source_weight_callbacks.h"
#include "app/project/project_length.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "project/project_document.h"
#include "support/document_globals.h"
#include "support/temp_dir.h"

namespace {

// Gives each test one known library file, two cached weights and one real file on disk. The
// context holds only pointers to the palettes, cache and queued keys, so those members must
// outlive it; its work list and changed flag are its own.
class SourceWeightTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDocumentGlobals();
        existing_ = folder_.File("present.wav");
        ASSERT_TRUE(qvtest::WriteFileBytes(existing_, "RIFF"));
        palettes_.resize(1);
        palettes_[0].files.push_back({.path = "/lib/known.wav", .fileId = "00000000000000aa", .weight = 0.7f});
        context_.palettes = &palettes_;
        context_.weightCache = &cache_;
        context_.queuedKeys = &queued_;
    }
    void TearDown() override { ResetDocumentGlobals(); }

    qvtest::TempDir folder_;
    std::string existing_;
    std::vector<LibraryPalette> palettes_;
    // One map serves both kinds of key, a file id or a path.
    std::unordered_map<std::string, float> cache_{{"00000000000000cc", 0.25f}, {"/lib/cached.wav", 0.9f}};
    std::set<std::string> queued_;
    WeightProbeContext context_;
};

TEST_F(SourceWeightTest, DefaultWeightsComeFromLibraryThenCache) {
    struct WeightCase {
        const char* name;
        const char* fileId;
        const char* path;
        float weight;
        float expected;
        bool changed;
    };
    // A weight below zero asks for the default. The first row keeps 0.3 although the library says
    // 0.7, and the last keeps -1 although its id is cached at 0.25, because an empty path ends the
    // lookup.
    const WeightCase cases[] = {
        {"chosen weight stays", "", "/lib/known.wav", 0.3f, 0.3f, false},
        {"library by path", "", "/lib/known.wav", -1.0f, 0.7f, true},
        {"library by id", "00000000000000aa", "/elsewhere/moved.wav", -1.0f, 0.7f, true},
        {"cache by id", "00000000000000cc", "/lib/x.wav", -1.0f, 0.25f, true},
        {"cache by path", "", "/lib/cached.wav", -1.0f, 0.9f, true},
        {"missing file", "", "/lib/absent.wav", -1.0f, -1.0f, false},
        {"empty path", "00000000000000cc", "", -1.0f, -1.0f, false},
    };
    for (const WeightCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The context is shared by the rows, so a flag raised by one would carry into the next.
        context_.changed = false;
        float weight = c.weight;
        ResolveBedLayerWeight(context_, c.fileId, c.path, weight);
        EXPECT_FLOAT_EQ(weight, c.expected);
        EXPECT_EQ(context_.changed, c.changed);
    }
    EXPECT_TRUE(context_.work.empty());
    EXPECT_TRUE(queued_.empty());
}

TEST_F(SourceWeightTest, UnknownFilesOnDiskAreQueuedOnceByKey) {
    float first = -1.0f;
    float second = NAN;  // not a number counts as the default weight
    float withId = -1.0f;
    ResolveBedLayerWeight(context_, "", existing_, first);
    ResolveBedLayerWeight(context_, "", existing_, second);
    ResolveBedLayerWeight(context_, "00000000000000dd", existing_, withId);
    // The key is the file id when there is one, otherwise the path. The first two calls share a
    // key and queue one entry; the third names the same file under an id and so gets its own.
    ASSERT_EQ(context_.work.size(), 2u);
    EXPECT_EQ(context_.work[0].key, existing_);
    EXPECT_EQ(context_.work[0].path, existing_);
    EXPECT_EQ(context_.work[1].key, "00000000000000dd");
    EXPECT_EQ(queued_, (std::set<std::string>{existing_, "00000000000000dd"}));
    // Queueing alone is not a change: the weight stays at -1.
    EXPECT_FALSE(context_.changed);
    EXPECT_FLOAT_EQ(first, -1.0f);
}

TEST_F(SourceWeightTest, ClipWeightsReachTheirLayers) {
    const int clip = AddEvent(gDoc, 0.0f, kShapeClip, 0.5f);
    const int unweighted = AddEvent(gDoc, 0.0f, kShapeClip, 0.5f);
    gDoc.events[clip].clipWeight = 0.8f;
    // Layers 0 and 2 share one event, so its weight must reach both, while the event without a
    // weight leaves its layer at 0.1.
    for (int eventIdx : {clip, unweighted, clip}) {
        Layer layer;
        layer.eventIdx = eventIdx;
        layer.weight = 0.1f;
        gDoc.layers.push_back(layer);
    }
    // False comes back even though two layer weights change here, so it does not mean that nothing
    // was written.
    EXPECT_FALSE(RefreshBedAndClipLayers());
    EXPECT_FLOAT_EQ(gDoc.layers[0].weight, 0.8f);
    EXPECT_FLOAT_EQ(gDoc.layers[1].weight, 0.1f);
    EXPECT_FLOAT_EQ(gDoc.layers[2].weight, 0.8f);
}

// The document and app state are globals, so they are reset on both sides of each test.
class ProjectLengthTest : public ::testing::Test {
protected:
    void SetUp() override { ResetDocumentGlobals(); }
    void TearDown() override { ResetDocumentGlobals(); }
};

TEST_F(ProjectLengthTest, ImportsExtendTheProjectAndSaveTheViewOnce) {
    gDoc.totalDuration = 60.0f;
    gApp.viewStart = 12.0f;
    gApp.viewSpan = 20.0f;
    // The latest end is 90 + 5 = 95, and the project runs one second past it, to 96. The item
    // whose length is not a number must not spoil that maximum.
    ExtendProjectLength({{10.0f, 5.0f}, {90.0f, 5.0f}, {94.0f, NAN}});
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 96.0f);
    EXPECT_FLOAT_EQ(gApp.viewStart, 0.0f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 96.0f);
    EXPECT_FLOAT_EQ(gApp.preImportViewStart, 12.0f);
    EXPECT_FLOAT_EQ(gApp.preImportViewSpan, 20.0f);
    EXPECT_FLOAT_EQ(gApp.preImportLength, 60.0f);

    // 118 + 2 + 1 = 121. The saved length stays 60, not 96, so a second import does not overwrite
    // the state from before the first.
    ExtendProjectLength({{118.0f, 2.0f}});
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 121.0f);
    EXPECT_FLOAT_EQ(gApp.viewSpan, 121.0f);
    EXPECT_FLOAT_EQ(gApp.preImportLength, 60.0f);
}

TEST_F(ProjectLengthTest, ItemsInsideTheProjectChangeNothing) {
    gApp.viewStart = 3.0f;
    // 20 + 10 ends exactly on the project's 30 seconds, which is not past it, so no extra second
    // is added.
    ExtendProjectLength({{20.0f, 10.0f}, {-5.0f, 1.0f}});
    ExtendProjectLength({});
    EXPECT_FLOAT_EQ(gDoc.totalDuration, 30.0f);
    EXPECT_FLOAT_EQ(gApp.viewStart, 3.0f);
    // -1 marks that no view has been saved.
    EXPECT_FLOAT_EQ(gApp.preImportViewStart, -1.0f);
}

}  // namespace
