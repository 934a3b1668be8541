/*
 * Reads the first composition mob of an AAF file into a SessionImport: its name, start time,
 * tracks and clips. Each sound slot gets its own walk, in which WalkAafSegment and
 * WalkAafOperationGroup call each other down the segment tree, carrying position, length and gain,
 * and AddImportedClip records the source clips they reach. ResolveMobChain follows such a clip
 * from mob to mob until a source mob gives the media. An AafImportContext holds the lookups and
 * caches of one import; its object pointers lead into the AafStoredFile, which must outlive it.
 * BuildMobLookups has to run before the walk.
 */
#include "aaf/reconform/aaf_timeline_import.h"

#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/read/aaf_stored_reader.h"
#include "aaf/reconform/aaf_essence_extract.h"
#include "aaf/reconform/aaf_media_locate.h"
#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/text_encoding.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace {

// Bounds the recursion over nested segments, whose depth the file decides, so that it cannot
// exhaust the stack.
constexpr int kMaxWalkDepth = 64;
// Also what ends a chain whose mobs refer to each other in a circle.
constexpr int kMaxChainMobs = 8;

// The one operation whose inputs are imported as the numbered channels of a clip group; the inputs
// of any other operation are walked as ordinary segments.
const AafAuid kAudioChannelCombiner{0x6b46dd7a, 0x132d, 0x4856, {0xab, 0x21, 0x8b, 0x75, 0x1d, 0x84, 0x62, 0xec}};

struct KnownClasses {
    int sequence = FindAafClass(kClassSequence);
    int transition = FindAafClass(kClassTransition);
    int segment = FindAafClass(kClassSegment);
    int component = FindAafClass(kClassComponent);
    int operationGroup = FindAafClass(kClassOperationGroup);
    int sourceClip = FindAafClass(kClassSourceClip);
    int timecode = FindAafClass(kClassTimecode);
    int compositionMob = FindAafClass(kClassCompositionMob);
    int sourceMob = FindAafClass(kClassSourceMob);
    int timelineSlot = FindAafClass(kClassTimelineMobSlot);
    int constantValue = FindAafClass(kClassConstantValue);
    int networkLocator = FindAafClass(kClassNetworkLocator);
};

// Built at the first call and kept, so the class searches run once per process and not for each
// object tested.
const KnownClasses& Known() {
    static const KnownClasses known;
    return known;
}

// Positions and offsets come from the file and may be extreme, and signed overflow is undefined in
// C++. A sum overflows only when both terms have the same sign, so the sign of `b` tells which end
// to stop at: the maximum plus 1 stays the maximum.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// Here the sign works the other way round: taking away a negative number can only overflow
// upwards.
std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return out;
}

// The AUID a weak reference names (its key), all zero when it is not a 16-byte key.
AafAuid WeakKeyAuid(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = FindAafProperty(object, pid);
    if (!p || p->form != kAafFormWeakRef || p->keys.size() != 1 || p->keys.front().size() != 16) return AafAuid{};
    return AafAuidFromBytes(p->keys.front().data());
}

// Every definition the published AAF object model counts as sound: the sound data definition and its
// legacy form.
bool IsSoundKind(const AafObject& component) {
    AafAuid def = WeakKeyAuid(component, kPidComponentDataDefinition);
    return def == kDataDefSound || def == kDataDefLegacySound;
}

// Joins byte pairs, low byte first: 0x41 0x00 becomes "A". An odd last byte is dropped, and a
// missing property or one of another form gives an empty text.
std::u16string Utf16Units(const AafObject& object, std::uint16_t pid) {
    const AafProperty* p = FindAafProperty(object, pid);
    std::u16string units;
    if (!p || p->form != kAafFormData) return units;
    units.reserve(p->data.size() / 2);
    for (std::size_t i = 0; i + 1 < p->data.size(); i += 2)
        units.push_back(static_cast<char16_t>(p->data[i] | p->data[i + 1] << 8));
    return units;
}

// Static, because Elements hands out a reference that must stay valid after the call.
const std::vector<std::unique_ptr<AafObject>>& NoObjects() {
    static const std::vector<std::unique_ptr<AafObject>> none;
    return none;
}

// Lets callers loop without a test: a missing property reads as an empty list.
const std::vector<std::unique_ptr<AafObject>>& Elements(const AafObject& object, std::uint16_t pid) {
    const auto* elements = AafElements(object, pid);
    return elements ? *elements : NoObjects();
}

void Note(AafImportContext& context, std::string message) {
    if (context.session) context.session->messages.push_back(std::move(message));
}

// emplace keeps the first entry, so when two mobs carry the same id the earlier one in the file is
// the one chains reach. Objects without a readable id are left out.
void BuildMobLookups(AafImportContext& context) {
    const AafObject* content = AafChild(*context.header, kPidHeaderContent);
    if (!content) return;
    for (const auto& mob : Elements(*content, kPidContentStorageMobs)) {
        AafMobId id{};
        if (GetAafMobId(*mob, kPidMobMobID, id)) context.mobsById.emplace(id, mob.get());
    }
    for (const auto& data : Elements(*content, kPidContentStorageEssenceData)) {
        AafMobId id{};
        if (GetAafMobId(*data, kPidEssenceDataMobID, id)) context.essenceById.emplace(id, data.get());
    }
}

// The first source clip of the segment of `mob`'s slot `slotId`: .first false when the mob has no
// such slot. Cached, so that chains through the same mob cost one search.
std::pair<bool, const AafObject*> SlotSourceClip(AafImportContext& context, const AafObject& mob, std::uint32_t slotId) {
    auto key = std::make_pair(&mob, slotId);
    auto found = context.slotClips.find(key);
    if (found != context.slotClips.end()) return found->second;
    // Two kinds of failure stay apart: {false, null} means no such slot, {true, null} a slot whose
    // segment holds no reachable source clip. ResolveMobChain words its message by this.
    std::pair<bool, const AafObject*> result{false, nullptr};
    for (const auto& slot : Elements(mob, kPidMobSlots)) {
        std::uint64_t id = 0;
        if (!GetAafUInt(*slot, kPidMobSlotSlotID, id) || id != slotId) continue;
        result.first = true;
        result.second = FindSourceClip(*context.file, AafChild(*slot, kPidMobSlotSegment), 0);
        break;
    }
    // Failures are cached too, so a slot without a clip is searched only once.
    context.slotClips.emplace(key, result);
    return result;
}

// Takes the first timecode among a sequence's components, or the segment itself when it is one.
// The start is counted in frames: 90000 at 25 frames per second gives 3600 seconds. A missing or
// zero rate leaves the session's start as it was.
void FindStartTimecode(AafImportContext& context, const AafObject& segment) {
    const AafStoredFile& file = *context.file;
    const AafObject* timecode = nullptr;
    if (AafObjectIsA(file, segment, Known().sequence)) {
        for (const auto& component : Elements(segment, kPidSequenceComponents))
            if (AafObjectIsA(file, *component, Known().timecode)) {
                timecode = component.get();
                break;
            }
    } else if (AafObjectIsA(file, segment, Known().timecode)) {
        timecode = &segment;
    }
    std::int64_t start = 0;
    std::uint64_t fps = 0;
    if (!timecode || !GetAafUInt(*timecode, kPidTimecodeFPS, fps) || fps == 0) return;
    // The result is not tested: when the property is absent, `start` is meant to count as frame 0.
    GetAafInt(*timecode, kPidTimecodeStart, start);
    context.session->startSeconds = static_cast<double>(start) / static_cast<double>(fps);
}

}  // namespace

void DestroyAafImportContext(AafImportContext& context) {
    context.mediaByMob.clear();
    context.clipNameByMob.clear();
    context.sourceNameByMob.clear();
    context.embeddedByMob.clear();
    context.mediaIndex.clear();
    // Has to be reset together with the index; left true, a later lookup in this context would
    // search an empty map and not build it again.
    context.mediaIndexBuilt = false;
    context.aafFolder.clear();
    context.mediaFolder.clear();
    context.mobsById.clear();
    context.essenceById.clear();
    context.slotClips.clear();
}

std::string MobIdToHex(const AafMobId& mobId) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : mobId) {
        // The high four bits come first and zeros are kept, so byte 0x0a gives "0a" and the key
        // has a fixed length of 64.
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string AafStringToUtf8(const std::u16string& units) { return WideToUtf8(units); }

std::string ReadAafNameUtf8(const AafObject& mob) { return AafStringToUtf8(Utf16Units(mob, kPidMobName)); }

// Reads the slot name property only, so it is of use for mob slots and not for other objects.
std::string ReadAafStringUtf8(const AafObject& mobSlot) {
    return AafStringToUtf8(Utf16Units(mobSlot, kPidMobSlotSlotName));
}

// True when the name holds "~QV" followed by eight characters of the alphabet below, in either
// letter case, as in "kick~QV0123ABCD". The alphabet has no I, L, O or U, so a run with one of
// these does not count and the search goes on behind it.
bool AafNameHasPrintToken(const std::string& name) {
    static const char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
    for (std::size_t at = name.find("~QV"); at != std::string::npos; at = name.find("~QV", at + 1)) {
        // A token takes 11 characters, 3 for the mark and 8 behind it; any later mark would have
        // even less room, so the search can end here.
        if (name.size() - at < 11) return false;
        bool token = true;
        for (std::size_t i = at + 3; i < at + 11 && token; ++i) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
            // strchr also matches the terminating zero of the alphabet, so a NUL in the name has
            // to be ruled out first.
            token = c != 0 && std::strchr(kAlphabet, c) != nullptr;
        }
        if (token) return true;
    }
    return false;
}

// An unreadable length counts as 0, so in a sequence such a component does not move the ones after
// it.
std::int64_t GetAafComponentLength(const AafObject& segment) {
    std::int64_t length = 0;
    return GetAafInt(segment, kPidComponentLength, length) ? length : 0;
}

// Looks at the constant parameters only and reads each value as a fraction of two 32-bit integers:
// 1 and 2 give 0.5. With several readable constants the last one counts; with none the gain stays
// 1.0, which changes nothing when multiplied in.
double ReadOperationGroupGain(const AafStoredFile& file, const AafObject& group) {
    double gain = 1.0;
    for (const auto& parameter : Elements(group, kPidOperationGroupParameters)) {
        if (!AafObjectIsA(file, *parameter, Known().constantValue)) continue;
        const AafProperty* value = FindAafProperty(*parameter, kPidConstantValueValue);
        // An indirect value: its byte order, the type's AUID, then the value.
        if (!value || value->form != kAafFormData || value->data.size() < 17) continue;
        const std::size_t size = value->data.size() - 17;
        // The fraction needs 8 bytes; without this test int32At would read past the end of a
        // shorter value.
        if (size < 8 || size > 64) continue;
        const std::uint8_t* v = value->data.data() + 17;
        const bool bigEndian = value->data[0] == 0x42;
        auto int32At = [&](int at) {
            // The byte that lands in the top bits is widened to unsigned first, because shifting
            // it as a plain int could run into the sign bit.
            std::uint32_t u = bigEndian ? (std::uint32_t(v[at]) << 24 | v[at + 1] << 16 | v[at + 2] << 8 | v[at + 3])
                                        : (v[at] | v[at + 1] << 8 | v[at + 2] << 16 | std::uint32_t(v[at + 3]) << 24);
            return static_cast<std::int32_t>(u);
        };
        std::int32_t numerator = int32At(0), denominator = int32At(4);
        if (denominator != 0) gain = static_cast<double>(numerator) / static_cast<double>(denominator);
    }
    return gain;
}

// Searches depth first through sequences only and returns the first source clip in file order. An
// operation group is not entered, so a clip that lies inside an effect is not found here. Null
// stands for no clip, a null segment or too deep a nest.
const AafObject* FindSourceClip(const AafStoredFile& file, const AafObject* segment, int depth) {
    if (depth > kMaxWalkDepth || !segment) return nullptr;
    if (AafObjectIsA(file, *segment, Known().sourceClip)) return segment;
    if (!AafObjectIsA(file, *segment, Known().sequence)) return nullptr;
    for (const auto& component : Elements(*segment, kPidSequenceComponents)) {
        if (!AafObjectIsA(file, *component, Known().segment)) continue;
        if (const AafObject* clip = FindSourceClip(file, component.get(), depth + 1)) return clip;
    }
    return nullptr;
}

// Places the source clips below `segment` on the track, starting at `position` in the slot's edit
// units. Sequence components follow each other by their own lengths, and the `length` passed in is
// not used for them. Segments of other kinds, such as a filler, add no clip, but the sequence loop
// still advances past them, which keeps gaps in place.
void WalkAafSegment(AafTrackWalker& walker, const AafObject& segment, std::int64_t position, std::int64_t length,
                    double gain) {
    // The count sits in the walker and is shared with WalkAafOperationGroup, so a nest that
    // alternates between the two meets one common limit.
    ++walker.depth;
    LeaveAafRecursion leave(walker);
    if (walker.depth > kMaxWalkDepth) return;
    const AafStoredFile& file = *walker.context->file;
    if (AafObjectIsA(file, segment, Known().sequence)) {
        for (const auto& component : Elements(segment, kPidSequenceComponents)) {
            const std::int64_t l = GetAafComponentLength(*component);
            if (AafObjectIsA(file, *component, Known().transition)) {
                // A transition overlaps its neighbours, so what follows starts earlier: a clip of
                // 100, a transition of 10 and a clip of 50 put the second clip at 90 and the end
                // at 140.
                position = SaturatingSub(position, l);
                continue;
            }
            if (AafObjectIsA(file, *component, Known().segment)) WalkAafSegment(walker, *component, position, l, gain);
            position = SaturatingAdd(position, l);
        }
    } else if (AafObjectIsA(file, segment, Known().operationGroup)) {
        // The caller's length wins when there is one; the segment's own is used only when none was
        // given.
        if (length < 1) length = GetAafComponentLength(segment);
        WalkAafOperationGroup(walker, segment, position, length, gain);
    } else if (AafObjectIsA(file, segment, Known().sourceClip)) {
        if (length < 1) length = GetAafComponentLength(segment);
        AddImportedClip(walker, segment, position, length, gain, -1, -1);
    }
}

// For an ordinary operation every input is walked at the group's position and length. For the
// channel combiner each input yields at most one clip, and the clips share a group id so that they
// can be recognised as channels of one sound.
void WalkAafOperationGroup(AafTrackWalker& walker, const AafObject& group, std::int64_t position,
                           std::int64_t length, double gain) {
    ++walker.depth;
    LeaveAafRecursion leave(walker);
    if (walker.depth > kMaxWalkDepth) return;
    const AafStoredFile& file = *walker.context->file;
    const AafAuid operation = WeakKeyAuid(group, kPidOperationGroupOperation);
    const auto& inputs = Elements(group, kPidOperationGroupInputSegments);
    if (!(operation == kAudioChannelCombiner)) {
        // Gains multiply on the way down: a group of 0.5 inside a group of 0.5 leaves its clips at
        // 0.25.
        const double g = ReadOperationGroupGain(file, group);
        for (const auto& input : inputs) WalkAafSegment(walker, *input, position, length, g * gain);
        return;
    }
    // Taken once per combiner, before its inputs are seen, so all channels get the same id and the
    // next combiner another.
    const std::int64_t groupId = walker.nextGroupId++;
    // The first source clip among a sequence's components.
    auto firstInSequence = [&](const AafObject& sequence) -> const AafObject* {
        for (const auto& component : Elements(sequence, kPidSequenceComponents)) {
            if (!AafObjectIsA(file, *component, Known().segment)) continue;
            if (const AafObject* clip = FindSourceClip(file, component.get(), 1)) return clip;
        }
        return nullptr;
    };
    // The channel number is the input's place in the list, also when an input before it gave no
    // clip: if only inputs 0 and 2 hold clips, they become channels 0 and 2.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const AafObject& input = *inputs[i];
        const AafObject* clip = nullptr;
        double g = 1.0;
        if (AafObjectIsA(file, input, Known().operationGroup)) {
            // An effect around a single channel contributes its gain to that channel alone. Only
            // its first input is searched for a clip.
            g = ReadOperationGroupGain(file, input);
            const auto& inner = Elements(input, kPidOperationGroupInputSegments);
            if (!inner.empty()) {
                if (AafObjectIsA(file, *inner.front(), Known().sourceClip))
                    clip = inner.front().get();
                else if (AafObjectIsA(file, *inner.front(), Known().sequence))
                    clip = firstInSequence(*inner.front());
            }
        } else if (AafObjectIsA(file, input, Known().sourceClip)) {
            clip = &input;
        } else if (AafObjectIsA(file, input, Known().sequence)) {
            clip = firstInSequence(input);
        }
        // Every channel gets the combiner's position and length, not those of its own clip, so the
        // channels of a group line up.
        if (clip) AddImportedClip(walker, *clip, position, length, g * gain, static_cast<int>(i), groupId);
    }
}

// Adds one clip to the session, with channel and group id -1 for a clip outside a combiner. The
// result of ResolveMobChain is not tested: a clip whose media was not found is still added, with
// an empty media path, so the timeline keeps its place.
void AddImportedClip(AafTrackWalker& walker, const AafObject& sourceClip, std::int64_t position, std::int64_t length,
                     double gain, int channel, std::int64_t groupId) {
    SessionClip clip;
    InitSessionClip(clip);
    clip.trackIndex = walker.trackIndex;
    clip.trackName = walker.trackName;
    clip.start = position;
    clip.length = length;
    clip.sampleRate = walker.sampleRate;
    clip.gain = gain;
    clip.channel = channel;
    clip.groupId = groupId;
    ResolveMobChain(*walker.context, sourceClip, clip.mediaPath, clip.embedded, clip.sourceOffset, clip.clipName,
                    clip.sourceName);
    walker.context->session->clips.push_back(std::move(clip));
}

// Follows source references from the clip through other mobs until a source mob is reached, then
// finds that mob's media by locator or by extraction. Returns true only with a media path. On
// false the names and the offset gathered so far stay in the outputs.
bool ResolveMobChain(AafImportContext& context, const AafObject& sourceClip, std::string& outMediaPath,
                     bool& outEmbedded, std::int64_t& outSourceOffset, std::string& outClipName,
                     std::string& outSourceName) {
    outMediaPath.clear();
    outEmbedded = false;
    outSourceOffset = 0;
    outClipName.clear();
    outSourceName.clear();
    const AafStoredFile& file = *context.file;
    const AafObject* clip = &sourceClip;
    for (int hop = 0; hop < kMaxChainMobs; ++hop) {
        std::int64_t start = 0;
        GetAafInt(*clip, kPidSourceClipStartTime, start);
        // Each hop may begin inside the material of the next, so the starts add up: 100 in the
        // first clip and 48000 in the second give 48100.
        outSourceOffset = SaturatingAdd(outSourceOffset, start);
        AafMobId id{};
        auto found = GetAafMobId(*clip, kPidSourceReferenceSourceID, id) ? context.mobsById.find(id)
                                                                         : context.mobsById.end();
        if (found == context.mobsById.end()) {
            Note(context, "a clip references a mob outside this file - essence unresolved");
            return false;
        }
        const AafObject& mob = *found->second;
        if (AafObjectIsA(file, mob, Known().sourceMob)) {
            const std::string key = MobIdToHex(id);
            outClipName = ReadAafNameUtf8(mob);
            // An empty path is cached like any other, so media that was not found is searched for
            // and reported once, however many clips use it.
            auto cached = context.mediaByMob.find(key);
            if (cached != context.mediaByMob.end()) {
                outMediaPath = cached->second;
                outEmbedded = context.embeddedByMob[key];
                outClipName = context.clipNameByMob[key];
                // The name found on this clip's own chain goes first; the cached one, left by an
                // earlier chain to the same mob, only fills a gap.
                if (outSourceName.empty()) {
                    auto name = context.sourceNameByMob.find(key);
                    if (name != context.sourceNameByMob.end()) outSourceName = name->second;
                }
                return !outMediaPath.empty();
            }
            const AafObject* descriptor = AafChild(mob, kPidSourceMobEssenceDescription);
            if (descriptor) {
                const auto& locators = Elements(*descriptor, kPidEssenceDescriptorLocator);
                // Locators are tried in file order and the first that leads to a file is used.
                for (const auto& locator : locators) {
                    if (!AafObjectIsA(file, *locator, Known().networkLocator)) continue;
                    std::string path = LocateExternalMedia(
                        context, AafStringToUtf8(Utf16Units(*locator, kPidNetworkLocatorURLString)));
                    if (!path.empty()) {
                        outMediaPath = path;
                        break;
                    }
                }
                if (!locators.empty() && outMediaPath.empty())
                    Note(context, "external media for \"" + outClipName +
                                      "\" not found near its locator path or the AAF");
                // Reached with or without locators, so embedded essence is the fallback when
                // external media is missing, even after the message above.
                if (outMediaPath.empty()) {
                    outMediaPath = ExtractEmbeddedEssence(context, mob, descriptor, outClipName);
                    outEmbedded = !outMediaPath.empty();
                }
            }
            // The three entries are written together; the cached branch above relies on this when
            // it reads the other two maps by the same key.
            context.mediaByMob[key] = outMediaPath;
            context.embeddedByMob[key] = outEmbedded;
            context.clipNameByMob[key] = outClipName;
            if (!outSourceName.empty()) context.sourceNameByMob[key] = outSourceName;
            return !outMediaPath.empty();
        }
        const std::string name = ReadAafNameUtf8(mob);
        // The first non-empty name on the chain is kept, but a later name with a print token
        // replaces it, and of several such names the last one counts.
        if (!name.empty() && (outSourceName.empty() || AafNameHasPrintToken(name))) outSourceName = name;
        std::uint64_t slotId = 0;
        GetAafUInt(*clip, kPidSourceReferenceSourceMobSlotID, slotId);
        // A number above 32 bits is treated as a missing slot, because the cast would otherwise
        // cut it down to the number of another slot.
        const auto [hasSlot, next] = slotId <= 0xffffffffu
                                         ? SlotSourceClip(context, mob, static_cast<std::uint32_t>(slotId))
                                         : std::pair<bool, const AafObject*>{false, nullptr};
        if (!hasSlot) {
            Note(context, "mob chain broke at a missing slot");
            return false;
        }
        if (!next) {
            Note(context, "mob chain ended without a source clip");
            return false;
        }
        clip = next;
    }
    Note(context, "mob chain deeper than 8 hops - gave up");
    return false;
}

// Appends the tracks and clips of the file's first composition mob to `session`. False means that
// there is no header or no composition mob; the second case adds no message. A composition without
// any sound clip still returns true.
bool ImportAafStoredTimeline(const AafStoredFile& file, const std::string& aafPath, const std::string& mediaFolder,
                             SessionImport& session) {
    const AafObject* header = AafChild(file.root, kPidRootHeader);
    if (!header) {
        session.messages.push_back("could not open AAF: " + aafPath);
        return false;
    }
    AafImportContext context;
    context.file = &file;
    context.header = header;
    // Made absolute first, so that an AAF given by a bare file name still has a folder to search
    // for media.
    context.aafFolder = PathParent(MakeAbsolutePath(aafPath));
    context.mediaFolder = mediaFolder;
    context.session = &session;
    if (std::uint64_t aafBytes = 0; GetFileSize(aafPath, aafBytes)) context.extractLimit = aafBytes;

    const AafObject* composition = nullptr;
    if (const AafObject* content = AafChild(*header, kPidHeaderContent))
        for (const auto& mob : Elements(*content, kPidContentStorageMobs))
            if (AafObjectIsA(file, *mob, Known().compositionMob)) {
                composition = mob.get();
                break;
            }
    if (!composition) return false;
    // Has to come before the slots are walked: with empty maps every chain would end as a
    // reference outside the file.
    BuildMobLookups(context);
    session.sessionName = ReadAafNameUtf8(*composition);

    std::int64_t soundSlots = 0;
    for (const auto& slot : Elements(*composition, kPidMobSlots)) {
        const AafObject* segment = AafChild(*slot, kPidMobSlotSegment);
        if (!segment) continue;
        if (!IsSoundKind(*segment)) {
            // Tried on each further non-sound slot as long as the start is still 0, so the first
            // timecode with a non-zero start is the one kept.
            if (session.startSeconds == 0.0) FindStartTimecode(context, *segment);
            continue;
        }
        ++soundSlots;
        AafTrackWalker walker;
        walker.context = &context;
        // The index the track's name will get if it is added after the walk. Slots without clips
        // add no name, so indices stay without gaps, whereas the number in a default name counts
        // every sound slot: after one skipped slot the first track can be "Track 2" with index 0.
        walker.trackIndex = static_cast<int>(session.trackNames.size());
        walker.trackName = ReadAafStringUtf8(*slot);
        if (walker.trackName.empty()) walker.trackName = "Track " + std::to_string(soundSlots);
        std::int32_t numerator = 0, denominator = 0;
        if (AafObjectIsA(file, *slot, Known().timelineSlot) &&
            GetAafRational(*slot, kPidTimelineMobSlotEditRate, numerator, denominator) && denominator != 0)
            walker.sampleRate = static_cast<double>(numerator) / static_cast<double>(denominator);
        // Gives each slot its own range of group ids, so groups on different tracks do not share
        // one: the first slot starts at 4294967296, the second at 8589934592.
        walker.nextGroupId = soundSlots << 32;
        const std::size_t clipsBefore = session.clips.size();
        WalkAafSegment(walker, *segment, 0, GetAafComponentLength(*segment), 1.0);
        // A slot that yields no source clip (a marker slot's sequence is of sound data too) is no
        // track: it would become an empty bus.
        if (session.clips.size() > clipsBefore) session.trackNames.push_back(walker.trackName);
    }
    DestroyAafImportContext(context);
    return true;
}

// Opens the file and imports it in one call. The stored file is a local that lives until the
// import has returned, which the context's pointers into it need.
bool ImportAafTimeline(const std::string& aafPath, const std::string& mediaFolder, SessionImport& session) {
    AafStoredFile file;
    std::string error;
    AafReadOptions options;
    options.deferDataStreams = true;
    if (!ReadAafStoredFile(aafPath, file, error, options)) {
        session.messages.push_back("could not open AAF: " + aafPath);
        return false;
    }
    return ImportAafStoredTimeline(file, aafPath, mediaFolder, session);
}
