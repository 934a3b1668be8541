#pragma once
// Loaders that keep every channel of a multichannel source: the renderer's per-channel load and the
// exporters' clip and track-clip loads.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "audio/source/source_region.h"
#include "project/layer.h"

// One region (at most 600 seconds) of a 3- to 12-channel file with a speaker layout, or, when
// `outAmbiX` is given, of a 4-channel ambisonic file (then `outRoles` is empty and *outAmbiX true).
// Resampled by the windowed sinc; kept at the file rate when the resampled length would be 0.
// Handles and `wantStereo` of the request are not used.
bool LoadSourceResampled(const std::string& path, const SourceRegionRequest& region,
                         std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles, bool* outAmbiX);

// A clip layer's source region, every channel kept, at `targetRate`. Accepts files with a layout
// and 4-channel ambisonic files; `outAmbiX`, when given, says which of the two was read. Handles
// and `wantStereo` of the request are not used.
bool LoadClipSourceResampled(const std::string& path, const SourceRegionRequest& region,
                             std::vector<std::vector<float>>& outChannels, std::vector<int>& outRoles,
                             bool* outAmbiX = nullptr);

// A fill layer of the region's `length` seconds rebuilt per channel by replaying the voice's chunk
// list (frames at `targetRate`, counted from the region's `start`, the layer's source offset, as the
// fill renderer records them), each chunk entering with an equal-power crossfade. Reads only as
// much of the source as the chunks use.
bool LoadTrackClipSource(const std::string& path, const SourceRegionRequest& region,
                         std::span<const FillChunk> chunks, std::vector<std::vector<float>>& outChannels,
                         std::vector<int>& outRoles);

// The end (exclusive) of the source frames that replaying `chunks` into `outputLength` frames reads;
// chunk parts that fall outside the output need no source.
std::int64_t FillChunkSourceFramesUsed(std::span<const FillChunk> chunks, std::int64_t outputLength);
