#pragma once
// The AAF writer in list form: one list per clip field, as tests and tools that build sessions
// column by column hold them. Each call zips the lists into clip records; a list shorter than the
// essence paths gives its field's default (an empty source name is the essence path, a missing
// group the clip's index).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "aaf/write/aaf_composition.h"

struct AafChannelLayout {
    std::vector<std::int64_t> clipGroups;
    std::vector<std::int32_t> clipChannels;
    std::map<int, int> trackChannels;
    bool enabled = false;
};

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
