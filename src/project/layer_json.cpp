/*
 * Turns layers into JSON members and back, for both the project file and other records that share
 * the format. The project entry points do no work of their own: they build a RecordPathRule
 * holding either the collected-path map for writing or the project folder for reading, then hand
 * over to the shared codec. The writer leaves out several members that sit at their defaults, and
 * the reader supplies those same defaults, so the two sides must change together. Reading bounds
 * many of the values it takes, while writing stores what the layer holds.
 */
#include "project/layer_json.h"

#include <cmath>
#include <iterator>
#include <span>
#include <string_view>

#include "foundation/clamp.h"
#include "foundation/file_ref_json.h"
#include "foundation/file_relink.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/stored_path.h"
#include "project/bus_layout.h"
#include "project/project_limits.h"
#include "project/record_path_rule.h"

namespace {

// Bounds both the start and the length of a chunk, so start plus length is at most 536870912 and
// still fits a 32-bit int.
constexpr int kMaxChunkSamples = 268435456;

// The one-letter keys must match those in ReadFillChunks.
void WriteFillChunks(JsonWriter& writer, const std::vector<FillChunk>& chunks) {
    writer.WriteKey("fillChunks");
    writer.BeginArray();
    for (const FillChunk& chunk : chunks) {
        writer.BeginObject();
        writer.WriteInt("s", chunk.start);
        writer.WriteInt("l", chunk.length);
        writer.WriteInt("x", chunk.crossfade);
        writer.EndObject();
    }
    writer.EndArray();
}

// A stored curve of its full length: the first points.size() elements, each clamped to lo..hi, a
// non-number reading 1. A shorter array leaves the curve absent.
bool ReadFixedGainCurve(const JsonValue& stored, std::span<float> points, float lo, float hi) {
    const auto elements = stored.elements();
    // Returns before points is touched, so a caller that passes a layer's own array keeps the
    // values it had.
    if (elements.size() < points.size()) return false;
    JsonNumbersToFloats(elements.first(points.size()), points.data(), 1.0f);
    // Clamping runs after the conversion, so it also covers the 1 that stands in for a non-number.
    for (float& point : points) point = ClampFloat(point, lo, hi);
    return true;
}

// The 256-point intensity gain, stretched linearly over the points when fewer are stored; an
// element that is not a number, or past the end, counts as 1.
bool ReadIntensityGain(const JsonValue& stored, float* points) {
    // With the two values 0 and 1 stored, point 0 gets 0, point 255 gets 1 and point 51 gets 0.2.
    const auto elements = stored.elements();
    const std::size_t n = elements.size();
    // An empty array must leave here, because n - 1 below is unsigned and would wrap to a huge
    // number.
    if (n == 0) return false;
    // The bounds check matters when a single value is stored: the loop below then asks for element
    // 1 as well. It gets 1, but with a weight of zero, so all the points take the one stored
    // value.
    auto element = [&](std::size_t k) { return k < n ? JsonNumberToFloat(elements[k], 1.0f) : 1.0f; };
    // Enough elements are stored, so they are taken one to one and those past the last point are
    // ignored.
    if (n >= std::size_t(kLayerCurvePoints)) {
        JsonNumbersToFloats(elements.first(std::size_t(kLayerCurvePoints)), points, 1.0f);
        for (int i = 0; i < kLayerCurvePoints; ++i) points[i] = ClampFloat(points[i], 0.0f, 1.0f);
        return true;
    }
    // The last index that still has a right-hand neighbour. With three values stored, point 255
    // has t = 2, k is held to 1, and the blend a + (2 - 1) * (b - a) lands exactly on the third
    // value.
    const int lastStart = n >= 2 ? int(n) - 2 : 0;
    for (int i = 0; i < kLayerCurvePoints; ++i) {
        // Maps point 0 to the first stored element and point 255 to the last; the divisor is the
        // point count less one and must follow kLayerCurvePoints.
        const float t = float(i) / 255.0f * float(n - 1);
        const int k = ClampInt(int(t), 0, lastStart);
        const float a = element(std::size_t(k));
        const float b = element(std::size_t(k) + 1);
        points[i] = ClampFloat(a + (t - float(k)) * (b - a), 0.0f, 1.0f);
    }
    return true;
}

// Chunks as a render records them: at most the renderer's capacity, sample positions bounded and
// the crossfade within its chunk.
void ReadFillChunks(const JsonValue& stored, std::vector<FillChunk>& chunks) {
    for (const JsonValue& item : stored.elements()) {
        // Counts what the vector already holds, since chunks are appended and the vector is not
        // cleared first.
        if (chunks.size() >= std::size_t(kMaxVoiceFillChunks)) break;
        FillChunk chunk;
        chunk.start = ReadJsonIntClamped(item, "s", 0, 0, kMaxChunkSamples);
        chunk.length = ReadJsonIntClamped(item, "l", 0, 0, kMaxChunkSamples);
        // Needs the length read just before as its upper bound: a length of 100 with a stored
        // crossfade of 250 gives a crossfade of 100.
        chunk.crossfade = ReadJsonIntClamped(item, "x", 0, 0, chunk.length);
        chunks.push_back(chunk);
    }
}

// The keys a layer reader takes, in one list: each object is walked once to find them all.
enum LayerKey : int {
    kLayerKeyName, kLayerKeyFilepath, kLayerKeyFileId, kLayerKeySourceOffset, kLayerKeySourceDuration, kLayerKeyStartTime, kLayerKeyDuration,
    kLayerKeyWeight, kLayerKeyEventIdx, kLayerKeyTrack, kLayerKeyGroup, kLayerKeyGroupTrack, kLayerKeyProcMode, kLayerKeyFadeIn, kLayerKeyFadeOut,
    kLayerKeyAudioSyncOffset, kLayerKeyFmt, kLayerKeyStereo, kLayerKeySrcFmt, kLayerKeyMuted, kLayerKeyFoldPin, kLayerKeyFoldTarget, kLayerKeyFillLoop,
    kLayerKeyLayerGain, kLayerKeyUserVolume, kLayerKeyNormGain, kLayerKeyPitchShift, kLayerKeyPitchVarShift, kLayerKeyDeconOffset, kLayerKeyIntGain,
    kLayerKeyFillGain, kLayerKeyDeconGain, kLayerKeyEqGains, kLayerKeyFillChunks, kLayerKeyAlloyMorph, kLayerKeyAlloyAlgo, kLayerKeyAlloyMid,
    kLayerKeyAlloyHigh, kLayerKeyAlloyEnv, kLayerKeyCount
};
constexpr std::string_view kLayerKeyNames[] = {
    "name", "filepath", "fileId", "sourceOffset", "sourceDuration", "startTime", "duration",
    "weight", "eventIdx", "track", "group", "groupTrack", "procMode", "fadeIn", "fadeOut",
    "audioSyncOffset", "fmt", "stereo", "srcFmt", "muted", "foldPin", "foldTarget", "fillLoop",
    "layerGain", "userVolume", "normGain", "pitchShift", "pitchVarShift", "deconOffset", "intGain",
    "fillGain", "deconGain", "eqGains", "fillChunks", "alloyMorph", "alloyAlgo", "alloyMid",
    "alloyHigh", "alloyEnv",
};
// Catches a name added to one list alone, but not two names in swapped order, which would compile
// and fill the wrong fields.
static_assert(std::size(kLayerKeyNames) == std::size_t(kLayerKeyCount), "one name per key");
constexpr JsonKeyList kLayerKeys(kLayerKeyNames);

// A numeric "fmt" of zero or more wins and is clamped, so one above the known layouts becomes
// kFormat71. A negative or non-numeric one falls back to the stereo switch, and with neither key
// usable the layer is mono.
int ReadLayerFormat(const JsonKnownMembers& value) {
    const JsonValue& stored = value[kLayerKeyFmt];
    if (stored.type() == JsonType::Number && stored.number() >= 0.0)
        return ClampInt(JsonNumberToInt(stored, kFormatMono), kFormatMono, kFormat71);
    // Files before "fmt" kept only a stereo switch.
    return JsonBoolOf(value[kLayerKeyStereo], false) ? kFormatStereo : kFormatMono;
}

}  // namespace

void WriteProjectLayerJson(JsonWriter& writer, const Layer& layer, const CollectedPathMap& collectMap) {
    WriteLayerJsonMembers(writer, layer, RecordPathRule{&collectMap, nullptr});
}

// Members written under a condition are those the reader restores by default when the key is
// absent. Changing a default on one side alone would alter layers on their next load.
void WriteLayerJsonMembers(JsonWriter& writer, const Layer& layer, const RecordPathRule& paths) {
    WriteJsonTextMember(writer, "name", layer.name);
    WriteJsonPathMember(writer, "filepath", PathToStore(paths, layer.filepath));
    if (!layer.fileId.empty()) WriteJsonTextMember(writer, "fileId", layer.fileId);
    writer.WriteNumber("sourceOffset", layer.sourceOffset);
    writer.WriteNumber("sourceDuration", layer.sourceDuration);
    writer.WriteNumber("startTime", layer.startTime);
    writer.WriteNumber("duration", layer.duration);
    writer.WriteNumber("weight", layer.weight);
    writer.WriteInt("eventIdx", layer.eventIdx);
    writer.WriteInt("track", layer.track);
    writer.WriteInt("group", layer.group);
    writer.WriteInt("groupTrack", layer.groupTrack);
    writer.WriteInt("procMode", layer.procMode);
    writer.WriteNumber("fadeIn", layer.fadeIn);
    writer.WriteNumber("fadeOut", layer.fadeOut);
    writer.WriteNumber("audioSyncOffset", layer.audioSyncOffset);
    writer.WriteInt("fmt", layer.fmt);
    // A source format equal to the layer's own is left out too, so it comes back as -1 rather than
    // as that format.
    if (layer.srcFmt >= 0 && layer.srcFmt != layer.fmt) writer.WriteInt("srcFmt", layer.srcFmt);
    // Written beside "fmt" for readers that know just the switch; it is true for each format other
    // than mono. ReadLayerFormat ignores it when "fmt" is usable.
    writer.WriteBool("stereo", layer.fmt != kFormatMono);
    writer.WriteBool("muted", layer.muted);
    if (layer.foldPin != kFoldPinNone) writer.WriteInt("foldPin", layer.foldPin);
    if (layer.foldTarget >= 0) writer.WriteInt("foldTarget", layer.foldTarget);
    if (layer.fillLoop) writer.WriteBool("fillLoop", true);
    writer.WriteNumber("layerGain", layer.layerGain);
    // Values within the tolerance of their default are dropped and read back as exactly the
    // default: a volume of 1.0005 returns as 1.
    if (std::fabs(layer.userVolume - 1.0f) > 0.001f) writer.WriteNumber("userVolume", layer.userVolume);
    if (std::fabs(layer.normGain - 1.0f) > 0.001f) writer.WriteNumber("normGain", layer.normGain);
    if (std::fabs(layer.pitchShift) > 0.001f) writer.WriteNumber("pitchShift", layer.pitchShift);
    if (std::fabs(layer.pitchVarShift) > 0.001f) writer.WriteNumber("pitchVarShift", layer.pitchVarShift);
    // The tolerance is ten times finer than for the pitch values, so an offset of 0.0005 is kept
    // where a pitch shift of 0.0005 is not.
    if (std::fabs(layer.deconOffset) > 0.0001f) writer.WriteNumber("deconOffset", layer.deconOffset);
    // The flag decides, not the contents: a curve that is present but flat is still written, and
    // an absent key leaves the flag unset on reading.
    if (layer.hasIntGain) WriteJsonNumberArray(writer, "intGain", layer.intGain);
    if (layer.hasFillGain) WriteJsonNumberArray(writer, "fillGain", layer.fillGain);
    if (layer.hasDeconGain) WriteJsonNumberArray(writer, "deconGain", layer.deconGain);
    if (layer.hasEqGains) WriteJsonNumberArray(writer, "eqGains", layer.eqGains);
    // The reader has the same condition on procMode, so chunks held by a layer in another mode do
    // not survive a save and load. The alloy members below follow the same rule.
    if (layer.procMode == kProcFill && !layer.fillChunks.empty()) WriteFillChunks(writer, layer.fillChunks);
    if (layer.procMode == kProcAlloy) {
        writer.WriteNumber("alloyMorph", layer.alloyMorph);
        writer.WriteInt("alloyAlgo", layer.alloyAlgo);
        WriteLayerSourceJsonMember(writer, paths, "alloyMid", layer.alloyMid);
        WriteLayerSourceJsonMember(writer, paths, "alloyHigh", layer.alloyHigh);
        WriteLayerSourceJsonMember(writer, paths, "alloyEnv", layer.alloyEnv);
    }
}

void WriteProjectLayerSourceJson(JsonWriter& writer, const CollectedPathMap& collectMap,
                                 std::string_view key, const LayerSource& source) {
    WriteLayerSourceJsonMember(writer, RecordPathRule{&collectMap, nullptr}, key, source);
}

// The object is written even for an empty source. Its "fileId" is left out when empty, which makes
// the reader look the id up from the file.
void WriteLayerSourceJsonMember(JsonWriter& writer, const RecordPathRule& paths, std::string_view key,
                                const LayerSource& source) {
    writer.WriteKey(key);
    writer.BeginObject();
    WriteJsonPathMember(writer, "filepath", PathToStore(paths, source.filepath));
    if (!source.fileId.empty()) WriteJsonTextMember(writer, "fileId", source.fileId);
    writer.WriteNumber("offset", source.offset);
    writer.WriteNumber("duration", source.duration);
    WriteJsonTextMember(writer, "name", source.name);
    writer.EndObject();
}

// Pass the map the layers were written with, or the list and the layers may name the same file by
// different paths.
void WriteProjectFileRefsJson(JsonWriter& writer, std::string_view key, const std::set<std::string>& idSet,
                              const CollectedPathMap& collectMap, FileIdRegistry& registry) {
    WriteFileRefsJson(
        writer, key, idSet, [&collectMap](const std::string& path) { return RemapCollectedPath(collectMap, path); },
        registry);
}

void ParseProjectLayerJson(Layer& layer, const JsonValue& value, const std::string& projectFolder,
                           FileIdRegistry& registry) {
    ParseLayerJsonMembers(layer, value, RecordPathRule{nullptr, &projectFolder}, registry);
}

// Needs a freshly constructed layer: the curve flags are only ever set to true here, fill chunks
// are appended, and the alloy fields are left alone in other modes. The registry serves the alloy
// sources; a layer without a stored id keeps an empty one.
void ParseLayerJsonMembers(Layer& layer, const JsonValue& stored, const RecordPathRule& paths,
                           FileIdRegistry& registry) {
    const JsonKnownMembers value(stored, kLayerKeys);
    layer.name = std::string(value[kLayerKeyName].text());
    std::string decoded;  // used only by a path with bytes that are no UTF-8
    layer.filepath = PathFromStored(paths, DecodeStoredPathView(value[kLayerKeyFilepath].text(), decoded));
    layer.fileId = std::string(value[kLayerKeyFileId].text());

    // Times become sample counts later: they are held to the project limit here. A layer may start
    // before the timeline does, but never reads before its source's start.
    layer.sourceOffset = JsonNumberToFloatClamped(value[kLayerKeySourceOffset], 0.0f, 0.0f, kMaxProjectSeconds);
    layer.sourceDuration = JsonNumberToFloatClamped(value[kLayerKeySourceDuration], 0.0f, 0.0f, kMaxProjectSeconds);
    layer.startTime = JsonNumberToFloatClamped(value[kLayerKeyStartTime], 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    layer.duration = JsonNumberToFloatClamped(value[kLayerKeyDuration], 0.0f, 0.0f, kMaxProjectSeconds);
    layer.weight = JsonNumberToFloat(value[kLayerKeyWeight], 0.0f);

    layer.eventIdx = JsonNumberToInt(value[kLayerKeyEventIdx], 0);
    layer.track = JsonNumberToInt(value[kLayerKeyTrack], 0);
    // Held to the bus table so it can serve as an index. The event, track and group track numbers
    // get no bound here, so code using them cannot assume one.
    layer.group = JsonNumberToIntClamped(value[kLayerKeyGroup], 0, 0, kMaxBusses - 1);
    layer.groupTrack = JsonNumberToInt(value[kLayerKeyGroupTrack], 0);
    // Must be settled before the mode-dependent members at the end. A number above the known modes
    // becomes kProcAlloy, and its missing members then take their defaults.
    layer.procMode = JsonNumberToIntClamped(value[kLayerKeyProcMode], kProcRegion, kProcRegion, kProcAlloy);

    // Missing fades become 10 ms in and 50 ms out. They are not compared with the duration, so a
    // fade may be longer than its layer.
    layer.fadeIn = JsonNumberToFloatClamped(value[kLayerKeyFadeIn], 0.01f, 0.0f, kMaxProjectSeconds);
    layer.fadeOut = JsonNumberToFloatClamped(value[kLayerKeyFadeOut], 0.05f, 0.0f, kMaxProjectSeconds);
    layer.audioSyncOffset =
        JsonNumberToFloatClamped(value[kLayerKeyAudioSyncOffset], 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);

    layer.fmt = ReadLayerFormat(value);
    // Unlike "fmt", an unknown value is not clamped to a neighbour but becomes -1, the same as a
    // missing key.
    const int sourceFormat = JsonNumberToInt(value[kLayerKeySrcFmt], -1);
    layer.srcFmt = sourceFormat >= kFormatMono && sourceFormat <= kFormat71 ? sourceFormat : -1;

    layer.muted = JsonBoolOf(value[kLayerKeyMuted], false);
    // The clamp comes before the narrowing cast; without it a stored 300 would wrap to 44.
    layer.foldPin = static_cast<std::int8_t>(JsonNumberToIntClamped(value[kLayerKeyFoldPin], kFoldPinNone, 0, 2));
    layer.foldTarget = JsonNumberToInt(value[kLayerKeyFoldTarget], -1);
    layer.fillLoop = JsonBoolOf(value[kLayerKeyFillLoop], false);

    layer.layerGain = JsonNumberToFloat(value[kLayerKeyLayerGain], 1.0f);
    layer.userVolume = JsonNumberToFloatClamped(value[kLayerKeyUserVolume], 1.0f, 0.0f, 2.0f);
    // The lower bound is above zero, so a stored 0 reads as 0.001 and the factor stays positive.
    layer.normGain = JsonNumberToFloatClamped(value[kLayerKeyNormGain], 1.0f, 0.001f, 8.0f);
    layer.pitchShift = JsonNumberToFloatClamped(value[kLayerKeyPitchShift], 0.0f, -24.0f, 24.0f);
    layer.pitchVarShift = JsonNumberToFloatClamped(value[kLayerKeyPitchVarShift], 0.0f, -24.0f, 24.0f);
    layer.deconOffset =
        JsonNumberToFloatClamped(value[kLayerKeyDeconOffset], 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);

    // A curve takes a block only when it is stored: most layers have none of them.
    float points[kLayerCurvePoints];
    // The three curves share one buffer in turn. Each is assigned only after its reader succeeds,
    // because a failed read leaves the buffer uninitialised or holding the previous curve. The
    // shorter curves must not exceed kLayerCurvePoints.
    if (ReadIntensityGain(value[kLayerKeyIntGain], points)) {
        layer.intGain.Assign(points);
        layer.hasIntGain = true;
    }
    if (ReadFixedGainCurve(value[kLayerKeyFillGain], std::span(points, kFillGainPoints), 0.0f, 2.8f)) {
        layer.fillGain.Assign(points);
        layer.hasFillGain = true;
    }
    if (ReadFixedGainCurve(value[kLayerKeyDeconGain], std::span(points, kShortCurvePoints), 0.0f, 1.0f)) {
        layer.deconGain.Assign(points);
        layer.hasDeconGain = true;
    }
    // Reads straight into the layer's own array, which is left as constructed when too few gains
    // are stored. A stored gain of 0 becomes 0.1.
    if (ReadFixedGainCurve(value[kLayerKeyEqGains], layer.eqGains, 0.1f, 1.0f)) layer.hasEqGains = true;

    if (layer.procMode == kProcFill) ReadFillChunks(value[kLayerKeyFillChunks], layer.fillChunks);
    if (layer.procMode == kProcAlloy) {
        layer.alloyMorph = JsonNumberToFloat(value[kLayerKeyAlloyMorph], 1.0f);
        layer.alloyAlgo = JsonNumberToIntClamped(value[kLayerKeyAlloyAlgo], 3, 0, 3);
        ParseLayerSourceJsonWith(paths, value[kLayerKeyAlloyMid], layer.alloyMid, registry);
        ParseLayerSourceJsonWith(paths, value[kLayerKeyAlloyHigh], layer.alloyHigh, registry);
        ParseLayerSourceJsonWith(paths, value[kLayerKeyAlloyEnv], layer.alloyEnv, registry);
    }
}

void ParseProjectLayerSourceJson(const std::string& projectFolder, const JsonValue& value, LayerSource& source,
                                 FileIdRegistry& registry) {
    ParseLayerSourceJsonWith(RecordPathRule{nullptr, &projectFolder}, value, source, registry);
}

void ParseLayerSourceJsonWith(const RecordPathRule& paths, const JsonValue& value, LayerSource& source,
                              FileIdRegistry& registry) {
    if (!IsJsonOfType(value, JsonType::Object)) return;
    source.filepath = PathFromStored(paths, ReadJsonPath(value, "filepath"));
    source.fileId = std::string(ReadJsonText(value, "fileId"));
    source.offset = ReadJsonFloatClamped(value, "offset", 0.0f, 0.0f, kMaxProjectSeconds);
    source.duration = ReadJsonFloatClamped(value, "duration", 0.0f, 0.0f, kMaxProjectSeconds);
    source.name = std::string(ReadJsonText(value, "name"));
    // Comes last because it needs the resolved path and must know whether an id was stored: a
    // stored id is kept as it is.
    if (source.fileId.empty() && !source.filepath.empty()) source.fileId = GetFileId(source.filepath, registry).id;
}
