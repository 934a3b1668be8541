/*
 * Turns a list of clips into an AAF file: the sources are added first, then a composition whose
 * tracks refer to them by mob id, then the markers, and the file is saved. Each track becomes one
 * sequence of filler, source clips and transitions, laid end to end, so a clip's place in time
 * follows from the lengths before it. Definitions for fades, gain and channel combining are
 * entered in the dictionary when a composition needs them and looked up by id, so none is entered
 * twice. The segment counters are shared by the whole process and reset for each composition.
 */
#include "aaf/write/aaf_composition.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_meta_dictionary.h"
#include "aaf/file/aaf_model.h"
#include "foundation/shared_sorts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

// Writes a length both in samples and in milliseconds, for the notes: 4800 samples at 48000 give
// "4800 samples (100.0 ms)". A rate of 0 or less gives 0.0 ms instead of a division by zero.
std::string AafSpanText(std::int64_t samples, std::int32_t rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld samples (%.1f ms)", static_cast<long long>(samples),
                  rate > 0 ? 1000.0 * static_cast<double>(samples) / rate : 0.0);
    return text;
}

// One static instance serves the whole process. BuildAafComposition resets it before its first
// segment, WrapAafSegmentWithGain adds to it, and the totals are printed at the end of the build.
AafSegmentCounters& GetAafSegmentCounters() {
    static AafSegmentCounters counters;
    return counters;
}

namespace {

// Common start of sound components: class, sound data definition and length in edit units, which
// are samples here. Callers add what their class needs on top.
std::unique_ptr<AafObject> MakeComponent(const AafAuid& cls, std::int64_t length) {
    auto component = MakeAafObject(cls);
    SetAafDefinitionRef(*component, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    SetAafInt64(*component, kPidComponentLength, length);
    return component;
}

std::int64_t ComponentLength(const AafObject& component) {
    std::int64_t length = 0;
    GetAafInt(component, kPidComponentLength, length);
    return length;
}

// Appends to a sequence and keeps its length: a transition overlaps its neighbours.
void AppendComponent(AafObject& sequence, std::unique_ptr<AafObject> component) {
    // Read while the component is still held here; the last line hands its ownership to the
    // sequence.
    std::int64_t length = ComponentLength(*component);
    std::int64_t total = ComponentLength(sequence);
    // Clips of 1000 and 500 samples joined by a transition of 200 leave 1000 - 200 + 500 = 1300.
    // The class decides the sign, so a transition has to come through here like the other
    // components, or the sequence's length no longer matches its contents.
    total += component->classId == kClassTransition ? -length : length;
    SetAafInt64(sequence, kPidComponentLength, total);
    AppendAafVector(sequence, kPidSequenceComponents, std::move(component));
}

// Starts at length 0 with an empty component list; AppendComponent grows both together.
std::unique_ptr<AafObject> MakeSequence() {
    auto sequence = MakeComponent(kClassSequence, 0);
    ResetAafProperty(*sequence, kPidSequenceComponents, kAafFormStrongVector);
    return sequence;
}

// An effect around its input segments. The operation is stored as a reference to a definition in
// the dictionary, so that definition has to be obtained before the file is saved.
std::unique_ptr<AafObject> MakeOperationGroup(const AafAuid& operation, std::int64_t length) {
    auto group = MakeComponent(kClassOperationGroup, length);
    SetAafDefinitionRef(*group, kPidOperationGroupOperation, kPidDictionaryOperationDefinitions, operation);
    return group;
}

// Parameters are kept as a set keyed by their definition, the form other readers expect.
void AddParameter(AafObject& group, std::unique_ptr<AafObject> parameter, const AafAuid& definition) {
    AddAafSetElement(group, kPidOperationGroupParameters, std::move(parameter), kPidDefinitionObjectIdentification,
                     AafKeyBytes(definition));
}

// Stores a fixed value as the fraction numerator/denominator. The definition's id goes in twice:
// inside the value, and as its key in the group's parameter set.
void AddConstantParameter(AafObject& group, const AafAuid& definition, std::int32_t numerator,
                          std::int32_t denominator) {
    auto value = MakeAafObject(kClassConstantValue);
    SetAafAuidValue(*value, kPidParameterDefinition, definition);
    SetAafIndirect(*value, kPidConstantValueValue, kTypeRational, AafRationalBytes(numerator, denominator));
    AddParameter(group, std::move(value), definition);
}

// The cut point is the offset inside the transition where a reader that can't play the effect cuts
// from one side to the other. Fade-ins pass 0 and fade-outs the full length, so such a cut keeps
// the whole clip; crossfades pass the middle.
std::unique_ptr<AafObject> MakeTransition(std::int64_t length, std::int64_t cutPoint, std::unique_ptr<AafObject> group) {
    auto transition = MakeAafObject(kClassTransition);
    SetAafDefinitionRef(*transition, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    SetAafInt64(*transition, kPidComponentLength, length);
    SetAafStrong(*transition, kPidTransitionOperationGroup, std::move(group));
    SetAafInt64(*transition, kPidTransitionCutPoint, cutPoint);
    return transition;
}

// Dictionary entries this composition has obtained so far, owned by the dictionary and not by this
// struct. A null pointer means the effect was not needed yet, and the code tests for that before
// it uses one.
struct Definitions {
    AafObject* level = nullptr;
    AafObject* dissolve = nullptr;
    AafObject* linear = nullptr;
    AafObject* amplitude = nullptr;
    AafObject* gain = nullptr;
    AafObject* combiner = nullptr;
};

// Looks up before creating, so repeated calls give the same entry. New parameters are typed as
// rationals, which is the form both the constant values and the control points are written in.
AafObject* ObtainParameter(AafWriterContext& context, const AafAuid& auid, const char* name, const char* description) {
    if (AafObject* found = LookupAafDefinition(*context.dictionary, kPidDictionaryParameterDefinitions, auid))
        return found;
    auto def = MakeAafDefinition(kClassParameterDefinition, auid, Utf8ToAafString(name), Utf8ToAafString(description));
    SetAafWeak(*def, kPidParameterDefinitionType, AafTypeDefinitionsPath(), kPidMetaDefinitionIdentification,
               AafKeyBytes(kTypeRational));
    return RegisterAafDefinition(*context.dictionary, kPidDictionaryParameterDefinitions, std::move(def));
}

// Same lookup first as ObtainParameter; an entry already present is returned as it is and the
// other arguments are ignored. `parameter` may be null for an operation without parameters.
AafObject* ObtainOperation(AafWriterContext& context, const AafAuid& auid, const char* name, const char* description,
                           std::int32_t inputs, const AafObject* parameter, bool withBypass) {
    if (AafObject* found = LookupAafDefinition(*context.dictionary, kPidDictionaryOperationDefinitions, auid))
        return found;
    auto def = MakeAafDefinition(kClassOperationDefinition, auid, Utf8ToAafString(name), Utf8ToAafString(description));
    SetAafDefinitionRef(*def, kPidOperationDefinitionDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    // The channel combiner passes -1, stored as 0xFFFFFFFF in the four-byte field, because its
    // number of inputs follows the track's channel count. The dissolve passes 2 and the gain 1.
    SetAafUInt(*def, kPidOperationDefinitionNumberInputs, static_cast<std::uint32_t>(inputs), 4);
    SetAafUInt(*def, kPidOperationDefinitionIsTimeWarp, 0, 1);
    if (withBypass) SetAafUInt(*def, kPidOperationDefinitionBypass, 0, 4);
    AafAuid parameterId;
    // The link is a weak reference that holds only the parameter's id, so the parameter must be in
    // the dictionary before the operation that names it.
    if (parameter && GetAafAuid(*parameter, kPidDefinitionObjectIdentification, parameterId))
        AddAafWeakElement(*def, kPidOperationDefinitionParametersDefined, kAafFormWeakSet,
                          AafDictionaryPath(kPidDictionaryParameterDefinitions), kPidDefinitionObjectIdentification,
                          AafKeyBytes(parameterId));
    return RegisterAafDefinition(*context.dictionary, kPidDictionaryOperationDefinitions, std::move(def));
}

// Called up front when a clip has a fade, and again from the track loop when the first crossfade
// turns up, since overlaps alone can call for one. The null tests make further calls harmless.
void ObtainDissolve(AafWriterContext& context, Definitions& defs) {
    if (!defs.level) defs.level = ObtainParameter(context, kAafParameterLevel, "Level", "Dissolve level parameter");
    if (!defs.dissolve)
        defs.dissolve = ObtainOperation(context, kAafOperationMonoAudioDissolve, "Mono Audio Dissolve",
                                        "A mono audio dissolve", 2, defs.level, false);
}

// The level is a constant 1/1, so the fade's course is left to the dissolve operation itself and
// no curve is written.
std::unique_ptr<AafObject> MakeDissolve(const Definitions& defs, std::int64_t length) {
    auto group = MakeOperationGroup(kAafOperationMonoAudioDissolve, length);
    if (defs.level) AddConstantParameter(*group, kAafParameterLevel, 1, 1);
    return group;
}

struct Clip {
    std::int64_t pos = 0;
    std::int64_t len = 0;
};

// What a clip is called in the notes.
const std::string& CompositionClipLabel(const AafClip& clip) { return clip.name.empty() ? clip.sourceName : clip.name; }

// A note on a clip that was cut or left out: in the log, and in `notes` when given.
void AddCompositionNote(std::vector<std::string>* notes, const std::string& line) {
    std::printf("[AAF] %s\n", line.c_str());
    if (notes != nullptr) notes->push_back(line);
}

}  // namespace

// Stores addresses, not copies: the clip list, the writer context and the caller's three pointer
// variables must outlive the gain context. A definition the caller assigns later is still seen,
// because the variables are read at each use.
void InitAafSegmentContext(AafGainContext& gainContext, const std::vector<AafClip>& clips, AafWriterContext& context,
                           AafObject*& gainOperation, AafObject*& amplitudeParameter, AafObject*& linearInterpolation) {
    gainContext.clips = &clips;
    gainContext.context = &context;
    gainContext.gainOperation = &gainOperation;
    gainContext.amplitudeParameter = &amplitudeParameter;
    gainContext.linearInterpolation = &linearInterpolation;
}

// Takes ownership of `segment` and returns either the same object or a gain group that contains
// it. The group gets the segment's own length, so wrapping doesn't move anything on the track. A
// clip's constant gain goes on the inside and its envelope on the outside, so the two multiply. An
// index outside the clip list counts as gain 1 without an envelope.
std::unique_ptr<AafObject> WrapAafSegmentWithGain(AafGainContext& gainContext, std::unique_ptr<AafObject> segment,
                                                  int clipIndex, std::int64_t length) {
    // Both the address and the pointer behind it may be null; without a gain operation neither the
    // constant gain nor the envelope can be written.
    const bool haveGain = gainContext.gainOperation && *gainContext.gainOperation;
    const std::vector<AafClip>& clips = *gainContext.clips;
    const AafClip* clip =
        clipIndex >= 0 && static_cast<std::size_t>(clipIndex) < clips.size() ? &clips[clipIndex] : nullptr;
    const bool automation = clip != nullptr && clip->envelope.enabled && haveGain;
    double g = clip != nullptr ? clip->gain : 1.0;
    // A NaN, infinite or negative gain plays at unity. Zero is kept, so a muted clip stays silent.
    if (!std::isfinite(g) || g < 0) g = 1.0;
    g = std::min(g, 25.0);
    // Within 0.001 of 1 no constant gain is written. BuildAafComposition uses the same threshold
    // to decide whether the gain definitions are needed, so the two must be changed together.
    const bool unity = std::fabs(g - 1.0) <= 0.001;
    const bool constantWrap = !unity && haveGain;

    AafSegmentCounters& counters = GetAafSegmentCounters();
    // Relaxed order is enough, as these are plain tallies and no other data depends on them.
    counters.segmentsWritten.fetch_add(1, std::memory_order_relaxed);
    if (!unity) counters.segmentsWithGain.fetch_add(1, std::memory_order_relaxed);
    if (constantWrap) counters.segmentsWrapped.fetch_add(1, std::memory_order_relaxed);
    if (!automation && !constantWrap) return segment;

    if (constantWrap) {
        auto inner = MakeOperationGroup(kAafOperationMonoAudioGain, length);
        AppendAafVector(*inner, kPidOperationGroupInputSegments, std::move(segment));
        // Gain as a fraction over 85899345, a denominator that lets the highest gain fit a signed
        // 32-bit numerator: 25 * 85899345 = 2147483625, just under 2147483647. A gain of 0.5 gives
        // 42949672.5, which the added half turns into 42949673. Raising the limit of 25 without a
        // smaller denominator would make the numerator saturate.
        double scaled = g * 85899345.0 + 0.5;
        std::int64_t numerator = std::min<std::int64_t>(static_cast<std::int64_t>(scaled), 0x7fffffff);
        AddConstantParameter(*inner, kAafParameterAmplitude, static_cast<std::int32_t>(numerator), 85899345);
        segment = std::move(inner);
    }
    auto outer = MakeOperationGroup(kAafOperationMonoAudioGain, length);
    AppendAafVector(*outer, kPidOperationGroupInputSegments, std::move(segment));
    auto varying = MakeAafObject(kClassVaryingValue);
    SetAafAuidValue(*varying, kPidParameterDefinition, kAafParameterAmplitude);
    SetAafDefinitionRef(*varying, kPidVaryingValueInterpolation, kPidDictionaryInterpolationDefinitions,
                        kAafInterpolationLinear);
    ResetAafProperty(*varying, kPidVaryingValuePointList, kAafFormStrongVector);
    if (automation) {
        // The 64 envelope points are spread evenly over the segment: times run from 0/63 to 63/63,
        // so the first lies on its start and the last on its end. Values are rounded to
        // thousandths, so 0.7079 becomes 708/1000.
        for (int i = 0; i < 64; ++i) {
            auto point = MakeAafObject(kClassControlPoint);
            std::int32_t value = static_cast<std::int32_t>(clip->envelope.points[i] * 1000.0f + 0.5f);
            SetAafIndirect(*point, kPidControlPointValue, kTypeRational, AafRationalBytes(value, 1000));
            SetAafRational(*point, kPidControlPointTime, i, 63);
            AppendAafVector(*varying, kPidVaryingValuePointList, std::move(point));
        }
    }
    AddParameter(*outer, std::move(varying), kAafParameterAmplitude);
    return outer;
}

// Hangs a named integer on `object` through a property that is not built in and is registered with
// the file under `propertyId`. Returns false and leaves the object untouched when there is no file
// or when the class or one of the two types is unknown. The callers here ignore the result, so the
// tag is optional for them.
bool AddAafTaggedAttribute(AafWriterContext& context, AafObject& object, const AafAuid& classId,
                           const AafAuid& propertyId, const std::string& propertyName, const std::string& tagName,
                           std::int32_t value) {
    if (!context.file || FindAafClass(classId) < 0 || FindAafType(kTypeTaggedValueStrongReferenceVector) < 0 ||
        FindAafType(kTypeInt32) < 0)
        return false;
    std::uint16_t pid = RegisterAafDynamicProperty(*context.file, propertyId, propertyName,
                                                   kTypeTaggedValueStrongReferenceVector, classId);
    auto tagged = MakeAafObject(kClassTaggedValue);
    SetAafString(*tagged, kPidTaggedValueName, Utf8ToAafString(tagName));
    SetAafIndirect(*tagged, kPidTaggedValueValue, kTypeInt32, AafInt32Bytes(value));
    ResetAafProperty(object, pid, kAafFormStrongVector);
    AppendAafVector(object, pid, std::move(tagged));
    return true;
}

// Puts the markers into an event slot of their own on the finished composition. Call it after the
// track slots exist, because the new slot's id is chosen from those present. An empty list adds no
// slot.
void AddAafMarkers(AafWriterContext& context, AafObject& compositionMob, const std::vector<AafMarker>& markers,
                   std::int32_t sampleRate) {
    (void)context;
    if (markers.empty()) return;
    auto sequence = MakeSequence();
    // Sorted through indices, so the caller's list stays as it is. Markers before the timeline's
    // start are passed over in the loop.
    std::vector<std::size_t> order =
        StableOrder(markers.size(), [&](std::size_t a, std::size_t b) { return markers[a].position < markers[b].position; });
    for (std::size_t k : order) {
        if (markers[k].position < 0) continue;
        // A marker has length 0 and carries its own position, so unlike clips on a track it needs
        // no filler in front and doesn't lengthen the sequence.
        auto marker = MakeComponent(kClassCommentMarker, 0);
        SetAafInt64(*marker, kPidEventPosition, markers[k].position);
        SetAafString(*marker, kPidEventComment, Utf8ToAafString(markers[k].text));
        AppendComponent(*sequence, std::move(marker));
    }
    // The slot count + 1, passed over ids already in use (the timecode slot's 100 among them).
    std::set<std::uint64_t> used;
    const auto* slots = AafElements(compositionMob, kPidMobSlots);
    // With 98 tracks and the timecode there are 99 slots, so the first try is 100; that is the
    // timecode's id, and the markers get 101.
    std::uint64_t id = (slots ? slots->size() : 0) + 1;
    if (slots)
        for (const auto& slot : *slots) {
            std::uint64_t existing = 0;
            if (GetAafUInt(*slot, kPidMobSlotSlotID, existing)) used.insert(existing);
        }
    while (used.count(id)) ++id;
    auto slot = MakeAafObject(kClassEventMobSlot);
    SetAafRational(*slot, kPidEventMobSlotEditRate, sampleRate, 1);
    SetAafStrong(*slot, kPidMobSlotSegment, std::move(sequence));
    SetAafUInt(*slot, kPidMobSlotSlotID, id, 4);
    AppendAafVector(compositionMob, kPidMobSlots, std::move(slot));
}

// Builds the composition mob and gives it to the header; the returned pointer doesn't own it.
// `masterMobIds` runs parallel to `clips`, and clips beyond the shorter of the two are not placed.
// Tracks are written in ascending order, each in one pass over its clips by position. The clips
// themselves aren't changed: cuts are made on local copies of position, length and offset, and are
// reported in `notes`. Returns null when the context has no header or dictionary or the mob can't
// be made.
AafObject* BuildAafComposition(AafWriterContext& context, const std::vector<AafMobId>& masterMobIds,
                               const std::vector<AafClip>& clips, const AafSession& session,
                               std::vector<std::string>* notes) {
    if (!context.header || !context.dictionary) return nullptr;
    std::unique_ptr<AafObject> mob = MakeAafMob(kClassCompositionMob);
    if (!mob) return nullptr;
    SetAafString(*mob, kPidMobName, Utf8ToAafString("Quorvane Timeline"));
    const int clipCount = static_cast<int>(std::min(masterMobIds.size(), clips.size()));
    const std::int32_t sampleRate = session.sampleRate;
    const std::vector<std::string>& trackNames = session.trackNames;

    // End of the last clip in samples. It sets the timecode's length and the filler length of
    // tracks without clips; if no clip ends after 0, each has its own fallback.
    std::int64_t maxEnd = 0;
    for (int k = 0; k < clipCount; ++k) maxEnd = std::max(maxEnd, clips[k].position + clips[k].length);
    const double f = session.fps > 0 ? session.fps : 24.0;
    auto timecode = MakeAafObject(kClassTimecode);
    SetAafDefinitionRef(*timecode, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefTimecode);
    SetAafInt64(*timecode, kPidComponentLength, maxEnd > 0 ? maxEnd : std::int64_t(sampleRate) * 60);
    // The start is a frame count: 3600 seconds at 24 fps give 86400. The rate field below holds
    // whole frames only, so 23.976 is stored as 24.
    SetAafInt64(*timecode, kPidTimecodeStart, std::llround(f * static_cast<double>(session.startSeconds)));
    SetAafUInt(*timecode, kPidTimecodeFPS, static_cast<std::uint16_t>(std::llroundf(static_cast<float>(f))), 2);
    SetAafUInt(*timecode, kPidTimecodeDrop, 0, 1);
    AppendAafTimelineSlot(*mob, sampleRate, std::move(timecode), 100, Utf8ToAafString("TC"));

    Definitions defs;
    bool anyFade = false;
    for (int k = 0; k < clipCount; ++k) anyFade = anyFade || clips[k].fadeIn > 0 || clips[k].fadeOut > 0;
    if (anyFade) ObtainDissolve(context, defs);

    AafSegmentCounters& counters = GetAafSegmentCounters();
    // Reset here because the counters outlive the call; otherwise the summary would include
    // segments of earlier exports.
    counters.segmentsWritten = 0;
    counters.segmentsWithGain = 0;
    counters.segmentsWrapped = 0;
    bool anyGain = false;
    for (const AafClip& clip : clips) anyGain = anyGain || clip.envelope.enabled || std::fabs(clip.gain - 1.0f) > 0.001f;
    if (anyGain) {
        // The interpolation is a plain definition without a type or inputs, so it is registered
        // directly. It must be present because each varying gain refers to it by id.
        if (!LookupAafDefinition(*context.dictionary, kPidDictionaryInterpolationDefinitions, kAafInterpolationLinear))
            RegisterAafDefinition(*context.dictionary, kPidDictionaryInterpolationDefinitions,
                                  MakeAafDefinition(kClassInterpolationDefinition, kAafInterpolationLinear,
                                                    Utf8ToAafString("LinearInterp"),
                                                    Utf8ToAafString("Linear interpolation")));
        defs.linear = LookupAafDefinition(*context.dictionary, kPidDictionaryInterpolationDefinitions,
                                          kAafInterpolationLinear);
        defs.amplitude = ObtainParameter(context, kAafParameterAmplitude, "Amplitude", "Gain amplitude parameter");
        defs.gain = ObtainOperation(context, kAafOperationMonoAudioGain, "Mono Audio Gain",
                                    "A mono audio gain adjustment", 1, defs.amplitude, false);
    }
    if (session.multichannelTracks)
        defs.combiner = ObtainOperation(context, kAafOperationAudioChannelCombiner, "Audio Channel Combiner", "", -1,
                                        nullptr, true);

    AafGainContext gainContext;
    InitAafSegmentContext(gainContext, clips, context, defs.gain, defs.amplitude, defs.linear);

    // Keyed by track number and so walked in ascending order. Tracks with a name get an entry even
    // without clips and show up as empty tracks; unnamed ones appear only if a clip lies on them.
    std::map<int, std::vector<int>> trackClips;
    for (std::size_t t = 0; t < trackNames.size(); ++t)
        if (!trackNames[t].empty()) trackClips[static_cast<int>(t)];
    for (int k = 0; k < clipCount; ++k) trackClips[clips[k].track].push_back(k);

    std::uint32_t nextSlotId = 1;
    for (auto& entry : trackClips) {
        const int track = entry.first;
        const std::vector<int>& onTrack = entry.second;
        // Indices into `onTrack`, ordered by position. The overlap logic below looks only one
        // group back and one ahead, so it depends on this order.
        std::vector<std::size_t> order = StableOrder(onTrack.size(), [&](std::size_t a, std::size_t b) {
            return clips[onTrack[a]].position < clips[onTrack[b]].position;
        });
        std::vector<int> sorted;
        for (std::size_t i : order) sorted.push_back(onTrack[i]);

        // Stays 1 unless multichannel tracks are on and the session lists more than one channel
        // for this track.
        int channels = 1;
        if (session.multichannelTracks) {
            auto found = session.trackChannels.find(track);
            if (found != session.trackChannels.end() && found->second > 1) channels = found->second;
        }
        // One group is what sounds together as one segment: a single clip on a mono track, or the
        // clips of all channels on a multichannel track.
        std::vector<std::vector<int>> groups;
        if (channels == 1) {
            for (int k : sorted) groups.push_back({k});
        } else {
            std::map<std::int64_t, std::vector<int>> byKey;
            std::vector<std::int64_t> keyOrder;
            for (int k : sorted) {
                // Ungrouped clips get a negative key of their own, so they meet neither a group id
                // nor each other: clip 0 gets -1, clip 3 gets -4.
                const std::int64_t key = clips[k].group >= 0 ? clips[k].group : -static_cast<std::int64_t>(k) - 1;
                if (!byKey.count(key)) keyOrder.push_back(key);
                byKey[key].push_back(k);
            }
            for (std::int64_t key : keyOrder) {
                std::vector<int>& members = byKey[key];
                // By channel, then by place in the clip list. The clip that ends up first stands
                // for the whole group: its position, length, offset, fades and gain are used for
                // every channel.
                std::vector<std::size_t> inner = StableOrder(members.size(), [&](std::size_t a, std::size_t b) {
                    std::int32_t ca = clips[members[a]].channel;
                    std::int32_t cb = clips[members[b]].channel;
                    return ca != cb ? ca < cb : members[a] < members[b];
                });
                std::vector<int> group;
                for (std::size_t i : inner) group.push_back(members[i]);
                groups.push_back(std::move(group));
            }
            // The first member may have changed with the sort by channel, so the groups are put in
            // time order again; equal positions fall back on the clip index.
            std::vector<std::size_t> outer = StableOrder(groups.size(), [&](std::size_t a, std::size_t b) {
                int fa = groups[a].front(), fb = groups[b].front();
                std::int64_t pa = clips[fa].position, pb = clips[fb].position;
                return pa != pb ? pa < pb : fa < fb;
            });
            ApplyOrder(groups, outer);
        }

        // A track without a usable name is numbered from 1, so track 2 becomes "Track 3".
        const std::string name = static_cast<std::size_t>(track) < trackNames.size() && track >= 0 &&
                                         !trackNames[track].empty()
                                     ? trackNames[track]
                                     : "Track " + std::to_string(static_cast<long long>(track) + 1);
        auto sequence = MakeSequence();
        // Timeline position, in samples, where the last placed clip ends. During a crossfade the
        // sequence itself is shorter than this by the transition's length.
        std::int64_t cursor = 0;
        // Whether a crossfade from the previous clip is already in the sequence, waiting for this
        // clip as its second side.
        bool crossfadeIn = false;
        // Samples at the clip's start taken up by its fade-in or incoming crossfade. The
        // transition at its end may use only what is left, so that the two never overlap inside
        // one clip.
        std::int64_t headLength = 0;
        bool nonEmpty = false;
        int previous = -1;  // the clip that ends at the cursor
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            const int c = groups[gi].front();
            const std::string& label = CompositionClipLabel(clips[c]);
            std::int64_t pos = clips[c].position;
            std::int64_t len = clips[c].length;
            std::int64_t offset = clips[c].sourceOffset;
            if (len <= 0) continue;
            if (pos < 0) {
                if (len + pos <= 0) {
                    AddCompositionNote(notes, label + ": lies wholly before the timeline's start on " + name +
                                                  " - left out");
                    continue;
                }
                AddCompositionNote(notes, label + ": starts before the timeline's start on " + name + " - its first " +
                                              AafSpanText(-pos, sampleRate) + " are cut");
                // With position -300, length 1000 and offset 50 the clip keeps 700 samples, read
                // from offset 350. The position is still negative here because the fade-in test
                // below depends on it; only then is it raised to 0.
                len += pos;
                offset -= pos;
            }
            // A head cut at zero takes the clip's fade-in with it: the mix plays the rest at full level.
            std::int64_t fadeIn =
                clips[c].fadeIn > 0 && pos >= 0 ? std::min<std::int64_t>(clips[c].fadeIn, len / 2) : 0;
            pos = std::max<std::int64_t>(pos, 0);
            // Each fade is held to half the clip, so a fade-in and a fade-out together fit in it.
            std::int64_t fadeOut = clips[c].fadeOut > 0 ? std::min<std::int64_t>(clips[c].fadeOut, len / 2) : 0;
            if (!crossfadeIn) {
                // Reached when the previous clip couldn't crossfade into this one, for instance
                // because both start together or this one ends first. A sequence can't step back
                // in time, so the covered head is cut: with the cursor at 1000 and a clip at 800
                // of length 500, it starts at 1000 with 300 samples left.
                if (pos < cursor) {
                    std::int64_t overlap = cursor - pos;
                    const std::string& before = previous >= 0 ? CompositionClipLabel(clips[previous]) : name;
                    if (overlap >= len) {
                        std::printf("[AAF] OverlapWarning: clip %d fully overlapped on its track - dropped (%lld samples)\n",
                                    c, static_cast<long long>(len));
                        AddCompositionNote(notes, label + ": lies wholly inside " + before + " on " + name +
                                                      " - left out");
                        // The cursor and `previous` stay as they are, so the next clip is still
                        // measured against the clip that covers this one.
                        headLength = 0;
                        continue;
                    }
                    std::printf("[AAF] OverlapWarning: clip %d overlaps the previous clip by %lld samples - head trimmed to stay at timecode\n",
                                c, static_cast<long long>(overlap));
                    AddCompositionNote(notes, label + ": overlaps " + before + " on " + name + " - its first " +
                                                  AafSpanText(overlap, sampleRate) + " are cut");
                    offset += overlap;
                    pos = cursor;
                    len -= overlap;
                    // The clip is shorter now, so the limit of half its length is applied again.
                    fadeIn = std::min(fadeIn, len / 2);
                    fadeOut = std::min(fadeOut, len / 2);
                }
                headLength = fadeIn;
            } else {
                // The incoming crossfade starts where this clip must start: when it is shorter than
                // the overlap, the clip's head up to that point is trimmed so it keeps its timecode.
                std::int64_t start = cursor - headLength;
                // If a clip ends at 1000 and this one starts at 600 but only 300 samples could be
                // crossfaded, the transition begins at 700; 100 samples are cut from the head and
                // the offset moves on by the same 100.
                if (pos < start) {
                    std::int64_t trim = start - pos;
                    offset += trim;
                    pos = start;
                    len -= trim;
                    fadeIn = std::min(fadeIn, len / 2);
                    fadeOut = std::min(fadeOut, len / 2);
                }
            }

            bool crossfadeOut = false;
            std::int64_t crossfadeLength = 0;
            if (gi + 1 < groups.size()) {
                const int n = groups[gi + 1].front();
                const std::int64_t np = clips[n].position, nl = clips[n].length, end = pos + len;
                // A crossfade needs a next clip that starts after this one's start, before its
                // end, and ends later than it does. Other overlaps are left to the head trim
                // above.
                if (np < end && np > pos && np + nl > end) {
                    // The overlap, limited to what the incoming transition leaves of this clip and
                    // to the next clip's length. With an overlap of 400, a length of 500 and a
                    // head of 200, it is 300.
                    crossfadeLength = std::min({end - np, std::max<std::int64_t>(len - headLength, 0), nl});
                    crossfadeOut = crossfadeLength > 0;
                }
            }

            if (!crossfadeIn) {
                // The gap plus the fade-in, since the transition then overlaps the filler by the
                // fade's length. A clip at 1000 with a fade-in of 200 and the cursor at 0 gets
                // 1200 of filler; minus the transition's 200, it starts at 1000. A clip that
                // touches the previous one still gets filler to fade from.
                std::int64_t filler = std::max<std::int64_t>(pos - cursor + fadeIn, 0);
                fadeIn = std::min(fadeIn, filler);
                if (filler > 0) {
                    AppendComponent(*sequence, MakeComponent(kClassFiller, filler));
                    nonEmpty = true;
                }
                if (fadeIn > 0 && nonEmpty)
                    AppendComponent(*sequence, MakeTransition(fadeIn, 0, MakeDissolve(defs, fadeIn)));
            }

            std::unique_ptr<AafObject> body;
            // Reads `len` and `offset` after all cuts, so the channels of a group stay aligned
            // with each other.
            const auto clipOf = [&](int k) {
                return MakeAafSourceClip(len, masterMobIds[k], 1, offset);
            };
            if (channels == 1) {
                body = clipOf(c);
            } else {
                // One input per channel. Clips whose channel is out of range or already taken are
                // set aside and then put into the first free inputs: on a stereo track, two clips
                // both marked channel 0 land in inputs 0 and 1. Once the inputs are full, further
                // clips are not placed.
                std::vector<std::unique_ptr<AafObject>> slots(static_cast<std::size_t>(channels));
                std::vector<int> aside;
                for (int k : groups[gi]) {
                    std::int32_t ch = clips[k].channel;
                    if (ch < 0 || ch >= channels || slots[static_cast<std::size_t>(ch)]) {
                        aside.push_back(k);
                        continue;
                    }
                    slots[static_cast<std::size_t>(ch)] = clipOf(k);
                }
                for (int k : aside)
                    for (auto& slot : slots)
                        if (!slot) {
                            slot = clipOf(k);
                            break;
                        }
                // Filler keeps unused channels silent and the inputs in channel order; without it
                // later channels would move up.
                for (auto& slot : slots)
                    if (!slot) slot = MakeComponent(kClassFiller, len);
                if (defs.combiner) {
                    auto combiner = MakeOperationGroup(kAafOperationAudioChannelCombiner, len);
                    for (auto& slot : slots) AppendAafVector(*combiner, kPidOperationGroupInputSegments, std::move(slot));
                    AddAafTaggedAttribute(context, *combiner, kClassComponent, kAafComponentAttributeList,
                                          "ComponentAttributeList", "_IGNORE_TRACKING", 0);
                    body = std::move(combiner);
                } else {
                    // Without the combiner only the first channel can be placed.
                    body = std::move(slots.front());
                }
            }
            // The gain is applied once around the whole segment, so a multichannel group is scaled
            // by its first clip's gain and envelope on all channels.
            AppendComponent(*sequence, WrapAafSegmentWithGain(gainContext, std::move(body), c, len));
            nonEmpty = true;

            if (crossfadeOut) {
                // An overlap can need the dissolve even though no clip has a fade of its own, so
                // it may not have been obtained yet.
                if (!defs.dissolve) ObtainDissolve(context, defs);
                AppendComponent(*sequence, MakeTransition(crossfadeLength, crossfadeLength / 2,
                                                          MakeDissolve(defs, crossfadeLength)));
            } else if (fadeOut > 0) {
                // Head cuts and the incoming transition may have used up room since the fade was
                // first limited.
                fadeOut = std::min(fadeOut, std::max<std::int64_t>(len - headLength, 0));
                if (fadeOut > 0) {
                    // The transition takes the fade's length off the sequence and the filler after
                    // it gives the same amount back, so the sequence still ends where the clip
                    // does.
                    AppendComponent(*sequence, MakeTransition(fadeOut, fadeOut, MakeDissolve(defs, fadeOut)));
                    AppendComponent(*sequence, MakeComponent(kClassFiller, fadeOut));
                }
            }
            // Carried over to the next clip. After a crossfade the cursor minus the head length is
            // where that clip must start, which is also the sequence's length so far.
            cursor = pos + len;
            previous = c;
            crossfadeIn = crossfadeOut;
            headLength = crossfadeLength;
        }
        // A track on which nothing was placed still gets a slot, filled with silence up to the end
        // of the last clip, or for one second if there is none.
        if (!nonEmpty)
            AppendComponent(*sequence, MakeComponent(kClassFiller, maxEnd > 0 ? maxEnd : std::int64_t(sampleRate)));

        if (nextSlotId == 100) ++nextSlotId;  // the timecode slot's id
        AafObject* slot = AppendAafTimelineSlot(*mob, sampleRate, std::move(sequence), nextSlotId++,
                                                Utf8ToAafString(name));
        // Only tracks of 2, 6 or 8 channels get the format tag; others go without it.
        int format = channels == 2 ? 2 : channels == 6 ? 3 : channels == 8 ? 4 : 0;
        if (format)
            AddAafTaggedAttribute(context, *slot, kClassTimelineMobSlot, kAafTimelineMobAttributeList,
                                  "TimelineMobAttributeList", "_TRACK_FORMAT", format);
    }

    AafObject* added = AddAafMob(*context.header, std::move(mob));
    // The two counts differ when a clip has a gain but no gain operation was available to write it
    // with; the summary line points that out.
    const int written = counters.segmentsWritten, withGain = counters.segmentsWithGain,
              wrapped = counters.segmentsWrapped;
    std::printf("[AAF] %d clip segment(s): %d with gain, %d wrapped%s\n", written, withGain, wrapped,
                withGain != wrapped ? "  ** MISMATCH **" : "");
    std::fflush(stdout);
    return added;
}

namespace {

// Releases the context whether or not the save succeeds, so callers must not use it, or mobs
// obtained from it, afterwards.
bool SaveAndClose(AafWriterContext& context, std::string& error) {
    bool ok = SaveAafFile(*context.file, error);
    if (!ok) std::printf("[AAF] Save FAILED hr=0x%08lX: %s\n", 0x80004005ul, error.c_str());
    ReleaseAafWriterContext(context);
    return ok;
}

// Common path of both writers. The sources come first because the composition's clips refer to
// them by mob id, and the markers last because their slot id depends on the track slots. Each exit
// releases the context, directly or through SaveAndClose.
bool WriteAaf(const std::string& aafPath, const std::vector<AafClip>& clips, const AafSession& session,
              bool shareEssence, std::string& error, std::vector<std::string>* notes) {
    AafWriterContext context;
    if (!OpenAafForWrite(context, aafPath)) {
        ReleaseAafWriterContext(context);
        error = "cannot create the AAF file";
        return false;
    }
    const std::size_t count = clips.size();
    // Parallel to `clips`, so a clip's index also finds its source. With shared essence several
    // entries hold the same id.
    std::vector<AafMobId> masterIds(count, AafMobId{});
    std::map<std::string, std::size_t> firstUse;
    for (std::size_t k = 0; k < count; ++k) {
        const AafClip& clip = clips[k];
        if (shareEssence) {
            // Clips with the same essence path share the source added for the first of them, whose
            // name and length it then carries.
            auto found = firstUse.find(clip.essencePath);
            if (found != firstUse.end()) {
                masterIds[k] = masterIds[found->second];
                continue;
            }
            firstUse[clip.essencePath] = k;
        }
        AafObject* master = nullptr;
        if (!AddAafSourceEssence(context.header, context.dictionary, context.soundDef, clip.essencePath,
                                 clip.sourceName, clip.essenceLength, session.sampleRate, masterIds[k], master)) {
            ReleaseAafWriterContext(context);
            error = "cannot add the source of " + clip.sourceName;
            return false;
        }
    }
    AafObject* composition = BuildAafComposition(context, masterIds, clips, session, notes);
    if (composition && !session.markers.empty())
        AddAafMarkers(context, *composition, session.markers, session.sampleRate);
    return SaveAndClose(context, error);
}

}  // namespace

// Plays each clip from the start of its own essence and without fades, and adds one source per
// clip even if two paths are equal. It works on a copy, so the caller's clips keep their values.
// Clips that overlap on a track can still be crossfaded or cut.
bool WriteAafSimple(const std::string& aafPath, const std::vector<AafClip>& clips, const AafSession& session,
                    std::string& error, std::vector<std::string>* notes) {
    std::vector<AafClip> plain = clips;
    for (AafClip& clip : plain) {
        clip.sourceOffset = 0;
        clip.fadeIn = 0;
        clip.fadeOut = 0;
    }
    return WriteAaf(aafPath, plain, session, false, error, notes);
}

// Keeps offsets and fades, so a clip may begin inside its essence with sound left before and after
// it. Clips that use the same essence file share one source.
bool WriteAafWithHandles(const std::string& aafPath, const std::vector<AafClip>& clips, const AafSession& session,
                         std::string& error, std::vector<std::string>* notes) {
    return WriteAaf(aafPath, clips, session, true, error, notes);
}
