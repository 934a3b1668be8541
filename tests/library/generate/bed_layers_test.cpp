// A Bed event's layers following its members: added, removed, reordered, moved, re-weighted,
// looping switched, crossfades by frame rate and scene link, and damaged member lists.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/generate/bed_layers.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

class BedLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        document_ = std::make_unique<ProjectDocument>();
        InitProjectDocument(*document_);
        document_->fps = 25.0f;
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            const std::string path = dir_.File(name);
            ASSERT_TRUE(qvtest::WriteTestWav(path, 0.5, 48000, name[0] == 'b' ? 2 : 1));
            files_.push_back(path);
        }
    }

    // A Bed event at 2 s lasting 4 s with the given members; another event's layer sits first in
    // the list so that the Bed's layers do not start at position 0.
    int AddBed(const std::vector<std::string>& members) {
        Event other;
        InitEvent(other);
        document_->events.push_back(other);
        Layer foreign;
        foreign.eventIdx = 0;
        foreign.name = "foreign";
        document_->layers.push_back(foreign);

        Event bed;
        InitEvent(bed);
        bed.shape = kShapeBed;
        bed.time = 2.0f;
        bed.syncOffset = 0.0f;
        bed.duration = 4.0f;
        bed.pinnedFiles = members;
        document_->events.push_back(bed);
        return 1;
    }

    Event& Bed() { return document_->events[1]; }
    bool Sync() { return SyncBedLayers(*document_, 1); }

    // The Bed's layer paths in list order.
    std::vector<std::string> BedPaths() const {
        std::vector<std::string> paths;
        for (const Layer& layer : document_->layers) {
            if (layer.eventIdx == 1) paths.push_back(layer.filepath);
        }
        return paths;
    }
    const Layer& BedLayer(const std::string& path) const {
        for (const Layer& layer : document_->layers) {
            if (layer.eventIdx == 1 && layer.filepath == path) return layer;
        }
        static const Layer none;
        ADD_FAILURE() << "no layer for " << path;
        return none;
    }

    qvtest::TempDir dir_;
    std::vector<std::string> files_;
    std::unique_ptr<ProjectDocument> document_;
};

TEST_F(BedLayersTest, MembersAddedReorderedAndRemovedKeepOneLayerEachInMemberOrder) {
    const std::string& a = files_[0];
    const std::string& b = files_[1];
    const std::string& c = files_[2];
    AddBed({a, b});
    const int generation = document_->layersEditGeneration.load();
    EXPECT_TRUE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(Bed().pinned);
    EXPECT_EQ(Bed().pinnedFileIds.size(), 2u);
    EXPECT_EQ(Bed().bedLayerLoop, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(Bed().bedLayerWeight, (std::vector<float>{-1.0f, -1.0f}));
    EXPECT_GT(document_->layersEditGeneration.load(), generation);
    EXPECT_TRUE(document_->built);
    for (const std::string& path : {a, b}) {
        const Layer& layer = BedLayer(path);
        EXPECT_EQ(layer.procMode, kProcFill);
        EXPECT_EQ(layer.weight, 0.5f);
        EXPECT_FLOAT_EQ(layer.startTime, 2.0f);
        EXPECT_FLOAT_EQ(layer.duration, 4.04f);  // the event plus one frame at 25 fps
        EXPECT_FLOAT_EQ(layer.fadeIn, 0.04f);
        EXPECT_FLOAT_EQ(layer.fadeOut, 0.04f);
        EXPECT_FALSE(layer.fillLoop);
        EXPECT_FALSE(layer.sourceMissing);
        EXPECT_EQ(layer.group, ResolveEventBus(document_->trackLayout, Bed()));
    }
    EXPECT_EQ(BedLayer(a).name, "a.wav");
    EXPECT_EQ(BedLayer(a).fmt, kFormatMono);
    EXPECT_EQ(BedLayer(b).fmt, kFormatStereo);

    // Nothing to do is no change.
    EXPECT_FALSE(Sync());

    // Reordered members reorder the layers within the positions they hold; the other event's
    // layer stays where it was.
    const int idA = BedLayer(a).id;
    Bed().pinnedFiles = {b, a};
    EXPECT_TRUE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{b, a}));
    EXPECT_EQ(BedLayer(a).id, idA);

    // A new member is appended after the others.
    Bed().pinnedFiles = {b, a, c};
    EXPECT_TRUE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(Bed().bedLayerWeight.size(), 3u);

    // A removed member's layer goes.
    Bed().pinnedFiles = {b, c};
    Bed().pinnedFileIds.resize(2);
    Bed().bedLayerLoop.resize(2);
    Bed().bedLayerWeight.resize(2);
    EXPECT_TRUE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{b, c}));

    // Without members every layer goes and the event is no longer pinned.
    Bed().pinnedFiles.clear();
    EXPECT_TRUE(Sync());
    EXPECT_TRUE(BedPaths().empty());
    EXPECT_FALSE(Bed().pinned);
    ASSERT_EQ(document_->layers.size(), 1u);
    EXPECT_EQ(document_->layers[0].name, "foreign");
}

TEST_F(BedLayersTest, MovesLoopingAndWeightsUpdateTheLayersButOnlySpansAndLoopsCount) {
    AddBed({files_[0], files_[1]});
    ASSERT_TRUE(Sync());

    // A weight alone is written but reports no change.
    Bed().bedLayerWeight[1] = 0.8f;
    EXPECT_FALSE(Sync());
    EXPECT_FLOAT_EQ(BedLayer(files_[1]).weight, 0.8f);

    // Moving the event moves every layer.
    Bed().time = 3.0f;
    EXPECT_TRUE(Sync());
    EXPECT_FLOAT_EQ(BedLayer(files_[0]).startTime, 3.0f);
    EXPECT_FLOAT_EQ(BedLayer(files_[1]).startTime, 3.0f);

    // Switching a member's looping rebuilds its fill from scratch.
    Layer& layer = document_->layers[1];
    ASSERT_EQ(layer.filepath, files_[0]);
    layer.fillChunks = {{0, 100, 0}};
    Bed().bedLayerLoop[0] = 1;
    EXPECT_TRUE(Sync());
    EXPECT_TRUE(BedLayer(files_[0]).fillLoop);
    EXPECT_TRUE(BedLayer(files_[0]).fillChunks.empty());

    // A longer event lengthens the layers.
    Bed().duration = 5.0f;
    EXPECT_TRUE(Sync());
    EXPECT_FLOAT_EQ(BedLayer(files_[0]).duration, 5.04f);
}

TEST_F(BedLayersTest, CrossfadeFollowsTheFrameRateAndTheLinkedScene) {
    struct Case {
        float fps;
        int sceneLink;
        int sceneCrossfade;
        float crossfade;
    };
    const Case cases[] = {
        {25.0f, -1, 3, 0.04f},          // unlinked: one frame
        {24.0f, 0, 3, 0.125f},          // linked: its crossfade frames
        {24.0f, 0, -2, 0.0f},           // a negative crossfade is none
        {0.0f, -1, 1, 0.04f},           // no rate: 0.04 s frames
        {-12.0f, 2, 2, 0.08f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, link " << c.sceneLink << ", " << c.sceneCrossfade);
        SetUp();
        document_->fps = c.fps;
        AddBed({files_[0]});
        Bed().sceneLink = c.sceneLink;
        Bed().sceneCrossfade = c.sceneCrossfade;
        ASSERT_TRUE(Sync());
        const Layer& layer = BedLayer(files_[0]);
        EXPECT_NEAR(layer.duration, 4.0f + c.crossfade, 1e-5f);
        EXPECT_NEAR(layer.fadeIn, c.crossfade, 1e-6f);
        EXPECT_NEAR(layer.fadeOut, c.crossfade, 1e-6f);
    }
    // A very short event still gets 0.05 s layers.
    SetUp();
    AddBed({files_[0]});
    Bed().duration = 0.0f;
    Bed().sceneLink = 0;
    Bed().sceneCrossfade = 0;
    ASSERT_TRUE(Sync());
    EXPECT_FLOAT_EQ(BedLayer(files_[0]).duration, 0.05f);
}

TEST_F(BedLayersTest, DamagedMemberListsAndMissingFiles) {
    // A member listed twice shares one layer and leaves the order alone.
    AddBed({files_[0], files_[1], files_[0]});
    ASSERT_TRUE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{files_[0], files_[1]}));
    Bed().pinnedFiles = {files_[1], files_[0], files_[0]};
    EXPECT_FALSE(Sync());
    EXPECT_EQ(BedPaths(), (std::vector<std::string>{files_[0], files_[1]}));

    // A member that does not open still gets its layer, marked missing.
    const std::string gone = dir_.File("gone/Missing Rain.wav");
    Bed().pinnedFiles.push_back(gone);
    Bed().fmtOverride = 1;
    EXPECT_TRUE(Sync());
    const Layer& missing = BedLayer(gone);
    EXPECT_EQ(missing.name, "Missing Rain.wav");
    EXPECT_TRUE(missing.sourceMissing);
    EXPECT_EQ(missing.fmt, kFormatMono);
    EXPECT_EQ(missing.procMode, kProcFill);
}

TEST_F(BedLayersTest, LayersMatchMembersByFileIdOrPath) {
    AddBed({files_[0]});
    Bed().pinnedFileIds = {"bed-sync-test-id"};
    Layer kept;
    kept.eventIdx = 1;
    kept.fileId = "bed-sync-test-id";
    kept.filepath = dir_.File("before the move.wav");
    document_->layers.push_back(kept);
    Layer stale;
    stale.eventIdx = 1;
    stale.filepath = dir_.File("never a member.wav");
    document_->layers.push_back(stale);

    EXPECT_TRUE(Sync());
    ASSERT_EQ(BedPaths().size(), 1u);
    EXPECT_EQ(BedPaths()[0], kept.filepath) << "matched by its id, not replaced";
}

TEST_F(BedLayersTest, RefusesOtherEventsAndBadIndices) {
    AddBed({files_[0]});
    for (const int index : {-1, 0, 2}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(SyncBedLayers(*document_, index));
    }
    EXPECT_EQ(document_->layers.size(), 1u);
}

}  // namespace
