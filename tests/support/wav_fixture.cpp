#include "support/wav_fixture.h"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace qvtest {

bool WriteTestWav(const std::string& path, double seconds, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(std::llround(seconds * rate));
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (sf_count_t i = 0; i < frames; ++i) {
        const float value = 0.25f * static_cast<float>(std::sin(6.283185307 * 440.0 * i / rate));
        for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(i * channels + c)] = value;
    }
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

}  // namespace qvtest
