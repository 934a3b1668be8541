#pragma once
// Frames read as floats, the same floats sf_readf_float gives, but faster for plain integer PCM.
//
// libsndfile turns an integer PCM sample into a float one sample at a time: the integer converted,
// then scaled by a power of two. Both steps are exact for 8, 16 and 24 bits, and for 32 bits the
// conversion rounds as the processor's vector conversion does, so reading the integers
// (sf_readf_short, which for 16 bits is the file's bytes as they are, or sf_readf_int) and scaling
// them here in vector lanes gives the same bits. Other formats read through sf_readf_float.

#include <sndfile.h>

#include <cstdint>
#include <vector>

// The integers of the read in progress, kept by a reader between calls so a read allocates nothing
// once it has grown to the largest count asked for.
struct PcmReadBuffer {
    std::vector<std::int16_t> shorts;
    std::vector<std::int32_t> ints;
};

// How frames of a format are best read: 16-bit integers, 32-bit integers, or libsndfile's floats.
enum class PcmReadKind { Shorts, Ints, Floats };
PcmReadKind PcmReadKindOf(int format);

// Reads up to `frames` frames of `channels` channels into `out` as floats; the frames read, as
// sf_readf_float returns them.
sf_count_t ReadFloatFrames(SNDFILE* file, PcmReadKind kind, int channels, float* out, sf_count_t frames,
                           PcmReadBuffer& buffer);

// The floats of `count` integers as sf_readf_float gives them: 16-bit samples scaled by 2^-15, and
// 32-bit ones (sf_readf_int's, any PCM width placed in the high bits) by 2^-31.
void ShortsToFloats(const std::int16_t* in, std::int64_t count, float* out);
void IntsToFloats(const std::int32_t* in, std::int64_t count, float* out);
