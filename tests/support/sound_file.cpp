/*
 * Writes sound files from a sample function and decodes open ones for comparison. WriteSoundFile
 * does the writing for any shape, and WriteSeededTone calls it with a fixed one. DecodeWithSeek
 * reads from a handle that the caller opened and still has to close.
 */
#include "support/sound_file.h"

#include <algorithm>
#include <cmath>

namespace qvtest {

bool WriteSoundFile(const std::string& path, const SoundFileShape& shape,
                    const std::function<float(std::int64_t, int)>& sample) {
    SF_INFO info{};
    info.samplerate = shape.rate;
    info.channels = shape.channels;
    info.format = shape.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    bool ok = true;
    // The channel map and the B-format flag belong to the header, so both are set before any
    // samples are written.
    if (!shape.channelMap.empty()) {
        // sf_command takes a non-const pointer, hence the copy.
        std::vector<int> map = shape.channelMap;
        ok = sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) ==
             SF_TRUE;
    }
    if (ok && shape.bFormat) {
        // This command answers with the format now set, not with SF_TRUE.
        ok = sf_command(file, SFC_WAVEX_SET_AMBISONIC, nullptr, SF_AMBISONIC_B_FORMAT) == SF_AMBISONIC_B_FORMAT;
    }
    std::vector<float> block;
    const std::int64_t blockFrames = 4096;
    // 10000 frames go out as 4096, 4096 and 1808. A short write clears ok and ends the loop.
    for (std::int64_t done = 0; ok && done < shape.frames; done += blockFrames) {
        const std::int64_t n = std::min(blockFrames, shape.frames - done);
        block.resize(static_cast<std::size_t>(n * shape.channels));
        for (std::int64_t i = 0; i < n; ++i) {
            for (int c = 0; c < shape.channels; ++c) {
                block[static_cast<std::size_t>(i * shape.channels + c)] = sample(done + i, c);
            }
        }
        ok = sf_writef_float(file, block.data(), n) == n;
    }
    sf_close(file);
    return ok;
}

bool WriteSeededTone(const std::string& path, int seed) {
    SoundFileShape shape;
    shape.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    shape.frames = 12000;
    return WriteSoundFile(path, shape, [&](std::int64_t i, int) {
        return static_cast<float>(0.3 * std::sin(0.01 * (seed + 1) * static_cast<double>(i)));
    });
}

std::vector<float> DecodeWithSeek(SNDFILE* file, const SF_INFO& info) {
    std::vector<float> out;
    std::vector<float> piece(static_cast<std::size_t>(777 * info.channels));
    sf_count_t got = 0;
    // Starts at the handle's current position, so the caller passes a freshly opened file. got
    // counts frames, hence the factor of channels.
    while ((got = sf_readf_float(file, piece.data(), 777)) > 0) {
        out.insert(out.end(), piece.begin(), piece.begin() + got * info.channels);
    }
    // With 2000 frames the first pass reads 777, 777 and 446; the seek goes to 1500 and adds 333
    // and 167, 2500 frames in all.
    const sf_count_t back = info.frames * 3 / 4;
    if (info.seekable && sf_seek(file, back, SEEK_SET) == back) {
        while ((got = sf_readf_float(file, piece.data(), 333)) > 0) {
            out.insert(out.end(), piece.begin(), piece.begin() + got * info.channels);
        }
    }
    return out;
}

}  // namespace qvtest
