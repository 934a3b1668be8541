#include "project/event_json.h"

#include <climits>
#include <cmath>

#include "foundation/clamp.h"
#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/stored_path.h"
#include "project/event_curves.h"
#include "project/record_path_rule.h"
#include "project/project_limits.h"
#include "project/source_relink.h"

namespace {

void WriteTextUnlessEmpty(JsonWriter& writer, std::string_view key, std::string_view text) {
    if (!text.empty()) WriteJsonTextMember(writer, key, text);
}

void WritePinnedFileLists(JsonWriter& writer, const Event& event, const RecordPathRule& paths) {
    if (event.pinnedFiles.empty()) return;
    std::vector<std::string> stored;
    stored.reserve(event.pinnedFiles.size());
    for (const std::string& path : event.pinnedFiles) stored.push_back(PathToStore(paths, path));
    WriteJsonPathArray(writer, "pinnedFiles", stored);
    if (!event.pinnedFileIds.empty()) WriteJsonTextArray(writer, "pinnedFileIds", event.pinnedFileIds);
    if (!event.bedLayerLoop.empty()) {
        std::vector<float> loops;
        loops.reserve(event.bedLayerLoop.size());
        for (const std::uint8_t loop : event.bedLayerLoop) loops.push_back(loop ? 1.0f : 0.0f);
        WriteJsonNumberArray(writer, "bedLayerLoop", loops);
    }
    if (!event.bedLayerWeight.empty()) WriteJsonNumberArray(writer, "bedLayerWeight", event.bedLayerWeight);
}

void WriteClipFields(JsonWriter& writer, const Event& event) {
    if (event.shape != kShapeClip) return;
    if (event.clipWeight >= 0.0f) writer.WriteNumber("clipWeight", event.clipWeight);
    writer.WriteNumber("clipSourceOffset", event.clipSourceOffset);
    writer.WriteNumber("clipSourceDuration", event.clipSourceDuration);
    writer.WriteNumber("clipFadeIn", event.clipFadeIn);
    writer.WriteNumber("clipFadeOut", event.clipFadeOut);
    if (std::fabs(event.clipPitchRate - 1.0f) > 0.001f) writer.WriteNumber("clipPitchRate", event.clipPitchRate);
    if (event.clipReverse) writer.WriteBool("clipReverse", true);
}

// The first of the keys that holds a number, clamped to lo..hi; fallback when none does.
float ReadFirstFloat(const JsonMemberIndex& value, std::string_view key, std::string_view legacyKey,
                     float fallback, float lo, float hi) {
    if (HasJsonNumber(value, key)) return ReadJsonFloatClamped(value, key, fallback, lo, hi);
    return ReadJsonFloatClamped(value, legacyKey, fallback, lo, hi);
}

int ReadShape(const JsonMemberIndex& value, bool legacyBeforeV2, Event& event) {
    const int shape = ReadJsonInt(value, "shape", kShapeSpot);
    // Format 1 had no Contour: its shape 2 was an alloyed Bloom.
    if (legacyBeforeV2 && shape == kShapeContour) {
        event.alloy = true;
        return kShapeBloom;
    }
    if (shape == kShapeScatter || shape < 0 || shape >= kEventShapeCount) return kShapeSpot;
    return shape;
}

// Pinned files with their parallel lists. A path that resolves to nothing is dropped together with
// its id, loop flag and weight, so the lists stay aligned with the paths that remain.
void ReadPinnedFileLists(Event& event, const JsonMemberIndex& value, const RecordPathRule& pathRule) {
    const auto paths = value.GetMember("pinnedFiles").elements();
    std::vector<std::size_t> storedIndex;
    for (std::size_t j = 0; j < paths.size(); ++j) {
        std::string resolved = PathFromStored(pathRule, JsonPathOf(paths[j]));
        if (resolved.empty()) continue;
        event.pinnedFiles.push_back(std::move(resolved));
        storedIndex.push_back(j);
    }
    const auto ids = value.GetMember("pinnedFileIds").elements();
    const auto loops = value.GetMember("bedLayerLoop").elements();
    const auto weights = value.GetMember("bedLayerWeight").elements();
    for (const std::size_t j : storedIndex) {
        if (j < ids.size()) event.pinnedFileIds.emplace_back(ids[j].text());
        if (j < loops.size())
            event.bedLayerLoop.push_back(loops[j].type() == JsonType::Number && loops[j].number() != 0.0);
        if (j < weights.size()) {
            const JsonValue& weight = weights[j];
            // A stored 0.5 is the default weight written out by older versions.
            const bool own = weight.type() == JsonType::Number && weight.number() >= 0.0 && weight.number() != 0.5;
            event.bedLayerWeight.push_back(own ? ClampFloat(JsonNumberToFloat(weight, 0.0f), 0.0f, 1.0f) : -1.0f);
        }
    }
}

}  // namespace

void WriteProjectEventJson(JsonWriter& writer, const Event& event, const CollectedPathMap& collectMap) {
    WriteEventJsonMembers(writer, event, RecordPathRule{&collectMap, nullptr});
}

void WriteEventJsonMembers(JsonWriter& writer, const Event& event, const RecordPathRule& paths) {
    writer.WriteNumber("time", event.time);
    writer.WriteNumber("duration", event.duration);
    writer.WriteNumber("spread", event.spread);
    writer.WriteNumber("weightCenter", event.weightCenter);
    writer.WriteNumber("intensityScale", event.intensityScale);
    writer.WriteNumber("weightOffset", event.weightOffset);
    writer.WriteNumber("syncOffset", event.syncOffset);
    writer.WriteInt("shape", event.shape);
    writer.WriteInt("intensityMode", event.intensityMode);
    writer.WriteInt("userShapeIdx", event.userShapeIdx);
    writer.WriteBool("locked", event.locked);
    if (event.muted) writer.WriteBool("muted", true);
    writer.WriteBool("hero", event.hero);
    writer.WriteInt("fmtOverride", event.fmtOverride);
    writer.WriteNumber("gain", event.gain);
    writer.WriteBool("alloy", event.alloy);
    writer.WriteNumber("alloyMorph", event.alloyMorph);
    if (event.pitchVariation > 0.001f) writer.WriteNumber("pitchVariation", event.pitchVariation);
    if (event.scaleTuneOverride != 0) writer.WriteInt("scaleTuneOverride", event.scaleTuneOverride);
    if (event.fillLayers > 0) writer.WriteInt("fillLayers", event.fillLayers);
    if (event.reverbSend >= 0.0f) writer.WriteNumber("reverbSend", event.reverbSend);
    writer.WriteInt("groupOverride", event.groupOverride);
    if (event.panManual) {
        writer.WriteBool("panManual", true);
        writer.WriteNumber("panX", event.panX);
        writer.WriteNumber("panY", event.panY);
        if (event.panZ > 0.0001f) writer.WriteNumber("panZ", event.panZ);
    }
    if (event.sceneLink >= 0) {
        writer.WriteInt("sceneLink", event.sceneLink);
        writer.WriteInt("sceneCrossfade", event.sceneCrossfade);
    }
    if (event.sceneFill) writer.WriteInt("sceneFill", 1);
    WriteJsonTextMember(writer, "keywords", FixedTextView(event.keywords));
    if (event.pinned && event.pinnedFile[0] != '\0') {
        WriteJsonPathMember(writer, "pinnedFile",
                            PathToStore(paths, std::string(FixedTextView(event.pinnedFile))));
        if (!event.pinnedFileId.empty()) WriteJsonTextMember(writer, "pinnedFileId", event.pinnedFileId);
    }
    if (event.exactLayers) writer.WriteBool("exactLayers", true);
    WritePinnedFileLists(writer, event, paths);
    WriteClipFields(writer, event);
    WriteTextUnlessEmpty(writer, "folder", FixedTextView(event.folder));
    WriteTextUnlessEmpty(writer, "libFilter", FixedTextView(event.libFilter));
    WriteTextUnlessEmpty(writer, "presetName", FixedTextView(event.presetName));
    writer.WriteCurve256("weight", event.weight);
    writer.WriteCurve256("intensity", event.intensity);
    if (event.hasTraceGain) {
        writer.WriteBool("hasTraceGain", true);
        writer.WriteCurve256("traceGain", event.traceGain);
    }
    if (!event.bounceSource.empty()) {
        writer.WriteKey("bounceSource");
        writer.BeginArray();
        for (const Event& source : event.bounceSource) {
            writer.BeginObject();
            WriteEventJsonMembers(writer, source, paths);
            writer.EndObject();
        }
        writer.EndArray();
    }
}

void ParseProjectEventJson(Event& event, const JsonValue& value, const std::string& projectFolder,
                           bool legacyBeforeV2, int userShapeCount, FileIdRegistry& registry) {
    ParseEventJsonMembers(event, value, RecordPathRule{nullptr, &projectFolder}, legacyBeforeV2, userShapeCount,
                          registry);
}

void ParseEventJsonMembers(Event& event, const JsonValue& stored, const RecordPathRule& paths, bool legacyBeforeV2,
                           int userShapeCount, FileIdRegistry& registry) {
    const JsonMemberIndex value(stored);
    // Times become sample counts later: they are held to the project limit here.
    event.time = ReadJsonFloatClamped(value, "time", 0.0f, 0.0f, kMaxProjectSeconds);
    event.duration = ReadJsonFloatClamped(value, "duration", 1.0f, 0.0f, kMaxProjectSeconds);
    event.spread = ReadJsonFloat(value, "spread", 0.3f);
    event.weightCenter = ReadJsonFloat(value, "weightCenter", 0.3f);
    event.intensityScale = ReadJsonFloat(value, "intensityScale", 1.0f);
    event.weightOffset = ReadJsonFloat(value, "weightOffset", 0.0f);
    event.syncOffset = ReadJsonFloatClamped(value, "syncOffset", 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);

    event.shape = ReadShape(value, legacyBeforeV2, event);
    event.intensityMode = ReadJsonIntClamped(value, "intensityMode", kIntensityPeak, 0, 2);
    event.userShapeIdx = ReadJsonInt(value, "userShapeIdx", -1);

    event.locked = ReadJsonBool(value, "locked", false);
    event.muted = ReadJsonBool(value, "muted", false);
    event.hero = ReadJsonBool(value, "hero", false);

    // Files before "fmtOverride" kept only a stereo switch.
    const int format = HasJsonNumber(value, "fmtOverride") ? ReadJsonInt(value, "fmtOverride", -1)
                       : ReadJsonBool(value, "stereo", false) ? 1
                                                              : -1;
    event.fmtOverride = static_cast<std::int8_t>(ClampInt(format, -1, 1));

    event.gain = ReadJsonFloatClamped(value, "gain", 1.0f, 0.0f, 1.0f);
    event.alloy = ReadJsonBool(value, "alloy", event.alloy);

    event.alloyMorph = ReadJsonFloat(value, "alloyMorph", 1.0f);
    event.pitchVariation = ReadJsonFloatClamped(value, "pitchVariation", 0.0f, 0.0f, 1.0f);
    event.scaleTuneOverride = ReadJsonIntClamped(value, "scaleTuneOverride", 0, 0, 2);
    event.fillLayers = ReadJsonIntClamped(value, "fillLayers", 0, 0, 24);
    event.reverbSend = ReadJsonFloat(value, "reverbSend", -1.0f);
    event.groupOverride = ReadJsonInt(value, "groupOverride", -1);

    event.panManual = ReadJsonBool(value, "panManual", false);
    event.panX = ReadJsonFloatClamped(value, "panX", 0.0f, -1.0f, 1.0f);
    event.panY = ReadJsonFloatClamped(value, "panY", 1.0f, -1.0f, 1.0f);
    event.panZ = ReadJsonFloatClamped(value, "panZ", 0.0f, 0.0f, 1.0f);

    event.sceneLink = ReadJsonIntClamped(value, "sceneLink", -1, -1, INT_MAX);
    event.sceneCrossfade = ReadJsonIntClamped(value, "sceneCrossfade", 1, 0, 120);
    const JsonValue& sceneFill = value.GetMember("sceneFill");
    event.sceneFill = sceneFill.type() == JsonType::Number && sceneFill.number() != 0.0;

    CopyFixedText(event.keywords, ReadJsonText(value, "keywords"));

    const std::string pinnedFile = PathFromStored(paths, ReadJsonPath(value, "pinnedFile"));
    if (!pinnedFile.empty()) {
        event.pinned = true;
        CopyFixedText(event.pinnedFile, pinnedFile);
        event.pinnedFileId = std::string(ReadJsonText(value, "pinnedFileId"));
    }
    event.exactLayers = ReadJsonBool(value, "exactLayers", false);
    ReadPinnedFileLists(event, value, paths);
    if (!event.pinnedFiles.empty()) {
        event.pinned = true;
    } else if (event.pinned && event.pinnedFile[0] != '\0' && event.shape != kShapeClip) {
        // Older projects kept a single pinned file in pinnedFile.
        event.pinnedFiles.emplace_back(FixedTextView(event.pinnedFile));
    }
    ResolvePinnedFileIds(event, registry);

    CopyFixedText(event.folder, ReadJsonText(value, "folder"));
    CopyFixedText(event.libFilter, ReadJsonText(value, "libFilter"));
    CopyFixedText(event.presetName, ReadJsonText(value, "presetName"));

    // Clip fields were once called place*; they are read for every shape.
    event.clipSourceOffset =
        ReadFirstFloat(value, "clipSourceOffset", "placeSourceOffset", 0.0f, 0.0f, kMaxProjectSeconds);
    event.clipSourceDuration =
        ReadFirstFloat(value, "clipSourceDuration", "placeSourceDuration", 0.0f, 0.0f, kMaxProjectSeconds);
    event.clipFadeIn =
        ReadFirstFloat(value, "clipFadeIn", "placeFadeIn", -1.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    event.clipFadeOut =
        ReadFirstFloat(value, "clipFadeOut", "placeFadeOut", -1.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    event.clipWeight = ReadJsonFloat(value, "clipWeight", -1.0f);
    event.clipPitchRate = ReadJsonFloat(value, "clipPitchRate", 1.0f);
    event.clipReverse = ReadJsonBool(value, "clipReverse", false);

    ReadCurve256(value.GetMember("weight"), event.weight);
    ReadCurve256(value.GetMember("intensity"), event.intensity);
    event.hasTraceGain = ReadJsonBool(value, "hasTraceGain", false);
    if (event.hasTraceGain) ReadCurve256(value.GetMember("traceGain"), event.traceGain);

    for (const JsonValue& stored : value.GetMember("bounceSource").elements()) {
        // Filled in place: an event is large and the nesting may be deep.
        event.bounceSource.emplace_back();
        ParseEventJsonMembers(event.bounceSource.back(), stored, paths, legacyBeforeV2, userShapeCount,
                              registry);
    }

    if (event.userShapeIdx >= userShapeCount) event.userShapeIdx = -1;
}

void ClampEventSceneLinks(std::vector<Event>& events, int sceneCount) {
    for (Event& event : events) {
        if (event.sceneLink >= sceneCount) event.sceneLink = -1;
        ClampEventSceneLinks(event.bounceSource, sceneCount);
    }
}
