/*
 * Moves audio between planar vectors and the interleaved frames libsndfile handles, and fills
 * tones and voices for the export session. The session writes its tones to disk as sources and
 * cuts its voices from the same vectors, so essence read back here can be compared with them
 * sample by sample. A file that does not open gives false or an empty result.
 */
#include "aaf/write/aaf_export_fixtures.h"

#include <sndfile.h>

#include <cmath>

namespace aaftest {

bool WriteTestWav(const std::string& path, const std::vector<std::vector<float>>& channels, int rate) {
    if (channels.empty()) return false;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    // The first channel sets the length; the others must hold at least as many samples, since the
    // loop indexes them by it.
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t c = 0; c < channels.size(); ++c) interleaved[i * channels.size() + c] = channels[c][i];
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return written == static_cast<sf_count_t>(frames);
}

std::vector<std::vector<float>> ReadTestWav(const std::string& path, int* rate) {
    // libsndfile needs the format zeroed before it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (rate != nullptr) *rate = info.samplerate;
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(info.channels),
                                             std::vector<float>(static_cast<std::size_t>(info.frames)));
    for (std::size_t i = 0; i < static_cast<std::size_t>(info.frames); ++i) {
        for (std::size_t c = 0; c < channels.size(); ++c) channels[c][i] = interleaved[i * channels.size() + c];
    }
    return channels;
}

std::vector<float> TestTone(int frames, double step, double phase, float sign) {
    std::vector<float> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // The magnitude stays within 0.25 to 0.75, so silence or a flipped sign cannot pass for
        // the tone.
        samples[static_cast<std::size_t>(i)] =
            sign * static_cast<float>(0.25 + 0.5 * std::fabs(std::sin(step * i + phase)));
    }
    return samples;
}

Voice TestVoice(int layerIndex, float start, std::vector<float> left, std::vector<float> right) {
    Voice voice;
    InitVoice(voice);
    // The count and the stereo flag are taken before the moves below empty the vectors.
    voice.frameCount = static_cast<int>(left.size());
    voice.stereo = !right.empty();
    voice.left = std::move(left);
    voice.right = std::move(right);
    voice.start = start;
    voice.placedStart = start;
    // Assumes 48 kHz samples: 48,000 of them last 1.0 s.
    voice.duration = static_cast<float>(voice.frameCount) / 48000.0f;
    voice.layerIndex = layerIndex;
    voice.eventIdx = -1;
    return voice;
}

}  // namespace aaftest
