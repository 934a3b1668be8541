/*
 * Checks that PCM files read through integers give the same floats, bit for bit, as libsndfile's
 * own float reading. Each case is written to a file and read twice, once by sf_readf_float and
 * once by ReadFloatFrames in uneven pieces. The conversions from shorts and ints are also tested
 * directly on chosen values. Everything runs with AVX2 disallowed and then allowed, through a
 * setting that outlives the call, so each test ends by allowing it again.
 */
#include "audio/source/pcm_float_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "support/temp_dir.h"

namespace {

// The kind is what PcmReadKindOf must make of the format libsndfile reports on opening.
struct PcmCase {
    const char* name;
    int format;
    int channels;
    PcmReadKind kind;
};

// Every plain PCM width in each container that reads it through integers, and formats that keep
// libsndfile's own floats.
const std::vector<PcmCase>& PcmCases() {
    // 16-bit samples go through shorts, the 8, 24 and 32-bit ones through ints. FLAC keeps
    // libsndfile's floats although its sample format is PCM_16 too, so the container counts as
    // well as the width.
    static const std::vector<PcmCase> cases = {
        {"wav16_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, PcmReadKind::Shorts},
        {"wav16_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, PcmReadKind::Shorts},
        {"wav24_three", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 3, PcmReadKind::Ints},
        {"wav32_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, PcmReadKind::Ints},
        {"wavu8_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, PcmReadKind::Ints},
        {"wavex24_six", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, PcmReadKind::Ints},
        {"aiff16_stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, PcmReadKind::Shorts},
        {"aiffs8_mono", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, PcmReadKind::Ints},
        {"aiff24_stereo", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, PcmReadKind::Ints},
        {"w64_32_mono", SF_FORMAT_W64 | SF_FORMAT_PCM_32, 1, PcmReadKind::Ints},
        {"rf64_16_stereo", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, PcmReadKind::Shorts},
        {"caf24_stereo", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 2, PcmReadKind::Ints},
        {"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, PcmReadKind::Floats},
        {"flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, PcmReadKind::Floats},
        {"wav_ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, PcmReadKind::Floats},
    };
    return cases;
}

constexpr sf_count_t kFrames = 5004;  // even: 8-bit AIFF pads an odd count

// Full-range integers, the extremes among them, written as the case's format.
std::string WriteCaseFile(const qvtest::TempDir& dir, const PcmCase& c) {
    const std::string path = dir.File(std::string(c.name) + ".snd");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = c.channels;
    info.format = c.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    std::vector<std::int32_t> samples(static_cast<std::size_t>(kFrames * c.channels));
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned arithmetic wraps by definition, so the sequence is the same on every run and
        // covers the whole 32-bit range.
        state = state * 1664525u + 1013904223u;
        samples[i] = static_cast<std::int32_t>(state);
    }
    // Set after the loop so that the extremes are sure to occur. Narrower formats keep the high
    // bits: in a 16-bit file INT32_MIN becomes -32768 and INT32_MAX becomes 32767.
    samples[0] = INT32_MIN;
    samples[1] = INT32_MAX;
    samples[2] = 0;
    samples[3] = -1;
    const bool written = sf_writef_int(file, samples.data(), kFrames) == kFrames;
    sf_close(file);
    return written ? path : std::string{};
}

// The whole file as sf_readf_float gives it.
std::vector<float> LibraryFloats(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> floats(static_cast<std::size_t>(info.frames * info.channels));
    // Cut to the frames really read, so a short read shows up as a wrong size in the test.
    floats.resize(static_cast<std::size_t>(sf_readf_float(file, floats.data(), info.frames) * info.channels));
    sf_close(file);
    return floats;
}

// The whole file through ReadFloatFrames in reads of uneven sizes, with one buffer throughout.
std::vector<float> ReaderFloats(const std::string& path, PcmReadKind& kind) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    kind = PcmReadKindOf(info.format);
    std::vector<float> floats(static_cast<std::size_t>(info.frames * info.channels) + 64);
    PcmReadBuffer buffer;
    sf_count_t done = 0;
    // The first five reads cover 3413 of the 5004 frames, the sixth asks for 4096 where 1591 are
    // left, and the seventh finds the end. Odd sizes such as 7 and 333 also leave the vector code
    // with remainders to handle.
    const sf_count_t sizes[] = {1, 7, 1024, 333, 2048, 4096};
    for (int i = 0;; ++i) {
        const sf_count_t got = ReadFloatFrames(file, kind, info.channels, floats.data() + done * info.channels,
                                               sizes[i % 6], buffer);
        // The only way out of the loop; it takes a failed read as well as the end of the file.
        if (got < 1) break;
        done += got;
    }
    sf_close(file);
    floats.resize(static_cast<std::size_t>(done * info.channels));
    return floats;
}

TEST(PcmFloatReadTest, ReadsTheFloatsLibsndfileGivesToTheBitInBothCopies) {
    qvtest::TempDir dir;
    for (const bool avx2 : {false, true}) {
        AllowAvx2(avx2);
        for (const PcmCase& c : PcmCases()) {
            SCOPED_TRACE(std::string(c.name) + (avx2 ? " avx2" : " baseline"));
            const std::string path = WriteCaseFile(dir, c);
            ASSERT_FALSE(path.empty());
            const std::vector<float> expected = LibraryFloats(path);
            ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFrames * c.channels));
            PcmReadKind kind = PcmReadKind::Floats;
            const std::vector<float> got = ReaderFloats(path, kind);
            EXPECT_EQ(kind, c.kind);
            ASSERT_EQ(got.size(), expected.size());
            // Compared as bytes, so a difference in the last bit or in the sign of a zero fails.
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
        }
    }
    AllowAvx2(true);
}

TEST(PcmFloatReadTest, ConvertsEveryShortAndTheIntegerExtremesExactly) {
    std::vector<std::int16_t> shorts;
    // The counter is an int because a 16-bit one could not pass 32767 to end the loop.
    for (int v = -32768; v <= 32767; ++v) shorts.push_back(static_cast<std::int16_t>(v));
    // Several of these do not fit the 24 significant bits of a float: 16777217 rounds to 16777216,
    // INT32_MAX - 64 down to 2147483520, and INT32_MAX up to 2147483648, which gives exactly 1.0.
    const std::vector<std::int32_t> ints = {INT32_MIN, INT32_MIN + 1, -256, -1, 0, 1, 255, 256,
                                            (1 << 24) + 1, INT32_MAX - 64, INT32_MAX};
    for (const bool avx2 : {false, true}) {
        AllowAvx2(avx2);
        std::vector<float> fromShorts(shorts.size());
        ShortsToFloats(shorts.data(), static_cast<std::int64_t>(shorts.size()), fromShorts.data());
        for (std::size_t i = 0; i < shorts.size(); ++i) {
            // Exact equality is fair: a short fits a float without rounding, and dividing by a
            // power of two only changes the exponent.
            ASSERT_EQ(fromShorts[i], static_cast<float>(shorts[i]) / 32768.0f) << shorts[i];
        }
        std::vector<float> fromInts(ints.size());
        IntsToFloats(ints.data(), static_cast<std::int64_t>(ints.size()), fromInts.data());
        for (std::size_t i = 0; i < ints.size(); ++i) {
            // The one rounding is the step from int to float; the division by 2^31 that follows is
            // exact.
            EXPECT_EQ(fromInts[i], static_cast<float>(static_cast<double>(static_cast<float>(ints[i])) / 2147483648.0))
                << ints[i];
        }
    }
    AllowAvx2(true);
}

}  // namespace
