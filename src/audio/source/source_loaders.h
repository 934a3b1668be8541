#pragma once
// Loaders that keep every channel of a multichannel source: the renderer's per-channel load and the
// exporters' clip and track-clip loads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "project/layer.h"

// One region (at most 600 seconds) of a 3- to 12-channel file with a speaker layout, or, when
// `outAmbiX` is given, of a 4-channel ambisonic file (then `outRoles` is empty and *outAmbiX true).
// Resampled by the windowed sinc; kept at the file rate when the resampled length would be 0.
bool LoadSourceResampled(const std::string& path, float start, float length, int targetRate,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles,
                         bool* outAmbiX);

// A clip layer's source region, every channel kept, at `targetRate`. Accepts files with a layout
// and 4-channel ambisonic files.
bool LoadClipSourceResampled(const std::string& path, float sourceOffset, float sourceDuration, int targetRate,
                             int channelOrder, std::vector<std::vector<float>>& outChannels,
                             std::vector<int>& outRoles);

// A fill layer of `duration` seconds rebuilt per channel by replaying the voice's chunk list (frames
// at `targetRate`, counted from the layer's `sourceOffset` as the fill renderer records them), each
// chunk entering with an equal-power crossfade. Reads only as much of the source as the chunks use.
bool LoadTrackClipSource(const std::string& path, float sourceOffset, float duration,
                         std::span<const FillChunk> chunks, int targetRate, int channelOrder,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles);

// The end (exclusive) of the source frames that replaying `chunks` into `outputLength` frames reads;
// chunk parts that fall outside the output need no source.
std::int64_t FillChunkSourceFramesUsed(std::span<const FillChunk> chunks, std::int64_t outputLength);
