/*
 * Checks how a layer is turned into project JSON and read back. Most tests go through WriteLayer
 * and ReadLayer, which wrap the project writer and parser, while PlainLayer, FullAlloyLayer and
 * FullFillLayer provide layers with few or many optional keys. Writing is checked for key order,
 * omitted keys and number forms; reading is checked for defaults, older forms, clamping and path
 * resolution. A FileIdRegistry is handed to each read, because ids for alloy sources may be looked
 * up from the files. The last test covers the list of file references written beside the layers.
 */
#include "project/layer_json.h"

#include "audio/render/voice.h"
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

// The writer emits members without their enclosing object, so the helper supplies it. The map
// turns a layer's path into the one to store; the default has no entries and therefore replaces
// nothing.
std::string WriteLayer(const Layer& layer, const CollectedPathMap& map = {}) {
    return qvtest::WriteJsonObjectText([&](JsonWriter& writer) { WriteProjectLayerJson(writer, layer, map); });
}

// Parsing starts from a fresh Layer, so a field whose key is missing shows its default and nothing
// left from an earlier read. The folder is what relative paths are resolved against.
Layer ReadLayer(const std::string& text, FileIdRegistry& registry, const std::string& folder = "/project") {
    Layer layer;
    ParseProjectLayerJson(layer, ParseJsonText(text), folder, registry);
    return layer;
}

// Leaves the optional settings alone, so its output shows which keys are written regardless.
Layer PlainLayer() {
    Layer layer;
    layer.name = "Door Slam";
    layer.filepath = "/lib/door.wav";
    layer.sourceOffset = 0.25f;
    layer.sourceDuration = 1.5f;
    layer.startTime = -0.125f;  // a layer may start before the timeline
    layer.duration = 1.5f;
    layer.weight = 0.4f;
    layer.eventIdx = 3;
    layer.track = 7;
    layer.group = 2;
    layer.groupTrack = -1;
    return layer;
}

// Every optional key that does not depend on the mode.
void SetEveryOption(Layer& layer) {
    layer.fileId = "00000000000000ab";
    layer.fmt = kFormatStereo;
    // Must differ from fmt, as a source format equal to the layer's own is left out of the file.
    layer.srcFmt = kFormat51;
    layer.muted = true;
    layer.foldPin = kFoldPinTarget;
    layer.foldTarget = 12;
    layer.fillLoop = true;
    layer.layerGain = 0.8f;
    layer.userVolume = 1.5f;
    layer.normGain = 0.25f;
    layer.pitchShift = -3.5f;
    layer.pitchVarShift = 0.5f;
    layer.deconOffset = 0.02f;
    // Flag and curve are set together here and for the curves below; PlainLayer leaves the flags
    // off and its output has none of these keys.
    layer.hasIntGain = true;
    float* intGain = layer.intGain.Edit();
    // A ramp from 0 to 1, inside the range the reader clamps to, so the round trip gets the values
    // back unchanged.
    for (int i = 0; i < kLayerCurvePoints; ++i) intGain[i] = float(i) / 255.0f;
    layer.hasFillGain = true;
    float* fillGain = layer.fillGain.Edit();
    // Cycles through 0, 0.625, 1.25, 1.875 and 2.5, which stays under the reader's ceiling of 2.8.
    for (int i = 0; i < kFillGainPoints; ++i) fillGain[i] = 2.5f * float(i % 5) / 4.0f;
    layer.hasDeconGain = true;
    float* deconGain = layer.deconGain.Edit();
    for (int i = 0; i < kShortCurvePoints; ++i) deconGain[i] = float(i % 3) / 2.0f;
    layer.hasEqGains = true;
    // Gives 0.2 to 1 in steps of 0.2. The reader clamps to 0.1 and 1, so a first gain of 0 would
    // not survive the round trip.
    for (int i = 0; i < kBandCount; ++i) layer.eqGains[i] = 0.2f * float(i + 1);
}

Layer FullAlloyLayer() {
    Layer layer = PlainLayer();
    SetEveryOption(layer);
    layer.procMode = kProcAlloy;
    layer.alloyMorph = 0.6f;
    layer.alloyAlgo = 1;
    layer.alloyMid = LayerSource{"/lib/mid.wav", "00000000000000c1", 0.5f, 2.0f, "Mid"};
    // The name ends in a three-byte UTF-8 character, so that text beyond ASCII takes part in the
    // round trip as well.
    layer.alloyHigh = LayerSource{"/lib/high.wav", "00000000000000c2", 0.0f, 1.0f, "High \xE2\x9C\x93"};
    layer.alloyEnv = LayerSource{};  // an empty source is written as well
    layer.fillChunks = {{1, 2, 0}};  // not written outside fill mode
    return layer;
}

Layer FullFillLayer() {
    Layer layer = PlainLayer();
    SetEveryOption(layer);
    layer.procMode = kProcFill;
    // Start, length and crossfade. The last chunk has a crossfade as long as the chunk itself, the
    // largest the reader leaves uncut.
    layer.fillChunks = {{0, 48000, 0}, {96000, 24000, 480}, {12, 7, 7}};
    return layer;
}

TEST(LayerJson, WritesEveryKeyInOrderAndLeavesOutAbsentOnes) {
    const std::vector<std::string> head = {
        "name", "filepath", "fileId", "sourceOffset", "sourceDuration", "startTime", "duration", "weight",
        "eventIdx", "track", "group", "groupTrack", "procMode", "fadeIn", "fadeOut", "audioSyncOffset", "fmt",
        "srcFmt", "stereo", "muted", "foldPin", "foldTarget", "fillLoop", "layerGain", "userVolume",
        "normGain", "pitchShift", "pitchVarShift", "deconOffset", "intGain", "fillGain", "deconGain", "eqGains"};
    // The keys that depend on the mode come after the common ones: five for an alloy, one for a
    // fill. Order matters here, as the vectors are compared element by element.
    std::vector<std::string> alloy = head;
    alloy.insert(alloy.end(), {"alloyMorph", "alloyAlgo", "alloyMid", "alloyHigh", "alloyEnv"});
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(WriteLayer(FullAlloyLayer()))), alloy);
    std::vector<std::string> fill = head;
    fill.push_back("fillChunks");
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(WriteLayer(FullFillLayer()))), fill);

    // Compared with the list above, a plain layer has no fileId, srcFmt, fold keys, fillLoop,
    // userVolume, normGain, pitch keys or curves. muted and layerGain are written even at their
    // defaults.
    const std::vector<std::string> always = {
        "name", "filepath", "sourceOffset", "sourceDuration", "startTime", "duration", "weight", "eventIdx",
        "track", "group", "groupTrack", "procMode", "fadeIn", "fadeOut", "audioSyncOffset", "fmt", "stereo",
        "muted", "layerGain"};
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(WriteLayer(PlainLayer()))), always);

    const JsonValue source = ParseJsonText(WriteLayer(FullAlloyLayer())).GetMember("alloyMid");
    EXPECT_EQ(JsonMemberKeys(source), (std::vector<std::string>{"filepath", "fileId", "offset", "duration", "name"}));
    const JsonValue empty = ParseJsonText(WriteLayer(FullAlloyLayer())).GetMember("alloyEnv");
    // An empty source loses just its fileId key; the path is still written, as an empty text.
    EXPECT_EQ(JsonMemberKeys(empty), (std::vector<std::string>{"filepath", "offset", "duration", "name"}));
}

TEST(LayerJson, WritesValuesInTheirStoredForms) {
    // The map's key is the layer's path as held in memory, and its value is what must appear in
    // the file.
    const std::string text = WriteLayer(FullFillLayer(), {{"/lib/door.wav", "Audio/door.wav"}});
    EXPECT_NE(text.find("\n  \"filepath\": \"Audio/door.wav\",\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"startTime\": -0.125,\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"stereo\": true,\n"), std::string::npos);
    // Gains are written in short form: 0.2f appears as 0.2 and not with the digits of its nearest
    // double, and the fifth gain, 0.2f * 5, as a bare 1. The search text includes the line breaks,
    // so a change of layout fails here too.
    EXPECT_NE(text.find("\n  \"eqGains\": \n  [\n    0.2,\n    0.4,\n    0.6,\n    0.8,\n    1\n  ],\n"),
              std::string::npos);
    // The middle chunk is searched for because its trailing comma also shows that another chunk
    // follows.
    EXPECT_NE(text.find("\n    {\n      \"s\": 96000,\n      \"l\": 24000,\n      \"x\": 480\n    },"),
              std::string::npos);
    EXPECT_EQ(text.find("\"id\""), std::string::npos);  // the layer id is never stored
}

// Compares text with text, not layer with layer: a read layer gets a new id, and fields that were
// not written, such as the chunks of the alloy layer, cannot come back. Any value the reader
// alters without cause makes the second text differ from the first.
TEST(LayerJson, RoundTripsByteForByte) {
    std::vector<std::pair<const char*, Layer>> table;
    table.emplace_back("full alloy", FullAlloyLayer());
    table.emplace_back("full fill", FullFillLayer());
    table.emplace_back("plain region", PlainLayer());
    {
        Layer clip = PlainLayer();  // source format equal to the layer's is not written
        clip.procMode = kProcClip;
        clip.fmt = kFormat71;
        clip.srcFmt = kFormat71;
        clip.foldPin = kFoldPinNever;
        // Silence has to come back as 0, not as the 1 that a missing userVolume reads as.
        clip.userVolume = 0.0f;
        // The reader takes alloy sources for alloy layers alone, so the texts match only if the
        // writer leaves this one out.
        clip.alloyMid = LayerSource{"/lib/unused.wav", "00000000000000d1", 0, 0, ""};
        table.emplace_back("clip", clip);
    }
    {
        Layer fill = PlainLayer();  // a fill without chunks, looping
        fill.procMode = kProcFill;
        fill.fillLoop = true;
        // Fades of 0 are real values and must not turn into the defaults of 0.01 and 0.05.
        fill.fadeIn = 0.0f;
        fill.fadeOut = 0.0f;
        table.emplace_back("fill without chunks", fill);
    }
    for (const auto& [name, layer] : table) {
        SCOPED_TRACE(name);
        // A new registry for each row keeps ids met in one row out of the next.
        FileIdRegistry registry;
        const std::string first = WriteLayer(layer);
        const Layer read = ReadLayer(first, registry);
        EXPECT_NE(read.id, layer.id);  // fresh ids for layers from a file
        EXPECT_EQ(WriteLayer(read), first);
    }
}

TEST(LayerJson, MissingKeysTakeTheirDefaults) {
    FileIdRegistry registry;
    const Layer layer = ReadLayer("{}", registry);
    EXPECT_EQ(layer.filepath, "");
    EXPECT_EQ(layer.weight, 0.0f);
    EXPECT_EQ(layer.eventIdx, 0);
    EXPECT_EQ(layer.procMode, kProcRegion);
    EXPECT_FLOAT_EQ(layer.fadeIn, 0.01f);
    EXPECT_FLOAT_EQ(layer.fadeOut, 0.05f);
    EXPECT_EQ(layer.fmt, kFormatMono);
    EXPECT_EQ(layer.srcFmt, -1);
    EXPECT_EQ(layer.foldTarget, -1);
    // Missing gains read as 1, which leaves the level as it is; a default of 0 would mute layers
    // from files without these keys.
    EXPECT_EQ(layer.layerGain, 1.0f);
    EXPECT_EQ(layer.userVolume, 1.0f);
    EXPECT_EQ(layer.normGain, 1.0f);
    EXPECT_FALSE(layer.hasIntGain);
    EXPECT_FALSE(layer.hasFillGain);
    EXPECT_FALSE(layer.hasDeconGain);
    EXPECT_FALSE(layer.hasEqGains);
    EXPECT_EQ(layer.alloyAlgo, 2);  // only alloy layers read their algorithm
}

TEST(LayerJson, ReadsLegacyFormsAndStretchedCurves) {
    FileIdRegistry registry;
    struct Case {
        const char* name;
        const char* json;
        // Holds the assertions for one row, run on the layer read from its json.
        std::function<void(const Layer&)> check;
    };
    const Case cases[] = {
        {"stereo switch", R"({"stereo": true})", [](const Layer& l) { EXPECT_EQ(l.fmt, kFormatStereo); }},
        {"negative fmt falls back to the switch", R"({"fmt": -1, "stereo": true})",
         [](const Layer& l) { EXPECT_EQ(l.fmt, kFormatStereo); }},
        {"fmt wins over the switch", R"({"fmt": 0, "stereo": true})",
         [](const Layer& l) { EXPECT_EQ(l.fmt, kFormatMono); }},
        {"fmt above 7.1", R"({"fmt": 5})", [](const Layer& l) { EXPECT_EQ(l.fmt, kFormat71); }},
        {"srcFmt outside the formats", R"({"srcFmt": 4})", [](const Layer& l) { EXPECT_EQ(l.srcFmt, -1); }},
        {"alloy algorithm defaults to 3 when missing", R"({"procMode": 3})",
         [](const Layer& l) {
             // An alloy layer without the key gets 3, while a layer of another mode keeps the 2 it
             // was created with, as the rows for other modes show.
             EXPECT_EQ(l.alloyAlgo, 3);
             EXPECT_EQ(l.alloyMorph, 1.0f);
         }},
        {"alloy keys are read for alloys only", R"({"procMode": 0, "alloyAlgo": 1, "alloyMid": {"name": "m"}})",
         [](const Layer& l) {
             EXPECT_EQ(l.alloyAlgo, 2);
             EXPECT_EQ(l.alloyMid.name, "");
         }},
        {"a source that is not an object keeps its defaults", R"({"procMode": 3, "alloyHigh": 5})",
         [](const Layer& l) { EXPECT_EQ(l.alloyHigh.filepath, ""); }},
        {"chunks are read for fills only", R"({"procMode": 2, "fillChunks": [{"s": 1, "l": 2, "x": 1}]})",
         [](const Layer& l) { EXPECT_TRUE(l.fillChunks.empty()); }},
        {"two intensity points make a ramp", R"({"intGain": [0, 1]})",
         [](const Layer& l) {
             ASSERT_TRUE(l.hasIntGain);
             // Two values are stretched over the whole curve by linear interpolation: point i lies
             // i / 255 of the way from 0 to 1. The tolerance allows for rounding in that step.
             for (int i = 0; i < kLayerCurvePoints; ++i) EXPECT_NEAR(l.intGain[i], float(i) / 255.0f, 1e-6f);
         }},
        {"one intensity point holds", R"({"intGain": [0.25]})",
         [](const Layer& l) {
             EXPECT_EQ(l.intGain[0], 0.25f);
             EXPECT_EQ(l.intGain[255], 0.25f);
         }},
        {"intensity non-numbers read 1 and values clamp", R"({"intGain": ["x", -2, 3]})",
         [](const Layer& l) {
             EXPECT_EQ(l.intGain[0], 1.0f);
             // Point 128 lies at 128 * 2 / 255, about 1.004, in the three values. Interpolating
             // there gives about -2 + 0.004 * 5 = -1.98, which clamps to 0. Clamping the values
             // first would give about 0.004, so the clamp has to come after the stretch.
             EXPECT_EQ(l.intGain[128], 0.0f);
             EXPECT_EQ(l.intGain[255], 1.0f);
         }},
        {"an empty intensity array is absent", R"({"intGain": []})",
         [](const Layer& l) { EXPECT_FALSE(l.hasIntGain); }},
        {"short fill gain is ignored", R"({"fillGain": [)" "1" R"(]})",
         [](const Layer& l) { EXPECT_FALSE(l.hasFillGain); }},
        {"eq gains clamp, non-numbers read 1", R"({"eqGains": [0, 2, "a", 0.5, 0.7, 0.9]})",
         [](const Layer& l) {
             ASSERT_TRUE(l.hasEqGains);
             // The floor is 0.1 and not 0, so a stored 0 does not silence the band completely.
             EXPECT_FLOAT_EQ(l.eqGains[0], 0.1f);
             EXPECT_EQ(l.eqGains[1], 1.0f);
             EXPECT_EQ(l.eqGains[2], 1.0f);
             // The array has six values for five bands; the last band takes its own value and the
             // surplus 0.9 is ignored.
             EXPECT_FLOAT_EQ(l.eqGains[4], 0.7f);
         }},
        {"short decon gain is ignored", R"({"deconGain": [1, 1, 1]})",
         [](const Layer& l) { EXPECT_FALSE(l.hasDeconGain); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(ReadLayer(c.json, registry));
    }

    // Builds an array of one repeated value, with a comma before each element but the first: three
    // ones give [1,1,1].
    auto array = [](int count, const char* value) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) text += std::string(i ? "," : "") + value;
        return text + "]";
    };
    // Unlike the intensity curve, a fill gain with too few points is not stretched but dropped
    // whole, and its flag stays off.
    const Layer hundred = ReadLayer("{\"fillGain\": " + array(100, "1") + "}", registry);
    EXPECT_FALSE(hundred.hasFillGain);
    // More points than needed are accepted and the surplus is ignored; the value 9 is cut to the
    // ceiling of 2.8.
    const Layer full = ReadLayer("{\"fillGain\": " + array(130, "9") + "}", registry);
    ASSERT_TRUE(full.hasFillGain);
    EXPECT_FLOAT_EQ(full.fillGain[127], 2.8f);
}

TEST(LayerJson, ClampsValuesThatCouldBecomeSampleCountsOrIndices) {
    FileIdRegistry registry;
    const Layer absurd = ReadLayer(
        R"({"startTime": -1e30, "duration": 1e300, "sourceOffset": -4, "sourceDuration": 1e30,
            "fadeIn": 1e30, "fadeOut": -1, "audioSyncOffset": 1e30, "deconOffset": -1e30,
            "group": 99, "procMode": 7, "foldPin": 9, "userVolume": 5, "normGain": 0, "pitchShift": 100,
            "pitchVarShift": -1e300, "eventIdx": 1e30, "layerGain": 1e300})",
        registry);
    // A layer may start before the timeline, so the start is limited on both sides, whereas
    // offsets into the source, lengths and fades stop at 0.
    EXPECT_EQ(absurd.startTime, -kMaxProjectSeconds);
    EXPECT_EQ(absurd.duration, kMaxProjectSeconds);
    EXPECT_EQ(absurd.sourceOffset, 0.0f);
    EXPECT_EQ(absurd.sourceDuration, kMaxProjectSeconds);
    EXPECT_EQ(absurd.fadeIn, kMaxProjectSeconds);
    EXPECT_EQ(absurd.fadeOut, 0.0f);
    EXPECT_EQ(absurd.audioSyncOffset, kMaxProjectSeconds);
    EXPECT_EQ(absurd.deconOffset, -kMaxProjectSeconds);
    EXPECT_EQ(absurd.group, 15);
    // Mode numbers past the last one become the last mode rather than the default, and foldPin
    // behaves the same way.
    EXPECT_EQ(absurd.procMode, kProcAlloy);
    EXPECT_EQ(absurd.foldPin, kFoldPinTarget);
    EXPECT_EQ(absurd.userVolume, 2.0f);
    // The floor lies above 0, so normGain is never exactly zero after a read.
    EXPECT_FLOAT_EQ(absurd.normGain, 0.001f);
    EXPECT_EQ(absurd.pitchShift, 24.0f);
    EXPECT_EQ(absurd.pitchVarShift, -24.0f);
    // 1e30 has no int value, so it has to be limited before the conversion; the result is the
    // largest 32-bit index.
    EXPECT_EQ(absurd.eventIdx, INT32_MAX);
    // 1e300 is finite as a double but beyond a float. The largest finite float is expected, so no
    // infinity reaches the layer.
    EXPECT_EQ(absurd.layerGain, 3.4028235e38f);

    EXPECT_EQ(ReadLayer(R"({"group": -4})", registry).group, 0);
    // 1e999 exceeds even a double and is dropped to 0, unlike the finite 1e300 above, which clamps
    // to the maximum.
    EXPECT_EQ(ReadLayer(R"({"duration": 1e999})", registry).duration, 0.0f);  // non-finite reads as nothing

    // Chunk positions are bounded, crossfades kept within their chunk, and the list cut to what a
    // render records.
    std::string chunks = R"([{"s": 1e30, "l": -5, "x": 3}, {"s": -1, "l": 1e12, "x": 1e30}, {"l": 10, "x": 20}, 4)";
    // With the four entries above this makes 1004, more than kMaxVoiceFillChunks, so the list is
    // cut at its end and the first four stay in place for the checks below.
    for (int i = 0; i < 1000; ++i) chunks += R"(, {"s": 1, "l": 2, "x": 1})";
    chunks += "]";
    const Layer fill = ReadLayer(R"({"procMode": 1, "fillChunks": )" + chunks + "}", registry);
    ASSERT_EQ(fill.fillChunks.size(), std::size_t(kMaxVoiceFillChunks));
    // The bound is 2 to the power 28. Start and length at their limits add up to 2 to the power
    // 29, which still fits a 32-bit int.
    EXPECT_EQ(fill.fillChunks[0].start, 268435456);
    EXPECT_EQ(fill.fillChunks[0].length, 0);
    // The length of -5 becomes 0 first, and the crossfade of 3 is then cut to that length.
    // Limiting the crossfade against the raw length would compare it with a negative number.
    EXPECT_EQ(fill.fillChunks[0].crossfade, 0);
    EXPECT_EQ(fill.fillChunks[1].start, 0);
    EXPECT_EQ(fill.fillChunks[1].length, 268435456);
    EXPECT_EQ(fill.fillChunks[1].crossfade, 268435456);
    // A crossfade of 20 in a chunk of 10 is cut to 10.
    EXPECT_EQ(fill.fillChunks[2].crossfade, 10);
    EXPECT_EQ(fill.fillChunks[3].length, 0);  // not an object: every member reads 0
}

TEST(LayerJson, ResolvesPathsAndTakesMissingSourceIdsFromTheFiles) {
    qvtest::TempDir project;
    fs::create_directories(project.path() / "Audio");
    // These files have to exist, because resolving a path and finding a missing id both depend on
    // what is on disk. Their contents differ so that the two are not the same file by content.
    ASSERT_TRUE(qvtest::WriteFileBytes(project.File("Audio/main.wav"), "main"));
    ASSERT_TRUE(qvtest::WriteFileBytes(project.File("Audio/mid.wav"), "mid bytes"));
    FileIdRegistry registry;

    const Layer layer = ReadLayer(
        R"({"filepath": "Audio/main.wav", "procMode": 3,
            "alloyMid": {"filepath": "Audio/mid.wav", "offset": 1.5, "duration": 2, "name": "Mid"},
            "alloyHigh": {"filepath": "Audio/missing.wav"},
            "alloyEnv": {"filepath": "/abs/env.wav", "fileId": "00000000000000e1"}})",
        registry, project.path().string());
    // The temporary folder may be reached through a symbolic link, so the expected paths are built
    // from its canonical form.
    const std::string folder = fs::weakly_canonical(project.path()).string();
    EXPECT_EQ(layer.filepath, folder + "/Audio/main.wav");
    EXPECT_TRUE(layer.fileId.empty());  // the layer's own id is the project reader's business
    EXPECT_EQ(layer.alloyMid.filepath, folder + "/Audio/mid.wav");
    // The expected id comes from the same registry instead of a fixed text; the next check rules
    // out that both are merely empty.
    EXPECT_EQ(layer.alloyMid.fileId, GetFileId(layer.alloyMid.filepath, registry).id);
    EXPECT_FALSE(layer.alloyMid.fileId.empty());
    EXPECT_EQ(layer.alloyMid.offset, 1.5f);
    EXPECT_EQ(layer.alloyMid.name, "Mid");
    // A file that is not there keeps the plain join of folder and relative path, and gets no id,
    // since there are no contents to take one from.
    EXPECT_EQ(layer.alloyHigh.filepath, (project.path() / "Audio/missing.wav").string());
    EXPECT_TRUE(layer.alloyHigh.fileId.empty());
    EXPECT_EQ(layer.alloyEnv.filepath, "/abs/env.wav");
    // An id stored in the file is kept as it stands, and an absolute path is not joined to the
    // project folder.
    EXPECT_EQ(layer.alloyEnv.fileId, "00000000000000e1");
}

TEST(LayerJson, FileRefsAreWrittenOnlyForReferencedIds) {
    FileIdRegistry registry;
    RegisterFileRef(FileRef{"00000000000000a1", "/lib/a.wav", 0x1f, 300}, registry);
    const CollectedPathMap map = {{"/lib/a.wav", "Audio/a.wav"}};

    // The registry does hold an entry, but no id is asked for, so the key itself is left out and
    // no empty array is written.
    const std::string none = qvtest::WriteJsonObjectText(
        [&](JsonWriter& writer) { WriteProjectFileRefsJson(writer, "fileRefs", {}, map, registry); });
    EXPECT_EQ(none, "{\n}");

    const std::string text = qvtest::WriteJsonObjectText([&](JsonWriter& writer) {
        // The ids are passed in descending order, yet the output is ascending, so the text does
        // not depend on the order given here. The id ending in ff was never registered: it is
        // still listed, with an empty path and without hash or size.
        WriteProjectFileRefsJson(writer, "fileRefs", {"00000000000000ff", "00000000000000a1"}, map, registry);
    });
    // The hash 0x1f is padded to 16 hex digits and the size is a decimal text, both in quotes, so
    // that large values are not rounded by readers that hold numbers as doubles. The path is the
    // mapped one.
    EXPECT_EQ(text,
              "{\n"
              "  \"fileRefs\": \n"
              "  [\n"
              "    {\n"
              "      \"id\": \"00000000000000a1\",\n"
              "      \"hash\": \"000000000000001f\",\n"
              "      \"size\": \"300\",\n"
              "      \"path\": \"Audio/a.wav\"\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"00000000000000ff\",\n"
              "      \"path\": \"\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

}  // namespace
