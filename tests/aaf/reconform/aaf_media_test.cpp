#include "aaf/file/aaf_ids.h"
#include "aaf/reconform/aaf_essence_extract.h"
#include "aaf/reconform/aaf_import_fixtures.h"
#include "aaf/reconform/aaf_media_locate.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_source_essence.h"
#include "audio/source/sndfile_open.h"
#include "export/wav/export_failure.h"
#include "support/stuck_fifo.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// One composition clip per file mob, each through its own master mob.
struct MobEntry {
    std::string name;
    std::unique_ptr<AafObject> descriptor;
    std::vector<std::uint8_t> essence;  // embedded when not empty
    bool embedEmpty = false;  // an essence data object with an empty stream
};

// Writes session.aaf in `dir`: one composition clip per file mob, each through its own master mob.
std::string WriteMobs(const qvtest::TempDir& dir, std::vector<MobEntry> mobs, int clipsPerMob = 1) {
    AafFileWriter writer;
    const std::string path = dir.File("session.aaf");
    aaftest::StartAafFile(writer, path);
    auto sequence = aaftest::MakeSoundSequence();
    for (MobEntry& m : mobs) {
        AafMobId file = aaftest::AddFileSourceMob(writer, m.name, std::move(m.descriptor), 1000);
        if (!m.essence.empty() || m.embedEmpty) aaftest::AddEssenceData(writer, file, std::move(m.essence));
        AafMobId master = aaftest::AddReferencingMob(writer, kClassMasterMob, m.name, file, 1000, 0);
        for (int i = 0; i < clipsPerMob; ++i)
            AppendAafVector(*sequence, kPidSequenceComponents, MakeAafSourceClip(100, master, 1, 0));
    }
    aaftest::AddComposition(writer, "Edit", std::move(sequence));
    std::string error;
    EXPECT_TRUE(aaftest::SaveAafFileWithClasses(writer, {}, error)) << error;
    return path;
}

aaftest::Imported WriteMobsAndImport(const qvtest::TempDir& dir, std::vector<MobEntry> mobs, int clipsPerMob = 1) {
    const std::string path = WriteMobs(dir, std::move(mobs), clipsPerMob);
    return aaftest::ImportFile(path, dir.File("Reconform Media"));
}

// The names of the files in `folder`, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::int16_t> TestSamples(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>((i * 7919) % 65536 - 32768);
    return samples;
}

std::vector<std::uint8_t> PcmBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<std::uint8_t> WavBytes(const qvtest::TempDir& dir, const std::vector<std::int16_t>& samples, int channels) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const std::string path = dir.File("source.wav");
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
    std::string bytes = qvtest::ReadFileBytes(path);
    std::filesystem::remove(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::int16_t> ReadSamples(const std::string& path, int& channels, int& rate) {
    SF_INFO info{};
    SNDFILE* in = OpenSndFileForRead(path, info);
    if (!in) return {};
    channels = info.channels;
    rate = info.samplerate;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_read_short(in, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(in);
    return samples;
}

}  // namespace

TEST(AafEmbeddedEssenceTest, EmbeddedEssenceExtractsToWavFilesSampleForSample) {
    qvtest::TempDir dir;
    const std::vector<std::int16_t> stereo = TestSamples(2 * 1000);
    // Raw PCM over several 1 MiB pieces.
    const std::vector<std::int16_t> large = TestSamples(2 * 700000);
    std::vector<std::uint8_t> summary(44, 0);
    {
        // A summary for mono 16-bit at 44100 Hz whose sizes are wrong, as another writer left them.
        auto put32 = [&](int at, std::uint32_t v) { std::memcpy(summary.data() + at, &v, 4); };
        auto put16 = [&](int at, std::uint16_t v) { std::memcpy(summary.data() + at, &v, 2); };
        std::memcpy(summary.data(), "RIFF", 4);
        std::memcpy(summary.data() + 8, "WAVEfmt ", 8);
        put32(16, 16);
        put16(20, 1);
        put16(22, 1);
        put32(24, 44100);
        put32(28, 88200);
        put16(32, 2);
        put16(34, 16);
        std::memcpy(summary.data() + 36, "data", 4);
        put32(40, 12);
    }
    std::vector<MobEntry> mobs;
    mobs.push_back({"whole", aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, ""), WavBytes(dir, stereo, 2)});
    auto withSummary = aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, "");
    SetAafBytes(*withSummary, kPidWAVEDescriptorSummary, summary);
    mobs.push_back({"summary", std::move(withSummary), PcmBytes(stereo)});
    auto pcm = aaftest::MakeLocatedDescriptor(kClassPCMDescriptor, "");
    SetAafUInt(*pcm, kPidSoundDescriptorChannels, 2, 4);
    SetAafUInt(*pcm, kPidSoundDescriptorQuantizationBits, 16, 4);
    SetAafRational(*pcm, kPidSoundDescriptorAudioSamplingRate, 44100, 1);
    mobs.push_back({"raw", std::move(pcm), PcmBytes(large)});

    // Two clips of each file: the second reuses the extracted file, embedded as much as the first.
    aaftest::Imported imported = WriteMobsAndImport(dir, std::move(mobs), 2);
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(imported.session.clips.size(), 6u);
    ASSERT_EQ(imported.session.messages,
              (std::vector<std::string>{"embedded \"raw\": no RIFF summary - wrapped raw PCM from the sound descriptor"}));
    struct Expect {
        const char* file;
        int channels;
        const std::vector<std::int16_t>* samples;
    } expected[] = {{"whole.wav", 2, &stereo}, {"summary.wav", 1, &stereo}, {"raw.wav", 2, &large}};
    for (std::size_t k = 0; k < 6; ++k) {
        const SessionClip& clip = imported.session.clips[k];
        const std::size_t i = k / 2;
        SCOPED_TRACE(testing::Message() << expected[i].file << " clip " << k);
        EXPECT_TRUE(clip.embedded);
        EXPECT_EQ(clip.mediaPath, dir.File("Reconform Media/" + std::string(expected[i].file)));
        int channels = 0, rate = 0;
        std::vector<std::int16_t> read = ReadSamples(clip.mediaPath, channels, rate);
        EXPECT_EQ(channels, expected[i].channels);
        EXPECT_EQ(rate, 44100);
        EXPECT_TRUE(read == *expected[i].samples);
    }
}

TEST(AafEmbeddedEssenceTest, ExtractedNamesStayPlainFilesInsideTheMediaFolder) {
    qvtest::TempDir dir;
    const std::vector<std::int16_t> samples = TestSamples(64);
    std::vector<MobEntry> mobs;
    std::size_t length = samples.size();
    for (const char* name : {"a/b:c", "a/b:c", "../../evil\n", "", "take.wav"}) {
        auto pcm = aaftest::MakeLocatedDescriptor(kClassPCMDescriptor, "");
        SetAafUInt(*pcm, kPidSoundDescriptorChannels, 1, 4);
        SetAafUInt(*pcm, kPidSoundDescriptorQuantizationBits, 16, 4);
        // Essence of its own each: the same essence would be extracted once.
        mobs.push_back({name, std::move(pcm), PcmBytes(TestSamples(++length))});
    }
    aaftest::Imported imported = WriteMobsAndImport(dir, std::move(mobs));
    ASSERT_TRUE(imported.ok);
    ASSERT_EQ(imported.session.clips.size(), 5u);
    const std::string folder = dir.File("Reconform Media") + "/";
    EXPECT_EQ(imported.session.clips[0].mediaPath, folder + "a_b_c.wav");
    EXPECT_EQ(imported.session.clips[1].mediaPath, folder + "a_b_c_1.wav");
    EXPECT_EQ(imported.session.clips[2].mediaPath, folder + ".._.._evil_.wav");
    EXPECT_EQ(imported.session.clips[3].mediaPath.size(), folder.size() + 16 + 4);
    EXPECT_EQ(imported.session.clips[4].mediaPath, folder + "take.wav");
    for (const SessionClip& clip : imported.session.clips) {
        EXPECT_EQ(std::filesystem::path(clip.mediaPath).parent_path(), dir.path() / "Reconform Media");
        EXPECT_TRUE(IsAudioFile(clip.mediaPath)) << clip.mediaPath;
    }
    // Nothing but the five files (no temporary file) is left.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "Reconform Media")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 5u);
}

// Entries that all hold the same essence (a crafted file points every one at one stream) make one
// file, and the next import of the file writes nothing: it finds that file again. What an import may
// write is bounded by the AAF's own size and by the free space, and an essence refused so is named.
TEST(AafEmbeddedEssenceTest, EssenceIsExtractedOnceWithinItsBoundsAndFoundAgainByTheNextImport) {
    qvtest::TempDir dir;
    const std::vector<std::uint8_t> essence = PcmBytes(TestSamples(2 * 48000));
    const auto takes = [&](int count) {
        std::vector<MobEntry> mobs;
        for (int i = 0; i < count; ++i) {
            auto pcm = aaftest::MakeLocatedDescriptor(kClassPCMDescriptor, "");
            SetAafUInt(*pcm, kPidSoundDescriptorChannels, 2, 4);
            SetAafUInt(*pcm, kPidSoundDescriptorQuantizationBits, 16, 4);
            mobs.push_back({"take", std::move(pcm), essence});
        }
        return mobs;
    };
    const std::string media = dir.File("Reconform Media");
    const std::string extracted = media + "/take.wav";
    aaftest::Imported first = WriteMobsAndImport(dir, takes(20));
    ASSERT_TRUE(first.ok);
    ASSERT_EQ(first.session.clips.size(), 20u);
    for (const SessionClip& clip : first.session.clips) EXPECT_EQ(clip.mediaPath, extracted);
    EXPECT_EQ(FolderNames(media), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(std::filesystem::file_size(extracted), 44 + essence.size());
    const auto writtenAt = std::filesystem::last_write_time(extracted);

    // The next import of the same file (written anew) takes the extracted file again.
    aaftest::Imported again = WriteMobsAndImport(dir, takes(3));
    ASSERT_TRUE(again.ok);
    for (const SessionClip& clip : again.session.clips) EXPECT_EQ(clip.mediaPath, extracted);
    EXPECT_EQ(FolderNames(media), std::vector<std::string>{"take.wav"});
    EXPECT_EQ(std::filesystem::last_write_time(extracted), writtenAt);
    // Other essence under the same name still gets a file of its own.
    std::vector<MobEntry> other = takes(1);
    other[0].essence = PcmBytes(TestSamples(2 * 1000));
    aaftest::Imported changed = WriteMobsAndImport(dir, std::move(other));
    ASSERT_EQ(changed.session.clips.size(), 1u);
    EXPECT_EQ(changed.session.clips[0].mediaPath, media + "/take_1.wav");

    // Within the bounds only: the AAF's own size, then the free space.
    struct Bound {
        const char* what;
        bool tinyAaf;          // the import is told of a 16-byte AAF file
        std::uint64_t free;    // what the disk has free (0: as it is)
        std::string message;
    } bounds[] = {
        {"the AAF's size", true, 0,
         "embedded essence for \"take\" not extracted: the import would write more than the AAF file holds (0 MB)"},
        {"the free space", false, (std::uint64_t(64) << 20) + 1000,
         "embedded essence for \"take\" not extracted: 0 MB would not fit the 64 MB free for the reconform media"},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.what);
        qvtest::TempDir fresh;
        const std::string path = WriteMobs(fresh, takes(2));
        AafStoredFile file;
        std::string error;
        AafReadOptions options;
        options.deferDataStreams = true;
        ASSERT_TRUE(ReadAafStoredFile(path, file, error, options)) << error;
        const std::string told = bound.tinyAaf ? qvtest::PutFile(fresh, "tiny.aaf", std::string(16, 'x')) : path;
        if (bound.free != 0) {
            availableBytesProbe = [&bound](const std::string&, std::uint64_t& bytes) {
                bytes = bound.free;
                return true;
            };
        }
        SessionImport session;
        EXPECT_TRUE(ImportAafStoredTimeline(file, told, fresh.File("Reconform Media"), session));
        availableBytesProbe = nullptr;
        ASSERT_EQ(session.clips.size(), 2u);
        for (const SessionClip& clip : session.clips) EXPECT_EQ(clip.mediaPath, "");
        EXPECT_EQ(session.messages, (std::vector<std::string>{bound.message, bound.message}));
        EXPECT_FALSE(std::filesystem::exists(fresh.File("Reconform Media/take.wav")));
    }
}

TEST(AafEmbeddedEssenceTest, BrokenEssenceGivesItsMessage) {
    qvtest::TempDir dir;
    std::vector<MobEntry> mobs;
    mobs.push_back({"none", aaftest::MakeLocatedDescriptor(kClassPCMDescriptor, ""), {}});
    auto notSound = aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, "");
    const char riff[] = "RIFF\x04\0\0\0WAVEjunkjunkjunk";
    mobs.push_back({"junk", std::move(notSound), std::vector<std::uint8_t>(riff, riff + sizeof riff)});
    mobs.push_back({"empty", aaftest::MakeLocatedDescriptor(kClassPCMDescriptor, ""), {}, true});
    aaftest::Imported imported = WriteMobsAndImport(dir, std::move(mobs));
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.session.messages,
              (std::vector<std::string>{"no essence data for embedded mob \"none\"",
                                        "embedded essence for \"junk\" does not read as sound - skipped",
                                        "embedded essence stream for \"empty\" has an invalid size - skipped"}));
    for (const SessionClip& clip : imported.session.clips) EXPECT_EQ(clip.mediaPath, "");
}

TEST(AafMediaLocateTest, MediaIsFoundByLocatorBesideTheAafInItsFoldersAndThroughTheIndex) {
    struct Layout {
        const char* what;
        std::vector<std::string> files;  // made under the AAF's folder
        std::string locator;  // "@" stands for the AAF's folder
        std::string expected;  // relative to the AAF's folder; empty: not found
        std::string fifo = {};  // made as a fifo under the AAF's folder
    } layouts[] = {
        {"the locator's own path", {"elsewhere/x.wav"}, "file://@/elsewhere/x.wav", "elsewhere/x.wav"},
        {"an escaped locator", {"a b/x y.wav"}, "file://@/a%20b/x%20y.wav", "a b/x y.wav"},
        {"beside the AAF", {"x.wav"}, "file:///gone/x.wav", "x.wav"},
        {"Audio Files", {"Audio Files/x.wav"}, "file:///C:/Media/x.wav", "Audio Files/x.wav"},
        {"AAF Media", {"AAF Media/x.wav"}, "/gone/x.wav", "AAF Media/x.wav"},
        {"Media", {"Media/x.wav"}, "file://localhost/gone/x.wav", "Media/x.wav"},
        {"through the index, four folders deep", {"d/a/b/c/X.WAV"}, "file:///gone/x.wav", "d/a/b/c/X.WAV"},
        {"five folders deep is past the index", {"d/a/b/c/e/x.wav"}, "file:///gone/x.wav", ""},
        {"the first of two equal names", {"b/Take1.WAV", "a/Take1.WAV"}, "file:///gone/take1.wav", "a/Take1.WAV"},
        {"a folder of the name is no file", {"x.wav/inner.wav"}, "file:///gone/x.wav", ""},
        {"other extensions are not indexed", {"sub/x.txt"}, "file:///gone/x.txt", ""},
        {"a fifo at the locator is no file", {}, "file://@/x.wav", "", "x.wav"},
        {"a fifo beside the AAF is no file", {}, "file:///gone/x.wav", "", "x.wav"},
        {"a fifo in the index is no file", {}, "file:///gone/x.wav", "", "d/a/x.wav"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        qvtest::TempDir dir;
        for (const std::string& file : layout.files) qvtest::PutFile(dir, file, "x");
        if (!layout.fifo.empty()) {
            std::filesystem::create_directories(std::filesystem::path(dir.File(layout.fifo)).parent_path());
            ASSERT_TRUE(qvtest::MakeFifo(dir.File(layout.fifo)));
        }
        std::string locator = layout.locator;
        if (std::size_t at = locator.find('@'); at != std::string::npos) locator.replace(at, 1, dir.path().string());
        std::vector<MobEntry> mobs;
        mobs.push_back({"x", aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, locator), {}});
        aaftest::Imported imported = WriteMobsAndImport(dir, std::move(mobs), 2);
        ASSERT_TRUE(imported.ok);
        ASSERT_EQ(imported.session.clips.size(), 2u);
        const std::string expected = layout.expected.empty() ? "" : dir.File(layout.expected);
        EXPECT_EQ(imported.session.clips[0].mediaPath, expected);
        EXPECT_EQ(imported.session.clips[1].mediaPath, expected);
        // The second clip of the same file mob reuses the first one's result and repeats no message.
        if (expected.empty())
            EXPECT_EQ(imported.session.messages,
                      (std::vector<std::string>{"external media for \"x\" not found near its locator path or the AAF",
                                                "no essence data for embedded mob \"x\""}));
        else
            EXPECT_TRUE(imported.session.messages.empty());
    }
}

TEST(AafMediaLocateTest, TextHelpersFollowTheirRules) {
    struct Url {
        const char* in;
        const char* out;
    } urls[] = {
        {"file:///C:/Media/a%20b.wav", "C:/Media/a b.wav"},
        {"file:///Users/x.wav", "/Users/x.wav"},
        {"file://server/share/x.wav", "/server/share/x.wav"},
        {"FILE://LOCALHOST/Users/x.wav", "/Users/x.wav"},
        {"/plain/a%2Fb%zz%4.wav", "/plain/a/b%zz%4.wav"},
        {"relative/x.wav", "relative/x.wav"},
        {"file://", ""},
        {"%C3%A9", "\xc3\xa9"},
    };
    for (const Url& u : urls) EXPECT_EQ(DecodeFileUrl(u.in), u.out) << u.in;
    EXPECT_EQ(StripPrefixIgnoreCase("File://x", "file://"), "x");
    EXPECT_EQ(StripPrefixIgnoreCase("fil", "file://"), "fil");
    EXPECT_EQ(MediaKeyForPath("C:\\Media\\Take1.WAV"), "take1.wav");
    EXPECT_EQ(MediaKeyForPath("/a/B.Wav"), "b.wav");
    AafMobId id{};
    for (int i = 0; i < 32; ++i) id[i] = static_cast<std::uint8_t>(i * 8 + 1);
    const std::string hex = MobIdToHex(id);
    EXPECT_EQ(hex.size(), 64u);
    EXPECT_EQ(hex.substr(0, 8), "01091119");
    EXPECT_EQ(hex.substr(56), "e1e9f1f9");
    EXPECT_EQ(EmbeddedEssenceFileStem("", id), "0109111921293139");
    EXPECT_EQ(EmbeddedEssenceFileStem("..", id), "_");
    EXPECT_EQ(EmbeddedEssenceFileStem(std::string(300, 'a'), id).size(), 200u);
    // A cut never splits a character.
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";
    EXPECT_EQ(EmbeddedEssenceFileStem("x" + accents, id).size(), 199u);
}
