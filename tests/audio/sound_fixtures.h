#pragma once
// Sound files written by the tests with libsndfile, and small signal generators.

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvtest {

struct SoundFileShape {
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    int rate = 48000;
    int channels = 1;
    std::int64_t frames = 0;
    std::vector<int> channelMap;  // SF_CHANNEL_MAP_* values, written when not empty
    bool bFormat = false;         // WAVEX ambisonic B-format flag
};

// sample(frame, channel) gives every sample. False when libsndfile refuses the file or the map.
bool WriteSoundFile(const std::string& path, const SoundFileShape& shape,
                    const std::function<float(std::int64_t, int)>& sample);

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
