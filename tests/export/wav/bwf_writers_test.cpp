/*
 * Writes short broadcast WAV files through the clip, stereo, multichannel and stream writers into
 * a temporary folder, then reads them back to check samples, chunk layout, metadata and what is
 * left after a failure. libsndfile judges the audio, a chunk walker the raw bytes and ffprobe the
 * tags. Provenance and the clip's iXML are not arguments but pending state of the calling thread,
 * so they have to be set before the write and on the same thread. The failure reason is shared
 * state too: tests clear it before an attempt and read it afterwards.
 */
#include "export/wav/bwf_writers.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "export/wav/bext_provenance.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_rollback.h"
#include "export/wav/export_targets.h"
#include "provenance/record/print_identity.h"
#include "support/riff_walker.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace {

// Full scale is 2^23 steps. Rounding costs at most half a step, so read-back comparisons that
// allow a whole one still catch a sample that is two codes off.
constexpr float kStep24 = 1.0f / 8388608.0f;  // one 24-bit step

// A ramp that crosses the range with a different slope per channel.
std::vector<float> Ramp(int frames, int channel) {
    // The 0.9 keeps the samples clear of the clamp, so they must come back as they went in. The
    // channel number plus one multiplies the phase: channel 0 is not silent, and two swapped
    // channels would not compare equal.
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        samples[static_cast<size_t>(i)] = 0.9f * std::sin(0.001f * static_cast<float>((channel + 1) * i));
    }
    return samples;
}

// The pending provenance a caller sets for one file.
void SetPending(const char* history) {
    // The fields are filled directly, without SetBextProvenance, so a test knows the exact text to
    // look for. The reference has 28 characters and so leaves four nul bytes in the 32-byte bext
    // field.
    pendingBextProvenance.originatorReference = "QV0123456789ABCDEFGHJKMNPQRS";
    pendingBextProvenance.codingHistory = history;
    pendingBextProvenance.valid = true;
}

// Clears the failure reason and the pending provenance around each test.
class BwfWriterTest : public testing::Test {
protected:
    void SetUp() override {
        ClearExportFailureReason();
        ClearBextProvenance();
        // This is a raw pointer to a string that a test usually holds as a local. Left set, it
        // would dangle once that test returns, and the next clip write could read it.
        pendingClipIXML = nullptr;
    }
    void TearDown() override {
        ClearExportFailureReason();
        ClearBextProvenance();
        pendingClipIXML = nullptr;
    }
    // googletest builds a new fixture for each test, so every test starts with its own folder.
    // Tests that compare the whole listing, or expect it to be empty, depend on that.
    qvtest::TempDir dir;
};

// The four Multi values go through the same function and differ in channel count, mask and flags.
enum class Writer { Clip, Stereo, Multi51, Multi71, Multi714, MultiAmbix };

// One row of the writer table: what to write and what the file's format must then look like. The
// name also becomes part of the file name.
struct WriterCase {
    Writer writer;
    int channels;
    uint32_t mask;      // WAVEX mask expected, 0 for a plain WAV
    const char* name;
};

// Gives the differently shaped writers one call, so a test can loop over them. The single-buffer
// writers take their frame count from the first channel, hence the channel list must not be empty
// for them. The two flags before the iXML argument of WriteBWFMulti are AmbiX and extensible, in
// the order the stream test sets them by name.
bool WriteCase(const WriterCase& c, const std::string& path, const std::vector<std::vector<float>>& channels,
               double start, const char* description, const std::string* ixml) {
    switch (c.writer) {
        case Writer::Clip:
            // The clip writer has no iXML parameter, so the text travels through the pending
            // pointer. It is assigned even when null, which clears what an earlier clip case left
            // behind.
            pendingClipIXML = ixml;
            return WriteBWFClipMono(path, channels[0].data(), static_cast<int32_t>(channels[0].size()), 48000, start,
                                    description);
        case Writer::Stereo:
            return WriteBWFStereo(path, channels[0].data(), channels[1].data(),
                                  static_cast<int64_t>(channels[0].size()), 48000, start, description, ixml);
        case Writer::Multi51:
        case Writer::Multi71:
            return WriteBWFMulti(path, channels, c.mask, 48000, start, description, false, true, ixml);
        case Writer::Multi714:
            return WriteBWFMulti(path, channels, 0, 48000, start, description, false, false, ixml);
        case Writer::MultiAmbix:
            return WriteBWFMulti(path, channels, 0, 48000, start, description, true, true, ixml);
    }
    // Every enumerator returns above; this covers a value outside the enum.
    return false;
}

// The bits set in a mask match the channel count: 0x3F has six and 0x63F has eight. AmbiX asks for
// the extensible format but has no mask, and is expected to come out as a plain WAV.
const WriterCase kWriters[] = {
    {Writer::Clip, 1, 0, "clip"},         {Writer::Stereo, 2, 0, "stereo"},   {Writer::Multi51, 6, 0x3F, "5.1"},
    {Writer::Multi71, 8, 0x63F, "7.1"},   {Writer::Multi714, 12, 0, "7.1.4"}, {Writer::MultiAmbix, 4, 0, "AmbiX"},
};

// Every writer's file reads back through libsndfile with its samples, channels and rate, and through
// the chunk walker with the chunks in order, the bext field by field and a RIFF size that covers
// the file. An odd frame count exercises the pad of an odd data chunk.
TEST_F(BwfWriterTest, EveryWriterReadsBack) {
    // The odd length forces a pad byte after the text, which shifts the data chunk if it is not
    // accounted for.
    const std::string ixml = "<BWFXML><IXML_VERSION>1.5</IXML_VERSION></BWFXML>\n\n";  // odd length
    ASSERT_EQ(ixml.size() % 2, 1u);
    for (const WriterCase& c : kWriters) {
        const std::string path = dir.File(std::string(c.name) + ".wav");
        std::vector<std::vector<float>> channels;
        // With 3 bytes a sample, 9001 frames make 27003 data bytes for the one-channel clip, an
        // odd size that needs a pad byte. The other writers have even channel counts and so even
        // sizes.
        for (int k = 0; k < c.channels; ++k) channels.push_back(Ramp(9001, k));
        SetPending("A=PCM,F=48000,W=24,M=stereo,T=Quorvane 1.0 mixdown ~QV01234567");
        ASSERT_TRUE(WriteCase(c, path, channels, 10.5, "Door slam, heavy", &ixml)) << c.name;
        ClearBextProvenance();

        const qvtest::ReadBack back = qvtest::ReadWavFile(path);
        ASSERT_TRUE(back.opened) << c.name;
        EXPECT_EQ(back.rate, 48000) << c.name;
        ASSERT_EQ(back.channels, c.channels) << c.name;
        EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24) << c.name;
        // A nonzero mask is what decides between the two container types here, not the channel
        // count: twelve channels without a mask stay a plain WAV.
        EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, c.mask ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) << c.name;
        for (int k = 0; k < c.channels; ++k) {
            ASSERT_EQ(back.samples[k].size(), 9001u) << c.name;
            float worst = 0.0f;
            // The largest error of the channel is kept and checked once, so a wrong channel gives
            // one message and not thousands.
            for (size_t i = 0; i < 9001; ++i) worst = std::max(worst, std::fabs(back.samples[k][i] - channels[k][i]));
            EXPECT_LE(worst, kStep24) << c.name << " channel " << k;
        }

        const qvtest::RiffFile riff = qvtest::WalkRiff(path);
        ASSERT_TRUE(riff.valid) << c.name;
        // The RIFF size leaves out the 8 bytes of its own id and size field.
        EXPECT_EQ(riff.riffSize, riff.fileSize - 8) << c.name;
        EXPECT_EQ(riff.Order(), (std::vector<std::string>{"fmt ", "bext", "iXML", "data"})) << c.name;
        const qvtest::RiffChunk* fmt = riff.Find("fmt ");
        ASSERT_NE(fmt, nullptr);
        if (c.mask) {
            ASSERT_GE(fmt->size, 40u) << c.name;
            // In an extensible fmt chunk the mask follows 16 common bytes, a 2-byte extension size
            // and 2 bytes of valid bits, which puts it at offset 20.
            EXPECT_EQ(qvtest::BodyLE32(fmt->body, 20), c.mask) << c.name;
        }
        const qvtest::RiffChunk* chunk = riff.Find("iXML");
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(chunk->body, ixml + '\0') << c.name;  // libsndfile counts its pad byte

        const qvtest::RiffChunk* bext = riff.Find("bext");
        ASSERT_NE(bext, nullptr);
        // The offsets below are the fixed bext fields: description at 0, originator at 256,
        // reference at 288, date at 320, time at 330, time reference at 338, version at 346, and
        // the coding history from 602 to the end.
        const std::string& b = bext->body;
        ASSERT_GE(b.size(), 602u);
        EXPECT_EQ(b.substr(0, 17), std::string("Door slam, heavy") + '\0') << c.name;
        EXPECT_EQ(b.substr(256, 9), std::string("Quorvane") + '\0') << c.name;
        EXPECT_EQ(b.substr(288, 32), std::string("QV0123456789ABCDEFGHJKMNPQRS") + std::string(4, '\0')) << c.name;
        // The date and time come from the clock, so just their separators are checked, as in
        // yyyy-mm-dd and hh:mm:ss.
        EXPECT_EQ(b[320 + 4], '-');
        EXPECT_EQ(b[320 + 7], '-');
        EXPECT_EQ(b[330 + 2], ':');
        // 10.5 s at 48000 Hz is sample 504000. It fits the low word, so the high word at 342 must
        // be 0.
        EXPECT_EQ(qvtest::BodyLE32(b, 338), 504000u) << c.name;
        EXPECT_EQ(qvtest::BodyLE32(b, 342), 0u) << c.name;
        EXPECT_EQ(qvtest::BodyLE16(b, 346), 1u) << c.name << ": version 1";
        EXPECT_EQ(b.substr(348, 254), std::string(254, '\0')) << c.name << ": umid, loudness, reserved";
        const std::string history = "A=PCM,F=48000,W=24,M=stereo,T=Quorvane 1.0 mixdown ~QV01234567";
        EXPECT_EQ(b.substr(602, history.size()), history) << c.name;
        // Anything but nul bytes after our row would mean that a second history line, such as the
        // one libsndfile appends, is still there.
        EXPECT_EQ(b.substr(602 + history.size()), std::string(b.size() - 602 - history.size(), '\0'))
            << c.name << ": our coding history only";
        // libsndfile puts a fact chunk into WAVEX files; it must be gone from the finished file,
        // since the expected order has no place for it.
        EXPECT_EQ(riff.Find("fact"), nullptr) << c.name;
    }
}

// A stream fed in blocks of uneven sizes writes for every writer the chunks, in the same order and
// sizes, that the writer of the whole buffer writes, and the same data chunk to the byte.
TEST_F(BwfWriterTest, AStreamWritesWhatTheWholeBufferWriterWrites) {
    const std::string ixml = "<BWFXML><IXML_VERSION>1.5</IXML_VERSION></BWFXML>\n\n";
    for (const WriterCase& c : kWriters) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> channels;
        for (int k = 0; k < c.channels; ++k) channels.push_back(Ramp(20001, k));
        // The NaN and the sample above full scale fall into different blocks of the stream below,
        // the second and the third. Both paths must replace and clamp them alike for the data
        // chunks to match.
        channels[0][77] = std::numeric_limits<float>::quiet_NaN();
        channels[0][8200] = 3.0f;
        const std::string whole = dir.File(std::string(c.name) + "-whole.wav");
        const std::string streamed = dir.File(std::string(c.name) + "-streamed.wav");
        ASSERT_TRUE(WriteCase(c, whole, channels, 2.0, "Rain", &ixml));
        BwfStreamFormat format;
        // Whatever is neither clip nor stereo uses the multichannel kind; the fields below then
        // tell those four apart.
        format.kind = c.writer == Writer::Clip     ? BwfWriterKind::Clip
                      : c.writer == Writer::Stereo ? BwfWriterKind::Stereo
                                                   : BwfWriterKind::Multi;
        format.channels = c.channels;
        format.frames = 20001;
        format.startSeconds = 2.0;
        format.description = "Rain";
        format.ixml = &ixml;
        format.channelMask = c.mask;
        format.ambiX = c.writer == Writer::MultiAmbix;
        format.extensible = c.writer != Writer::Multi714;
        BwfStream stream;
        ASSERT_TRUE(OpenBwfStream(stream, streamed, format));
        int64_t at = 0;
        // The sizes add up to 20001 and straddle 8192: the first two blocks end exactly there, the
        // third is one frame longer than that, and the last two are shorter. A writer that assumes
        // equal or aligned blocks would lose or repeat frames.
        for (int n : {1, 8191, 8193, 3000, 616}) {
            std::vector<const float*> block;
            // The stream takes one pointer per channel, each moved on by the frames already
            // written.
            for (const std::vector<float>& channel : channels) block.push_back(channel.data() + at);
            ASSERT_TRUE(WriteBwfStreamBlock(stream, block.data(), n));
            at += n;
        }
        ASSERT_EQ(at, 20001);
        ASSERT_TRUE(FinishBwfStream(stream));
        const qvtest::RiffFile a = qvtest::WalkRiff(whole), b = qvtest::WalkRiff(streamed);
        ASSERT_TRUE(a.valid && b.valid);
        ASSERT_EQ(a.Order(), b.Order());
        for (std::size_t k = 0; k < a.chunks.size(); ++k) EXPECT_EQ(a.chunks[k].size, b.chunks[k].size);
        // The data bodies are compared inside a boolean, so a mismatch does not print them in
        // full. The bext is compared by size alone, as its date and time may differ between the
        // two files.
        EXPECT_TRUE(a.Find("data")->body == b.Find("data")->body);
        EXPECT_EQ(a.Find("fmt ")->body, b.Find("fmt ")->body);
    }
}

// A stream given more frames than its format holds, finished short of them or dropped unfinished
// leaves no file; the short one records why.
TEST_F(BwfWriterTest, AStreamThatDoesNotHoldItsFramesLeavesNoFile) {
    const std::vector<float> left = Ramp(1000, 0), right = Ramp(1000, 1);
    const float* pair[2] = {left.data(), right.data()};
    BwfStreamFormat format;
    // The stream is told to expect 600 frames; the three blocks below give it too many, too few,
    // and the right number without finishing.
    format.frames = 600;
    const std::string path = dir.File("short.wav");
    {
        BwfStream stream;
        ASSERT_TRUE(OpenBwfStream(stream, path, format));
        // 1000 frames do not fit into 600, so the block is refused. The finish must then fail as
        // well, although the caller had enough samples.
        EXPECT_FALSE(WriteBwfStreamBlock(stream, pair, 1000));
        EXPECT_FALSE(FinishBwfStream(stream));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_NE(ExportFailureReason().find("cut short"), std::string::npos) << ExportFailureReason();
    }
    {
        BwfStream stream;
        ASSERT_TRUE(OpenBwfStream(stream, path, format));
        ASSERT_TRUE(WriteBwfStreamBlock(stream, pair, 500));
        // After 500 of 600 frames the header would promise more than the file holds, so finishing
        // must fail and not give the file its name.
        EXPECT_FALSE(FinishBwfStream(stream));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    {
        BwfStream stream;
        ASSERT_TRUE(OpenBwfStream(stream, path, format));
        // All the frames are in, yet the final name must not exist before FinishBwfStream. Until
        // then the samples sit in a temporary file in the same folder, which has to disappear when
        // the stream goes out of scope.
        ASSERT_TRUE(WriteBwfStreamBlock(stream, pair, 600));
        EXPECT_FALSE(std::filesystem::exists(path)) << "named before it was whole";
        EXPECT_FALSE(std::filesystem::is_empty(dir.path())) << "no temporary file";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "dropped unfinished";
}

// The coding history is one row as EBU R98 writes it: the rate, the file's real sample width, mono,
// stereo or multichannel, the version, the operation and the token, ending in CR LF; an identity
// without a printId is not valid.
TEST_F(BwfWriterTest, SetBextProvenanceBuildsTheCodingHistory) {
    // The callback stands in for the random source: it fills the buffer with a fixed byte and
    // reports success, so the identity does not depend on real randomness.
    const PrintIdentity identity = NewPrintIdentity([](void* out, size_t count) {
        std::memset(out, 0xA5, count);
        return true;
    });
    ASSERT_EQ(identity.printId.size(), 32u);
    struct Case {
        const char* operation;
        const char* version;
        int channels;
        int bits;
        std::string history;
    };
    // The third row passes null for both texts: the operation falls back to "export", while the
    // version is simply empty, which leaves two spaces after the product name. The last row shows
    // that the width in the text follows the bits argument.
    const Case cases[] = {
        {"stem", "2.1", 6, 24, "A=PCM,F=48000,W=24,M=multichannel,T=Quorvane 2.1 stem " + identity.printToken + "\r\n"},
        {"clip", "2.1", 1, 24, "A=PCM,F=48000,W=24,M=mono,T=Quorvane 2.1 clip " + identity.printToken + "\r\n"},
        {nullptr, nullptr, 2, 24, "A=PCM,F=48000,W=24,M=stereo,T=Quorvane  export " + identity.printToken + "\r\n"},
        {"variation", "2.1", 2, 16,
         "A=PCM,F=48000,W=16,M=stereo,T=Quorvane 2.1 variation " + identity.printToken + "\r\n"},
    };
    for (const Case& c : cases) {
        SetBextProvenance(identity, c.operation, c.version, 48000, c.channels, c.bits);
        EXPECT_EQ(pendingBextProvenance.codingHistory, c.history);
        EXPECT_EQ(pendingBextProvenance.originatorReference, identity.printRef);
        EXPECT_TRUE(pendingBextProvenance.valid);
    }
    const std::string longVersion(300, 'v');
    // A 300-character version overflows the row, which is held to 255 characters. The cut is made
    // in the text before the line ending, so CR LF still occupies positions 253 and 254.
    SetBextProvenance(identity, "mixdown", longVersion.c_str(), 48000, 2);
    EXPECT_EQ(pendingBextProvenance.codingHistory.size(), 255u);
    EXPECT_EQ(pendingBextProvenance.codingHistory.substr(253), "\r\n");

    // Six channels written with it carry the "multichannel" row as the file's only coding history.
    SetBextProvenance(identity, "stem", "2.1", 48000, 6);
    const std::string path = dir.File("six.wav");
    const std::vector<std::vector<float>> channels(6, Ramp(480, 0));
    ASSERT_TRUE(WriteBWFMulti(path, channels, 0x3F, 48000, 0.0, nullptr, false, true, nullptr));
    const std::string bext = qvtest::WalkRiff(path).Find("bext")->body;
    EXPECT_EQ(bext.substr(288, 28), identity.printRef);
    // One byte more than the row is compared, so that the nul after it proves nothing was
    // appended.
    EXPECT_EQ(bext.substr(602, cases[0].history.size() + 1), cases[0].history + '\0');

    // A default identity has an empty printId. The call must turn the flag off, although the state
    // was valid from the call before.
    SetBextProvenance(PrintIdentity{}, "stem", "2.1", 48000, 6);
    EXPECT_FALSE(pendingBextProvenance.valid);
    ClearBextProvenance();
    EXPECT_EQ(pendingBextProvenance.codingHistory, "");
    EXPECT_EQ(pendingBextProvenance.originatorReference, "");
}

// Without pending provenance the bext has no originator reference and no coding history; the
// description defaults; a negative start gives time reference 0 and a long one splits its words.
TEST_F(BwfWriterTest, BextWithoutProvenanceAndTimeReferences) {
    struct Case {
        double start;
        int rate;
        uint64_t reference;
    };
    // The time reference is the start times the rate, rounded and kept within 64 unsigned bits.
    // Truncating would give 67199 for the second row. NaN and negative starts become 0, and 1e20 s
    // stops at the largest value. The last row, 9.6e18, lies between 2^63 and 2^64, so a
    // conversion through a signed integer would not hold it.
    const Case cases[] = {{10.5, 48000, 504000},
                          {static_cast<double>(1.4f), 48000, 67200},  // 67199.9988: the nearest sample
                          {1.0 / 96000.0, 48000, 1},                  // half a sample goes up
                          {-3.0, 48000, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 48000, 0},
                          {100000.0, 96000, 9600000000ull},
                          {1e20, 48000, std::numeric_limits<uint64_t>::max()},
                          {2.0e14, 48000, 9600000000000000000ull}};  // above 2^63
    for (const Case& c : cases) EXPECT_EQ(BextTimeReference(c.start, c.rate), c.reference) << c.start;

    const std::string path = dir.File("plain.wav");
    const std::vector<float> left = Ramp(100, 0);
    // 100000 s at 96000 Hz is sample 9600000000, which is 2 * 2^32 + 1010065408. The high word
    // must be 2 and the low word 1010065408.
    ASSERT_TRUE(WriteBWFStereo(path, left.data(), left.data(), 100, 96000, 100000.0, nullptr, nullptr));
    const qvtest::RiffFile riff = qvtest::WalkRiff(path);
    ASSERT_TRUE(riff.valid);
    // A null iXML pointer means no iXML chunk at all, not an empty one.
    EXPECT_EQ(riff.Order(), (std::vector<std::string>{"fmt ", "bext", "data"}));
    const std::string& b = riff.Find("bext")->body;
    // The default text has 15 characters; the sixteenth byte must be the nul that ends it.
    EXPECT_EQ(b.substr(0, 16), std::string("Quorvane export") + '\0');
    EXPECT_EQ(b.substr(288, 32), std::string(32, '\0'));
    EXPECT_EQ(qvtest::BodyLE32(b, 338), static_cast<uint32_t>(9600000000ull & 0xFFFFFFFFu));
    EXPECT_EQ(qvtest::BodyLE32(b, 342), static_cast<uint32_t>(9600000000ull >> 32));
    EXPECT_EQ(b.substr(602), std::string(b.size() - 602, '\0'));

    // A description longer than 255 characters is cut.
    const std::string longText(300, 'd');
    const std::string longPath = dir.File("long.wav");
    ASSERT_TRUE(WriteBWFStereo(longPath, left.data(), left.data(), 100, 48000, 0.0, longText.c_str(), nullptr));
    const std::string cut = qvtest::WalkRiff(longPath).Find("bext")->body;
    // The field has 256 bytes, so 255 characters leave exactly one for the closing nul.
    EXPECT_EQ(cut.substr(0, 256), std::string(255, 'd') + '\0');
}

// The pending provenance belongs to the thread that set it: a file written on another thread
// carries none.
TEST_F(BwfWriterTest, PendingProvenanceIsPerThread) {
    SetPending("A=PCM,F=48000,W=24,M=mono,T=Quorvane 1.0 bounce ~QVAAAAAAAA");
    const std::string ixml = "<BWFXML/>";
    // The iXML pointer is set on this thread as well, to show that it is per thread like the
    // provenance.
    pendingClipIXML = &ixml;
    const std::string path = dir.File("other.wav");
    const std::vector<float> samples = Ramp(64, 0);
    bool written = false;
    std::thread other([&] { written = WriteBWFClipMono(path, samples.data(), 64, 48000, 0.0, "x"); });
    // The join has to come before the flag and the file are read, as the other thread writes both.
    other.join();
    ASSERT_TRUE(written);
    const qvtest::RiffFile riff = qvtest::WalkRiff(path);
    EXPECT_EQ(riff.Find("iXML"), nullptr);
    EXPECT_EQ(riff.Find("bext")->body.substr(288, 32), std::string(32, '\0'));
    // The write on the other thread neither used nor cleared what this thread had pending.
    EXPECT_TRUE(pendingBextProvenance.valid);
}

// NaN and infinities are written as 0, the rest clamped to full scale.
TEST_F(BwfWriterTest, NonFiniteSamplesAreWrittenAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 1.5f, -2.0f, 0.25f};
    const std::string path = dir.File("odd.wav");
    ASSERT_TRUE(WriteBWFClipMono(path, samples.data(), 6, 48000, 0.0, nullptr));
    const qvtest::ReadBack back = qvtest::ReadWavFile(path);
    ASSERT_EQ(back.samples.size(), 1u);
    // The sample clamped to 1.0 is stored as 2^23 - 1 and reads back one step below 1. That is
    // exactly the tolerance, which EXPECT_NEAR includes.
    const float expected[] = {0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.25f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back.samples[0][i], expected[i], kStep24) << i;
}

// The exact code of each sample, read from the data chunk: full scale is 2^23 with the top code
// 2^23 - 1, halves round to the even code, non-finite samples are 0. Each value is written alone
// and four times over, so that both the one-sample and the four-sample steps of the encoder are
// checked.
TEST_F(BwfWriterTest, SamplesBecomeTheirExact24BitCodes) {
    const float step = 1.0f / 8388608.0f;
    // Sample times 2^23 gives the code. 1.0 would be 8388608, one above the 24-bit range, and
    // becomes 8388607, while -1.0 fits as -8388608. Halves go to the even neighbour: 0.5 to 0, 1.5
    // to 2, and 2.5 to 2 again. A rounding that moves halves away from zero would give 1, 2 and 3.
    const struct {
        float sample;
        int32_t code;
    } cases[] = {
        {0.0f, 0},           {-0.0f, 0},           {1.0f, 8388607},      {-1.0f, -8388608},
        {0.5f, 4194304},     {-0.25f, -2097152},   {0.5f * step, 0},     {1.5f * step, 2},
        {2.5f * step, 2},    {-0.5f * step, 0},    {-1.5f * step, -2},   {1e-40f, 0},
        {1.5f, 8388607},     {-7.0f, -8388608},    {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0}, {-std::numeric_limits<float>::infinity(), 0},
        {1.0f - step, 8388607}, {1.0f - 2.0f * step, 8388606},
    };
    for (const auto& c : cases) {
        for (const int copies : {1, 4}) {
            const std::vector<float> samples(static_cast<size_t>(copies), c.sample);
            const std::string path = dir.File("code.wav");
            ASSERT_TRUE(WriteBWFClipMono(path, samples.data(), copies, 48000, 0.0, nullptr));
            const qvtest::RiffFile riff = qvtest::WalkRiff(path);
            const qvtest::RiffChunk* data = riff.Find("data");
            ASSERT_NE(data, nullptr);
            // A single sample makes a 3-byte chunk; the pad byte that follows an odd chunk is not
            // counted in its size.
            ASSERT_EQ(data->body.size(), 3u * copies);
            for (int i = 0; i < copies; ++i) {
                // The cast to uint8_t comes before the widening, otherwise a byte of 0x80 or more
                // could spread its sign over the higher bits.
                const auto byte = [&](int k) { return uint32_t(uint8_t(data->body[size_t(3 * i + k)])); };
                const uint32_t raw = byte(0) | byte(1) << 8 | byte(2) << 16;
                // Bit 23 is the sign. Subtracting 2^24 extends it to 32 bits: 0x800000 is 8388608,
                // and less 16777216 it is -8388608.
                const int32_t code = raw & 0x800000u ? int32_t(raw) - 0x1000000 : int32_t(raw);
                EXPECT_EQ(code, c.code) << "sample " << c.sample << ", " << copies << " copies, at " << i;
            }
            // The next round writes to the same path, and a name that is taken is refused unless
            // replacing it was agreed.
            std::filesystem::remove(path);
        }
    }
}

// The three nonzero limits allow the same amount of data, 0xFFF00000 bytes or 4 GiB less 1 MiB:
// 0x55500000 frames of 3 bytes, 0x2AA80000 of 6 and 238551040 of 18. The remainder leaves room for
// the header chunks. Zero channels give a limit of 0, not a division by zero. The limit itself is
// accepted and one frame more is refused.
TEST(BwfFrameLimit, LimitsPerChannelCount) {
    EXPECT_EQ(BwfFrameLimit(1), 0x55500000);
    EXPECT_EQ(BwfFrameLimit(2), 0x2AA80000);
    EXPECT_EQ(BwfFrameLimit(6), 238551040);
    EXPECT_EQ(BwfFrameLimit(0), 0);
    struct Case {
        int64_t frames;
        int channels;
        bool accepted;
    };
    const Case cases[] = {{0, 2, false},          {-5, 2, false},          {1, 2, true},
                          {0x2AA80000, 2, true},  {0x2AA80001, 2, false},  {0x55500000, 1, true},
                          {0x55500001, 1, false}, {238551040, 6, true},    {238551041, 6, false},
                          {1, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(BwfFramesAccepted(c.frames, c.channels), c.accepted) << c.frames;
}

// Zero frames: false, nothing created, nothing said. Beyond the limit: the reason and the line,
// nothing created (the samples are never read).
TEST_F(BwfWriterTest, ZeroFramesAndFramesBeyondTheLimit) {
    const std::vector<float> one(1, 0.0f);
    const std::string path = dir.File("limit.wav");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteBWFClipMono(path, one.data(), 0, 48000, 0.0, nullptr));
    EXPECT_FALSE(WriteBWFStereo(path, one.data(), one.data(), 0, 48000, 0.0, nullptr, nullptr));
    EXPECT_FALSE(WriteBWFMulti(path, {}, 0, 48000, 0.0, nullptr, false, true, nullptr));
    // The multichannel writer takes its frame count from the channels, so both no channels and two
    // empty ones count as zero frames.
    EXPECT_FALSE(WriteBWFMulti(path, {{}, {}}, 0, 48000, 0.0, nullptr, false, true, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ExportFailureReason(), "");

    testing::internal::CaptureStdout();
    // The buffer holds one sample while the call claims hundreds of millions, so the limit has to
    // be checked before a sample is touched.
    EXPECT_FALSE(WriteBWFStereo(path, one.data(), one.data(), 0x2AA80001, 48000, 0.0, nullptr, nullptr));
    EXPECT_FALSE(WriteBWFClipMono(path, one.data(), 0x55500001, 48000, 0.0, nullptr));
    const std::string log = testing::internal::GetCapturedStdout();
    // The clip was refused after the stereo file, yet the reason is still the stereo one: the
    // later refusal does not replace it. Both refusals do get their own log line.
    EXPECT_EQ(ExportFailureReason(), "a stereo file exceeds the WAV 4 GB limit");
    EXPECT_NE(log.find("[Export] WriteBWFStereo: 715653121 frames exceeds WAV 4GB limit - " + path), std::string::npos);
    EXPECT_NE(log.find("[Export] WriteBWFClipMono: 1431306241 frames exceeds WAV 4GB limit - " + path),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A write cut short (a full disk) deletes the file and records the reason; the run's rollback then
// removes what it completed and the folders it created, in reverse order, so the folder looks as
// it did before the run.
TEST_F(BwfWriterTest, ShortWriteDeletesAndRollbackRestoresTheFolder) {
    // The listing is taken before the first folder is made, and each round must end in the same
    // state. The next round depends on it too, since it creates the same folders again.
    const std::vector<std::string> before = qvtest::SortedListing(dir.path().string());
    const std::vector<float> left = Ramp(48000, 0);
    struct Case {
        Writer writer;
        const char* reason;
        const char* line;
    };
    const Case cases[] = {
        {Writer::Clip, "an essence file was cut short mid-write", "[Export] WriteBWFClipMono: short write ("},
        {Writer::Stereo, "a stereo file was cut short mid-write", "[Export] WriteBWFStereo: short write at frame "},
        {Writer::Multi51, "a multichannel file was cut short mid-write",
         "[Export] WriteBWFMulti: short write - deleting "},
    };
    for (const Case& c : cases) {
        ClearExportFailureReason();
        ExportRollback rollback;
        const std::string tracks = dir.File("Tracks");
        ASSERT_EQ(::mkdir(tracks.c_str(), 0755), 0);
        // Folders are recorded as they are created, the outer one first. Undoing them in reverse
        // removes Inner before Tracks, which could not be removed while it still had content.
        rollback.createdFolders.push_back(tracks);
        const std::string first = tracks + "/first.wav";
        ASSERT_TRUE(WriteBWFStereo(first, left.data(), left.data(), 4800, 48000, 0.0, nullptr, nullptr));
        // The caller records a file after its write has succeeded. The cut file is not added to
        // the list, because its writer has to delete it.
        rollback.writtenFiles.push_back(first);
        const std::string inner = tracks + "/Inner";
        ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
        rollback.createdFolders.push_back(inner);

        const std::string path = inner + "/cut.wav";
        bool written = true;
        testing::internal::CaptureStdout();
        {
            // The limit object lives for this block alone and is gone before the rollback. Even
            // the smallest case, a clip of 48000 samples at 3 bytes, needs 144000 bytes and so
            // runs into the 65536 allowed.
            qvtest::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.active());
            // The mask matters for the multichannel case only; the clip and stereo branches do not
            // read it.
            const WriterCase writer = {c.writer, c.writer == Writer::Clip ? 1 : (c.writer == Writer::Stereo ? 2 : 6),
                                       0x3F, "cut"};
            std::vector<std::vector<float>> channels(static_cast<size_t>(writer.channels), left);
            written = WriteCase(writer, path, channels, 0.0, nullptr, nullptr);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(written) << c.reason;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.reason;
        EXPECT_EQ(ExportFailureReason(), c.reason);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find(path), std::string::npos) << log;

        testing::internal::CaptureStdout();
        rollback.RollbackExport();
        // The count is 1 because first.wav alone was recorded as written; the two removed folders
        // are not counted.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Export] Rollback: removed 1 files\n");
        EXPECT_EQ(qvtest::SortedListing(dir.path().string()), before) << c.reason;
    }
}

// A folder the writer may not write into: the reason says so and nothing is left (run as an
// unprivileged user when the tests run as root, whom permissions do not stop).
TEST_F(BwfWriterTest, UnwritableFolderRecordsTheReason) {
    const std::string folder = dir.File("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The child below may run as another user and has to be able to pass through the temporary
    // folder. Otherwise the write would fail at the parent folder and not at the locked one.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Mode 0555 lets the folder be listed and entered, but no file can be created in it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::string path = folder + "/mix.wav";
    const std::vector<float> left = Ramp(480, 0);
    // The outcome is returned as a small number so that it can serve as a child's exit status: a
    // googletest failure raised in the child would not reach this process.
    auto attempt = [&]() -> int {
        ClearExportFailureReason();
        if (WriteBWFStereo(path, left.data(), left.data(), 480, 48000, 0.0, nullptr, nullptr)) return 1;
        if (ExportFailureReason() != "a stereo file could not be created") return 3;
        return 0;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(attempt(), 0);
    } else {
        // Privileges are dropped in a child because this process could not take root back for the
        // tests that follow.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to change first, since after setuid the process no longer has the
            // right to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            std::fflush(stdout);
            // _exit ends the child at once. A normal return would carry on with the test run in a
            // second process and destroy the fixture, and with it the folder the parent still
            // uses.
            _exit(attempt());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child ended by a signal has no exit status to read, so this is checked before the
        // status is interpreted.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "running as root and cannot drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written into a read-only folder; 3: another reason";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A taken name is replaced only when the user agreed to replace that file, and even then never a
// link, a fifo, a folder or a read-only file: each refusal names the target and leaves it as it was.
// A free name is written; a write never goes through a link.
TEST_F(BwfWriterTest, ATakenNameIsReplacedOnlyWhenAgreedAndOnlyAPlainFile) {
    // This is the file the links point to. It is read after every case, so a write that followed a
    // link would show.
    const std::string outside = dir.File("outside.txt");
    ASSERT_TRUE(qvtest::WriteFileBytes(outside, "keep"));
    struct Case {
        const char* name;
        const char* arrange;  // "file", "readonly", "link", "fifo", "folder" or "" (free)
        bool agreed;
        const char* refusal;  // the reason after the path; empty when written
    };
    // The agreement matters for a plain, writable file only. The link that was not agreed to is
    // reported as a link and not as an existing file, so the kind of target is examined before the
    // agreement.
    const Case cases[] = {
        {"free", "", false, ""},
        {"a file, agreed", "file", true, ""},
        {"a file, not agreed", "file", false, " already exists - not replaced"},
        {"a read-only file, agreed", "readonly", true, " is read-only - not replaced"},
        {"a link, agreed", "link", true, " is a link - not replaced"},
        {"a link, not agreed", "link", false, " is a link - not replaced"},
        {"a fifo, agreed", "fifo", true, " is not a plain file - not replaced"},
        {"a folder, agreed", "folder", true, " is not a plain file - not replaced"},
    };
    const std::vector<float> left = Ramp(48, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearExportFailureReason();
        const std::string path = dir.File(std::string(c.name) + ".wav");
        const std::string arrange = c.arrange;
        int made = 0;
        if (arrange == "file" || arrange == "readonly") made = qvtest::WriteFileBytes(path, "theirs") ? 0 : -1;
        // The file was created by the line above with a writable mode, as its content could not be
        // written afterwards.
        if (arrange == "readonly") made = ::chmod(path.c_str(), 0444);
        if (arrange == "link") made = ::symlink(outside.c_str(), path.c_str());
        if (arrange == "fifo") made = ::mkfifo(path.c_str(), 0644);
        if (arrange == "folder") made = ::mkdir(path.c_str(), 0755);
        ASSERT_EQ(made, 0);
        // lstat describes the link itself, where stat would describe the file it points to. For
        // the free name the call fails and the structure stays zero; that case does not read it.
        struct stat before {};
        ::lstat(path.c_str(), &before);
        // The agreement is a list of exact paths, and an empty list agrees to nothing. It is reset
        // right after the write so that it does not reach the next case.
        SetExportReplaceable(c.agreed ? std::vector<std::string>{path} : std::vector<std::string>{});
        testing::internal::CaptureStdout();
        const bool written = WriteBWFStereo(path, left.data(), left.data(), 48, 48000, 0.0, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        SetExportReplaceable({});
        const std::string refusal = c.refusal;
        EXPECT_EQ(written, refusal.empty());
        // The reason is the full path followed by the refusal text; a successful write must leave
        // it empty.
        EXPECT_EQ(ExportFailureReason(), refusal.empty() ? std::string() : path + refusal);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        if (refusal.empty()) {
            SF_INFO info {};
            // Opening the name as a WAV with 48 frames shows that the old content, which was not a
            // WAV, has been replaced completely.
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << "a whole WAV at the name";
            EXPECT_EQ(info.frames, 48);
            sf_close(file);
        } else {
            // The same inode number rules out that the target was deleted and made again, which
            // matching mode and content would not show.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the target is the one that was there";
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (arrange == "file" || arrange == "readonly") {
                EXPECT_EQ(qvtest::ReadFileBytes(path), "theirs");
            }
        }
        EXPECT_EQ(qvtest::ReadFileBytes(outside), "keep");
    }
    // No temporary file stays behind, whatever the outcome.
    for (const std::string& name : qvtest::SortedListing(dir.path().string())) {
        // Refused and successful writes share the folder, so one look at the end covers leftovers
        // of both.
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// ffprobe, an independent reader, finds the description and the time reference.
TEST_F(BwfWriterTest, FfprobeReadsDescriptionAndTimeReference) {
    // A missing ffprobe counts as a failure and not as a skipped test, so the check cannot drop
    // out unnoticed.
    if (std::system("command -v ffprobe > /dev/null 2>&1") != 0) {
        FAIL() << "ffprobe (Debian's ffmpeg package) is not installed: scripts/setup --tests installs it";
    }
    const std::string path = dir.File("probe.wav");
    const std::vector<float> left = Ramp(4800, 0);
    ASSERT_TRUE(WriteBWFStereo(path, left.data(), left.data(), 4800, 48000, 10.5, "Probe me", nullptr));
    // The quotes keep the shell from splitting the path, and nw=1 drops the section lines so that
    // each tag prints as a bare TAG:name=value.
    const std::string command = "ffprobe -v quiet -show_entries format_tags -of default=nw=1 '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    // fgets returns at most 511 characters at a time; appending the pieces joins longer lines
    // again before the search.
    char buffer[512];
    while (std::fgets(buffer, sizeof(buffer), pipe)) output += buffer;
    ::pclose(pipe);
    // ffprobe names the bext description "comment" and the originator "encoded_by".
    EXPECT_NE(output.find("TAG:comment=Probe me\n"), std::string::npos) << output;
    // ffprobe shows the two words of the time reference as one number: 10.5 s at 48000 Hz is
    // 504000.
    EXPECT_NE(output.find("TAG:time_reference=504000\n"), std::string::npos) << output;
    EXPECT_NE(output.find("TAG:encoded_by=Quorvane\n"), std::string::npos) << output;
}

}  // namespace
