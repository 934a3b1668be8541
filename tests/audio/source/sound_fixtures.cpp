/*
 * Builds test sounds from plain arithmetic, so a test can compute an expected sample again instead
 * of storing it. WriteChannelMarks passes ChannelMark to WriteSoundFile as the sample function,
 * and tests compare what they decode with the same call. The two interpretation functions edit one
 * shared map under its mutex, so a test that sets an entry has to clear it or later loads of that
 * path still see it.
 */
#include "audio/source/sound_fixtures.h"

#include <algorithm>

#include <cmath>
#include <numbers>

#include "audio/source/channel_interpret_map.h"

namespace qvtest {

bool WriteChannelMarks(const std::string& path, int channels, int format, std::vector<int> channelMap) {
    SoundFileShape shape;
    shape.format = format;
    shape.channels = channels;
    shape.frames = 4800;
    shape.channelMap = std::move(channelMap);
    return WriteSoundFile(path, shape, [](std::int64_t, int c) { return ChannelMark(c); });
}

void SetChannelInterpret(const std::string& path, int interpret) {
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.entries[path] = interpret;
}

void ClearChannelInterprets() {
    ChannelInterpretMap& map = GetChannelInterpretMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.entries.clear();
}

float ChannelMark(int channel) {
    // Powers of two keep sums apart: channels 0 and 2 make 0.05, which no other set of channels
    // makes.
    return 0.01f * static_cast<float>(1 << channel);
}

float Sine(double hz, double amplitude, int rate, std::int64_t i) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
}

std::vector<float> PinkNoise(std::size_t frames, float amplitude, unsigned seed) {
    std::vector<float> out(frames);
    std::uint32_t state = seed;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^23, less one, give a value from -1 up to but not
        // including 1.
        const double white = (static_cast<double>(state >> 8) / 8388608.0) - 1.0;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.96900 * b2 + white * 0.1538520;
        b3 = 0.86650 * b3 + white * 0.3104856;
        b4 = 0.55000 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        // Set after the sum, so pink takes this term from the previous frame.
        b6 = white * 0.115926;
        out[i] = static_cast<float>(pink * 0.11 * amplitude);
    }
    return out;
}

}  // namespace qvtest
