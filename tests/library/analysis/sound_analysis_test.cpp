// Sound analysis of files written by the test: signals, layouts, metadata chunks and bad input.

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "library/analysis/sound_analysis.h"
#include "library/scan/stored_weights.h"
#include "support/sound_file.h"
#include "support/temp_dir.h"
#include "support/test_constants.h"

namespace {

using qvtest::kRate;
using qvtest::kPi;

using SampleFn = std::function<float(std::int64_t, int)>;

// A string left empty means that WriteTaggedWav writes no such chunk, so a test sets just the
// fields it wants present.
struct Chunks {
    std::string bextDescription;
    std::string comment;
    std::string title;
    std::string artist;
    std::string ixml;
};

// A 24-bit WAV with optional bext, strings and iXML, written through libsndfile.
bool WriteTaggedWav(const std::string& path, int channels, std::int64_t frames, const SampleFn& sample,
                    const Chunks& chunks) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    bool ok = true;
    // Metadata goes in ahead of the first sample: libsndfile writes the header when audio starts
    // and takes neither a bext nor a custom chunk after that.
    if (!chunks.bextDescription.empty()) {
        // Zeroing the struct pads a short description with NULs and leaves the other bext fields
        // blank.
        SF_BROADCAST_INFO bext{};
        // The field is fixed-size and need not end in a NUL.
        std::memcpy(bext.description, chunks.bextDescription.data(),
                    std::min(chunks.bextDescription.size(), sizeof(bext.description)));
        // The `ok && ...` form skips later calls once one has failed, but control still reaches
        // sf_close, so the handle is released on failure as well.
        ok = ok && sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof(bext)) == SF_TRUE;
    }
    if (!chunks.comment.empty()) ok = ok && sf_set_string(file, SF_STR_COMMENT, chunks.comment.c_str()) == 0;
    if (!chunks.title.empty()) ok = ok && sf_set_string(file, SF_STR_TITLE, chunks.title.c_str()) == 0;
    if (!chunks.artist.empty()) ok = ok && sf_set_string(file, SF_STR_ARTIST, chunks.artist.c_str()) == 0;
    if (!chunks.ixml.empty()) {
        SF_CHUNK_INFO chunk{};
        // The id is four raw characters without a terminator, so its length is given in id_size.
        std::memcpy(chunk.id, "iXML", 4);
        chunk.id_size = 4;
        // SF_CHUNK_INFO takes a non-const pointer, hence a local copy, which has to stay alive
        // until sf_set_chunk returns.
        std::string data = chunks.ixml;
        chunk.datalen = static_cast<unsigned>(data.size());
        chunk.data = data.data();
        ok = ok && sf_set_chunk(file, &chunk) == SF_ERR_NO_ERROR;
    }
    // Holds one interleaved frame and is reused for the whole file. The sample function is asked
    // in frame order, channel by channel, so a generator that keeps state gives repeatable output.
    std::vector<float> frame(channels);
    for (std::int64_t i = 0; i < frames && ok; ++i) {
        for (int c = 0; c < channels; ++c) frame[c] = sample(i, c);
        // sf_writef_float returns the number of frames written, so anything but 1 is a failed
        // write and ends the loop.
        ok = sf_writef_float(file, frame.data(), 1) == 1;
    }
    sf_close(file);
    return ok;
}

// Appends the low `bytes` bytes of value, lowest first, as RIFF stores numbers: 0x1234 with 2
// bytes gives 34 12. At most 4 bytes may be asked for, since shifting a 32-bit value by 32 or more
// is undefined.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int b = 0; b < bytes; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xff));
}

// A 16-bit mono WAV of one second of a 440 Hz tone with an iXML chunk before its data.
std::string HandMadeWav(const std::string& ixml) {
    // The 16-byte PCM format block, in its fixed order: format tag 1 (PCM), one channel, sample
    // rate, bytes per second (rate x 2), bytes per frame (2), bits per sample (16).
    std::string fmt;
    PutLe(fmt, 1, 2);
    PutLe(fmt, 1, 2);
    PutLe(fmt, kRate, 4);
    PutLe(fmt, kRate * 2, 4);
    PutLe(fmt, 2, 2);
    PutLe(fmt, 16, 2);
    std::string data;
    for (int i = 0; i < kRate; ++i) {
        // The cast through uint16_t keeps the two's complement bits of negative samples, so -1 is
        // stored as ff ff. The amplitude of 16000 stays well inside the 16-bit range.
        PutLe(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * kPi * 440.0 * i / kRate)))), 2);
    }
    std::string body = "WAVE";
    // Appends one RIFF chunk to the body. The size field holds the unpadded length, while the
    // payload itself is padded to an even length so the next chunk starts on a word boundary: 5
    // bytes are recorded as 5 and take up 6.
    auto chunk = [&](const char* id, std::string payload) {
        body += id;
        PutLe(body, static_cast<std::uint32_t>(payload.size()), 4);
        if (payload.size() % 2) payload.push_back('\0');
        body += payload;
    };
    chunk("fmt ", fmt);
    chunk("iXML", ixml);
    chunk("data", data);
    std::string file = "RIFF";
    // The RIFF size counts what follows it, starting with "WAVE", so the first 8 bytes of the file
    // are not part of it.
    PutLe(file, static_cast<std::uint32_t>(body.size()), 4);
    return file + body;
}

// GoogleTest builds a new fixture for each test, so files never leak from one test to another.
// Within one test the analyses share scratch_, so they also show that a used scratch does not
// disturb the next file.
class SoundAnalysisTest : public ::testing::Test {
protected:
    // Writes a float WAV and returns its path. A channel map switches the container to WAVEX,
    // which can carry speaker positions. A failed write is reported but the path is still
    // returned, as ASSERT macros cannot be used in a function that returns a value.
    std::string Write(const std::string& name, std::int64_t frames, const SampleFn& sample, int channels = 1,
                      std::vector<int> map = {}, int rate = kRate) {
        qvtest::SoundFileShape shape;
        shape.rate = rate;
        shape.channels = channels;
        shape.frames = frames;
        // The map has to be tested here, before the move below empties it.
        shape.format = (map.empty() ? SF_FORMAT_WAV : SF_FORMAT_WAVEX) | SF_FORMAT_FLOAT;
        shape.channelMap = std::move(map);
        const std::string path = dir_.File(name);
        EXPECT_TRUE(qvtest::WriteSoundFile(path, shape, sample)) << name;
        return path;
    }
    // Starts from a fresh default row and returns it even when failure is expected, so a test can
    // check what a rejected file leaves behind.
    LibraryFile Analyse(const std::string& path, bool expectOk = true) {
        LibraryFile row = InitLibraryFile();
        EXPECT_EQ(AnalyseAudioFile(path, row, &scratch_), expectOk) << path;
        return row;
    }
    qvtest::TempDir dir_;
    FftScratch scratch_;
};

// The phase is computed for kRate, so a file written at another rate needs its own sine, as the 8
// kHz test has.
float Sine(double hz, std::int64_t i, double amplitude = 0.5) {
    return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
}

TEST_F(SoundAnalysisTest, SineHasPitchHarmonicsAndFormat) {
    const std::string path = Write("Tone_A440.wav", kRate * 2, [](std::int64_t i, int) { return Sine(440.0, i); });
    const LibraryFile row = Analyse(path);
    EXPECT_EQ(row.path, path);
    EXPECT_EQ(row.name, "Tone_A440");
    EXPECT_EQ(row.channels, 1);
    EXPECT_EQ(row.sampleRate, kRate);
    EXPECT_EQ(row.bits, 32);
    EXPECT_FLOAT_EQ(row.duration, 2.0f);
    EXPECT_GT(row.mtime, 0);
    EXPECT_EQ(row.fileId.size(), 16u);
    EXPECT_NE(row.hash, 0u);
    EXPECT_GT(row.size, 0u);
    EXPECT_EQ(row.layoutClass, kLayoutUndetermined);
    EXPECT_NEAR(row.pitchHz, 440.0f, 2.0f);
    EXPECT_EQ(row.midiNote, 69);
    EXPECT_GT(row.pitchConfidence, 0.3f);
    // A sine of amplitude 0.5 has an RMS of 0.354, about -9.03 dB. Its peak lies a factor of
    // sqrt(2) above that, which is the 3.01 dB crest expected next.
    EXPECT_NEAR(row.rmsDb, 20.0f * std::log10(0.5f / std::sqrt(2.0f)), 0.1f);
    EXPECT_NEAR(row.crestDb, 3.01f, 0.1f);
    EXPECT_EQ(row.peakToRmsDb, row.crestDb);
    EXPECT_GT(row.harmonicRatio, 0.5f);
    EXPECT_LT(row.inharmonicity, 0.01f);
    EXPECT_LT(row.flatness, 0.1f);
    EXPECT_LT(row.bandEnergy[2], 0.01f);
    // The weight is the position of the frequency on a log scale from 100 Hz (0) to 8000 Hz (1):
    // (2.643 - 2) / (3.903 - 2) = 0.338.
    EXPECT_NEAR(row.weight, (std::log10(440.0f) - 2.0f) / (std::log10(8000.0f) - 2.0f), 0.03f);
    EXPECT_FLOAT_EQ(row.bandEnergy[1], 1.0f);  // 440 Hz lies in 150..750 Hz
    EXPECT_NEAR(row.bandCentre, 0.3f, 0.05f);
    // A sine crosses zero twice per cycle, 880 times a second here. The stored rate is crossings
    // per sample times 4, about 0.073 at 48 kHz.
    EXPECT_NEAR(row.zeroCrossRate, 2.0f * 440.0f / kRate * 4.0f, 0.002f);
    EXPECT_NEAR(row.temporalCentroid, 0.5f, 0.01f);
    EXPECT_LT(row.spectralFlux, 0.01f);
    EXPECT_FLOAT_EQ(row.onsetPos, 0.0f);
    // Without a scratch the call gives the same row.
    LibraryFile again = InitLibraryFile();
    ASSERT_TRUE(AnalyseAudioFile(path, again));
    EXPECT_EQ(again.pitchHz, row.pitchHz);
    EXPECT_EQ(again.weight, row.weight);
}

TEST_F(SoundAnalysisTest, NoiseIsFlatAndBright) {
    // State of a linear congruential generator that relies on unsigned wraparound. Both signals
    // share it, white noise continuing where pink stopped, so the order of the two Write calls
    // decides the samples, and each run produces the same ones.
    std::uint32_t state = 1;
    double b0 = 0, b1 = 0, b2 = 0;
    // Pink noise (three-pole approximation) and white noise.
    const std::string pink = Write("pink.wav", kRate * 3, [&](std::int64_t, int) {
        state = state * 1103515245u + 12345u;
        // The top 24 bits give 0 to 16777215. Dividing by 8388608 and subtracting 1 maps them to
        // -1 up to just under 1, before scaling to 0.3.
        const double white = ((state >> 8) / 8388608.0 - 1.0) * 0.3;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return static_cast<float>(b0 + b1 + b2 + white * 0.1848);
    });
    const std::string white = Write("white.wav", kRate * 3, [&](std::int64_t, int) {
        state = state * 1103515245u + 12345u;
        return static_cast<float>(((state >> 8) / 8388608.0 - 1.0) * 0.3);
    });
    const LibraryFile pinkRow = Analyse(pink);
    const LibraryFile whiteRow = Analyse(white);
    EXPECT_GT(whiteRow.flatness, 0.5f);
    EXPECT_GT(pinkRow.flatness, 0.05f);
    EXPECT_GT(whiteRow.weight, 0.9f);
    EXPECT_GT(whiteRow.highRatio, 0.6f);
    EXPECT_LT(pinkRow.highRatio, whiteRow.highRatio);
    EXPECT_GT(whiteRow.spectralFlux, 0.0f);
    // Exactly 1 although white noise has energy in the other bands too: the bands are scaled to
    // the strongest one, not to their sum. White noise has equal energy per hertz, so the wide top
    // band wins.
    EXPECT_FLOAT_EQ(whiteRow.bandEnergy[4], 1.0f);
    EXPECT_EQ(whiteRow.pitchHz, 0.0f);
    EXPECT_EQ(whiteRow.midiNote, -1);
}

TEST_F(SoundAnalysisTest, ClicksGiveOnsetAndRiseTime) {
    // Silence for 1 s, then bursts every 0.5 s rising linearly over 10 ms and decaying quickly.
    const std::string path = Write("clicks.wav", kRate * 4, [](std::int64_t i, int) {
        if (i < kRate) return 0.0f;
        // Frames since the current burst began. The period is half a second, so the envelope
        // restarts every 24000 frames.
        const std::int64_t t = (i - kRate) % (kRate / 2);
        const double rise = kRate * 0.010;
        // Climbs from 0 to 1 over 480 frames, then decays with a time constant of 10 ms, which
        // leaves near silence long before the next burst.
        const double env = t < rise ? t / rise : std::exp(-(t - rise) / (kRate * 0.01));
        return static_cast<float>(env * Sine(1000.0, i, 0.8));
    });
    const LibraryFile row = Analyse(path);
    // The 192000 frames make 93.75 blocks of 2048, counted as 94. The first burst starts at frame
    // 48000, and 48000 / 2048 = 23.4 puts it in block 23.
    EXPECT_NEAR(row.onsetPos, 23.0f / 94.0f, 0.02f);  // the first loud block of 94
    EXPECT_NEAR(row.riseTime, 0.008f, 0.004f);          // 10%-90% of a 10 ms ramp
    EXPECT_GT(row.crestDb, 6.0f);
}

// Silence would mean the logarithm of zero and ratios of 0 / 0. The row must hold fixed values
// instead: -100 dB for the level, 0.5 for weight and temporal centroid, 0 for the rest checked
// here.
TEST_F(SoundAnalysisTest, SilenceKeepsDefaults) {
    const LibraryFile row = Analyse(Write("silence.wav", kRate * 3, [](std::int64_t, int) { return 0.0f; }));
    EXPECT_EQ(row.rmsDb, -100.0f);
    EXPECT_EQ(row.crestDb, 0.0f);
    for (float band : row.bandEnergy) EXPECT_EQ(band, 0.0f);
    EXPECT_EQ(row.weight, 0.5f);
    EXPECT_EQ(row.highRatio, 0.0f);
    EXPECT_EQ(row.flatness, 0.0f);
    EXPECT_EQ(row.temporalCentroid, 0.5f);
    EXPECT_EQ(row.pitchHz, 0.0f);
    EXPECT_EQ(row.pitchConfidence, 0.0f);
    EXPECT_EQ(row.riseTime, 0.0f);
}

TEST_F(SoundAnalysisTest, LfeStaysOutOfTheMix) {
    // Only the LFE channel carries sound: with it left out the mix is silent.
    const auto lfeOnly = [](int lfe) {
        // The inner lambda captures lfe by value because it outlives the call that made it; a
        // reference would dangle.
        return [lfe](std::int64_t i, int c) { return c == lfe ? Sine(50.0, i, 0.9) : 0.0f; };
    };
    const std::vector<int> map51 = {SF_CHANNEL_MAP_LEFT,     SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                    SF_CHANNEL_MAP_LFE,      SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    LibraryFile mapped = Analyse(Write("mapped51.wav", kRate, lfeOnly(3), 6, map51));
    EXPECT_EQ(mapped.layoutClass, kLayout51);
    EXPECT_EQ(mapped.rmsDb, -100.0f);
    // Without a map the layout stays undetermined, yet channel 3 of six is still treated as the
    // LFE, going by the channel count alone.
    LibraryFile unmapped = Analyse(Write("plain6.wav", kRate, lfeOnly(3), 6));
    EXPECT_EQ(unmapped.layoutClass, kLayoutUndetermined);
    EXPECT_EQ(unmapped.rmsDb, -100.0f);
    // Nine channels without a map are a sound field: every channel counts.
    LibraryFile field = Analyse(Write("field9.wav", kRate, lfeOnly(3), 9));
    // One channel at 0.9 averaged over nine gives 0.1, about -23 dB, comfortably above the limit.
    EXPECT_GT(field.rmsDb, -40.0f);
    // The other channels are averaged, LFE excluded: one channel at 0.5 of five gives 0.1.
    LibraryFile one = Analyse(Write("front.wav", kRate, [](std::int64_t i, int c) {
                                  return c == 0 ? Sine(440.0, i, 0.5) : c == 3 ? Sine(50.0, i, 0.9) : 0.0f;
                              }, 6, map51));
    // The expected level is about -23.0 dB. Dividing by six channels instead of five would give
    // about -24.6 dB, outside the tolerance.
    EXPECT_NEAR(one.rmsDb, 20.0f * std::log10(0.1f / std::sqrt(2.0f)), 0.1f);
}

TEST_F(SoundAnalysisTest, MetadataWords) {
    const auto tone = [](std::int64_t i, int) { return Sine(440.0, i); };
    Chunks chunks;
    chunks.bextDescription = "Heavy door slam";
    chunks.comment = "door slam";  // already inside the description
    chunks.title = "Slam Take";
    chunks.artist = "Field Team";
    chunks.ixml = "<BWFXML><USER><Description>wooden</Description><Notes>close mic</Notes>"
                  "<Keywords>door;wood</Keywords><CatID>DOORWood</CatID></USER></BWFXML>";
    // The words "air blow" occur in none of the chunks above, so finding them in the tags shows
    // that they come from the AIRBlow at the start of the file name.
    const std::string path = dir_.File("AIRBlow_door.wav");
    ASSERT_TRUE(WriteTaggedWav(path, 1, kRate, tone, chunks));
    LibraryFile row = Analyse(path);
    EXPECT_EQ(row.bits, 24);
    EXPECT_EQ(row.description, "Heavy door slam wooden close mic");
    // rfind with position 0 can match just at the start, which makes this a prefix test. The tags
    // may go on after it, and the next check looks for one such added word.
    EXPECT_EQ(row.tags.rfind("Slam Take Field Team door;wood DOORWood air blow ", 0), 0u) << row.tags;
    EXPECT_NE(row.tags.find("aerate"), std::string::npos);

    // No bext: the title becomes the description; a designed CatID adds no words.
    Chunks plain;
    plain.title = "Whoosh";
    const std::string designed = dir_.File("DSGNMisc_thing.wav");
    ASSERT_TRUE(WriteTaggedWav(designed, 1, kRate, tone, plain));
    row = Analyse(designed);
    EXPECT_EQ(row.description, "Whoosh");
    EXPECT_EQ(row.tags, "Whoosh");

    // An iXML chunk over 1 MiB reads as absent (written by hand: libsndfile keeps chunks it
    // writes small).
    const std::string big = dir_.File("big.wav");
    // The tagged text is 30 bytes long and the padding 1 MiB less 20, so the chunk is 10 bytes
    // over the limit.
    ASSERT_TRUE(qvtest::WriteFileBytes(big, HandMadeWav("<Description>big</Description>" +
                                                        std::string((1u << 20) - 20, ' '))));
    row = Analyse(big);
    EXPECT_EQ(row.description, "");
    // The same path with a small chunk must yield its description, which shows that the size
    // caused the empty result above and not the hand-made file layout.
    ASSERT_TRUE(qvtest::WriteFileBytes(big, HandMadeWav("<Description>small</Description>")));
    row = Analyse(big);
    EXPECT_EQ(row.description, "small");
}

TEST_F(SoundAnalysisTest, OnlyTheFirstThirtySecondsCount) {
    // 90 s at 8 kHz: the peak at 20 s and silence after 30 s.
    const int rate = 8000;
    const std::string path = Write("long.wav", rate * 90, [&](std::int64_t i, int) {
        if (i == rate * 20) return 0.9f;
        if (i >= rate * 30) return 0.0f;
        return static_cast<float>(0.1 * std::sin(2.0 * kPi * 300.0 * i / rate));
    }, 1, {}, rate);
    const LibraryFile row = Analyse(path);
    EXPECT_FLOAT_EQ(row.duration, 90.0f);
    // The position is relative to the 30 s analysed, giving 0.667; against the full 90 s it would
    // be 0.222. The duration still reports the whole file.
    EXPECT_NEAR(row.peakPos, 20.0f / 30.0f, 1e-4f);
    EXPECT_NEAR(row.temporalCentroid, 0.5f, 0.01f);
}

TEST_F(SoundAnalysisTest, BadInput) {
    LibraryFile row = InitLibraryFile();
    EXPECT_FALSE(AnalyseAudioFile(dir_.File("missing.wav"), row));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("text.wav"), "not audio"));
    EXPECT_FALSE(AnalyseAudioFile(dir_.File("text.wav"), row));
    // Shorter than one complete block.
    const LibraryFile untouched = Analyse(Write("short.wav", 1000, [](std::int64_t i, int) { return Sine(440.0, i); }), false);
    // A failed analysis must leave the row at its defaults, without a path, channel count or file
    // id from a file it rejected.
    EXPECT_TRUE(untouched.path.empty());
    EXPECT_EQ(untouched.channels, 0);
    EXPECT_TRUE(untouched.fileId.empty());
    Analyse(Write("empty.wav", 0, [](std::int64_t, int) { return 0.0f; }), false);
    // NaN and Inf samples count as silence instead of poisoning the sums.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const LibraryFile damaged = Analyse(Write("nan.wav", kRate, [&](std::int64_t i, int) {
        // One sample in 50 is damaged, NaN and infinity taking turns, which leaves enough of the
        // tone for its pitch to be found.
        return i % 100 == 0 ? nan : i % 100 == 50 ? inf : Sine(440.0, i);
    }));
    const float features[] = {damaged.rmsDb,  damaged.crestDb,       damaged.weight,    damaged.flatness,
                              damaged.highRatio, damaged.spectralFlux, damaged.bandCentre, damaged.harmonicRatio,
                              damaged.temporalCentroid, damaged.pitchHz};
    for (float f : features) EXPECT_TRUE(std::isfinite(f));
    EXPECT_NEAR(damaged.pitchHz, 440.0f, 3.0f);
}

// Two very large finite samples, one per channel, overflow the mono mix to an infinity, which is
// the file's peak. It must count as the peak in a whole block and in the short last block alike,
// since the two are read by different loops.
TEST_F(SoundAnalysisTest, AnOverflowingMixIsThePeakInAnyBlock) {
    constexpr std::int64_t kFrames = 3 * 2048 + 1000;  // three whole blocks and a short one
    // Frame 1000 lies in the first whole block. Frame 7134 lies in the short one, which starts at
    // 6144 and ends at 7144.
    for (const std::int64_t overflowAt : {std::int64_t{1000}, kFrames - 10}) {
        const LibraryFile row = Analyse(Write("Overflow.wav", kFrames, [&](std::int64_t i, int) {
            // Twice 3.0e38 exceeds the float maximum of about 3.4e38, so the sum of the two
            // channels becomes infinite. The 0.5 at frame 3000 is the largest finite sample: if
            // the infinity were dropped, the peak would be reported there, at 0.42.
            return i == overflowAt ? 3.0e38f : i == 3000 ? 0.5f : Sine(440.0, i, 0.1);
        }, 2));
        EXPECT_NEAR(row.peakPos, static_cast<float>(overflowAt) / static_cast<float>(kFrames), 1e-4f)
            << "overflow at frame " << overflowAt;
    }
}

// A stereo file whose channels are the same bits (dual mono) takes each block's transform once and
// uses it for both channels; its mix and spectra are then the mono file's exactly, so every feature
// must come out bit for bit as the mono file's, in blocks of tone, noise and silence alike.
TEST_F(SoundAnalysisTest, DualMonoGivesTheMonoFeaturesBitForBit) {
    std::uint32_t state = 5;
    // The samples are computed once and looked up later. A generator inside the sample function
    // would advance per channel, and the two channels of the stereo file would no longer be alike.
    std::vector<float> samples(static_cast<std::size_t>(kRate) * 3 / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * 0.05f;
        const std::int64_t at = static_cast<std::int64_t>(i);
        // The first 4096 frames are two whole blocks of pure silence; after them comes a decaying
        // tone with noise on top.
        samples[i] = i < 4096 ? 0.0f : Sine(330.0, at, 0.4) * std::exp(-2.0f * static_cast<float>(i) / kRate) + noise;
    }
    const auto sample = [&](std::int64_t i, int) { return samples[static_cast<std::size_t>(i)]; };
    const LibraryFile mono = Analyse(Write("Mono.wav", static_cast<std::int64_t>(samples.size()), sample));
    const LibraryFile dual = Analyse(Write("Dual.wav", static_cast<std::int64_t>(samples.size()), sample, 2));
    // Compares bit patterns, because comparing floats would accept 0.0 for -0.0 and would reject
    // two identical NaNs.
    const auto bits = [](float value) {
        std::uint32_t out;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    // Member pointers paired with names, so that a mismatch says which feature differs. A float
    // feature added to LibraryFile is not compared until it is listed here; the band array and the
    // integer note are checked separately below.
    const std::pair<const char*, float LibraryFile::*> features[] = {
        {"weight", &LibraryFile::weight},           {"highRatio", &LibraryFile::highRatio},
        {"bandCentre", &LibraryFile::bandCentre},   {"peakPos", &LibraryFile::peakPos},
        {"zeroCrossRate", &LibraryFile::zeroCrossRate}, {"crestDb", &LibraryFile::crestDb},
        {"rmsDb", &LibraryFile::rmsDb},             {"temporalCentroid", &LibraryFile::temporalCentroid},
        {"spectralFlux", &LibraryFile::spectralFlux}, {"pitchHz", &LibraryFile::pitchHz},
        {"pitchCents", &LibraryFile::pitchCents},   {"pitchConfidence", &LibraryFile::pitchConfidence},
        {"flatness", &LibraryFile::flatness},       {"harmonicRatio", &LibraryFile::harmonicRatio},
        {"inharmonicity", &LibraryFile::inharmonicity}, {"onsetPos", &LibraryFile::onsetPos},
        {"riseTime", &LibraryFile::riseTime},
    };
    const auto expectSame = [&](const LibraryFile& a, const LibraryFile& b, const char* what) {
        for (const auto& [name, field] : features) EXPECT_EQ(bits(a.*field), bits(b.*field)) << what << ": " << name;
        for (int band = 0; band < 5; ++band) EXPECT_EQ(bits(a.bandEnergy[band]), bits(b.bandEnergy[band])) << what;
        EXPECT_EQ(a.midiNote, b.midiNote) << what;
    };
    expectSame(dual, mono, "dual mono");
    // Guards the comparison above: a pair of rows without a pitch would agree on their pitch
    // fields without proving anything.
    EXPECT_GT(mono.pitchHz, 0.0f);
    EXPECT_EQ(dual.channels, 2);

    // Channels alike only in some blocks, or in part of a block, keep a transform each where they
    // differ: the sums do not depend on which channel comes first, so swapping them changes no bit.
    const auto other = [&](std::int64_t i) {
        // The channels differ from half a second on, and there just in the last 548 frames of each
        // 2048-frame block. Blocks 0 to 10 are alike throughout; block 11 is the first to differ,
        // from its frame 1500.
        const bool differs = i >= kRate / 2 && i % 2048 >= 1500;
        return samples[static_cast<std::size_t>(i)] + (differs ? 0.25f * Sine(2500.0, i) : 0.0f);
    };
    const auto frames = static_cast<std::int64_t>(samples.size());
    const LibraryFile partly = Analyse(Write("Partly.wav", frames, [&](std::int64_t i, int c) {
        return c == 0 ? samples[static_cast<std::size_t>(i)] : other(i);
    }, 2));
    const LibraryFile swapped = Analyse(Write("Swapped.wav", frames, [&](std::int64_t i, int c) {
        return c == 1 ? samples[static_cast<std::size_t>(i)] : other(i);
    }, 2));
    expectSame(partly, swapped, "partly alike");
    // Shows that the added 2500 Hz tone really reached the features; otherwise the swapped files
    // could agree simply because the difference went unnoticed.
    EXPECT_NE(bits(partly.highRatio), bits(mono.highRatio));
}

TEST_F(SoundAnalysisTest, FirstBlockIsNeverThePitchBlock) {
    const LibraryFile row = Analyse(Write("blip.wav", kRate, [](std::int64_t i, int) {
        // The loud 440 Hz tone fills exactly the first block and the rest is silent, so any pitch
        // reported would have to come from that block.
        return i < 2048 ? Sine(440.0, i, 0.8) : 0.0f;
    }));
    EXPECT_EQ(row.pitchHz, 0.0f);
    EXPECT_EQ(row.pitchConfidence, 0.0f);
}

}  // namespace

namespace {

TEST(FindStoredWeightTest, LibraryRowElseAnalysis) {
    qvtest::TempDir dir;
    qvtest::SoundFileShape shape;
    shape.frames = kRate;
    const std::string path = dir.File("tone.wav");
    ASSERT_TRUE(qvtest::WriteSoundFile(path, shape, [](std::int64_t i, int) { return Sine(440.0, i); }));
    std::vector<LibraryPalette> palettes(1, InitLibraryPalette());
    palettes[0].files.push_back(InitLibraryFile());
    palettes[0].files[0].path = "/known.wav";
    palettes[0].files[0].fileId = "00000000000000aa";
    // Deliberately above 1, so that the lookup below shows a stored weight being limited to 1.
    palettes[0].files[0].weight = 1.5f;
    // The path matches no row, so the row is found by its file id.
    EXPECT_EQ(FindStoredWeight("/other.wav", "00000000000000aa", &palettes, false), 1.0f);
    // No row matches and analysis is not allowed, which gives -1 for "unknown". The empty id must
    // not count as a match either.
    EXPECT_EQ(FindStoredWeight(path, "", &palettes, false), -1.0f);
    // With analysis allowed, the file itself is measured: the 440 Hz tone gives the 0.338 worked
    // out for the sine test.
    EXPECT_NEAR(FindStoredWeight(path, "", &palettes, true), 0.338f, 0.03f);
    // A file that cannot be analysed falls back to the neutral 0.5, and a null palette list is
    // accepted.
    EXPECT_EQ(FindStoredWeight(dir.File("missing.wav"), "", nullptr, true), 0.5f);
}

}  // namespace
