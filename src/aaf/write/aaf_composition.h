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
#include <memory>
#include <string>
#include <vector>

struct AafGainContext {
    const std::vector<AafVolumeEnvelope>* volumeEnvelopes = nullptr;
    const std::vector<float>* gains = nullptr;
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

// Builds the composition mob and adds it to the header; returns it (owned by the file).
AafObject* BuildAafComposition(AafWriterContext& context, const std::vector<AafMobId>& masterMobIds,
                               const std::vector<std::int64_t>& positions, const std::vector<std::int64_t>& lengths,
                               const std::vector<std::int64_t>& sourceOffsets, const std::vector<std::int32_t>& tracks,
                               const std::vector<std::string>& trackNames, std::int32_t sampleRate,
                               const std::vector<std::int32_t>& fadeIns, const std::vector<std::int32_t>& fadeOuts,
                               const std::vector<AafVolumeEnvelope>& volumeEnvelopes, const std::vector<float>& gains,
                               const AafChannelLayout& channelLayout, float fps, float startSeconds);

void InitAafSegmentContext(AafGainContext& gainContext, const std::vector<AafVolumeEnvelope>& volumeEnvelopes,
                           AafObject*& gainOperation, const std::vector<float>& gains, AafWriterContext& context,
                           AafObject*& amplitudeParameter, AafObject*& linearInterpolation);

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

bool WriteAafSimple(const std::string& aafPath, const std::vector<std::string>& essencePaths,
                    const std::vector<std::string>& sourceNames, const std::vector<std::int64_t>& positions,
                    const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& essenceLengths,
                    const std::vector<std::int32_t>& tracks, const std::vector<std::string>& trackNames,
                    std::int32_t sampleRate, const std::vector<AafMarker>& markers,
                    const std::vector<AafVolumeEnvelope>& volumeEnvelopes, const std::vector<float>& gains,
                    const AafChannelLayout& channelLayout, float fps, float startSeconds);

bool WriteAafWithHandles(const std::string& aafPath, const std::vector<std::string>& essencePaths,
                         const std::vector<std::string>& sourceNames, const std::vector<std::int64_t>& positions,
                         const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& sourceOffsets,
                         const std::vector<std::int64_t>& essenceLengths, const std::vector<std::int32_t>& tracks,
                         const std::vector<std::string>& trackNames, std::int32_t sampleRate,
                         const std::vector<std::int32_t>& fadeIns, const std::vector<std::int32_t>& fadeOuts,
                         const std::vector<AafMarker>& markers, const std::vector<AafVolumeEnvelope>& volumeEnvelopes,
                         const std::vector<float>& gains, const AafChannelLayout& channelLayout, float fps,
                         float startSeconds);
