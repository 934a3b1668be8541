#pragma once
// Sound files written by the tests with libsndfile, and small signal generators.

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sound_file.h"

namespace qvtest {

// 4800 frames at 48 kHz in which channel c holds ChannelMark(c) throughout.
bool WriteChannelMarks(const std::string& path, int channels, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                       std::vector<int> channelMap = {});

// Sets how the loaders read one path; ClearChannelInterprets forgets every such setting.
void SetChannelInterpret(const std::string& path, int interpret);
void ClearChannelInterprets();

// A distinct constant per channel (0.01, 0.02, 0.04, ...), so that a mix shows which channels went where.
float ChannelMark(int channel);

// Sine of `hz` with peak `amplitude` at frame `i`.
float Sine(double hz, double amplitude, int rate, std::int64_t i);

// Deterministic pink noise (Kellet's filter over a linear congruential white source).
std::vector<float> PinkNoise(std::size_t frames, float amplitude, unsigned seed);

}  // namespace qvtest
