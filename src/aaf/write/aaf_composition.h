#pragma once
// The composition of an exported AAF: one composition mob, "Quorvane Timeline", with a timecode
// slot, one timeline slot per track (a sequence of fillers, clips, transitions and gain or channel
// combiner groups) and an event slot of comment markers; and the two writer entry points.
//
// Design note: every clip stays at its timeline position. A Transition overlaps the components on
// both sides, so a fade-in's Filler is longer than the gap by the fade, and a fade-out is followed
// by a Filler as long as itself. Overlaps that are not crossfades keep the earlier clip whole: the
// later clip loses its head (its source offset moves on by the same amount) or, lying wholly inside,
// is dropped. A crossfade shorter than the overlap (the earlier clip's own fade-in leaves it less
// room) trims the later clip's head by the difference, so it still starts at its timecode. Track
// slot ids count from 1 and pass over 100, the timecode slot's id. Clips at equal positions keep
// their clip order, so the same input always gives the same file.

#include "aaf/write/aaf_source_essence.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One clip of the composition: a span of one essence file placed on one timeline track.
struct AafClip {
    std::string essencePath;
    std::string sourceName;         // the name of the essence's source mobs
    std::string name;               // what the clip is, for the notes: a layer, a fill's chunk; else sourceName
    std::int64_t position = 0;      // on the timeline, samples
    std::int64_t length = 0;
    std::int64_t sourceOffset = 0;  // into the essence
    std::int64_t essenceLength = 0;
    std::int32_t track = 0;
    std::int32_t fadeIn = 0;        // samples
    std::int32_t fadeOut = 0;
    float gain = 1.0f;
    AafVolumeEnvelope envelope;
    // On a multichannel track the clips of one group form one segment, each in its channel; a
    // negative group is the clip's own.
    std::int64_t group = -1;
    std::int32_t channel = 0;
};

// What the composition holds besides its clips.
struct AafSession {
    std::vector<std::string> trackNames;  // by track; a track without a name is "Track <n>"
    std::int32_t sampleRate = 48000;
    std::vector<AafMarker> markers;
    std::map<int, int> trackChannels;     // the channels of each multichannel track
    bool multichannelTracks = false;      // trackChannels apply
    float fps = 0.0f;
    float startSeconds = 0.0f;
};

struct AafGainContext {
    const std::vector<AafClip>* clips = nullptr;
    AafWriterContext* context = nullptr;
    AafObject** gainOperation = nullptr;
    AafObject** amplitudeParameter = nullptr;
    AafObject** linearInterpolation = nullptr;
};

// Counted by WrapAafSegmentWithGain, reset by every composition; the export thread writes them.
struct AafSegmentCounters {
    std::atomic<int> segmentsWritten{0};
    std::atomic<int> segmentsWithGain{0};
    std::atomic<int> segmentsWrapped{0};
};
AafSegmentCounters& GetAafSegmentCounters();

inline constexpr AafAuid kAafParameterLevel{0xe4962320, 0x2267, 0x11d3, {0x8a, 0x4c, 0x00, 0x50, 0x04, 0x0e, 0xf7, 0xd2}};
inline constexpr AafAuid kAafParameterAmplitude{0xe4962321, 0x2267, 0x11d3, {0x8a, 0x4c, 0x00, 0x50, 0x04, 0x0e, 0xf7, 0xd2}};
inline constexpr AafAuid kAafOperationMonoAudioDissolve{0x0c3bea41, 0xfc05, 0x11d2, {0x8a, 0x29, 0x00, 0x50, 0x04, 0x0e, 0xf7, 0xd2}};
inline constexpr AafAuid kAafOperationMonoAudioGain{0x9d2ea894, 0x0968, 0x11d3, {0x8a, 0x38, 0x00, 0x50, 0x04, 0x0e, 0xf7, 0xd2}};
inline constexpr AafAuid kAafOperationAudioChannelCombiner{0x6b46dd7a, 0x132d, 0x4856, {0xab, 0x21, 0x8b, 0x75, 0x1d, 0x84, 0x62, 0xec}};
inline constexpr AafAuid kAafInterpolationLinear{0x5b6c85a4, 0x0ede, 0x11d3, {0x80, 0xa9, 0x00, 0x60, 0x08, 0x14, 0x3e, 0x6f}};
inline constexpr AafAuid kAafComponentAttributeList{0x60958184, 0x47b1, 0x11d4, {0xa0, 0x1c, 0x00, 0x04, 0xac, 0x96, 0x9f, 0x50}};
inline constexpr AafAuid kAafTimelineMobAttributeList{0x107f8331, 0x1914, 0x4234, {0xb2, 0xc4, 0x5a, 0x3e, 0xb7, 0x55, 0xb7, 0xca}};

// "<n> samples (<ms> ms)", as the notes give a span of a clip; 0 ms for a rate below 1.
std::string AafSpanText(std::int64_t samples, std::int32_t rate);

// Builds the composition mob and adds it to the header; returns it (owned by the file). Clip k
// refers to the master mob masterMobIds[k]. Each clip the sequence rules cut or leave out (an
// overlap, a start before zero) is named by a line in `notes` when given, as in the log.
AafObject* BuildAafComposition(AafWriterContext& context, const std::vector<AafMobId>& masterMobIds,
                               const std::vector<AafClip>& clips, const AafSession& session,
                               std::vector<std::string>* notes = nullptr);

void InitAafSegmentContext(AafGainContext& gainContext, const std::vector<AafClip>& clips, AafWriterContext& context,
                           AafObject*& gainOperation, AafObject*& amplitudeParameter, AafObject*& linearInterpolation);

// The segment itself when no gain applies, else the outermost gain group holding it.
std::unique_ptr<AafObject> WrapAafSegmentWithGain(AafGainContext& gainContext, std::unique_ptr<AafObject> segment,
                                                  int clipIndex, std::int64_t length);

// Sets the attribute list `propertyId` (added to class `classId` on first use) of `object` to one
// tagged value (tagName, Int32 value), replacing any list it had.
bool AddAafTaggedAttribute(AafWriterContext& context, AafObject& object, const AafAuid& classId,
                           const AafAuid& propertyId, const std::string& propertyName, const std::string& tagName,
                           std::int32_t value);

void AddAafMarkers(AafWriterContext& context, AafObject& compositionMob, const std::vector<AafMarker>& markers,
                   std::int32_t sampleRate);

// Writes the file: a file source mob and master mob per essence, the composition and its markers.
// False with the reason in `error` when the file cannot be created or saved; nothing is then left
// at the path. `notes` as for BuildAafComposition.
// Simple: every clip refers to an essence of its own from its start, without fades.
bool WriteAafSimple(const std::string& aafPath, const std::vector<AafClip>& clips, const AafSession& session,
                    std::string& error, std::vector<std::string>* notes = nullptr);
// With handles: clips of one essence file share its mobs and read it from their source offset.
bool WriteAafWithHandles(const std::string& aafPath, const std::vector<AafClip>& clips, const AafSession& session,
                         std::string& error, std::vector<std::string>* notes = nullptr);
