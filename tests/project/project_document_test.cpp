/*
 * Pins the starting values of the project's data types and the answers of the small helpers around
 * them. Cases build plain objects in memory, change a few fields and compare with literal values,
 * so a changed default has to be changed here as well. Layer ids keep growing from one
 * construction to the next, so they are compared with one another and not with fixed numbers.
 */
#include "project/project_document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/fixed_text.h"

namespace {

TEST(ProjectDocument, FreshDocumentHasItsDefaults) {
    ProjectDocument doc;
    EXPECT_FLOAT_EQ(doc.totalDuration, 30.0f);
    EXPECT_FLOAT_EQ(doc.fps, 24.0f);
    EXPECT_FLOAT_EQ(doc.startTC, 0.0f);
    EXPECT_FLOAT_EQ(doc.maxEventDuration, 30.0f);
    EXPECT_TRUE(doc.normalizeLUFS);
    EXPECT_EQ(doc.alloyAlgorithm, 2);
    EXPECT_FLOAT_EQ(doc.alloyTransferDepth, 0.2f);
    EXPECT_EQ(doc.alloyFilterBands, 10);
    EXPECT_TRUE(doc.events.empty());
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_TRUE(doc.scenes.empty());
    EXPECT_FALSE(doc.built);
    EXPECT_EQ(doc.stableLayerCount.load(), 0);
    EXPECT_EQ(doc.trackLayout.busCount, 3);
    EXPECT_STREQ(doc.trackLayout.buses[0].name, "FX A");
    EXPECT_STREQ(doc.trackLayout.buses[2].name, "FX C");
    EXPECT_EQ(doc.trackLayout.nextBusId, 3);
}

TEST(ProjectDocument, InitPutsAnEditedDocumentBackAndRaisesTheChangeCounters) {
    ProjectDocument doc;
    doc.totalDuration = 90.0f;
    doc.fps = 25.0f;
    doc.events.resize(3);
    doc.layers.resize(2);
    doc.bannedFiles.push_back("/a.wav");
    doc.built = true;
    doc.trackLayout.busCount = 1;
    doc.stableLayerCount = 2;
    // Taken before the reset so that the last check can ask for growth only. A counter that went
    // back to its default could make a changed layer list look unchanged to code that remembers
    // the old number.
    const int generation = doc.layersEditGeneration.load();

    InitProjectDocument(doc);

    EXPECT_FLOAT_EQ(doc.totalDuration, 30.0f);
    EXPECT_FLOAT_EQ(doc.fps, 24.0f);
    EXPECT_TRUE(doc.events.empty());
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_TRUE(doc.bannedFiles.empty());
    EXPECT_FALSE(doc.built);
    EXPECT_EQ(doc.trackLayout.busCount, 3);
    EXPECT_EQ(doc.stableLayerCount.load(), 0);
    EXPECT_GT(doc.layersEditGeneration.load(), generation);
}

TEST(ProjectDocument, EventAndLayerDefaults) {
    const Event event;
    // For userShapeIdx and sceneLink 0 names a real entry, so the unset value has to be -1; a zero
    // default would tie a new event to the first user shape and the first scene.
    EXPECT_EQ(event.userShapeIdx, -1);
    EXPECT_EQ(event.groupOverride, -1);
    EXPECT_EQ(event.sceneLink, -1);
    EXPECT_EQ(event.sceneCrossfade, 1);
    EXPECT_FLOAT_EQ(event.panY, 1.0f);
    EXPECT_FLOAT_EQ(event.reverbSend, -1.0f);
    EXPECT_EQ(event.fmtOverride, -1);
    EXPECT_FLOAT_EQ(event.clipPitchRate, 1.0f);
    EXPECT_EQ(event.keywords[0], '\0');
    EXPECT_FLOAT_EQ(event.weight[0], 0.0f);
    EXPECT_FLOAT_EQ(event.intensity[kCurvePoints - 1], 0.0f);

    const Layer layer;
    EXPECT_FLOAT_EQ(layer.fadeIn, 0.01f);
    EXPECT_FLOAT_EQ(layer.fadeOut, 0.05f);
    EXPECT_FLOAT_EQ(layer.sourceCharacter, 0.3f);
    EXPECT_EQ(layer.srcFmt, -1);
    EXPECT_EQ(layer.foldIndex, -1);
    EXPECT_EQ(layer.foldTarget, -1);
    EXPECT_EQ(layer.detectedNote, -1);
    EXPECT_EQ(layer.historyCursor, -1);
    EXPECT_EQ(layer.alloyAlgo, 2);
    EXPECT_FLOAT_EQ(layer.eqGains[4], 1.0f);

    const Bus bus;
    EXPECT_FLOAT_EQ(bus.targetLUFS, -24.0f);
    EXPECT_EQ(bus.busId, -1);
    EXPECT_EQ(bus.slots[7].trackCount, 2);
    EXPECT_EQ(bus.slots[7].fmt, kFormatStereo);
}

TEST(ProjectDocument, ShapeTables) {
    struct Row {
        int shape;
        const char* name;
        float duration;
        float spread;
    };
    // The last two rows use numbers outside the shapes: -1 and 7 answer as Spot does in all three
    // lookups.
    const Row rows[] = {
        {kShapeSpot, "Spot", 1.5f, 0.0f},   {kShapeBloom, "Bloom", 4.0f, 0.3f},
        {kShapeContour, "Contour", 4.0f, 0.3f}, {kShapeFill, "Fill", 8.0f, 0.1f},
        {kShapeScatter, "Scatter", 4.0f, 0.5f}, {kShapeClip, "Clip", 2.0f, 0.0f},
        {kShapeBed, "Bed", 8.0f, 0.0f},     {-1, "Spot", 1.5f, 0.0f},
        {7, "Spot", 1.5f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        EXPECT_STREQ(EventShapeName(row.shape), row.name);
        EXPECT_FLOAT_EQ(DefaultShapeDuration(row.shape), row.duration);
        EXPECT_FLOAT_EQ(DefaultShapeSpread(row.shape), row.spread);
    }
}

TEST(ProjectDocument, ShapeNamePrefersAValidUserShape) {
    ProjectDocument doc;
    doc.userShapes.resize(2);
    CopyFixedText(doc.userShapes[1].name, "Whoosh Up");
    Event event;
    event.shape = kShapeContour;

    // With two user shapes 1 is the last valid index and 2 the first one past the end. An index
    // that names no user shape, as 2, 5 and -1 do, falls back to the event's built-in shape.
    const struct {
        int userShapeIdx;
        const char* expected;
    } cases[] = {{1, "Whoosh Up"}, {5, "Contour"}, {2, "Contour"}, {-1, "Contour"}};
    for (const auto& c : cases) {
        event.userShapeIdx = c.userShapeIdx;
        EXPECT_STREQ(GetEventShapeName(doc, event), c.expected) << c.userShapeIdx;
    }
}

TEST(ProjectDocument, LayerIdsGrowAndCopiesKeepThem) {
    const Layer first;
    const Layer second;
    EXPECT_GE(first.id, 1);
    EXPECT_EQ(second.id, first.id + 1);

    // A copy stands for the same layer and draws no new id; otherwise copying a vector would
    // renumber its layers.
    const Layer copy = second;
    EXPECT_EQ(copy.id, second.id);
    std::vector<Layer> layers{first, second};
    std::vector<Layer> copied = layers;
    EXPECT_EQ(copied[0].id, first.id);
    EXPECT_EQ(copied[1].id, second.id);

    Layer reset = second;
    // Resetting turns it into another layer with an id of its own, which need not be the very next
    // number.
    InitLayer(reset);
    EXPECT_GT(reset.id, second.id);
}

TEST(ProjectDocument, OverlongTextsAreCut) {
    Scene scene;
    const std::string longName(200, 'n');
    CopyFixedText(scene.name, longName);
    EXPECT_EQ(std::strlen(scene.name), sizeof(scene.name) - 1);
    Event event;
    CopyFixedText(event.keywords, std::string(1000, 'k'));
    // 1000 letters shrink to 255, which leaves the last byte of a 256-byte field for the
    // terminator. The bus name below keeps 31 characters by the same rule.
    EXPECT_EQ(FixedTextView(event.keywords).size(), 255u);
    Bus bus;
    CopyFixedText(bus.name, "A bus name well beyond thirty-one bytes");
    EXPECT_EQ(FixedTextView(bus.name), "A bus name well beyond thirty-o");
}

TEST(ProjectDocument, SoundHistorySteps) {
    Layer layer;
    EXPECT_FALSE(CanStepSoundBack(layer));
    EXPECT_FALSE(CanStepSoundForward(layer));

    layer.soundHistory.resize(3);
    // With three entries cursor 0 can only go forward, 2 only back and 1 both ways. The cursors
    // outside the list, -1 and 7, answer as the last entry does, so a layer whose cursor was never
    // set can still step back.
    const struct {
        int cursor;
        bool back;
        bool forward;
    } cases[] = {{-1, true, false}, {0, false, true}, {1, true, true}, {2, true, false},
                 {7, true, false}};
    for (const auto& c : cases) {
        layer.historyCursor = c.cursor;
        EXPECT_EQ(CanStepSoundBack(layer), c.back) << c.cursor;
        EXPECT_EQ(CanStepSoundForward(layer), c.forward) << c.cursor;
    }
}

}  // namespace
