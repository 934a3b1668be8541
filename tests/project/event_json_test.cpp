/*
 * Checks the JSON form of an event in both directions. Tests go through two helpers: WriteEvent
 * turns an Event into the text of one object, and ReadEvent parses text into a fresh Event, with
 * the folder, legacy switch and user shape count open to the test. The writer is held to key
 * order, to the keys it may leave out and to exact number forms; the reader to defaults, old key
 * names, clamping and path resolution. Reading also fills in file ids through a FileIdRegistry
 * that each test creates for itself.
 */
#include "project/event_json.h"

#include "foundation/fixed_text.h"
#include "project/event_curves.h"
#include "project/project_limits.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvtest::JsonMemberKeys;
using qvtest::ParseJsonText;

std::string WriteEvent(const Event& event, const CollectedPathMap& map = {}) {
    return qvtest::WriteJsonObjectText([&](JsonWriter& writer) { WriteProjectEventJson(writer, event, map); });
}

// userShapes is the length of the user shape list: with the default of 4, index 3 is kept and
// index 4 reads as none. The registry comes from the caller because ids missing for pinned files
// are looked up through it while reading.
Event ReadEvent(const std::string& text, FileIdRegistry& registry, bool legacy = false, int userShapes = 4,
                const std::string& folder = "/project") {
    Event event;
    ParseProjectEventJson(event, ParseJsonText(text), folder, legacy, userShapes, registry);
    return event;
}

// The points climb from 0 to scale in sixteenths and start over every 17 points. Sixteenths are
// exact in binary, so the text stays short, as in 0.0625, and point 16 holds scale itself.
void FillVaryingCurve(float* curve, float scale) {
    for (int i = 0; i < kCurvePoints; ++i) curve[i] = scale * float(i % 17) / 16.0f;
}

// A Clip event with every conditional key present.
Event FullClipEvent() {
    Event event;
    event.time = 12.5f;
    event.duration = 3.25f;
    event.spread = 0.4f;
    event.weightCenter = 0.6f;
    event.intensityScale = 0.8f;
    event.weightOffset = 0.1f;
    event.syncOffset = 0.75f;
    event.shape = kShapeClip;
    event.intensityMode = kIntensityFree;
    event.userShapeIdx = 1;
    event.locked = true;
    event.muted = true;
    event.hero = true;
    event.fmtOverride = 1;
    event.gain = 0.9f;
    event.alloy = true;
    event.alloyMorph = 0.5f;
    event.pitchVariation = 0.3f;
    event.scaleTuneOverride = 2;
    event.fillLayers = 5;
    event.reverbSend = 0.25f;
    event.groupOverride = 2;
    event.panManual = true;
    event.panX = -0.5f;
    event.panY = 0.25f;
    event.panZ = 0.5f;
    event.sceneLink = 1;
    event.sceneCrossfade = 12;
    event.sceneFill = true;
    CopyFixedText(event.keywords, "rain, heavy +roof -wind \xC3\xA9t\xC3\xA9");
    CopyFixedText(event.pinnedFile, "/lib/clip \"one\".wav");
    event.pinnedFileId = "00000000000000aa";
    event.pinned = true;
    event.exactLayers = true;
    event.pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    event.pinnedFileIds = {"0000000000000001", "0000000000000002"};
    // Both lists run parallel to pinnedFiles, with one entry for each file. A weight of -1 stands
    // for the default weight and is not a level.
    event.bedLayerLoop = {1, 0};
    event.bedLayerWeight = {0.25f, -1.0f};
    event.clipWeight = 0.7f;
    event.clipSourceOffset = 1.5f;
    event.clipSourceDuration = 2.0f;
    event.clipFadeIn = 0.1f;
    event.clipFadeOut = 0.2f;
    event.clipPitchRate = 1.5f;
    event.clipReverse = true;
    CopyFixedText(event.folder, "Group");
    CopyFixedText(event.libFilter, "Lib A,Lib B");
    CopyFixedText(event.presetName, "Recipe");
    FillVaryingCurve(event.weight, 1.0f);
    FillVaryingCurve(event.intensity, 0.5f);
    event.hasTraceGain = true;
    FillVaryingCurve(event.traceGain, 0.25f);
    Event spot;
    spot.time = 1.0f;
    spot.duration = 1.5f;
    FillCurve(spot.weight, 0.5f);
    Event bloom;
    bloom.shape = kShapeBloom;
    bloom.bounceSource.push_back(spot);  // nested at any depth
    // The Bloom carries the Spot in its own bounceSource, so writer and reader have to recurse
    // through two levels.
    event.bounceSource = {spot, bloom};
    return event;
}

// The event as a new Spot with every conditional key absent.
Event PlainEvent() {
    Event event;
    event.time = 0.5f;
    event.duration = 1.5f;
    event.weightCenter = 0.3f;
    event.spread = 0.3f;
    InitEventCurves(kShapeSpot, 0.3f, 0.0f, event.weight, event.intensity, 0.0f);
    return event;
}

TEST(EventJson, WritesEveryKeyInOrderAndLeavesOutAbsentOnes) {
    // There is no key for pinned itself; the reader sets the flag again when it finds a pinned
    // file.
    const std::vector<std::string> full = {
        "time", "duration", "spread", "weightCenter", "intensityScale", "weightOffset", "syncOffset", "shape",
        "intensityMode", "userShapeIdx", "locked", "muted", "hero", "fmtOverride", "gain", "alloy",
        "alloyMorph", "pitchVariation", "scaleTuneOverride", "fillLayers", "reverbSend", "groupOverride",
        "panManual", "panX", "panY", "panZ", "sceneLink", "sceneCrossfade", "sceneFill", "keywords",
        "pinnedFile", "pinnedFileId", "exactLayers", "pinnedFiles", "pinnedFileIds", "bedLayerLoop",
        "bedLayerWeight", "clipWeight", "clipSourceOffset", "clipSourceDuration", "clipFadeIn", "clipFadeOut",
        "clipPitchRate", "clipReverse", "folder", "libFilter", "presetName", "weight", "intensity",
        "hasTraceGain", "traceGain", "bounceSource"};
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(WriteEvent(FullClipEvent()))), full);

    // Keys in this list are written even for a plain event. muted is not among them, so a reader
    // has to take its absence as false.
    const std::vector<std::string> always = {
        "time", "duration", "spread", "weightCenter", "intensityScale", "weightOffset", "syncOffset", "shape",
        "intensityMode", "userShapeIdx", "locked", "hero", "fmtOverride", "gain", "alloy", "alloyMorph",
        "groupOverride", "keywords", "weight", "intensity"};
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(WriteEvent(PlainEvent()))), always);

    // Clip keys belong to Clip events only; a pinned file is written only while pinned.
    Event bloom = FullClipEvent();
    // The id, loop and weight lists stay filled here, but with pinnedFiles empty they have no
    // files to belong to, so their keys must vanish as well.
    bloom.shape = kShapeBloom;
    bloom.pinned = false;
    bloom.pinnedFiles.clear();
    const std::vector<std::string> keys = JsonMemberKeys(ParseJsonText(WriteEvent(bloom)));
    for (const char* key : {"clipWeight", "clipSourceOffset", "clipReverse", "pinnedFile", "pinnedFileId",
                            "pinnedFiles", "pinnedFileIds", "bedLayerLoop", "bedLayerWeight"}) {
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << key;
    }
}

TEST(EventJson, WritesValuesInTheirStoredForms) {
    // Nested events have time, shape and weight keys of their own; without them a search can only
    // match the outer event.
    Event event = FullClipEvent();
    event.bounceSource.clear();
    const std::string text = WriteEvent(event);
    EXPECT_NE(text.find("\n  \"time\": 12.5,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"shape\": 5,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"muted\": true,\n"), std::string::npos);
    // sceneFill is stored as the number 1, unlike the other switches, and the reader does not
    // accept true for it.
    EXPECT_NE(text.find("\n  \"sceneFill\": 1,\n"), std::string::npos);
    EXPECT_NE(text.find("\"pinnedFile\": \"/lib/clip \\\"one\\\".wav\""), std::string::npos);
    EXPECT_NE(text.find("\"bedLayerLoop\": \n  [\n    1,\n    0\n  ]"), std::string::npos);
    EXPECT_NE(text.find("\"bedLayerWeight\": \n  [\n    0.25,\n    -1\n  ]"), std::string::npos);
    EXPECT_NE(text.find("\"weight\": [0,0.0625,0.125,"), std::string::npos);

    // Collected paths are stored through the map; ids as they are.
    const CollectedPathMap map = {{"/lib/a.wav", "Audio/a.wav"}, {"/lib/clip \"one\".wav", "Audio/clip.wav"}};
    // b.wav has no entry in the map and keeps its full path; a missing entry is no error.
    const std::string mapped = WriteEvent(event, map);
    EXPECT_NE(mapped.find("\"pinnedFile\": \"Audio/clip.wav\""), std::string::npos);
    EXPECT_NE(mapped.find("[\n    \"Audio/a.wav\",\n    \"/lib/b.wav\"\n  ]"), std::string::npos);
}

// Each event is written, read and written again, and the two texts must match. This covers a whole
// event without comparing it field by field, but only for what the writer puts out: a field left
// out of the first text can be missing from both unnoticed.
TEST(EventJson, RoundTripsByteForByte) {
    std::vector<std::pair<const char*, Event>> table;
    table.emplace_back("full clip", FullClipEvent());
    table.emplace_back("plain spot", PlainEvent());
    {
        Event bloom = PlainEvent();  // manual placement without height, no scene fill
        bloom.shape = kShapeBloom;
        bloom.panManual = true;
        bloom.panX = 0.75f;
        // Zero is a real value for these keys. When absent, sceneLink, reverbSend and fmtOverride
        // read as -1 and sceneCrossfade as 1, so a 0 must not be taken for unset.
        bloom.sceneLink = 0;
        bloom.sceneCrossfade = 0;
        bloom.reverbSend = 0.0f;
        bloom.pitchVariation = 1.0f;
        bloom.fmtOverride = 0;
        // The intensity mode is left as it was, yet the stored curve must come back point for
        // point and not be rebuilt on reading.
        BuildPeakShapeCurve(bloom.intensity, 0.3f, 0.0f, 1.0f);
        table.emplace_back("bloom", bloom);
    }
    {
        Event bed = PlainEvent();  // pinned bed files with shorter loop and weight lists
        bed.shape = kShapeBed;
        bed.pinned = true;
        bed.pinnedFiles = {"/lib/x.wav", "/lib/y.wav", "/lib/z.wav"};
        // The empty id has to come back empty, since a file that cannot be read gives no id. The
        // shorter loop and weight lists must not be padded to three entries on reading either.
        bed.pinnedFileIds = {"00000000000000f1", "", "00000000000000f3"};
        bed.bedLayerLoop = {0};
        bed.bedLayerWeight = {1.0f, 0.0f};
        bed.hasTraceGain = true;
        FillCurve(bed.traceGain, 0.125f);
        table.emplace_back("bed", bed);
    }
    {
        Event clip = PlainEvent();  // a clip with default fades, rate and weight
        clip.shape = kShapeClip;
        clip.pinned = true;
        // A Clip keeps its single file in pinnedFile alone. For other shapes the reader adds it to
        // pinnedFiles, which here would bring new keys into the second text.
        CopyFixedText(clip.pinnedFile, "/lib/only.wav");
        clip.clipSourceDuration = 4.0f;
        table.emplace_back("plain clip", clip);
    }
    for (const auto& [name, event] : table) {
        SCOPED_TRACE(name);
        // A new registry for each case keeps ids found for one event away from the next.
        FileIdRegistry registry;
        const std::string first = WriteEvent(event);
        const std::string second = WriteEvent(ReadEvent(first, registry));
        EXPECT_EQ(first, second);
    }
}

// Matching texts do not show that a value landed in the right field, so this test names the fields
// one by one.
TEST(EventJson, ReadsTheFullEventBack) {
    FileIdRegistry registry;
    const Event read = ReadEvent(WriteEvent(FullClipEvent()), registry);
    EXPECT_EQ(read.shape, kShapeClip);
    EXPECT_TRUE(read.pinned);
    EXPECT_STREQ(read.pinnedFile, "/lib/clip \"one\".wav");
    EXPECT_EQ(read.pinnedFileId, "00000000000000aa");
    EXPECT_EQ(read.pinnedFiles, (std::vector<std::string>{"/lib/a.wav", "/lib/b.wav"}));
    EXPECT_EQ(read.bedLayerLoop, (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(read.bedLayerWeight, (std::vector<float>{0.25f, -1.0f}));
    EXPECT_TRUE(read.sceneFill);
    EXPECT_EQ(read.fmtOverride, 1);
    EXPECT_FLOAT_EQ(read.clipPitchRate, 1.5f);
    EXPECT_STREQ(read.keywords, "rain, heavy +roof -wind \xC3\xA9t\xC3\xA9");
    ASSERT_EQ(read.bounceSource.size(), 2u);
    ASSERT_EQ(read.bounceSource[1].bounceSource.size(), 1u);
    EXPECT_FLOAT_EQ(read.bounceSource[1].bounceSource[0].duration, 1.5f);
    EXPECT_TRUE(read.hasTraceGain);
    EXPECT_FLOAT_EQ(read.traceGain[16], 0.25f);
}

TEST(EventJson, MissingKeysTakeTheirDefaults) {
    FileIdRegistry registry;
    const Event event = ReadEvent("{}", registry);
    EXPECT_EQ(event.time, 0.0f);
    EXPECT_EQ(event.duration, 1.0f);
    EXPECT_FLOAT_EQ(event.spread, 0.3f);
    EXPECT_FLOAT_EQ(event.weightCenter, 0.3f);
    EXPECT_EQ(event.intensityScale, 1.0f);
    EXPECT_EQ(event.shape, kShapeSpot);
    // An index of -1 means none, because 0 is already a valid user shape; sceneLink follows the
    // same rule.
    EXPECT_EQ(event.userShapeIdx, -1);
    EXPECT_EQ(event.fmtOverride, -1);
    EXPECT_EQ(event.gain, 1.0f);
    EXPECT_FALSE(event.alloy);
    EXPECT_EQ(event.alloyMorph, 1.0f);
    EXPECT_EQ(event.reverbSend, -1.0f);
    EXPECT_EQ(event.groupOverride, -1);
    EXPECT_EQ(event.panY, 1.0f);
    EXPECT_EQ(event.sceneLink, -1);
    EXPECT_EQ(event.sceneCrossfade, 1);
    EXPECT_FALSE(event.pinned);
    EXPECT_EQ(event.clipFadeIn, -1.0f);
    EXPECT_EQ(event.clipFadeOut, -1.0f);
    EXPECT_EQ(event.clipWeight, -1.0f);
    EXPECT_EQ(event.clipPitchRate, 1.0f);
    // A missing curve is filled with 0.5 throughout, as ReadCurve256 does for a value that is not
    // an array.
    EXPECT_EQ(event.weight[0], 0.5f);
    EXPECT_EQ(event.intensity[255], 0.5f);
    EXPECT_FALSE(event.hasTraceGain);

    // A value of the wrong type counts as absent.
    const Event mistyped = ReadEvent(
        R"({"time": "5", "duration": true, "locked": 1, "keywords": 7, "shape": "3", "gain": null})", registry);
    // Nothing is converted: the text "5" is no number and the number 1 is no bool, so each field
    // gets the same default as for a missing key.
    EXPECT_EQ(mistyped.time, 0.0f);
    EXPECT_EQ(mistyped.duration, 1.0f);
    EXPECT_FALSE(mistyped.locked);
    EXPECT_STREQ(mistyped.keywords, "");
    EXPECT_EQ(mistyped.shape, kShapeSpot);
    EXPECT_EQ(mistyped.gain, 1.0f);
}

TEST(EventJson, ReadsLegacyAndRetiredForms) {
    FileIdRegistry registry;
    // The legacy flag has to come from outside because the text alone is ambiguous: shape 2 is an
    // alloyed Bloom in the old form and Contour in the present one. check looks only at the fields
    // its row is about.
    struct Case {
        const char* name;
        const char* json;
        bool legacy;
        std::function<void(const Event&)> check;
    };
    // Of the bed weights 0.5, 0.7 and -3 in one row below, only 0.7 is kept; the other two become
    // -1, which marks the default weight.
    const Case cases[] = {
        {"format 1 shape 2 is an alloyed Bloom", R"({"shape": 2})", true,
         [](const Event& e) {
             EXPECT_EQ(e.shape, kShapeBloom);
             EXPECT_TRUE(e.alloy);
         }},
        {"a stored alloy switch still wins", R"({"shape": 2, "alloy": false})", true,
         [](const Event& e) { EXPECT_FALSE(e.alloy); }},
        {"shape 2 now is Contour", R"({"shape": 2})", false,
         [](const Event& e) {
             EXPECT_EQ(e.shape, kShapeContour);
             EXPECT_FALSE(e.alloy);
         }},
        {"Scatter reads as Spot", R"({"shape": 4})", false, [](const Event& e) { EXPECT_EQ(e.shape, kShapeSpot); }},
        {"unknown shapes read as Spot", R"({"shape": 7})", false,
         [](const Event& e) { EXPECT_EQ(e.shape, kShapeSpot); }},
        {"stereo false", R"({"stereo": false})", false, [](const Event& e) { EXPECT_EQ(e.fmtOverride, -1); }},
        {"stereo true", R"({"stereo": true})", false, [](const Event& e) { EXPECT_EQ(e.fmtOverride, 1); }},
        {"fmtOverride wins over stereo", R"({"fmtOverride": 0, "stereo": true})", false,
         [](const Event& e) { EXPECT_EQ(e.fmtOverride, 0); }},
        {"place keys", R"({"placeSourceOffset": 2, "placeSourceDuration": 3, "placeFadeIn": 0.1, "placeFadeOut": 0.2})",
         false,
         [](const Event& e) {
             EXPECT_EQ(e.clipSourceOffset, 2.0f);
             EXPECT_EQ(e.clipSourceDuration, 3.0f);
             EXPECT_FLOAT_EQ(e.clipFadeIn, 0.1f);
             EXPECT_FLOAT_EQ(e.clipFadeOut, 0.2f);
         }},
        {"clip keys win over place keys", R"({"clipSourceOffset": 1, "placeSourceOffset": 2, "placeFadeIn": "x"})",
         false,
         [](const Event& e) {
             // A clip key takes precedence over its place key. A place key of the wrong type
             // counts as absent, which leaves the fade at -1.
             EXPECT_EQ(e.clipSourceOffset, 1.0f);
             EXPECT_EQ(e.clipFadeIn, -1.0f);
         }},
        {"a single pinned file becomes the pinned list", R"({"shape": 3, "pinnedFile": "/lib/a.wav"})", false,
         [](const Event& e) {
             EXPECT_TRUE(e.pinned);
             EXPECT_EQ(e.pinnedFiles, std::vector<std::string>{"/lib/a.wav"});
             // The id list grows along with the file list even when the file cannot be read and
             // the id is empty, so indexes stay matched.
             EXPECT_EQ(e.pinnedFileIds.size(), 1u);
         }},
        {"but not for a Clip", R"({"shape": 5, "pinnedFile": "/lib/a.wav"})", false,
         [](const Event& e) {
             EXPECT_TRUE(e.pinned);
             EXPECT_STREQ(e.pinnedFile, "/lib/a.wav");
             EXPECT_TRUE(e.pinnedFiles.empty());
         }},
        {"a stored 0.5 bed weight is the default weight",
         R"({"pinnedFiles": ["/a", "/b", "/c"], "bedLayerWeight": [0.5, 0.7, -3]})", false,
         [](const Event& e) { EXPECT_EQ(e.bedLayerWeight, (std::vector<float>{-1.0f, 0.7f, -1.0f})); }},
        {"bed lists stop at the pinned files",
         R"({"pinnedFiles": ["/a"], "pinnedFileIds": ["1", "2"], "bedLayerLoop": [2, 0], "bedLayerWeight": [9]})",
         false,
         [](const Event& e) {
             // Only one file is pinned, so the second id and the second loop entry are dropped.
             // Values are brought into range too: loop 2 becomes 1 and weight 9 becomes 1.
             EXPECT_EQ(e.pinnedFileIds, std::vector<std::string>{"1"});
             EXPECT_EQ(e.bedLayerLoop, std::vector<std::uint8_t>{1});
             EXPECT_EQ(e.bedLayerWeight, std::vector<float>{1.0f});
         }},
        {"sceneFill as a bool is not set", R"({"sceneFill": true})", false,
         [](const Event& e) { EXPECT_FALSE(e.sceneFill); }},
        {"sceneFill as a number", R"({"sceneFill": 2})", false, [](const Event& e) { EXPECT_TRUE(e.sceneFill); }},
        {"user shape past the list", R"({"userShapeIdx": 4})", false,
         [](const Event& e) { EXPECT_EQ(e.userShapeIdx, -1); }},
        {"user shape in the list", R"({"userShapeIdx": 3})", false,
         [](const Event& e) { EXPECT_EQ(e.userShapeIdx, 3); }},
        {"trace gain only with its flag", R"({"hasTraceGain": 1, "traceGain": [0.1]})", false,
         [](const Event& e) {
             // The flag must be a real bool. With the number 1 in its place the stored points are
             // ignored and the curve stays at 0.
             EXPECT_FALSE(e.hasTraceGain);
             EXPECT_EQ(e.traceGain[0], 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ReadEvent(c.json, registry, c.legacy));
    }
}

TEST(EventJson, ClampsValuesThatCouldBecomeSampleCounts) {
    FileIdRegistry registry;
    struct Case {
        const char* name;
        const char* json;
        std::function<void(const Event&)> check;
    };
    // The rows separate three steps: a number outside the double range counts as absent, one
    // outside the field's type saturates, and only after that does the field's own range apply.
    const Case cases[] = {
        {"absurd times and lengths",
         R"({"time": 1e30, "duration": 1e300, "syncOffset": -1e30, "clipSourceOffset": 1e30,
             "clipSourceDuration": 1e25, "clipFadeIn": 1e30, "clipFadeOut": -1e30})",
         [](const Event& e) {
             EXPECT_EQ(e.time, kMaxProjectSeconds);
             EXPECT_EQ(e.duration, kMaxProjectSeconds);
             EXPECT_EQ(e.syncOffset, -kMaxProjectSeconds);
             EXPECT_EQ(e.clipSourceOffset, kMaxProjectSeconds);
             EXPECT_EQ(e.clipSourceDuration, kMaxProjectSeconds);
             EXPECT_EQ(e.clipFadeIn, kMaxProjectSeconds);
             // Fades keep a negative side, since -1 is the value for a missing fade, so their
             // lower bound is -kMaxProjectSeconds and not 0.
             EXPECT_EQ(e.clipFadeOut, -kMaxProjectSeconds);
         }},
        {"negative times and lengths", R"({"time": -3, "duration": -2, "clipSourceOffset": -1})",
         [](const Event& e) {
             EXPECT_EQ(e.time, 0.0f);
             EXPECT_EQ(e.duration, 0.0f);
             EXPECT_EQ(e.clipSourceOffset, 0.0f);
         }},
        {"numbers beyond the double range take their defaults", R"({"time": 1e999, "duration": -1e999})",
         [](const Event& e) {
             EXPECT_EQ(e.time, 0.0f);
             // -1e999 does not fit a double, so the key counts as missing and duration becomes 1,
             // not the 0 that clamping a negative length would give.
             EXPECT_EQ(e.duration, 1.0f);
         }},
        {"huge integers saturate before clamping",
         R"({"intensityMode": 1e30, "fillLayers": -1e30, "sceneCrossfade": 1e12, "scaleTuneOverride": 3,
             "userShapeIdx": 1e30, "groupOverride": -1e30, "fmtOverride": 1e20})",
         [](const Event& e) {
             EXPECT_EQ(e.intensityMode, 2);
             EXPECT_EQ(e.fillLayers, 0);
             EXPECT_EQ(e.sceneCrossfade, 120);
             EXPECT_EQ(e.scaleTuneOverride, 2);
             // 1e30 saturates to a value far past the 4 user shapes and so reads as none;
             // groupOverride has no such range, and its saturated value stays.
             EXPECT_EQ(e.userShapeIdx, -1);
             EXPECT_EQ(e.groupOverride, INT32_MIN);
             EXPECT_EQ(e.fmtOverride, 1);
         }},
        {"floats beyond float range saturate",
         R"({"gain": 1e300, "panX": -1e300, "spread": 1e300, "reverbSend": -1e300, "pitchVariation": -5})",
         [](const Event& e) {
             EXPECT_EQ(e.gain, 1.0f);
             EXPECT_EQ(e.panX, -1.0f);
             // spread and reverbSend are only brought into float range, while gain and panX are
             // also limited, to 1 and -1 here.
             EXPECT_EQ(e.spread, 3.4028235e38f);
             EXPECT_EQ(e.reverbSend, -3.4028235e38f);
             EXPECT_EQ(e.pitchVariation, 0.0f);
         }},
        {"negative scene links are none", R"({"sceneLink": -7})",
         [](const Event& e) { EXPECT_EQ(e.sceneLink, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ReadEvent(c.json, registry));
    }

    // ReadEvent is given no scene count, so reading only turns negative links into none and this
    // separate step drops links past the last scene. With 2 scenes, links 0 and 1 are valid and 2
    // is already one too many.
    std::vector<Event> events(3);
    events[0].sceneLink = 1;
    events[1].sceneLink = 2;
    events[2].sceneLink = 1000000;
    events[2].bounceSource.resize(1);
    // Links inside bounceSource have to be checked as well, so the step must recurse.
    events[2].bounceSource[0].sceneLink = 5;
    ClampEventSceneLinks(events, 2);
    EXPECT_EQ(events[0].sceneLink, 1);
    EXPECT_EQ(events[1].sceneLink, -1);
    EXPECT_EQ(events[2].sceneLink, -1);
    EXPECT_EQ(events[2].bounceSource[0].sceneLink, -1);
}

TEST(EventJson, DroppedPinnedPathsTakeTheirParallelEntriesWithThem) {
    FileIdRegistry registry;
    // Entries 0 (empty) and 2 (a number) are dropped. The other lists are matched by index and
    // must lose the same positions; otherwise b.wav would take over the id ending in a1, along
    // with the loop flag and weight of the first entry.
    const Event event = ReadEvent(
        R"({"pinnedFiles": ["", "/lib/b.wav", 3, "/lib/d.wav"],
            "pinnedFileIds": ["00000000000000a1", "00000000000000b2", "00000000000000c3", "00000000000000d4"],
            "bedLayerLoop": [1, 0, 1, 1], "bedLayerWeight": [0.1, 0.2, 0.3, 0.4]})",
        registry);
    EXPECT_EQ(event.pinnedFiles, (std::vector<std::string>{"/lib/b.wav", "/lib/d.wav"}));
    EXPECT_EQ(event.pinnedFileIds, (std::vector<std::string>{"00000000000000b2", "00000000000000d4"}));
    EXPECT_EQ(event.bedLayerLoop, (std::vector<std::uint8_t>{0, 1}));
    EXPECT_EQ(event.bedLayerWeight, (std::vector<float>{0.2f, 0.4f}));
}

TEST(EventJson, ResolvesStoredPathsAndFillsMissingIds) {
    qvtest::TempDir project;
    fs::create_directories(project.path() / "Audio");
    ASSERT_TRUE(qvtest::WriteFileBytes(project.File("Audio/rain.wav"), "rain bytes"));
    ASSERT_TRUE(qvtest::WriteFileBytes(project.File("Audio/clip.wav"), "clip bytes"));
    FileIdRegistry registry;

    const Event event = ReadEvent(
        R"({"shape": 5, "pinnedFile": "Audio/clip.wav",
            "pinnedFiles": ["Audio/rain.wav", "Audio/gone.wav", "/abs/kept.wav"]})",
        registry, false, 0, project.path().string());
    // Files that exist come back with links in their path resolved, and the temp folder may itself
    // be reached through a link, so the expected paths start from the canonical folder.
    const std::string folder = fs::weakly_canonical(project.path()).string();
    EXPECT_EQ(std::string(event.pinnedFile), folder + "/Audio/clip.wav");
    ASSERT_EQ(event.pinnedFiles.size(), 3u);
    EXPECT_EQ(event.pinnedFiles[0], folder + "/Audio/rain.wav");
    // gone.wav does not exist, so its path is the stored name joined to the folder as it was
    // passed in.
    EXPECT_EQ(event.pinnedFiles[1], (project.path() / "Audio/gone.wav").string());
    EXPECT_EQ(event.pinnedFiles[2], "/abs/kept.wav");

    // Ids come from the files that can be read.
    ASSERT_EQ(event.pinnedFileIds.size(), 3u);
    // Asking the same registry again must give the id that the reader stored. The next check, that
    // the id is not empty, keeps two failed lookups from passing as equal.
    EXPECT_EQ(event.pinnedFileIds[0], GetFileId(event.pinnedFiles[0], registry).id);
    EXPECT_FALSE(event.pinnedFileIds[0].empty());
    // Files that cannot be read get an empty id but keep their place in the list, so ids and files
    // still line up.
    EXPECT_TRUE(event.pinnedFileIds[1].empty());
    EXPECT_TRUE(event.pinnedFileIds[2].empty());
    EXPECT_EQ(event.pinnedFileId, GetFileId(event.pinnedFile, registry).id);
}

}  // namespace
