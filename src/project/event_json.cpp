/*
 * Writes an event as the members of a JSON object and fills an event from such an object,
 * including the older forms of the data. Both directions pass file paths through a RecordPathRule
 * and call themselves for the events inside bounceSource. Members left out when writing are mostly
 * those whose absence the reader turns back into the same default, so a change to one side needs
 * the other checked. Scene links are checked against the scene count in a separate step,
 * ClampEventSceneLinks, once that count is known.
 */
#include "project/event_json.h"

#include <climits>
#include <cmath>
#include <iterator>
#include <string_view>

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

// The reader pairs these arrays by position, so each is written in the order of pinnedFiles.
// Without pinned files the other lists are not written either, since their entries would belong to
// nothing.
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
        // The flags go out as the numbers 0 and 1; the reader counts only a nonzero number as a
        // loop.
        for (const std::uint8_t loop : event.bedLayerLoop) loops.push_back(loop ? 1.0f : 0.0f);
        WriteJsonNumberArray(writer, "bedLayerLoop", loops);
    }
    if (!event.bedLayerWeight.empty()) WriteJsonNumberArray(writer, "bedLayerWeight", event.bedLayerWeight);
}

// Only a Clip saves these members. Any other shape comes back with the reader's fallbacks, even if
// its clip fields had been set.
void WriteClipFields(JsonWriter& writer, const Event& event) {
    if (event.shape != kShapeClip) return;
    // A negative weight means the default and is left out; the reader then gives -1 again.
    if (event.clipWeight >= 0.0f) writer.WriteNumber("clipWeight", event.clipWeight);
    writer.WriteNumber("clipSourceOffset", event.clipSourceOffset);
    writer.WriteNumber("clipSourceDuration", event.clipSourceDuration);
    writer.WriteNumber("clipFadeIn", event.clipFadeIn);
    writer.WriteNumber("clipFadeOut", event.clipFadeOut);
    // A rate within 0.001 of normal speed is not stored, so 1.0005 reads back as exactly 1.
    if (std::fabs(event.clipPitchRate - 1.0f) > 0.001f) writer.WriteNumber("clipPitchRate", event.clipPitchRate);
    if (event.clipReverse) writer.WriteBool("clipReverse", true);
}

// The keys an event reader takes, in one list: each object is walked once to find them all.
enum EventKey : int {
    kKeyTime, kKeyDuration, kKeySpread, kKeyWeightCenter, kKeyIntensityScale, kKeyWeightOffset, kKeySyncOffset,
    kKeyShape, kKeyIntensityMode, kKeyUserShapeIdx, kKeyLocked, kKeyMuted, kKeyHero, kKeyFmtOverride,
    kKeyStereo, kKeyGain, kKeyAlloy, kKeyAlloyMorph, kKeyPitchVariation, kKeyScaleTuneOverride, kKeyFillLayers,
    kKeyReverbSend, kKeyGroupOverride, kKeyPanManual, kKeyPanX, kKeyPanY, kKeyPanZ, kKeySceneLink,
    kKeySceneCrossfade, kKeySceneFill, kKeyKeywords, kKeyPinnedFile, kKeyPinnedFileId, kKeyExactLayers,
    kKeyPinnedFiles, kKeyPinnedFileIds, kKeyBedLayerLoop, kKeyBedLayerWeight, kKeyFolder, kKeyLibFilter,
    kKeyPresetName, kKeyClipSourceOffset, kKeyPlaceSourceOffset, kKeyClipSourceDuration,
    kKeyPlaceSourceDuration, kKeyClipFadeIn, kKeyPlaceFadeIn, kKeyClipFadeOut, kKeyPlaceFadeOut, kKeyClipWeight,
    kKeyClipPitchRate, kKeyClipReverse, kKeyWeight, kKeyIntensity, kKeyHasTraceGain, kKeyTraceGain,
    // kEventKeyCount must stay last, as its value is the number of keys before it.
    kKeyBounceSource, kEventKeyCount
};
// Position is the only link between a name and its EventKey. The assert below compares just the
// counts: two swapped names would still compile, and each member would be read as the other.
constexpr std::string_view kEventKeyNames[] = {
    "time", "duration", "spread", "weightCenter", "intensityScale", "weightOffset", "syncOffset", "shape",
    "intensityMode", "userShapeIdx", "locked", "muted", "hero", "fmtOverride", "stereo", "gain", "alloy",
    "alloyMorph", "pitchVariation", "scaleTuneOverride", "fillLayers", "reverbSend", "groupOverride",
    "panManual", "panX", "panY", "panZ", "sceneLink", "sceneCrossfade", "sceneFill", "keywords", "pinnedFile",
    "pinnedFileId", "exactLayers", "pinnedFiles", "pinnedFileIds", "bedLayerLoop", "bedLayerWeight", "folder",
    "libFilter", "presetName", "clipSourceOffset", "placeSourceOffset", "clipSourceDuration",
    "placeSourceDuration", "clipFadeIn", "placeFadeIn", "clipFadeOut", "placeFadeOut", "clipWeight",
    "clipPitchRate", "clipReverse", "weight", "intensity", "hasTraceGain", "traceGain", "bounceSource",
};
static_assert(std::size(kEventKeyNames) == std::size_t(kEventKeyCount), "one name per key");
constexpr JsonKeyList kEventKeys(kEventKeyNames);

// The first of the keys that holds a number, clamped to lo..hi; fallback when none does.
float ReadFirstFloat(const JsonKnownMembers& value, EventKey key, EventKey legacyKey, float fallback, float lo,
                     float hi) {
    // The type decides, not the value. A number under the current key wins even when it has to be
    // clamped, and the legacy key is then not looked at.
    if (value[key].type() == JsonType::Number) return JsonNumberToFloatClamped(value[key], fallback, lo, hi);
    return JsonNumberToFloatClamped(value[legacyKey], fallback, lo, hi);
}

// Besides returning the shape this may set event.alloy, so the caller has to read the "alloy"
// member afterwards and use the value set here as its fallback.
int ReadShape(const JsonKnownMembers& value, bool legacyBeforeV2, Event& event) {
    const int shape = JsonNumberToInt(value[kKeyShape], kShapeSpot);
    // Format 1 had no Contour: its shape 2 was an alloyed Bloom.
    if (legacyBeforeV2 && shape == kShapeContour) {
        event.alloy = true;
        return kShapeBloom;
    }
    // A stored 4 (Scatter) loads as Spot, and so do values such as -1 or 7.
    if (shape == kShapeScatter || shape < 0 || shape >= kEventShapeCount) return kShapeSpot;
    return shape;
}

// Pinned files with their parallel lists. A path that resolves to nothing is dropped together with
// its id, loop flag and weight, so the lists stay aligned with the paths that remain.
void ReadPinnedFileLists(Event& event, const JsonKnownMembers& value, const RecordPathRule& pathRule) {
    const auto paths = value[kKeyPinnedFiles].elements();
    // Remembers where each kept path stood in the file. If the second of three paths resolves to
    // nothing, this holds 0 and 2, and the second remaining path takes the id, loop flag and
    // weight stored at index 2.
    std::vector<std::size_t> storedIndex;
    for (std::size_t j = 0; j < paths.size(); ++j) {
        std::string resolved = PathFromStored(pathRule, JsonPathOf(paths[j]));
        if (resolved.empty()) continue;
        event.pinnedFiles.push_back(std::move(resolved));
        storedIndex.push_back(j);
    }
    const auto ids = value[kKeyPinnedFileIds].elements();
    const auto loops = value[kKeyBedLayerLoop].elements();
    const auto weights = value[kKeyBedLayerWeight].elements();
    for (const std::size_t j : storedIndex) {
        // The stored lists may be shorter than the paths. Since the indices ascend, a list that
        // has run out stays out: the result can be shorter than pinnedFiles, but its entries are
        // never shifted against it.
        if (j < ids.size()) event.pinnedFileIds.emplace_back(ids[j].text());
        if (j < loops.size())
            event.bedLayerLoop.push_back(loops[j].type() == JsonType::Number && loops[j].number() != 0.0);
        if (j < weights.size()) {
            const JsonValue& weight = weights[j];
            // A stored 0.5 is the default weight written out by older versions.
            const bool own = weight.type() == JsonType::Number && weight.number() >= 0.0 && weight.number() != 0.5;
            // -1 marks the default weight. A stored 0.7 stays 0.7 and 2.0 becomes 1.0, while 0.5,
            // a negative number or a non-number becomes -1.
            event.bedLayerWeight.push_back(own ? ClampFloat(JsonNumberToFloat(weight, 0.0f), 0.0f, 1.0f) : -1.0f);
        }
    }
}

}  // namespace

void WriteProjectEventJson(JsonWriter& writer, const Event& event, const CollectedPathMap& collectMap) {
    // Writing uses the collect map and leaves the folder null; ParseProjectEventJson fills in the
    // opposite half of the rule.
    WriteEventJsonMembers(writer, event, RecordPathRule{&collectMap, nullptr});
}

// Writes members only: the caller must have begun the object and must end it, as the bounceSource
// loop below does for each nested event.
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
    // The position is saved only while panning is manual. A position merely kept for later
    // (panKept) is lost on saving, and the event reads back at 0, 1, 0.
    if (event.panManual) {
        writer.WriteBool("panManual", true);
        writer.WriteNumber("panX", event.panX);
        writer.WriteNumber("panY", event.panY);
        if (event.panZ > 0.0001f) writer.WriteNumber("panZ", event.panZ);
    }
    // The crossfade has a meaning only with a link, so an unlinked event reads back with the
    // default of 1 frame.
    if (event.sceneLink >= 0) {
        writer.WriteInt("sceneLink", event.sceneLink);
        writer.WriteInt("sceneCrossfade", event.sceneCrossfade);
    }
    // Written as a number because the reader accepts only a nonzero number here; a JSON true would
    // read back as false.
    if (event.sceneFill) writer.WriteInt("sceneFill", 1);
    WriteJsonTextMember(writer, "keywords", FixedTextView(event.keywords));
    // The reader pins an event as soon as it finds a path here. A name left in the buffer of an
    // unpinned event must therefore stay out of the file, or the event would come back pinned.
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
        // Each source is written in full with the same path rule, including its own bounceSource,
        // to whatever depth the bounces are nested.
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

// Expects a freshly constructed event. The file lists and bounceSource are appended to, pinned is
// only ever set to true, and alloy falls back to the value already there, so leftovers of an
// earlier event would survive the parse.
void ParseEventJsonMembers(Event& event, const JsonValue& stored, const RecordPathRule& paths, bool legacyBeforeV2,
                           int userShapeCount, FileIdRegistry& registry) {
    const JsonKnownMembers value(stored, kEventKeys);
    // Times become sample counts later: they are held to the project limit here.
    event.time = JsonNumberToFloatClamped(value[kKeyTime], 0.0f, 0.0f, kMaxProjectSeconds);
    // The fallbacks here are not those of the Event struct: without these members the duration is
    // 1, the spread 0.3 and the weight center 0.3, where a new Event has 0, 0 and 0.5.
    event.duration = JsonNumberToFloatClamped(value[kKeyDuration], 1.0f, 0.0f, kMaxProjectSeconds);
    event.spread = JsonNumberToFloat(value[kKeySpread], 0.3f);
    event.weightCenter = JsonNumberToFloat(value[kKeyWeightCenter], 0.3f);
    event.intensityScale = JsonNumberToFloat(value[kKeyIntensityScale], 1.0f);
    event.weightOffset = JsonNumberToFloat(value[kKeyWeightOffset], 0.0f);
    // May be negative, which puts the sync point before the block: time 2 with offset -1 gives a
    // block that starts at 3.
    event.syncOffset = JsonNumberToFloatClamped(value[kKeySyncOffset], 0.0f, -kMaxProjectSeconds, kMaxProjectSeconds);

    // Has to come before "alloy" is read below, because for format 1 it may turn alloy on.
    event.shape = ReadShape(value, legacyBeforeV2, event);
    event.intensityMode = JsonNumberToIntClamped(value[kKeyIntensityMode], kIntensityPeak, 0, 2);
    event.userShapeIdx = JsonNumberToInt(value[kKeyUserShapeIdx], -1);

    event.locked = JsonBoolOf(value[kKeyLocked], false);
    event.muted = JsonBoolOf(value[kKeyMuted], false);
    event.hero = JsonBoolOf(value[kKeyHero], false);

    // Files before "fmtOverride" kept only a stereo switch.
    const JsonValue& formatOverride = value[kKeyFmtOverride];
    // A numeric "fmtOverride" wins over the old switch. A "stereo" of false means no override
    // (-1), not mono (0).
    const int format = formatOverride.type() == JsonType::Number ? JsonNumberToInt(formatOverride, -1)
                       : JsonBoolOf(value[kKeyStereo], false)    ? 1
                                                                 : -1;
    // Limited before the narrowing: 300 becomes 1 here, whereas converted directly to 8 bits it
    // would turn into 44.
    event.fmtOverride = static_cast<std::int8_t>(ClampInt(format, -1, 1));

    event.gain = JsonNumberToFloatClamped(value[kKeyGain], 1.0f, 0.0f, 1.0f);
    // The fallback is the event's own value, so that the alloy set by ReadShape for an old file
    // holds unless the file has the member itself.
    event.alloy = JsonBoolOf(value[kKeyAlloy], event.alloy);

    event.alloyMorph = JsonNumberToFloat(value[kKeyAlloyMorph], 1.0f);
    event.pitchVariation = JsonNumberToFloatClamped(value[kKeyPitchVariation], 0.0f, 0.0f, 1.0f);
    event.scaleTuneOverride = JsonNumberToIntClamped(value[kKeyScaleTuneOverride], 0, 0, 2);
    event.fillLayers = JsonNumberToIntClamped(value[kKeyFillLayers], 0, 0, 24);
    event.reverbSend = JsonNumberToFloat(value[kKeyReverbSend], -1.0f);
    event.groupOverride = JsonNumberToInt(value[kKeyGroupOverride], -1);

    event.panManual = JsonBoolOf(value[kKeyPanManual], false);
    event.panX = JsonNumberToFloatClamped(value[kKeyPanX], 0.0f, -1.0f, 1.0f);
    event.panY = JsonNumberToFloatClamped(value[kKeyPanY], 1.0f, -1.0f, 1.0f);
    event.panZ = JsonNumberToFloatClamped(value[kKeyPanZ], 0.0f, 0.0f, 1.0f);

    // Only the lower end is limited here, since the number of scenes is not a parameter;
    // ClampEventSceneLinks handles the upper end.
    event.sceneLink = JsonNumberToIntClamped(value[kKeySceneLink], -1, -1, INT_MAX);
    event.sceneCrossfade = JsonNumberToIntClamped(value[kKeySceneCrossfade], 1, 0, 120);
    const JsonValue& sceneFill = value[kKeySceneFill];
    event.sceneFill = sceneFill.type() == JsonType::Number && sceneFill.number() != 0.0;

    CopyFixedText(event.keywords, value[kKeyKeywords].text());

    const std::string pinnedFile = PathFromStored(paths, JsonPathOf(value[kKeyPinnedFile]));
    // The id is taken only together with a path that resolved. Otherwise the event keeps an empty
    // pinnedFile and is not pinned by this member.
    if (!pinnedFile.empty()) {
        event.pinned = true;
        CopyFixedText(event.pinnedFile, pinnedFile);
        event.pinnedFileId = std::string(value[kKeyPinnedFileId].text());
    }
    event.exactLayers = JsonBoolOf(value[kKeyExactLayers], false);
    ReadPinnedFileLists(event, value, paths);
    // A list with at least one usable path pins the event by itself. Without one, the single file
    // becomes a list of one, except for a Clip, which keeps just pinnedFile.
    if (!event.pinnedFiles.empty()) {
        event.pinned = true;
    } else if (event.pinned && event.pinnedFile[0] != '\0' && event.shape != kShapeClip) {
        // Older projects kept a single pinned file in pinnedFile.
        event.pinnedFiles.emplace_back(FixedTextView(event.pinnedFile));
    }
    // Called after the single path, the lists and their ids are all in place, because it gets them
    // only through the event.
    ResolvePinnedFileIds(event, registry);

    CopyFixedText(event.folder, value[kKeyFolder].text());
    CopyFixedText(event.libFilter, value[kKeyLibFilter].text());
    CopyFixedText(event.presetName, value[kKeyPresetName].text());

    // Clip fields were once called place*; they are read for every shape.
    event.clipSourceOffset =
        ReadFirstFloat(value, kKeyClipSourceOffset, kKeyPlaceSourceOffset, 0.0f, 0.0f, kMaxProjectSeconds);
    event.clipSourceDuration =
        ReadFirstFloat(value, kKeyClipSourceDuration, kKeyPlaceSourceDuration, 0.0f, 0.0f, kMaxProjectSeconds);
    // The lower limit is below zero because -1 stands for the default fade; a limit of 0 would
    // turn that into no fade.
    event.clipFadeIn =
        ReadFirstFloat(value, kKeyClipFadeIn, kKeyPlaceFadeIn, -1.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    event.clipFadeOut =
        ReadFirstFloat(value, kKeyClipFadeOut, kKeyPlaceFadeOut, -1.0f, -kMaxProjectSeconds, kMaxProjectSeconds);
    event.clipWeight = JsonNumberToFloat(value[kKeyClipWeight], -1.0f);
    event.clipPitchRate = JsonNumberToFloat(value[kKeyClipPitchRate], 1.0f);
    event.clipReverse = JsonBoolOf(value[kKeyClipReverse], false);

    ReadCurve256(value[kKeyWeight], event.weight);
    ReadCurve256(value[kKeyIntensity], event.intensity);
    event.hasTraceGain = JsonBoolOf(value[kKeyHasTraceGain], false);
    // Without the flag the member is not read at all, and traceGain keeps the zeros of a new event
    // instead of the 0.5 that ReadCurve256 gives for anything but an array.
    if (event.hasTraceGain) ReadCurve256(value[kKeyTraceGain], event.traceGain);

    for (const JsonValue& stored : value[kKeyBounceSource].elements()) {
        // Filled in place: an event is large and the nesting may be deep.
        event.bounceSource.emplace_back();
        // The reference from back() stays valid during the call, which adds only to the nested
        // event's own list. The format flag and shape count are passed on so that nested events
        // get the same conversions and checks.
        ParseEventJsonMembers(event.bounceSource.back(), stored, paths, legacyBeforeV2, userShapeCount,
                              registry);
    }

    // With three user shapes the indices 0..2 stay and 3 becomes -1, so the event falls back to
    // having no user shape.
    if (event.userShapeIdx >= userShapeCount) event.userShapeIdx = -1;
}

// Run this after parsing, when the number of scenes is known. It descends into bounceSource as
// well, so that events restored from a bounced Clip do not bring back a link to a scene that does
// not exist.
void ClampEventSceneLinks(std::vector<Event>& events, int sceneCount) {
    for (Event& event : events) {
        // Scenes count from 0: with two scenes the links 0 and 1 stay and 2 is removed, and with
        // none every link is removed.
        if (event.sceneLink >= sceneCount) event.sceneLink = -1;
        ClampEventSceneLinks(event.bounceSource, sceneCount);
    }
}
