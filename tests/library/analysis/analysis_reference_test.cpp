// Every feature of a set of generated files (mono, stereo, 5.1; short and long; silence, noise,
// tones, clicks; integer and float samples, damaged floats) against the values kept below, to the
// bit, with and without the wide-vector copies of the loops. Run with QV_PRINT_ANALYSIS_REFERENCE=1
// to print the table the analysis gives now. A second table keeps what the analysis gave when its
// spectra came from KISS FFT, which the features must stay close to.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/dsp/cpu_features.h"
#include "foundation/quick_file_hash.h"
#include "library/analysis/sound_analysis.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"

namespace {

// Used in place of M_PI, which standard C++ does not promise. The tones in the files are built
// from it, so a change here could change samples, and with them the kept bit patterns.
constexpr double kReferencePi = 3.14159265358979323846;

// A repeatable noise sample in [-1, 1) for frame i of channel c.
float ReferenceNoise(std::int64_t i, int c, std::uint32_t seed) {
    // The arithmetic is unsigned, so it wraps modulo 2^32 by definition instead of overflowing.
    // The frame multiplier is odd, so frames below 2^32 of one channel and seed start from
    // different states.
    std::uint32_t state = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(c) * 40503u + seed;
    state ^= state >> 15;
    state *= 2246822519u;
    state ^= state >> 13;
    state *= 3266489917u;
    state ^= state >> 16;
    // The division is done in double, which holds all 32 bits exactly, and rounds to float once at
    // the end. A state of 0 gives -1, and a state of 2147483648 gives 0.
    return static_cast<float>(static_cast<double>(state) / 2147483648.0 - 1.0);
}

double ReferenceSine(double hz, std::int64_t i, int rate) {
    // The phase comes from the frame number and not from a running sum, so no rounding error
    // builds up over a long file. At 1000 Hz and a rate of 48000, frame 12 is 12000 / 48000 = 0.25
    // of a cycle, so the result is 1.
    return std::sin(2.0 * kReferencePi * hz * static_cast<double>(i) / rate);
}

// The recipe for one generated file. The samples are computed on demand, so even the 31 second
// file needs no buffer here.
struct ReferenceFile {
    // Becomes the file name, with .wav added, and must equal the name of the row at the same place
    // in both tables.
    const char* name;
    // A libsndfile format word: the container type combined with the sample type.
    int format;
    int rate;
    int channels;
    std::int64_t frames;
    // The speaker of each channel, in channel order. It is left empty for every file but
    // surround_51_mapped.
    std::vector<int> map;
    // Called with the frame and the channel, both from 0, and returns that one sample. The
    // functions in the list capture nothing and depend on their arguments alone.
    std::function<float(std::int64_t, int)> sample;
};

// The order fixes what each channel number means: index 3 is the LFE channel, which the sample
// function of surround_51_mapped picks out with c == 3.
const std::vector<int> kMap51 = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                                 SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};

// Builds a new list on each call, always with the same contents in the same order. The tests pair
// paths, files and table rows by index, so a file added, removed or moved here needs the same
// change in both tables. Some frequencies follow from the frame counts: mono_square_96k flips
// every 150 frames, so its period is 300 frames and its tone 96000 / 300 = 320 Hz.
std::vector<ReferenceFile> ReferenceFiles() {
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int pcm24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // Float samples can hold NaN and infinity, which the integer formats cannot, so
    // mono_damaged_float has to use this one.
    const int flt = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    return {
        {"mono_tone_short", pcm16, 48000, 1, 14000, {},
         [](std::int64_t i, int) { return static_cast<float>(0.4 * ReferenceSine(440.0, i, 48000)); }},
        {"mono_one_block", pcm16, 48000, 1, 2048, {},
         [](std::int64_t i, int) { return static_cast<float>(0.3 * ReferenceSine(1000.0, i, 48000)); }},
        {"mono_hit_decay", pcm16, 48000, 1, 48000, {},
         [](std::int64_t i, int) {
             // The decay reaches exp(-3), about 0.05, at the last frame, so the tone falls from
             // 0.4 to about 0.02. The noise does not decay: at 0.05 it is weaker than the tone at
             // the start and stronger at the end.
             const double decay = std::exp(-3.0 * static_cast<double>(i) / 48000.0);
             return static_cast<float>(0.4 * decay * ReferenceSine(83.0, i, 48000) + 0.05 * ReferenceNoise(i, 0, 11));
         }},
        {"mono_long_clicks", pcm24, 44100, 1, 44100 * 31, {},
         [](std::int64_t i, int) {
             // The position within the current click. 22050 frames are half a second at 44100, so
             // the 31 seconds hold 62 clicks. A click spans 110 whole cycles of 220 Hz, so each
             // one starts at the same phase of the tone.
             const std::int64_t at = i % 22050;
             // A straight rise over 441 frames, which is 10 ms, and then an exponential fall. Both
             // parts give 1 at frame 441, so the envelope has no jump there; by frame 2441 it is
             // down to exp(-1), about 0.37.
             const double ramp = at < 441 ? static_cast<double>(at) / 441.0 : std::exp(-(at - 441) / 2000.0);
             return static_cast<float>(0.6 * ramp * ReferenceSine(220.0, i, 44100) + 0.01 * ReferenceNoise(i, 0, 3));
         }},
        {"mono_silence", pcm16, 48000, 1, 48000, {}, [](std::int64_t, int) { return 0.0f; }},
        {"mono_white_noise", flt, 48000, 1, 96000, {},
         [](std::int64_t i, int) { return 0.5f * ReferenceNoise(i, 0, 5); }},
        {"mono_damaged_float", flt, 48000, 1, 30000, {},
         [](std::int64_t i, int) {
             // Puts NaN at frames 17, 5017 and so on up to 25017, and infinity at 3, 7003 and so
             // on up to 28003: 6 and 5 damaged samples among 30000. The two series never meet, so
             // the order of the two tests does not matter.
             if (i % 5000 == 17) return std::numeric_limits<float>::quiet_NaN();
             if (i % 7000 == 3) return std::numeric_limits<float>::infinity();
             return static_cast<float>(0.5 * ReferenceSine(330.0, i, 48000));
         }},
        {"mono_square_96k", pcm16, 96000, 1, 100000, {},
         [](std::int64_t i, int) { return (i / 150) % 2 == 0 ? 0.99f : -0.99f; }},
        {"stereo_tone_and_noise", pcm24, 48000, 2, 480000, {},
         [](std::int64_t i, int c) {
             // 60 + 37 * 7 is a tone of 319 Hz.
             const double tone = 0.3 * ReferenceSine(60.0 + 37.0 * 7, i, 48000);
             // The channel passed is always 0, so both sides get the same noise, added on the left
             // and subtracted on the right. The sum of the two channels is then the tone alone and
             // their difference the noise alone.
             const double noise = 0.05 * ReferenceNoise(i, 0, 9);
             return static_cast<float>(c == 0 ? tone + noise : tone - noise);
         }},
        {"stereo_dual_mono", pcm16, 48000, 2, 70000, {},
         [](std::int64_t i, int) {
             // The channel number is ignored, also for the noise, so both sides are equal sample
             // for sample.
             return static_cast<float>(0.2 * ReferenceSine(523.25, i, 48000) + 0.02 * ReferenceNoise(i, 0, 21));
         }},
        {"stereo_one_side_silent", flt, 44100, 2, 50000, {},
         [](std::int64_t i, int c) {
             // The product of the two sines is a 2500 Hz tone that swells and fades with the 3 Hz
             // one. It starts from zero and first reaches full swing after a quarter of the slow
             // cycle, 44100 / 12 = 3675 frames. The left channel stays at exact zero throughout.
             return c == 0 ? 0.0f : static_cast<float>(0.7 * ReferenceSine(2500.0, i, 44100) * ReferenceSine(3.0, i, 44100));
         }},
        {"surround_51_mapped", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 48000, 6, 150000, kMap51,
         [](std::int64_t i, int c) {
             // The LFE channel carries a tone louder than that of any other channel. The pitch
             // kept for this file is 0x4315fe05, about 150 Hz, which is the tone of channel 0 and
             // not this one at 40 Hz.
             if (c == 3) return static_cast<float>(0.8 * ReferenceSine(40.0, i, 48000));
             // Level and frequency both rise with the channel number, from 0.1 at 150 Hz on
             // channel 0 to 0.6 at 900 Hz on channel 5. The noise takes the real channel number,
             // so it differs from channel to channel.
             return static_cast<float>(0.1 * (c + 1) * ReferenceSine(150.0 * (c + 1), i, 48000) +
                                       0.03 * ReferenceNoise(i, c, 77));
         }},
        {"surround_51_unmapped", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 60000, {},
         [](std::int64_t i, int c) { return 0.2f * ReferenceNoise(i, c, 123) * (c == 2 ? 0.1f : 1.0f); }},
    };
}

// Every value the analysis computes from the samples, as bit patterns, in a fixed order.
std::vector<std::uint32_t> FeatureBits(const LibraryFile& row) {
    std::vector<float> values = {row.duration,    row.sampleRate,      row.weight,          row.highRatio,
                                 row.bandCentre,  row.peakToRmsDb,     row.peakPos,         row.zeroCrossRate,
                                 row.crestDb,     row.rmsDb,           row.temporalCentroid, row.spectralFlux,
                                 row.pitchHz,     row.pitchCents,      row.pitchConfidence, row.flatness,
                                 row.harmonicRatio, row.inharmonicity, row.onsetPos,        row.riseTime};
    for (float band : row.bandEnergy) values.push_back(band);
    std::vector<std::uint32_t> bits;
    for (float v : values) {
        std::uint32_t b;
        // Copying the bytes is the defined way to read a float's bits. Comparing bits is stricter
        // than comparing floats: 0.0 and -0.0 differ, while a NaN equals a NaN of the same
        // pattern, which == would deny.
        std::memcpy(&b, &v, sizeof b);
        bits.push_back(b);
    }
    // The integers are stored as numbers, not as float patterns. The note of the 440 Hz file is
    // 0x45, which is 69, and a value of -1 wraps to 0xffffffff, as seen where no pitch was found.
    bits.push_back(static_cast<std::uint32_t>(row.midiNote));
    bits.push_back(static_cast<std::uint32_t>(row.channels));
    bits.push_back(static_cast<std::uint32_t>(row.bits));
    bits.push_back(static_cast<std::uint32_t>(row.layoutClass));
    return bits;
}

// One table row. The name takes no part in the analysis; the tests check it first, so a table out
// of step with the file list stops the test instead of comparing the wrong files.
struct ReferenceRow {
    const char* name;
    std::vector<std::uint32_t> bits;
};

// The values the analysis gave when this table was made.
const std::vector<ReferenceRow> kReferenceRows = {
    {"mono_tone_short", {0x3e955555, 0x473b8000, 0x3eae8027, 0x39c29cff, 0x3e99ae98, 0x4040892c, 0x3c5f864a, 0x3d95cbec, 0x4040892c, 0xc12f7a15, 0x3f000fda, 0x385e965a, 0x43dc0266, 0x3d96fce9, 0x3f7fff17, 0x39ae513b, 0x3f7b98fe, 0x3a5bae21, 0x00000000, 0x3c2ec33e, 0x392b6bbf, 0x3f800000, 0x399d996a, 0x38941763, 0x3936d1e3, 0x00000045, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_one_block", {0x3d2ec33e, 0x473b8000, 0x3f06967f, 0x38b30ba0, 0x3efff45e, 0x404133d2, 0x3bc00000, 0x3e2a0000, 0x404133d2, 0xc157a0a1, 0x3eff7f30, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x372516ff, 0x3f7a1575, 0x00000000, 0x00000000, 0x3baec33e, 0x37989626, 0x39ff67b3, 0x3f800000, 0x382fd8ba, 0x379e912a, 0xffffffff, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_hit_decay", {0x3f800000, 0x473b8000, 0x3f800000, 0x3f45be8d, 0x3f23408c, 0x4136710c, 0x3b565b7a, 0x3f3d8bf2, 0x4136710c, 0xc193e989, 0x3e3c183a, 0x3c8057a3, 0x42a8e252, 0x4228f144, 0x3f7b04b1, 0x3f3960e0, 0x3e514f1b, 0x3d93f67f, 0x00000000, 0x3caec33e, 0x3eeacdd3, 0x3d8c1760, 0x3e00ad34, 0x3ecb003b, 0x3f800000, 0x00000028, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_long_clicks", {0x41f80000, 0x472c4400, 0x3f7a95c4, 0x3f188b45, 0x3f153c68, 0x417ee1a7, 0x3f51275c, 0x3f800000, 0x417ee1a7, 0xc1a221aa, 0x3efc3b42, 0x3d810019, 0x435c1556, 0x3f27ddae, 0x3f7eafa0, 0x3f101e32, 0x3eb38b34, 0x3af9ab0d, 0x00000000, 0x3c3e37c6, 0x3c9906d9, 0x3f800000, 0x3dd28e24, 0x3ea8d0aa, 0x3f537ae4, 0x00000039, 0x00000001, 0x00000018, 0xffffffff}},
    {"mono_silence", {0x3f800000, 0x473b8000, 0x3f000000, 0x00000000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xc2c80000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xffffffff, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_white_noise", {0x40000000, 0x473b8000, 0x3f800000, 0x3f6ae49b, 0x3f4a0301, 0x40987d24, 0x3ea46a7f, 0x3f800000, 0x40987d24, 0xc12c9375, 0x3effbc7f, 0x3c857ffa, 0x00000000, 0x00000000, 0x00000000, 0x3f5896c5, 0x3d9b4ba3, 0x00000000, 0x00000000, 0x3baec33e, 0x3c62f8e5, 0x3d7a4dff, 0x3dfad2a0, 0x3ecf2084, 0x3f800000, 0xffffffff, 0x00000001, 0x00000020, 0xffffffff}},
    {"mono_damaged_float", {0x3f200000, 0x473b8000, 0x3f3259ab, 0x3e0ffab1, 0x3eb488e0, 0x4040c054, 0x3c5a740e, 0x3d656042, 0x4040c054, 0xc1108475, 0x3f000088, 0x3d95ce9e, 0x43a50060, 0x3ffc3519, 0x3f7ff35e, 0x3b943980, 0x3f597901, 0x39f51696, 0x00000000, 0x3baec33e, 0x3a9500fd, 0x3f800000, 0x3c1937af, 0x3cf6a54d, 0x3d999b39, 0x00000040, 0x00000001, 0x00000020, 0xffffffff}},
    {"mono_square_96k", {0x3f855555, 0x47bb8000, 0x3f800000, 0x3f07af2c, 0x3f0bab74, 0x00000000, 0x00000000, 0x3cda3c21, 0x00000000, 0xbdb3819b, 0x3effff58, 0x39366e27, 0x43a0003a, 0x4242c43c, 0x3f800000, 0x3d09edfc, 0x3f01fade, 0x3abbe54a, 0x00000000, 0x00000000, 0x3ac64ce4, 0x3f800000, 0x3f0a3e16, 0x3f0d819c, 0x3f060147, 0x0000003f, 0x00000001, 0x00000010, 0xffffffff}},
    {"stereo_tone_and_noise", {0x41200000, 0x473b8000, 0x3f800000, 0x3f23664e, 0x3f187048, 0x4040a8c7, 0x3ccccccd, 0x3d59bc8d, 0x4040a8c7, 0xc1577c6b, 0x3f000000, 0x3c3b9723, 0x439f8050, 0x422d1b5f, 0x3f7ff3d1, 0x3f1a2310, 0x3ea9287d, 0x3b09e8da, 0x00000000, 0x3baec33e, 0x3c46c6ed, 0x3f800000, 0x3de3be7b, 0x3eb7fc75, 0x3f66c58b, 0x0000003f, 0x00000002, 0x00000018, 0xffffffff}},
    {"stereo_dual_mono", {0x3fbaaaab, 0x473b8000, 0x3f798512, 0x3f07ca14, 0x3f088255, 0x40739828, 0x3e9bd4b3, 0x3de47095, 0x40739828, 0xc187ae39, 0x3f000464, 0x3c1e40f2, 0x4402c573, 0xbf0c9d16, 0x3f7e4642, 0x3f00c0eb, 0x3ee673f7, 0x3ab27d9a, 0x00000000, 0x3baec33e, 0x3c00bcb1, 0x3f800000, 0x3d8d3822, 0x3e620bd3, 0x3f0d14f3, 0x00000048, 0x00000002, 0x00000010, 0xffffffff}},
    {"stereo_one_side_silent", {0x3f911fed, 0x472c4400, 0x3f3c0cba, 0x3f7ffbed, 0x3f33325c, 0x40bd997a, 0x3d978d50, 0x3ee83e42, 0x40bd997a, 0xc170b4f1, 0x3f02dd28, 0x3d986529, 0x451c5f6f, 0x410fbaef, 0x3f7dd8f0, 0x370d95c4, 0x3f7e47fc, 0x3a3c2422, 0x00000000, 0x3d6dc5b8, 0x34d31485, 0x36329223, 0x38781047, 0x3f800000, 0x35eda857, 0x00000063, 0x00000002, 0x00000020, 0xffffffff}},
    {"surround_51_mapped", {0x40480000, 0x473b8000, 0x3f775188, 0x3f012afc, 0x3f1516c2, 0x4102c9d6, 0x3d9457ed, 0x3e8224c1, 0x4102c9d6, 0xc191c80b, 0x3efffb2d, 0x3b84a07d, 0x4315fe05, 0x42137228, 0x3f7efbe9, 0x3f12b829, 0x3eefadbf, 0x3a549afe, 0x00000000, 0x3c2ec33e, 0x3cb01bf9, 0x3f3350e5, 0x3f800000, 0x3ea39c2a, 0x3f4be133, 0x00000032, 0x00000006, 0x00000018, 0x00000006}},
    {"surround_51_unmapped", {0x3fa00000, 0x473b8000, 0x3f800000, 0x3f6b3c39, 0x3f4a5193, 0x4124720b, 0x3f4c779a, 0x3f800000, 0x4124720b, 0xc1d558ff, 0x3f00dca6, 0x3c02fd97, 0x00000000, 0x00000000, 0x00000000, 0x3f777896, 0x3dad8286, 0x00000000, 0x00000000, 0x3baec33e, 0x3c5521c6, 0x3d758ad3, 0x3df853e5, 0x3eccc819, 0x3f800000, 0xffffffff, 0x00000006, 0x00000010, 0xffffffff}},
};

// The values the analysis gave while its spectra came from KISS FFT (kiss_fftr), before its own
// transform took over.
const std::vector<ReferenceRow> kKissReferenceRows = {
    {"mono_tone_short", {0x3e955555, 0x473b8000, 0x3eae802b, 0x39c29c55, 0x3e99ae97, 0x4040892c, 0x3c5f864a, 0x3d95cbec, 0x4040892c, 0xc12f7a15, 0x3f000fda, 0x385e9b38, 0x43dc0266, 0x3d96fce9, 0x3f7fff17, 0x39ae4a5b, 0x3f7b98fe, 0x3a5bae1b, 0x00000000, 0x3c2ec33e, 0x392b6a6a, 0x3f800000, 0x399d9a52, 0x38940fe9, 0x3936d02d, 0x00000045, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_one_block", {0x3d2ec33e, 0x473b8000, 0x3f06967d, 0x38b2f9ee, 0x3efff45f, 0x404133d2, 0x3bc00000, 0x3e2a0000, 0x404133d2, 0xc157a0a1, 0x3eff7f30, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x371f561b, 0x3f7a1576, 0x00000000, 0x00000000, 0x3baec33e, 0x37988bcb, 0x39ff6881, 0x3f800000, 0x382fe9c3, 0x379e48ed, 0xffffffff, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_hit_decay", {0x3f800000, 0x473b8000, 0x3f800000, 0x3f45be8d, 0x3f23408c, 0x4136710c, 0x3b565b7a, 0x3f3d8bf2, 0x4136710c, 0xc193e989, 0x3e3c183a, 0x3c8057a3, 0x42a8e252, 0x4228f144, 0x3f7b04b1, 0x3f3960e0, 0x3e514f1b, 0x3d93f680, 0x00000000, 0x3caec33e, 0x3eeacdd2, 0x3d8c1760, 0x3e00ad34, 0x3ecb003b, 0x3f800000, 0x00000028, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_long_clicks", {0x41f80000, 0x472c4400, 0x3f7a95c4, 0x3f188b45, 0x3f153c68, 0x417ee1a7, 0x3f51275c, 0x3f800000, 0x417ee1a7, 0xc1a221aa, 0x3efc3b42, 0x3d810019, 0x435c1556, 0x3f27ddae, 0x3f7eafa0, 0x3f101e32, 0x3eb38b34, 0x3af9ab1a, 0x00000000, 0x3c3e37c6, 0x3c9906d9, 0x3f800000, 0x3dd28e25, 0x3ea8d0aa, 0x3f537ae4, 0x00000039, 0x00000001, 0x00000018, 0xffffffff}},
    {"mono_silence", {0x3f800000, 0x473b8000, 0x3f000000, 0x00000000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xc2c80000, 0x3f000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0xffffffff, 0x00000001, 0x00000010, 0xffffffff}},
    {"mono_white_noise", {0x40000000, 0x473b8000, 0x3f800000, 0x3f6ae49b, 0x3f4a0301, 0x40987d24, 0x3ea46a7f, 0x3f800000, 0x40987d24, 0xc12c9375, 0x3effbc7f, 0x3c857ffa, 0x00000000, 0x00000000, 0x00000000, 0x3f5896c5, 0x3d9b4ba3, 0x00000000, 0x00000000, 0x3baec33e, 0x3c62f8e5, 0x3d7a4dff, 0x3dfad29f, 0x3ecf2084, 0x3f800000, 0xffffffff, 0x00000001, 0x00000020, 0xffffffff}},
    {"mono_damaged_float", {0x3f200000, 0x473b8000, 0x3f3259ab, 0x3e0ffab1, 0x3eb488e0, 0x4040c054, 0x3c5a740e, 0x3d656042, 0x4040c054, 0xc1108475, 0x3f000088, 0x3d95ce9e, 0x43a50060, 0x3ffc3519, 0x3f7ff35e, 0x3b93ae88, 0x3f597901, 0x39f51796, 0x00000000, 0x3baec33e, 0x3a9500fe, 0x3f800000, 0x3c1937ad, 0x3cf6a54a, 0x3d999b39, 0x00000040, 0x00000001, 0x00000020, 0xffffffff}},
    {"mono_square_96k", {0x3f855555, 0x47bb8000, 0x3f800000, 0x3f07af2c, 0x3f0bab74, 0x00000000, 0x00000000, 0x3cda3c21, 0x00000000, 0xbdb3819b, 0x3effff58, 0x39366e6f, 0x43a0003a, 0x4242c43c, 0x3f800000, 0x3d09ee05, 0x3f01fade, 0x3abbe548, 0x00000000, 0x00000000, 0x3ac64ce5, 0x3f800000, 0x3f0a3e16, 0x3f0d819c, 0x3f060147, 0x0000003f, 0x00000001, 0x00000010, 0xffffffff}},
    {"stereo_tone_and_noise", {0x41200000, 0x473b8000, 0x3f800000, 0x3f23664e, 0x3f187048, 0x4040a8c7, 0x3ccccccd, 0x3d59bc8d, 0x4040a8c7, 0xc1577c6b, 0x3f000000, 0x3c3b9723, 0x439f8050, 0x422d1b5f, 0x3f7ff3d1, 0x3f1a2310, 0x3ea9287c, 0x3b09e8da, 0x00000000, 0x3baec33e, 0x3c46c6ed, 0x3f800000, 0x3de3be7b, 0x3eb7fc75, 0x3f66c58b, 0x0000003f, 0x00000002, 0x00000018, 0xffffffff}},
    {"stereo_dual_mono", {0x3fbaaaab, 0x473b8000, 0x3f798512, 0x3f07ca14, 0x3f088255, 0x40739828, 0x3e9bd4b3, 0x3de47095, 0x40739828, 0xc187ae39, 0x3f000464, 0x3c1e40f3, 0x4402c573, 0xbf0c9d16, 0x3f7e4642, 0x3f00c0eb, 0x3ee673f7, 0x3ab27d96, 0x00000000, 0x3baec33e, 0x3c00bcb0, 0x3f800000, 0x3d8d3822, 0x3e620bd3, 0x3f0d14f3, 0x00000048, 0x00000002, 0x00000010, 0xffffffff}},
    {"stereo_one_side_silent", {0x3f911fed, 0x472c4400, 0x3f3c0cb9, 0x3f7ffbed, 0x3f33325c, 0x40bd997a, 0x3d978d50, 0x3ee83e42, 0x40bd997a, 0xc170b4f1, 0x3f02dd28, 0x3d98652a, 0x451c5f6f, 0x410fbaef, 0x3f7dd8f0, 0x370ad86e, 0x3f7e47fc, 0x3a3c241d, 0x00000000, 0x3d6dc5b8, 0x34d30955, 0x363289b2, 0x38781533, 0x3f800000, 0x35ec2e3e, 0x00000063, 0x00000002, 0x00000020, 0xffffffff}},
    {"surround_51_mapped", {0x40480000, 0x473b8000, 0x3f775188, 0x3f012afc, 0x3f1516c2, 0x4102c9d6, 0x3d9457ed, 0x3e8224c1, 0x4102c9d6, 0xc191c80b, 0x3efffb2d, 0x3b84a07d, 0x4315fe05, 0x42137228, 0x3f7efbe9, 0x3f12b829, 0x3eefadbf, 0x3a549b03, 0x00000000, 0x3c2ec33e, 0x3cb01bf9, 0x3f3350e5, 0x3f800000, 0x3ea39c2a, 0x3f4be133, 0x00000032, 0x00000006, 0x00000018, 0x00000006}},
    {"surround_51_unmapped", {0x3fa00000, 0x473b8000, 0x3f800000, 0x3f6b3c39, 0x3f4a5193, 0x4124720b, 0x3f4c779a, 0x3f800000, 0x4124720b, 0xc1d558ff, 0x3f00dca6, 0x3c02fd97, 0x00000000, 0x00000000, 0x00000000, 0x3f777896, 0x3dad8286, 0x00000000, 0x00000000, 0x3baec33e, 0x3c5521c6, 0x3d758ad3, 0x3df853e5, 0x3eccc819, 0x3f800000, 0xffffffff, 0x00000006, 0x00000010, 0xffffffff}},
};

// The places in FeatureBits of the features the spectra feed: weight, high ratio, band centre,
// spectral flux, flatness, harmonic ratio, inharmonicity and the five band energies.
constexpr std::size_t kSpectralFeatures[] = {2, 3, 4, 11, 15, 16, 17, 20, 21, 22, 23, 24};

// Undoes the bit copy of FeatureBits, for comparisons that allow a tolerance. It suits only
// positions 0 to 24: the later ones hold integers, and 0xffffffff read as a float is a NaN.
float BitsAsFloat(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// GoogleTest makes a new fixture for each test, so each one writes its own set of files into its
// own directory.
class AnalysisReferenceTest : public ::testing::Test {
protected:
    // The switch is not part of the fixture and would outlast the test. The bit-exact test ends
    // with it off, or may return early from a failed ASSERT, and TearDown runs in both cases.
    void TearDown() override { AllowAvx2(true); }

    // Writes every reference file; their paths in the order of ReferenceFiles().
    std::vector<std::string> WriteReferenceFiles() {
        std::vector<std::string> paths;
        for (const ReferenceFile& file : ReferenceFiles()) {
            qvtest::SoundFileShape shape;
            shape.format = file.format;
            shape.rate = file.rate;
            shape.channels = file.channels;
            shape.frames = file.frames;
            shape.channelMap = file.map;
            paths.push_back(dir_.File(std::string(file.name) + ".wav"));
            // ASSERT macros need a function that returns void, so a failed write is only recorded
            // here and the loop goes on. Callers must check HasFailure() before they use the
            // paths.
            EXPECT_TRUE(qvtest::WriteSoundFile(paths.back(), shape, file.sample)) << file.name;
        }
        return paths;
    }

    // A member and not a local of WriteReferenceFiles, so that the directory lives as long as the
    // test that reads the files.
    qvtest::TempDir dir_;
};

TEST_F(AnalysisReferenceTest, FeaturesEqualTheKeptValuesToTheBit) {
    // Only the presence of the variable counts, so a value of 0 also switches printing on.
    const bool print = std::getenv("QV_PRINT_ANALYSIS_REFERENCE") != nullptr;
    const std::vector<std::string> paths = WriteReferenceFiles();
    ASSERT_FALSE(HasFailure());
    // A second call gives the same order as the one inside WriteReferenceFiles, so paths[f] is the
    // file described by files[f].
    const std::vector<ReferenceFile> files = ReferenceFiles();
    // Prints rows in the source form of kReferenceRows, ready to replace it, and returns without
    // comparing anything. The output does not belong in kKissReferenceRows, whose values come from
    // another transform.
    if (print) {
        FftScratch scratch;
        for (std::size_t f = 0; f < files.size(); ++f) {
            // A fresh row for each file, so that nothing from the file before can pass for a
            // result of this one.
            LibraryFile row = InitLibraryFile();
            ASSERT_TRUE(AnalyseAudioFile(paths[f], row, &scratch)) << files[f].name;
            std::printf("    {\"%s\", {", files[f].name);
            const std::vector<std::uint32_t> bits = FeatureBits(row);
            for (std::size_t b = 0; b < bits.size(); ++b) std::printf("%s0x%08x", b ? ", " : "", bits[b]);
            std::printf("}},\n");
        }
        return;
    }
    // Checked before the loop because the rows are indexed by file number.
    ASSERT_EQ(kReferenceRows.size(), files.size());
    // Both passes are held to the same rows, so the wide and baseline loops must round alike at
    // every step. A fused multiply-add in only one of them, which rounds once instead of twice,
    // could already break this.
    for (const bool wide : {true, false}) {
        AllowAvx2(wide);
        // Each pass gets its own scratch, shared by its files in list order, so the baseline pass
        // takes over no buffers from the wide one.
        FftScratch scratch;
        for (std::size_t f = 0; f < files.size(); ++f) {
            SCOPED_TRACE(std::string(files[f].name) + (wide ? " (wide vectors)" : " (baseline)"));
            // Compares the text of the names; the two pointers come from separate literals and
            // need not be equal.
            ASSERT_STREQ(kReferenceRows[f].name, files[f].name);
            LibraryFile row = InitLibraryFile();
            ASSERT_TRUE(AnalyseAudioFile(paths[f], row, &scratch));
            EXPECT_EQ(FeatureBits(row), kReferenceRows[f].bits);
            // The analysis also fills in the hash and size of the file. They are checked against a
            // direct call and not against a table, so they need no kept values.
            std::uint64_t hash = 0;
            std::uint64_t size = 0;
            ASSERT_TRUE(QuickFileHash(paths[f], hash, size));
            EXPECT_EQ(row.hash, hash);
            EXPECT_EQ(row.size, size);
        }
    }
}

// The spectral features within rounding of what KISS FFT's spectra gave, and every other feature
// the same to the bit. The spectral features lie in 0 .. 1. Most move in their seventh or eighth
// digit; the most, 1.7e-5, is the flatness of a tone, which the rounding noise in the bins far
// from the tone decides, in either transform.
TEST_F(AnalysisReferenceTest, SpectralFeaturesStayNearTheKissTransformValues) {
    // This test leaves the vector switch alone and makes one pass; that both kinds of loop agree
    // is settled by the bit-exact test.
    const std::vector<std::string> paths = WriteReferenceFiles();
    ASSERT_FALSE(HasFailure());
    const std::vector<ReferenceFile> files = ReferenceFiles();
    ASSERT_EQ(kKissReferenceRows.size(), files.size());
    FftScratch scratch;
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f].name);
        ASSERT_STREQ(kKissReferenceRows[f].name, files[f].name);
        LibraryFile row = InitLibraryFile();
        ASSERT_TRUE(AnalyseAudioFile(paths[f], row, &scratch));
        const std::vector<std::uint32_t> bits = FeatureBits(row);
        const std::vector<std::uint32_t>& kiss = kKissReferenceRows[f].bits;
        // Guards the index into the kept row below, and stops the test if FeatureBits gained a
        // value that this table lacks.
        ASSERT_EQ(bits.size(), kiss.size());
        for (std::size_t b = 0; b < bits.size(); ++b) {
            const bool spectral = std::find(std::begin(kSpectralFeatures), std::end(kSpectralFeatures), b) !=
                                  std::end(kSpectralFeatures);
            if (spectral) {
                // The tolerance is absolute, about three times the largest difference seen. That
                // one is feature 15 of mono_damaged_float: 0x3b943980 against 0x3b93ae88, or about
                // 0.0045235 against 0.0045069.
                EXPECT_NEAR(BitsAsFloat(bits[b]), BitsAsFloat(kiss[b]), 5e-5) << "feature " << b;
            } else {
                // Covers pitch, level, timing and the integers. They are compared as patterns, so
                // one changed bit fails, and an integer never has to be read as a float.
                EXPECT_EQ(bits[b], kiss[b]) << "feature " << b;
            }
        }
    }
}

}  // namespace
