/*
 * Converts the fields of an EventPreset to JSON members and back. The writers add members to a
 * JsonWriter and neither open nor close an object, so the caller frames them. The readers fill a
 * record from a parsed value and put defaults where members are missing, which lets the writers
 * leave out values such as a zero pitch variation or a rate of 1. File identities pass through the
 * FileIdRegistry: the writer looks up hash and size by id, and the list reader registers them
 * under the ids it read. Paths are read before ids, because a missing id is computed from its
 * path.
 */
#include "project/preset_json.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/clamp.h"
#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "foundation/json_member_writers.h"
#include "foundation/stored_path.h"
#include "project/event_curves.h"
#include "project/project_limits.h"

namespace {

// The first of the keys that holds a number (the second only when legacy is set), clamped.
float ReadRegionNumber(const JsonValue& value, std::string_view key, std::string_view legacyKey, bool legacy,
                       float fallback, float lo, float hi) {
    // The older key is consulted only when the current one holds no number, so a file carrying
    // both uses the current one. When neither holds a number the second call returns the fallback.
    if (HasJsonNumber(value, key) || !legacy) return ReadJsonFloatClamped(value, key, fallback, lo, hi);
    return ReadJsonFloatClamped(value, legacyKey, fallback, lo, hi);
}

// A stored weight of its own: a number from 0 up other than the 0.5 older versions wrote for the
// default; anything else is the default (-1).
float ReadBedWeight(const JsonValue& weight) {
    // Only an exact 0.5 counts as the old default. A stored 0.7 stays 0.7 and 3 is cut to 1, while
    // 0.5, -0.2 and a text all give -1.
    const bool own = weight.type() == JsonType::Number && weight.number() >= 0.0 && weight.number() != 0.5;
    return own ? std::min(JsonNumberToFloat(weight, 0.0f), 1.0f) : -1.0f;
}

}  // namespace

void WritePresetShapeNumbers(JsonWriter& writer, const EventPreset& p) {
    writer.WriteNumber("spread", p.spread);
    writer.WriteNumber("weightCenter", p.weightCenter);
    writer.WriteNumber("intensityScale", p.intensityScale);
    writer.WriteNumber("weightOffset", p.weightOffset);
    writer.WriteNumber("alloyMorph", p.alloyMorph);
    // A value of 0.001 or less is left out and reads back as 0, the default in ReadPresetDesign.
    if (p.pitchVariation > 0.001f) writer.WriteNumber("pitchVariation", p.pitchVariation);
    writer.WriteNumber("reverbSend", p.reverbSend);
}

void WritePresetClipBlock(JsonWriter& writer, const EventPreset& p, bool withWeight) {
    if (p.shape != kShapeClip || p.pinnedFile[0] == '\0') return;
    WriteJsonPathMember(writer, "pinnedFile", FixedTextView(p.pinnedFile));
    if (!p.pinnedFileId.empty()) WriteJsonTextMember(writer, "pinnedFileId", p.pinnedFileId);
    writer.WriteNumber("clipSourceOffset", p.clipSourceOffset);
    writer.WriteNumber("clipSourceDuration", p.clipSourceDuration);
    writer.WriteNumber("clipFadeIn", p.clipFadeIn);
    writer.WriteNumber("clipFadeOut", p.clipFadeOut);
    // A rate within 0.001 of 1 is left out, and ReadPresetClipBlock then supplies exactly 1.
    if (std::fabs(p.clipPitchRate - 1.0f) > 0.001f) writer.WriteNumber("clipPitchRate", p.clipPitchRate);
    if (p.clipReverse) writer.WriteBool("clipReverse", true);
    // A negative weight means the clip has none of its own. Leaving the member out keeps that
    // meaning, since its reader falls back to -1.
    if (withWeight && p.clipWeight >= 0.0f) writer.WriteNumber("clipWeight", p.clipWeight);
}

void WritePinnedFileIdentities(JsonWriter& writer, std::span<const std::string> ids, FileIdRegistry& registry) {
    std::vector<std::string> hashes;
    std::vector<std::string> sizes;
    for (const std::string& id : ids) {
        FileRef ref;
        // An unknown id still adds an entry to both lists, because the three arrays are matched by
        // index; skipping it would shift the hashes and sizes of the ids after it.
        if (!FindFileRef(id, ref, registry)) ref = FileRef{};
        char hash[24];
        // The hash goes out as text because a JSON number held as a double is exact only up to
        // 2^53. Sixteen digits and the terminator fit in the 24 bytes.
        std::snprintf(hash, sizeof hash, "%016" PRIx64, ref.hash);
        hashes.emplace_back(hash);
        sizes.push_back(std::to_string(ref.size));
    }
    WriteJsonTextArray(writer, "pinnedFileIds", ids);
    WriteJsonTextArray(writer, "pinnedFileHashes", hashes);
    WriteJsonTextArray(writer, "pinnedFileSizes", sizes);
}

void WriteBedLayerLists(JsonWriter& writer, const EventPreset& p) {
    if (!p.bedLayerLoop.empty()) {
        std::vector<float> loops;
        loops.reserve(p.bedLayerLoop.size());
        // Flags are stored as the numbers 1 and 0, not as booleans: ReadPresetPinnedLists takes
        // any entry that is not a number as off.
        for (const std::uint8_t loop : p.bedLayerLoop) loops.push_back(loop ? 1.0f : 0.0f);
        WriteJsonNumberArray(writer, "bedLayerLoop", loops);
    }
    if (!p.bedLayerWeight.empty()) WriteJsonNumberArray(writer, "bedLayerWeight", p.bedLayerWeight);
}

void ReadPresetDesign(const JsonValue& value, EventPreset& p) {
    CopyFixedText(p.keywords, ReadJsonText(value, "keywords"));
    const int shape = ReadJsonInt(value, "shape", kShapeBloom);
    // A missing shape becomes Bloom, but a stored one that is out of range, or Scatter, becomes
    // Spot.
    p.shape = (shape < 0 || shape >= kEventShapeCount || shape == kShapeScatter) ? kShapeSpot : shape;
    p.intensityMode = ReadJsonIntClamped(value, "intensityMode", kIntensityPeak, 0, 2);
    // Lengths become sample counts later: they are held to the project limit here.
    p.duration = ReadJsonFloatClamped(value, "duration", 2.0f, 0.0f, kMaxProjectSeconds);
    // Unlike the duration, these shape numbers are taken without a range, so code that uses them
    // can't assume 0 to 1.
    p.spread = ReadJsonFloat(value, "spread", 0.3f);
    p.weightCenter = ReadJsonFloat(value, "weightCenter", 0.5f);
    p.intensityScale = ReadJsonFloat(value, "intensityScale", 1.0f);
    p.weightOffset = ReadJsonFloat(value, "weightOffset", 0.0f);
    p.alloyMorph = ReadJsonFloat(value, "alloyMorph", 0.35f);
    p.pitchVariation = ReadJsonFloatClamped(value, "pitchVariation", 0.0f, 0.0f, 1.0f);
    p.reverbSend = ReadJsonFloat(value, "reverbSend", -1.0f);
    p.gain = ReadJsonFloatClamped(value, "gain", 1.0f, 0.0f, 1.0f);
    p.fillLayers = ReadJsonIntClamped(value, "fillLayers", 0, 0, 24);
    p.groupOverride = ReadJsonInt(value, "groupOverride", -1);
    // Files before "fmtOverride" kept only a stereo switch.
    const int format = HasJsonNumber(value, "fmtOverride") ? ReadJsonInt(value, "fmtOverride", -1)
                       : ReadJsonBool(value, "stereo", false) ? 1
                                                              : -1;
    // Clamping comes before the narrowing cast: a stored 256 becomes 1 here, whereas the cast
    // alone would wrap it to 0.
    p.fmtOverride = static_cast<std::int8_t>(ClampInt(format, -1, 1));
    CopyFixedText(p.libFilter, ReadJsonText(value, "libFilter"));
    ReadCurve256(value.GetMember("weight"), p.weight);
    ReadCurve256(value.GetMember("intensity"), p.intensity);
}

void ReadPresetClipBlock(const JsonValue& value, EventPreset& p, bool legacyKeys, FileIdRegistry& registry) {
    CopyFixedText(p.pinnedFile, ReadJsonPath(value, "pinnedFile"));
    p.pinnedFileId = std::string(ReadJsonText(value, "pinnedFileId"));
    // The id is computed from the path already copied into the record, so the copy has to come
    // first. A record without a file keeps an empty id.
    if (p.pinnedFileId.empty() && p.pinnedFile[0] != '\0') p.pinnedFileId = GetFileId(p.pinnedFile, registry).id;
    constexpr float kMax = kMaxProjectSeconds;
    p.clipSourceOffset = ReadRegionNumber(value, "clipSourceOffset", "placeSourceOffset", legacyKeys, 0.0f, 0.0f, kMax);
    p.clipSourceDuration =
        ReadRegionNumber(value, "clipSourceDuration", "placeSourceDuration", legacyKeys, 0.0f, 0.0f, kMax);
    // Fades may be negative, unlike the offset and duration above, because -1 is their default and
    // a lower bound of 0 would turn it into a real fade of no length.
    p.clipFadeIn = ReadRegionNumber(value, "clipFadeIn", "placeFadeIn", legacyKeys, -1.0f, -kMax, kMax);
    p.clipFadeOut = ReadRegionNumber(value, "clipFadeOut", "placeFadeOut", legacyKeys, -1.0f, -kMax, kMax);
    p.clipPitchRate = ReadJsonFloat(value, "clipPitchRate", 1.0f);
    p.clipReverse = ReadJsonBool(value, "clipReverse", false);
    // Without legacyKeys the weight is not touched, so the record keeps whatever the caller put
    // there.
    if (legacyKeys) p.clipWeight = ReadJsonFloat(value, "clipWeight", -1.0f);
}

// Expects the lists in p to be empty on entry, since entries are appended and the file count taken
// below covers the whole list.
void ReadPresetPinnedLists(const JsonValue& value, EventPreset& p, bool computeMissingIds,
                           FileIdRegistry& registry) {
    for (const JsonValue& file : value.GetMember("pinnedFiles").elements()) {
        // The limit counts files kept, not entries seen, so dropped entries don't use it up.
        if (p.pinnedFiles.size() >= kMaxPresetPinnedFiles) break;
        if (!file.text().empty()) p.pinnedFiles.push_back(JsonPathOf(file));
    }
    const std::size_t count = p.pinnedFiles.size();
    const auto ids = value.GetMember("pinnedFileIds").elements();
    for (std::size_t i = 0; i < count && i < ids.size(); ++i) p.pinnedFileIds.emplace_back(ids[i].text());
    // Pads missing ids with empty texts so that the loop below can index one for every file.
    p.pinnedFileIds.resize(count);

    const JsonValue& hashes = value.GetMember("pinnedFileHashes");
    const JsonValue& sizes = value.GetMember("pinnedFileSizes");
    for (std::size_t i = 0; i < count; ++i) {
        std::string& id = p.pinnedFileIds[i];
        if (id.empty() && computeMissingIds) id = GetFileId(p.pinnedFiles[i], registry).id;
        // The registry is keyed by id, so a file still without one has nothing to be registered
        // under.
        if (id.empty()) continue;
        FileRef ref;
        ref.id = id;
        ref.path = p.pinnedFiles[i];
        ref.hash = ParseStoredFileHash(hashes.GetElement(static_cast<int>(i)).text());
        ref.size = ParseStoredFileSize(sizes.GetElement(static_cast<int>(i)).text());
        RegisterFileRef(ref, registry);
    }

    const auto loops = value.GetMember("bedLayerLoop").elements();
    for (std::size_t i = 0; i < count && i < loops.size(); ++i)
        p.bedLayerLoop.push_back(loops[i].type() == JsonType::Number && loops[i].number() != 0.0);
    const auto weights = value.GetMember("bedLayerWeight").elements();
    for (std::size_t i = 0; i < count && i < weights.size(); ++i) p.bedLayerWeight.push_back(ReadBedWeight(weights[i]));
    // A short list would leave later files without an entry.
    if (!p.bedLayerLoop.empty()) p.bedLayerLoop.resize(count, 0);
    // Files past the end of a short list get the default: three files with the weights [0.7] end
    // up with 0.7, -1, -1. An absent list stays empty, and WriteBedLayerLists then writes no
    // member for it.
    if (!p.bedLayerWeight.empty()) p.bedLayerWeight.resize(count, -1.0f);
}
