#pragma once
// Sound files written by the tests with libsndfile.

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

// A quarter-second 16-bit mono tone whose pitch follows seed, so that two seeds give two different
// files. False when it cannot be written.
bool WriteSeededTone(const std::string& path, int seed);

// Every frame of an open file as floats, read in uneven pieces, then again from a seek back into its
// last quarter when it seeks: what two opens of one file must agree on.
std::vector<float> DecodeWithSeek(SNDFILE* file, const SF_INFO& info);

}  // namespace qvtest
