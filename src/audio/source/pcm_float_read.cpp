/*
 * Decodes interleaved frames to floats, going through an integer read where the format allows it.
 * A caller classifies the format with PcmReadKindOf and passes the kind to ReadFloatFrames, which
 * reads into the caller's buffer and hands the samples to a converter. Each converter picks an
 * AVX2 or a baseline build of one shared loop at run time.
 */
#include "audio/source/pcm_float_read.h"

#include <cstddef>

#include "audio/dsp/cpu_features.h"

namespace {

// The containers whose integer samples libsndfile decodes with its plain PCM codec.
bool PlainPcmContainer(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
        case SF_FORMAT_CAF:
            return true;
        default:
            return false;
    }
}

// Powers of two, so scaling changes only the exponent: 16384 becomes 0.5 and -32768 becomes -1.
constexpr float kShortScale = 1.0f / 32768.0f;
constexpr float kIntScale = 1.0f / 2147483648.0f;

QV_CLONE_INLINE void ShortsToFloatsBody(const std::int16_t* in, std::int64_t count, float* out) {
    for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * kShortScale;
}

QV_CLONE_INLINE void IntsToFloatsBody(const std::int32_t* in, std::int64_t count, float* out) {
    for (std::int64_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * kIntScale;
}

#ifdef QV_AVX2_CLONES
// Call only after CpuHasAvx2 returns true; a processor without AVX2 would fault on such
// instructions.
[[gnu::target("avx2")]] void ShortsToFloatsAvx2(const std::int16_t* in, std::int64_t count, float* out) {
    ShortsToFloatsBody(in, count, out);
}
[[gnu::target("avx2")]] void IntsToFloatsAvx2(const std::int32_t* in, std::int64_t count, float* out) {
    IntsToFloatsBody(in, count, out);
}
#endif

}  // namespace

PcmReadKind PcmReadKindOf(int format) {
    if (!PlainPcmContainer(format)) return PcmReadKind::Floats;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            return PcmReadKind::Shorts;
        // These widths arrive in the high bits of 32: a 24-bit 0x400000 reads as 0x40000000, which
        // scales to 0.5.
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
            return PcmReadKind::Ints;
        default:
            return PcmReadKind::Floats;
    }
}

void ShortsToFloats(const std::int16_t* in, std::int64_t count, float* out) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        ShortsToFloatsAvx2(in, count, out);
        return;
    }
#endif
    ShortsToFloatsBody(in, count, out);
}

void IntsToFloats(const std::int32_t* in, std::int64_t count, float* out) {
#ifdef QV_AVX2_CLONES
    if (CpuHasAvx2()) {
        IntsToFloatsAvx2(in, count, out);
        return;
    }
#endif
    IntsToFloatsBody(in, count, out);
}

sf_count_t ReadFloatFrames(SNDFILE* file, PcmReadKind kind, int channels, float* out, sf_count_t frames,
                           PcmReadBuffer& buffer) {
    // Zero or negative counts also go to libsndfile, so the casts below never wrap a negative
    // number into a huge size.
    if (kind == PcmReadKind::Floats || channels < 1 || frames < 1) return sf_readf_float(file, out, frames);
    const auto samples = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    if (kind == PcmReadKind::Shorts) {
        if (buffer.shorts.size() < samples) buffer.shorts.resize(samples);
        const sf_count_t got = sf_readf_short(file, buffer.shorts.data(), frames);
        // got counts frames and may fall short of the request at the end of the file; the
        // converter counts samples, so 2 stereo frames make 4.
        if (got > 0) ShortsToFloats(buffer.shorts.data(), got * channels, out);
        return got;
    }
    if (buffer.ints.size() < samples) buffer.ints.resize(samples);
    const sf_count_t got = sf_readf_int(file, buffer.ints.data(), frames);
    if (got > 0) IntsToFloats(buffer.ints.data(), got * channels, out);
    return got;
}
