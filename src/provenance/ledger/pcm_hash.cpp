#include "provenance/ledger/pcm_hash.h"

#include <memory>
#include <vector>

#include "audio/source/sndfile_open.h"
#include "foundation/quick_file_hash.h"
#include "foundation/text_encoding.h"

namespace {

inline std::uint64_t FoldLittleEndian(std::uint64_t hash, std::uint64_t value, int byteCount) {
    for (int b = 0; b < byteCount; ++b) {
        hash = (hash ^ ((value >> (8 * b)) & 0xffu)) * kQuickHashPrime;
    }
    return hash;
}

}  // namespace

std::uint64_t FoldPcmSamples(std::uint64_t hash, const int* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = FoldLittleEndian(hash, static_cast<std::uint32_t>(samples[i]), 4);
    return hash;
}

std::uint64_t HashPcm(const std::string& path) {
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenRegularSndFileForRead(path, info));
    if (!file) return 0;
    const int channels = info.channels;
    if (channels <= 0 || info.frames <= 0) return 0;

    const sf_count_t chunkFrames = 65536 / channels + 1;
    std::vector<int> buffer(std::size_t(chunkFrames) * std::size_t(channels));
    std::uint64_t hash = kQuickHashBasis;
    std::int64_t total = 0;
    while (true) {
        const sf_count_t frames = sf_readf_int(file.get(), buffer.data(), chunkFrames);
        if (frames <= 0) break;
        hash = FoldPcmSamples(hash, buffer.data(), std::size_t(frames) * std::size_t(channels));
        total += frames;
    }
    file.reset();
    if (total == 0) return 0;
    hash = FoldLittleEndian(hash, static_cast<std::uint64_t>(total), 8);
    hash = FoldLittleEndian(hash, static_cast<std::uint32_t>(channels), 4);
    return hash == 0 ? 1 : hash;
}

std::string FormatPcmHash(std::uint64_t hash) { return hash == 0 ? std::string() : FormatHex64(hash); }
