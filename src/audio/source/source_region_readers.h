#pragma once
// Readers of one source region with handles before and after it, as the exporters use them.
// Each resamples by linear interpolation to the request's `targetRate` when the file rate differs,
// and reports in `outOffset` how many output frames lie before the region's start (the part of the
// pre-handle that the file could give). These readers keep the file's channels as they are, so the
// request's channel order and interpretation do not matter to them.

#include <vector>

#include "audio/source/source_file.h"
#include "audio/source/source_region.h"

// The region folded to mono (the average of all channels). True when the output is not empty.
bool ReadSourceRegionMono(const std::string& path, const SourceRegionRequest& region, std::vector<float>& out,
                          int& outOffset);

// One vector per file channel; `outChannelCount` = the file's channels. True when the first channel
// is not empty.
bool ReadSourceRegion(const std::string& path, const SourceRegionRequest& region,
                      std::vector<std::vector<float>>& outChannels, int& outOffset, int& outChannelCount);

// Stereo files give channels 0 and 1 (further channels are dropped); mono files give the average
// of all channels in `outLeft` and an empty `outRight`. True when the left output is not empty.
bool ReadSourceRegionStereo(const std::string& path, const SourceRegionRequest& region, std::vector<float>& outLeft,
                            std::vector<float>& outRight, int& outOffset, bool& outIsStereo);

// ReadSourceRegion on a file that is already open.
bool ReadSourceRegionFromFile(SourceFile& file, const SourceRegionRequest& region,
                              std::vector<std::vector<float>>& outChannels, int& outOffset);

// Brings a buffer read at `fileRate` to `targetRate` by linear interpolation: floor(n * target /
// rate) frames, output i reading position i * rate / target. No frames for a length of 0.
void ResampleLinearToRate(std::vector<float>& samples, int fileRate, int targetRate);
