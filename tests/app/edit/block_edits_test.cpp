// Fades and trims of a Clip block, checked against their limits on a small document made here.
#include "app/edit/block_edits.h"

#include <gtest/gtest.h>

#include "project/event.h"
#include "project/layer.h"
#include "project/project_document.h"

namespace {

class ClipBlockEditTest : public ::testing::Test {
protected:
    // A Clip at 10 s playing 4 s of its source from 1 s, its sync point 1 s in.
    void SetUp() override {
        InitProjectDocument(document_);
        document_.totalDuration = 30;
        Event clip;
        clip.shape = kShapeClip;
        clip.time = 11;
        clip.syncOffset = 1;
        clip.duration = 4;
        clip.clipSourceOffset = 1;
        clip.clipSourceDuration = 4;
        document_.events.push_back(clip);
        Layer layer;
        layer.eventIdx = 0;
        layer.startTime = 10;
        layer.duration = 4;
        layer.sourceOffset = 1;
        layer.sourceDuration = 4;
        layer.procMode = kProcClip;
        document_.layers.push_back(layer);
    }
    Event& E() { return document_.events[0]; }
    Layer& L() { return document_.layers[0]; }
    // The source moment under the sync point.
    float SyncInSource() { return E().clipSourceOffset + E().syncOffset; }

    ProjectDocument document_;
};

TEST_F(ClipBlockEditTest, FadesStayWithinFortyFivePercentOfTheClip) {
    struct Case {
        int edge;
        float t;
        float expected;
    };
    const Case cases[] = {
        {1, 11.0f, 1.0f},   // fade-in to 1 s
        {1, 20.0f, 1.8f},   // beyond: 45% of 4 s
        {1, 5.0f, 0.0f},    // before the start
        {2, 13.0f, 1.0f},   // fade-out from the end
        {2, 0.0f, 1.8f},
        {2, 25.0f, 0.0f},
    };
    for (const Case& c : cases) {
        DragClipFade(E(), L(), c.edge, c.t);
        const float layerFade = c.edge == 1 ? L().fadeIn : L().fadeOut;
        const float eventFade = c.edge == 1 ? E().clipFadeIn : E().clipFadeOut;
        EXPECT_NEAR(layerFade, c.expected, 1e-5) << "edge " << c.edge << " at " << c.t;
        EXPECT_FLOAT_EQ(eventFade, layerFade);
    }
}

TEST_F(ClipBlockEditTest, TheTailStopsAtTheSourceEndAndTheProjectEnd) {
    // A 6 s source from offset 1: at most 5 s.
    TrimClipEdge(document_, 0, 2, 20, document_.totalDuration, 6);
    EXPECT_FLOAT_EQ(L().duration, 5);
    EXPECT_FLOAT_EQ(E().duration, 5);
    EXPECT_FLOAT_EQ(L().sourceDuration, 5);
    EXPECT_FLOAT_EQ(E().clipSourceDuration, 5);
    EXPECT_FLOAT_EQ(L().startTime, 10);
    // No known source: the project's end stops it.
    TrimClipEdge(document_, 0, 2, 40, 12.5f, 0);
    EXPECT_FLOAT_EQ(L().duration, 2.5f);
    // Shorter than the sync offset: the sync point moves inside.
    TrimClipEdge(document_, 0, 2, 10.5f, 30, 6);
    EXPECT_FLOAT_EQ(L().duration, 0.5f);
    EXPECT_FLOAT_EQ(E().syncOffset, 0.5f);
    EXPECT_FLOAT_EQ(E().time, 10.5f);
    // Never shorter than 10 ms.
    TrimClipEdge(document_, 0, 2, 2, 30, 6);
    EXPECT_NEAR(L().duration, 0.01f, 1e-6);
    // Default fades follow the new length; a set clip fade is kept.
    EXPECT_NEAR(L().fadeIn, 0.02f * 0.01f, 1e-7);
    EXPECT_NEAR(L().fadeOut, 0.05f * 0.01f, 1e-7);
    E().clipFadeIn = 0.003f;
    TrimClipEdge(document_, 0, 2, 12, 30, 6);
    EXPECT_FLOAT_EQ(L().fadeIn, 0.003f);
    EXPECT_FLOAT_EQ(L().fadeOut, 0.05f);
}

TEST_F(ClipBlockEditTest, TheHeadMovesStartAndSourceOffsetTogetherAndKeepsTheSyncPoint) {
    const float sync = SyncInSource();
    TrimClipEdge(document_, 0, 1, 10.5f, 30, 6);
    EXPECT_FLOAT_EQ(L().startTime, 10.5f);
    EXPECT_FLOAT_EQ(L().sourceOffset, 1.5f);
    EXPECT_FLOAT_EQ(E().clipSourceOffset, 1.5f);
    EXPECT_FLOAT_EQ(L().duration, 3.5f);
    EXPECT_FLOAT_EQ(E().duration, 3.5f);
    EXPECT_FLOAT_EQ(SyncInSource(), sync);
    EXPECT_FLOAT_EQ(E().time, 11);  // over the same moment of the source
    // Past the sync point: it stays at the new start.
    TrimClipEdge(document_, 0, 1, 12, 30, 6);
    EXPECT_FLOAT_EQ(E().syncOffset, 0);
    EXPECT_FLOAT_EQ(E().time, 12);
    // Never closer than 10 ms to the end.
    TrimClipEdge(document_, 0, 1, 20, 30, 6);
    EXPECT_NEAR(L().startTime, 14 - 0.01f, 1e-5);
}

TEST_F(ClipBlockEditTest, TheHeadStopsAtTheSourcesStart) {
    // The source starts at 10 - 1 = 9 s on the timeline: dragging further stops there, so the audio
    // never slides against the timeline.
    TrimClipEdge(document_, 0, 1, 2, 30, 6);
    EXPECT_FLOAT_EQ(L().startTime, 9);
    EXPECT_FLOAT_EQ(L().sourceOffset, 0);
    EXPECT_FLOAT_EQ(L().duration, 5);
    EXPECT_FLOAT_EQ(E().time, 11);  // the sync point stays 2 s into the source
    EXPECT_FLOAT_EQ(SyncInSource(), 2);
    // Unknown source length: it still stops at the source's start, and at time 0.
    E().clipSourceOffset = L().sourceOffset = 20;
    TrimClipEdge(document_, 0, 1, -5, 30, 0);
    EXPECT_FLOAT_EQ(L().startTime, 0);
    EXPECT_FLOAT_EQ(L().sourceOffset, 11);
}

TEST_F(ClipBlockEditTest, InvalidIndicesAndEdgesChangeNothing) {
    TrimClipEdge(document_, 3, 1, 5, 30, 6);
    TrimClipEdge(document_, -1, 2, 5, 30, 6);
    TrimClipEdge(document_, 0, 0, 5, 30, 6);
    L().eventIdx = 4;
    TrimClipEdge(document_, 0, 1, 5, 30, 6);
    EXPECT_FLOAT_EQ(L().startTime, 10);
    EXPECT_FLOAT_EQ(L().duration, 4);
    EXPECT_FLOAT_EQ(E().time, 11);
}

}  // namespace
