/*
 * Builds sample events and layers whose members are filled with telling values, and compares two
 * records member by member after a trip through storage. The builders start from initialised
 * records and then override members, so the order of assignments matters where a later step
 * replaces an earlier one. The comparisons allow for the rounding of stored decimals and skip
 * members whose governing flag, link or mode is off. Failures are reported through gtest, with
 * traces that name the nested record.
 */
#include "provenance_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/fixed_text.h"
#include "project/event_curves.h"

namespace provtest {
namespace {

// Produces a sawtooth of nine steps from 0 to scale that starts again at every ninth point. With
// scale 0.5, point 4 is 0.25, point 8 is 0.5 and point 9 is 0 again, so a shifted or shortened
// curve does not match.
void FillRampCurve(float* curve, int count, float scale) {
    for (int i = 0; i < count; ++i) curve[i] = scale * float(i % 9) / 8.0f;
}

// Stored numbers keep six significant digits, curves four.
void ExpectNearStored(float expected, float actual, float relative, const char* what) {
    // The tolerance grows with the expected value, and the added 1e-6 leaves some room when that
    // value is 0. For an expected 12.5 and a relative 1e-5 it is 0.000126. Rounding to six
    // significant digits is off by at most 5e-6 of the value, half of what 1e-5 allows.
    EXPECT_NEAR(expected, actual, std::fabs(expected) * relative + 1e-6f) << what;
}

// Uses the same tolerance as ExpectNearStored but stops at the first point that differs, so a
// broken curve gives one message with its index instead of one for each point. Both arrays must
// hold at least count values.
void ExpectSameCurve(const float* expected, const float* actual, int count, float relative, const char* what) {
    for (int i = 0; i < count; ++i) {
        if (std::fabs(expected[i] - actual[i]) > std::fabs(expected[i]) * relative + 1e-6f) {
            ADD_FAILURE() << what << "[" << i << "]: " << expected[i] << " != " << actual[i];
            return;
        }
    }
}

// The common starting point of the events here. InitEvent comes first because the later lines only
// override some members. Callers that change the shape afterwards keep these Spot curves unless
// they refill them, which does no harm since the events are only compared with their own stored
// copies.
Event SpotAt(float time) {
    Event event;
    InitEvent(event);
    event.time = time;
    event.duration = 1.5f;
    event.spread = 0.3f;
    InitEventCurves(kShapeSpot, 0.3f, 0.0f, event.weight, event.intensity, 0.0f);
    return event;
}

}  // namespace

Event ClipEventWithNestedSources() {
    // The inner clip has to be complete before the outer event takes it into bounceSource, because
    // the list there copies it; later changes to inner would not reach the copy.
    Event inner = SpotAt(2.0f);
    inner.shape = kShapeClip;
    inner.pinned = true;
    // Backslashes here and double quotes in the outer clip's path are characters that JSON has to
    // escape.
    CopyFixedText(inner.pinnedFile, "D:\\Bounces\\inner take.wav");
    inner.pinnedFileId = "00000000000000c1";
    inner.clipSourceDuration = 2.5f;
    inner.bounceSource = {SpotAt(2.25f)};

    Event event = SpotAt(12.5f);
    event.duration = 3.25f;
    event.spread = 0.4f;
    // Most numbers from here on are short binary fractions such as 0.625, which six decimal digits
    // hold exactly; the spread of 0.4 is one that has to be rounded.
    event.weightCenter = 0.625f;
    event.intensityScale = 0.75f;
    event.weightOffset = 0.125f;
    event.syncOffset = 0.5f;
    event.shape = kShapeClip;
    event.intensityMode = kIntensityFree;
    event.userShapeIdx = 7;
    event.locked = true;
    event.muted = true;
    event.hero = true;
    event.fmtOverride = 1;
    event.gain = 0.875f;
    event.alloy = true;
    event.alloyMorph = 0.5f;
    event.pitchVariation = 0.25f;
    event.scaleTuneOverride = 2;
    event.fillLayers = 5;
    event.reverbSend = 0.25f;
    event.groupOverride = 2;
    // ExpectSameEvent looks at the three pan values only when this flag is set.
    event.panManual = true;
    event.panX = -0.5f;
    event.panY = 0.25f;
    event.panZ = 0.5f;
    // A link of 0 or more is what makes ExpectSameEvent compare sceneCrossfade too.
    event.sceneLink = 3;
    event.sceneCrossfade = 12;
    event.sceneFill = true;
    // The escaped bytes are two-byte UTF-8 letters, so text outside ASCII makes the trip too, next
    // to commas, spaces and signs.
    CopyFixedText(event.keywords, "rain, heavy +roof -wind \xC3\xA9t\xC3\xA9");
    event.pinned = true;
    CopyFixedText(event.pinnedFile, "E:/Elsewhere/clip \"one\".wav");
    event.pinnedFileId = "00000000000000aa";
    event.exactLayers = true;
    event.clipWeight = 0.75f;
    event.clipSourceOffset = 1.5f;
    event.clipSourceDuration = 2.0f;
    event.clipFadeIn = 0.125f;
    event.clipFadeOut = 0.25f;
    event.clipPitchRate = 1.5f;
    event.clipReverse = true;
    CopyFixedText(event.folder, "Group");
    CopyFixedText(event.libFilter, "Lib A,Lib B");
    CopyFixedText(event.presetName, "Recipe");
    // These ramps replace the curves made by SpotAt. The three scales differ, so curves that were
    // swapped with one another would not compare equal.
    FillRampCurve(event.weight, kCurvePoints, 1.0f);
    FillRampCurve(event.intensity, kCurvePoints, 0.5f);
    event.hasTraceGain = true;
    FillRampCurve(event.traceGain, kCurvePoints, 0.25f);
    // The order is relied on: provenance_json_test.cpp expects the inner clip at index 1, with one
    // source of its own.
    event.bounceSource = {SpotAt(12.0f), inner};
    return event;
}

std::vector<Event> EventsOfEveryKind() {
    std::vector<Event> events;
    // The order of this list fixes the indices used further down: Bloom is 1, Contour is 2 and Bed
    // is last.
    const int shapes[] = {kShapeSpot, kShapeBloom, kShapeContour, kShapeFill, kShapeBed};
    float time = 1.0f;
    for (const int shape : shapes) {
        Event event = SpotAt(time);
        // The five events start at 1, 3, 5, 7 and 9 seconds, so events that come back in the wrong
        // order are noticed.
        time += 2.0f;
        event.shape = shape;
        CopyFixedText(event.keywords, EventShapeName(shape));
        events.push_back(event);
    }
    // This reference is valid only until the next push_back, which may move the elements. All
    // edits to the bed must therefore stay above the line that appends the clip.
    Event& bed = events.back();
    bed.pinned = true;
    // The four bed lists run in parallel, one entry for each file, and the two entries differ in
    // every list so that a reordering shows.
    bed.pinnedFiles = {"/lib/bed a.wav", "relative/bed b.wav"};
    bed.pinnedFileIds = {"00000000000000b1", "00000000000000b2"};
    bed.bedLayerLoop = {1, 0};
    bed.bedLayerWeight = {0.25f, -1.0f};
    // Bloom gets a manual pan with only panX set here, and Contour a hand-filled intensity curve,
    // so these members are also tried outside a Clip.
    events[1].panManual = true;
    events[1].panX = 0.75f;
    events[2].intensityMode = kIntensityFree;
    FillRampCurve(events[2].intensity, kCurvePoints, 0.875f);
    events.push_back(ClipEventWithNestedSources());
    return events;
}

std::vector<Layer> LayersOfEveryMode() {
    // The vector gets its full size at once, so the references taken into it below stay valid to
    // the end of the function.
    std::vector<Layer> layers(4);
    for (int i = 0; i < 4; ++i) {
        Layer& layer = layers[std::size_t(i)];
        InitLayer(layer);
        layer.name = "Layer " + std::to_string(i);
        layer.filepath = "/lib/source " + std::to_string(i) + ".wav";
        // The prefix has 15 digits and the index adds the last, giving ids of 16 digits: layer 2
        // has 0000000000000102. The alloy sources below end in 201 to 203, so no two files share
        // an id.
        layer.fileId = "000000000000010" + std::to_string(i);
        layer.sourceOffset = 0.5f * float(i);
        layer.sourceDuration = 2.0f;
        layer.startTime = 10.0f + float(i);
        layer.duration = 1.75f;
        layer.weight = 0.625f;
        // Gives 0, 1, 0, 1, so that eventIdx differs from track in the last two layers.
        layer.eventIdx = i % 2;
        layer.track = i;
        layer.group = 1;
        layer.groupTrack = i;
        // The loop index doubles as the processing mode, which is why the layers below are picked
        // out by fixed positions.
        layer.procMode = i;
        layer.fmt = i == 3 ? kFormat51 : kFormatStereo;
    }
    Layer& region = layers[0];
    region.srcFmt = kFormat71;
    region.muted = true;
    region.foldPin = kFoldPinTarget;
    region.foldTarget = 42;
    region.userVolume = 1.5f;
    region.normGain = 0.5f;
    region.pitchShift = -3.0f;
    region.pitchVarShift = 0.5f;
    region.deconOffset = 0.0625f;
    // Each curve is set together with its flag, because ExpectSameLayer compares the curve only
    // when the flag is on. Edit() gives the writable view of the points, while the comparisons
    // read through data().
    region.hasIntGain = true;
    FillRampCurve(region.intGain.Edit(), kLayerCurvePoints, 1.0f);
    region.hasDeconGain = true;
    FillRampCurve(region.deconGain.Edit(), kShortCurvePoints, 0.5f);
    region.hasEqGains = true;
    for (float& gain : region.eqGains) gain = 0.5f;
    Layer& fill = layers[1];
    fill.fillLoop = true;
    fill.hasFillGain = true;
    // A scale of 2 puts part of the curve above 1, so a reader that clamped gains to 1 would be
    // caught.
    FillRampCurve(fill.fillGain.Edit(), kFillGainPoints, 2.0f);
    // The second chunk holds three different numbers, so mixing up start, length and crossfade
    // fails the comparison.
    fill.fillChunks = {{0, 4800, 0}, {4800, 9600, 480}};
    Layer& clip = layers[2];
    clip.filepath = "Audio/collected clip.wav";  // a collected file's relative path stays relative
    Layer& alloy = layers[3];
    alloy.alloyMorph = 0.25f;
    alloy.alloyAlgo = 1;
    // The three sources cover an absolute path, one with a drive letter and a relative one, and no
    // two share an id, name, offset or duration.
    alloy.alloyMid = {"/lib/mid.wav", "0000000000000201", 0.5f, 1.25f, "Mid"};
    alloy.alloyHigh = {"F:/Other Drive/high.wav", "0000000000000202", 0.0f, 2.0f, "High"};
    alloy.alloyEnv = {"env/relative.wav", "0000000000000203", 1.0f, 0.75f, "Env"};
    return layers;
}

void ExpectSameEvent(const Event& expected, const Event& actual) {
    // Matches the six significant digits of single stored numbers; the event curves below use 1e-3
    // instead, twice the largest error of four digits.
    constexpr float kSix = 1e-5f;
    ExpectNearStored(expected.time, actual.time, kSix, "time");
    ExpectNearStored(expected.duration, actual.duration, kSix, "duration");
    ExpectNearStored(expected.spread, actual.spread, kSix, "spread");
    ExpectNearStored(expected.weightCenter, actual.weightCenter, kSix, "weightCenter");
    ExpectNearStored(expected.intensityScale, actual.intensityScale, kSix, "intensityScale");
    ExpectNearStored(expected.weightOffset, actual.weightOffset, kSix, "weightOffset");
    ExpectNearStored(expected.syncOffset, actual.syncOffset, kSix, "syncOffset");
    EXPECT_EQ(expected.shape, actual.shape);
    EXPECT_EQ(expected.intensityMode, actual.intensityMode);
    EXPECT_EQ(expected.userShapeIdx, actual.userShapeIdx);
    EXPECT_EQ(expected.locked, actual.locked);
    EXPECT_EQ(expected.muted, actual.muted);
    EXPECT_EQ(expected.hero, actual.hero);
    EXPECT_EQ(expected.fmtOverride, actual.fmtOverride);
    ExpectNearStored(expected.gain, actual.gain, kSix, "gain");
    EXPECT_EQ(expected.alloy, actual.alloy);
    ExpectNearStored(expected.alloyMorph, actual.alloyMorph, kSix, "alloyMorph");
    ExpectNearStored(expected.pitchVariation, actual.pitchVariation, kSix, "pitchVariation");
    EXPECT_EQ(expected.scaleTuneOverride, actual.scaleTuneOverride);
    EXPECT_EQ(expected.fillLayers, actual.fillLayers);
    ExpectNearStored(expected.reverbSend, actual.reverbSend, kSix, "reverbSend");
    EXPECT_EQ(expected.groupOverride, actual.groupOverride);
    EXPECT_EQ(expected.panManual, actual.panManual);
    // The flag itself is compared before this, so a lost flag still fails. With the flag off, the
    // pan values are allowed to differ.
    if (expected.panManual) {
        ExpectNearStored(expected.panX, actual.panX, kSix, "panX");
        ExpectNearStored(expected.panY, actual.panY, kSix, "panY");
        ExpectNearStored(expected.panZ, actual.panZ, kSix, "panZ");
    }
    EXPECT_EQ(expected.sceneLink, actual.sceneLink);
    // A negative sceneLink leaves the crossfade out of the comparison.
    if (expected.sceneLink >= 0) {
        EXPECT_EQ(expected.sceneCrossfade, actual.sceneCrossfade);
    }
    EXPECT_EQ(expected.sceneFill, actual.sceneFill);
    EXPECT_STREQ(expected.keywords, actual.keywords);
    EXPECT_EQ(expected.pinned, actual.pinned);
    EXPECT_STREQ(expected.pinnedFile, actual.pinnedFile);
    EXPECT_EQ(expected.pinnedFileId, actual.pinnedFileId);
    EXPECT_EQ(expected.exactLayers, actual.exactLayers);
    EXPECT_EQ(expected.pinnedFiles, actual.pinnedFiles);
    EXPECT_EQ(expected.pinnedFileIds, actual.pinnedFileIds);
    EXPECT_EQ(expected.bedLayerLoop, actual.bedLayerLoop);
    EXPECT_EQ(expected.bedLayerWeight, actual.bedLayerWeight);
    // The clip members are compared only for events of Clip shape; other shapes may come back with
    // different values in them.
    if (expected.shape == kShapeClip) {
        ExpectNearStored(expected.clipSourceOffset, actual.clipSourceOffset, kSix, "clipSourceOffset");
        ExpectNearStored(expected.clipSourceDuration, actual.clipSourceDuration, kSix, "clipSourceDuration");
        ExpectNearStored(expected.clipFadeIn, actual.clipFadeIn, kSix, "clipFadeIn");
        ExpectNearStored(expected.clipFadeOut, actual.clipFadeOut, kSix, "clipFadeOut");
        ExpectNearStored(expected.clipPitchRate, actual.clipPitchRate, kSix, "clipPitchRate");
        ExpectNearStored(expected.clipWeight, actual.clipWeight, kSix, "clipWeight");
        EXPECT_EQ(expected.clipReverse, actual.clipReverse);
    }
    EXPECT_STREQ(expected.folder, actual.folder);
    EXPECT_STREQ(expected.libFilter, actual.libFilter);
    EXPECT_STREQ(expected.presetName, actual.presetName);
    ExpectSameCurve(expected.weight, actual.weight, kCurvePoints, 1e-3f, "weight");
    ExpectSameCurve(expected.intensity, actual.intensity, kCurvePoints, 1e-3f, "intensity");
    EXPECT_EQ(expected.hasTraceGain, actual.hasTraceGain);
    if (expected.hasTraceGain) ExpectSameCurve(expected.traceGain, actual.traceGain, kCurvePoints, 1e-3f, "traceGain");
    // The assertion leaves this function when the counts differ, which keeps the loop from
    // indexing past the end of the shorter list.
    ASSERT_EQ(expected.bounceSource.size(), actual.bounceSource.size());
    for (std::size_t i = 0; i < expected.bounceSource.size(); ++i) {
        SCOPED_TRACE("bounceSource " + std::to_string(i));
        // Recurses through nested sources and ends at events that have none. The traces add up, so
        // a fault in the Spot inside the inner clip is reported under both "bounceSource 1" and
        // "bounceSource 0".
        ExpectSameEvent(expected.bounceSource[i], actual.bounceSource[i]);
    }
}

// Also used on its own by the layer source test, so it must not depend on the layer around the
// source.
void ExpectSameSource(const LayerSource& expected, const LayerSource& actual) {
    EXPECT_EQ(expected.filepath, actual.filepath);
    EXPECT_EQ(expected.fileId, actual.fileId);
    ExpectNearStored(expected.offset, actual.offset, 1e-5f, "offset");
    ExpectNearStored(expected.duration, actual.duration, 1e-5f, "duration");
    EXPECT_EQ(expected.name, actual.name);
}

void ExpectSameLayer(const Layer& expected, const Layer& actual) {
    constexpr float kSix = 1e-5f;
    EXPECT_EQ(expected.name, actual.name);
    EXPECT_EQ(expected.filepath, actual.filepath);
    EXPECT_EQ(expected.fileId, actual.fileId);
    ExpectNearStored(expected.sourceOffset, actual.sourceOffset, kSix, "sourceOffset");
    ExpectNearStored(expected.sourceDuration, actual.sourceDuration, kSix, "sourceDuration");
    ExpectNearStored(expected.startTime, actual.startTime, kSix, "startTime");
    ExpectNearStored(expected.duration, actual.duration, kSix, "duration");
    ExpectNearStored(expected.weight, actual.weight, kSix, "weight");
    EXPECT_EQ(expected.eventIdx, actual.eventIdx);
    EXPECT_EQ(expected.track, actual.track);
    EXPECT_EQ(expected.group, actual.group);
    EXPECT_EQ(expected.groupTrack, actual.groupTrack);
    EXPECT_EQ(expected.procMode, actual.procMode);
    ExpectNearStored(expected.fadeIn, actual.fadeIn, kSix, "fadeIn");
    ExpectNearStored(expected.fadeOut, actual.fadeOut, kSix, "fadeOut");
    ExpectNearStored(expected.audioSyncOffset, actual.audioSyncOffset, kSix, "audioSyncOffset");
    EXPECT_EQ(expected.fmt, actual.fmt);
    EXPECT_EQ(expected.srcFmt, actual.srcFmt);
    EXPECT_EQ(expected.muted, actual.muted);
    EXPECT_EQ(expected.foldPin, actual.foldPin);
    EXPECT_EQ(expected.foldTarget, actual.foldTarget);
    EXPECT_EQ(expected.fillLoop, actual.fillLoop);
    ExpectNearStored(expected.layerGain, actual.layerGain, kSix, "layerGain");
    ExpectNearStored(expected.userVolume, actual.userVolume, kSix, "userVolume");
    ExpectNearStored(expected.normGain, actual.normGain, kSix, "normGain");
    ExpectNearStored(expected.pitchShift, actual.pitchShift, kSix, "pitchShift");
    ExpectNearStored(expected.pitchVarShift, actual.pitchVarShift, kSix, "pitchVarShift");
    ExpectNearStored(expected.deconOffset, actual.deconOffset, kSix, "deconOffset");
    EXPECT_EQ(expected.hasIntGain, actual.hasIntGain);
    // Layer curves are held to 1e-5, tighter than the 1e-3 for event curves. The ramps from
    // LayersOfEveryMode fit within that even at four digits, since their values are multiples of
    // 0.0625 such as 0.4375.
    if (expected.hasIntGain) ExpectSameCurve(expected.intGain.data(), actual.intGain.data(), kLayerCurvePoints, kSix, "intGain");
    EXPECT_EQ(expected.hasFillGain, actual.hasFillGain);
    if (expected.hasFillGain) ExpectSameCurve(expected.fillGain.data(), actual.fillGain.data(), kFillGainPoints, kSix, "fillGain");
    EXPECT_EQ(expected.hasDeconGain, actual.hasDeconGain);
    if (expected.hasDeconGain)
        ExpectSameCurve(expected.deconGain.data(), actual.deconGain.data(), kShortCurvePoints, kSix, "deconGain");
    EXPECT_EQ(expected.hasEqGains, actual.hasEqGains);
    if (expected.hasEqGains) ExpectSameCurve(expected.eqGains, actual.eqGains, kBandCount, kSix, "eqGains");
    ASSERT_EQ(expected.fillChunks.size(), actual.fillChunks.size());
    for (std::size_t i = 0; i < expected.fillChunks.size(); ++i) {
        EXPECT_EQ(expected.fillChunks[i].start, actual.fillChunks[i].start);
        EXPECT_EQ(expected.fillChunks[i].length, actual.fillChunks[i].length);
        EXPECT_EQ(expected.fillChunks[i].crossfade, actual.fillChunks[i].crossfade);
    }
    // The morph, algorithm and three extra sources are compared only in this mode, so for other
    // layers they may differ.
    if (expected.procMode == kProcAlloy) {
        ExpectNearStored(expected.alloyMorph, actual.alloyMorph, kSix, "alloyMorph");
        EXPECT_EQ(expected.alloyAlgo, actual.alloyAlgo);
        ExpectSameSource(expected.alloyMid, actual.alloyMid);
        ExpectSameSource(expected.alloyHigh, actual.alloyHigh);
        ExpectSameSource(expected.alloyEnv, actual.alloyEnv);
    }
}

}  // namespace provtest
