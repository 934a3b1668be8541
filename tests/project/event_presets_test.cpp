/*
 * Exercises how a recipe is made, captured from an event and written onto another event.
 * MakeDesignedEvent supplies a richly filled event, MakeEventPresetFromEvent turns it into a
 * preset, and ApplyPresetToEvent lays that preset over a target holding values of its own. The
 * shape steers both directions: with kShapeClip the single pinned file and the clip settings
 * travel and the target ends up locked, while with the other shapes tested they stay behind. Each
 * test builds its own events and presets, so they can run in any order.
 */
#include "project/event_presets.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/fixed_text.h"
#include "project/event_curves.h"

namespace {

// The values are chosen away from the preset defaults, so a field that is not captured shows up:
// duration is 3.5 against a default of 2, spread 0.6 against 0.3, groupOverride 2 against -1. Keep
// that distance when changing a number here.
Event MakeDesignedEvent(int shape) {
    Event e;
    e.shape = shape;
    CopyFixedText(e.keywords, "glass break");
    e.intensityMode = 2;
    e.duration = 3.5f;
    e.syncOffset = 0.25f;
    e.spread = 0.6f;
    e.weightCenter = 0.2f;
    e.intensityScale = 0.8f;
    e.weightOffset = 0.1f;
    e.alloyMorph = 0.4f;
    e.pitchVariation = 0.3f;
    e.reverbSend = 0.2f;
    e.gain = 0.5f;
    e.fillLayers = 6;
    e.groupOverride = 2;
    e.fmtOverride = 1;
    CopyFixedText(e.libFilter, "Glass,Debris");
    e.pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    e.pinnedFileIds = {"id-a", "id-b"};
    e.bedLayerLoop = {1, 0};
    e.bedLayerWeight = {0.2f, -1.0f};
    // Separate from the pinnedFiles list above: this one path, its id and the clip settings below
    // follow the shape, while the list is captured for a Spot too.
    CopyFixedText(e.pinnedFile, "/lib/clip.wav");
    e.pinnedFileId = "id-clip";
    e.clipSourceOffset = 1.0f;
    e.clipSourceDuration = 2.0f;
    e.clipFadeIn = 0.1f;
    e.clipFadeOut = 0.2f;
    e.clipPitchRate = 0.9f;
    e.clipReverse = true;
    e.clipWeight = 0.6f;
    FillCurve(e.weight, 0.3f);
    FillCurve(e.intensity, 0.7f);
    // These differ from what the apply test puts in its target (12 against 4, Hits against
    // Ambience), so a value leaking through the recipe would be noticed.
    e.time = 12.0f;
    e.hero = true;
    e.locked = true;
    CopyFixedText(e.folder, "Hits");
    return e;
}

TEST(EventPresetTest, DefaultsOfANewRecipe) {
    const EventPreset p = InitEventPreset();
    EXPECT_EQ(p.shape, kShapeBloom);
    EXPECT_FLOAT_EQ(p.duration, 2.0f);
    EXPECT_FLOAT_EQ(p.spread, 0.3f);
    EXPECT_FLOAT_EQ(p.weightCenter, 0.5f);
    // The -1 defaults can be told apart from a stored 0, which is a value a user could really
    // choose.
    EXPECT_FLOAT_EQ(p.reverbSend, -1.0f);
    EXPECT_EQ(p.groupOverride, -1);
    EXPECT_EQ(p.fmtOverride, -1);
    EXPECT_FLOAT_EQ(p.clipFadeIn, -1.0f);
    EXPECT_FLOAT_EQ(p.clipWeight, -1.0f);
    EXPECT_FLOAT_EQ(p.weight[0], 0.0f);
    EXPECT_TRUE(p.filePath.empty());
}

TEST(EventPresetTest, ARecipeKeepsTheDesignButNotTheGain) {
    const EventPreset p = MakeEventPresetFromEvent(MakeDesignedEvent(kShapeSpot));
    EXPECT_EQ(FixedTextView(p.name), "");
    EXPECT_EQ(FixedTextView(p.keywords), "glass break");
    EXPECT_EQ(p.shape, kShapeSpot);
    EXPECT_EQ(p.intensityMode, 2);
    EXPECT_FLOAT_EQ(p.duration, 3.5f);
    EXPECT_FLOAT_EQ(p.syncOffset, 0.25f);
    EXPECT_FLOAT_EQ(p.pitchVariation, 0.3f);
    EXPECT_EQ(p.fillLayers, 6);
    EXPECT_EQ(p.groupOverride, 2);
    EXPECT_EQ(p.fmtOverride, 1);
    EXPECT_EQ(FixedTextView(p.libFilter), "Glass,Debris");
    EXPECT_EQ(p.pinnedFiles.size(), 2u);
    EXPECT_EQ(p.bedLayerWeight, (std::vector<float>{0.2f, -1.0f}));
    // The event's curve was filled with one value, so a point far from the start shows that more
    // than the first few points were copied.
    EXPECT_FLOAT_EQ(p.weight[100], 0.3f);
    EXPECT_FLOAT_EQ(p.intensity[100], 0.7f);
    EXPECT_FLOAT_EQ(p.gain, 1.0f);
    // Not a Clip: its file and clip settings are left at the defaults.
    EXPECT_EQ(FixedTextView(p.pinnedFile), "");
    EXPECT_TRUE(p.pinnedFileId.empty());
    EXPECT_FLOAT_EQ(p.clipSourceOffset, 0.0f);
    EXPECT_FLOAT_EQ(p.clipWeight, -1.0f);
    EXPECT_FALSE(p.clipReverse);
}

// The same event as in the Spot test with only the shape changed, so the different outcome can
// come from nothing else.
TEST(EventPresetTest, AClipRecipeKeepsItsFileAndClipSettings) {
    const EventPreset p = MakeEventPresetFromEvent(MakeDesignedEvent(kShapeClip));
    EXPECT_EQ(FixedTextView(p.pinnedFile), "/lib/clip.wav");
    EXPECT_EQ(p.pinnedFileId, "id-clip");
    EXPECT_FLOAT_EQ(p.clipSourceOffset, 1.0f);
    EXPECT_FLOAT_EQ(p.clipSourceDuration, 2.0f);
    EXPECT_FLOAT_EQ(p.clipFadeIn, 0.1f);
    EXPECT_FLOAT_EQ(p.clipFadeOut, 0.2f);
    EXPECT_FLOAT_EQ(p.clipPitchRate, 0.9f);
    EXPECT_TRUE(p.clipReverse);
    EXPECT_FLOAT_EQ(p.clipWeight, 0.6f);
}

TEST(EventPresetTest, ApplyingGivesTheDesignAndKeepsPlacement) {
    EventPreset p = MakeEventPresetFromEvent(MakeDesignedEvent(kShapeFill));
    // 70 characters do not fit: 63 are expected to reach presetName, so the name is cut and not
    // rejected.
    CopyFixedText(p.name, std::string(70, 'r'));
    Event target;
    target.time = 4.0f;
    target.gain = 0.3f;
    // Starts out locked so that the false expected below proves the recipe cleared it.
    target.locked = true;
    target.panManual = true;
    CopyFixedText(target.folder, "Ambience");
    CopyFixedText(target.pinnedFile, "/keep/clip.wav");
    target.clipWeight = 0.9f;
    ApplyPresetToEvent(target, p);

    EXPECT_EQ(FixedTextView(target.presetName), std::string(63, 'r'));
    EXPECT_EQ(FixedTextView(target.keywords), "glass break");
    EXPECT_EQ(target.shape, kShapeFill);
    EXPECT_FLOAT_EQ(target.duration, 3.5f);
    EXPECT_FLOAT_EQ(target.intensity[10], 0.7f);
    EXPECT_EQ(target.pinnedFiles, p.pinnedFiles);
    EXPECT_EQ(target.pinnedFileIds, p.pinnedFileIds);
    // The designed event never sets pinned, so this is not a copied value; applying a recipe with
    // pinned files has to leave it true.
    EXPECT_TRUE(target.pinned);
    EXPECT_FALSE(target.locked);  // a recipe that is not a Clip unlocks
    EXPECT_FLOAT_EQ(target.time, 4.0f);
    EXPECT_FLOAT_EQ(target.gain, 0.3f);
    EXPECT_TRUE(target.panManual);
    EXPECT_EQ(FixedTextView(target.folder), "Ambience");
    // The designed event did carry a clip file, but a Fill drops it, so the target keeps its own
    // file and clipWeight.
    EXPECT_EQ(FixedTextView(target.pinnedFile), "/keep/clip.wav");
    EXPECT_FLOAT_EQ(target.clipWeight, 0.9f);
}

TEST(EventPresetTest, AClipRecipeWithoutAFileStillPinsAndLocks) {
    EventPreset p = InitEventPreset();
    p.shape = kShapeClip;
    p.clipFadeIn = 0.2f;
    p.clipWeight = 0.4f;
    Event target;
    CopyFixedText(target.pinnedFile, "/mine/clip.wav");
    target.pinnedFileId = "id-mine";
    ApplyPresetToEvent(target, p);
    // An empty pinnedFile in the recipe means there is nothing to replace. Path and id are both
    // kept, because an id from one file beside the path of another would not match.
    EXPECT_EQ(FixedTextView(target.pinnedFile), "/mine/clip.wav");
    EXPECT_EQ(target.pinnedFileId, "id-mine");
    EXPECT_TRUE(target.pinned && target.locked);
    EXPECT_FLOAT_EQ(target.clipFadeIn, 0.2f);
    EXPECT_FLOAT_EQ(target.clipWeight, 0.4f);

    // Applied again to the same target, now with a file: path and id are replaced as a pair.
    CopyFixedText(p.pinnedFile, "/lib/other.wav");
    p.pinnedFileId = "id-other";
    ApplyPresetToEvent(target, p);
    EXPECT_EQ(FixedTextView(target.pinnedFile), "/lib/other.wav");
    EXPECT_EQ(target.pinnedFileId, "id-other");
}

TEST(EventPresetTest, PinnedFilesWithoutIdsGetAnIdPerFile) {
    EventPreset p = InitEventPreset();
    // The id list is left empty while two files are listed, so applying has to build a list that
    // runs parallel to the files.
    p.pinnedFiles = {"/no/such/a.wav", "/no/such/b.wav"};
    Event target;
    ApplyPresetToEvent(target, p);
    // Unreadable files keep empty ids, one per file.
    EXPECT_EQ(target.pinnedFileIds, (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(target.pinned);
}

}  // namespace
