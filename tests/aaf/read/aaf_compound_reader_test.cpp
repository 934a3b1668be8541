// The compound-file reader against files libgsf wrote: every stream read back bit for bit, whole
// and in pieces, from mini sectors and regular ones, at both sector sizes, from a file and from
// memory; and damaged files (chains that loop or leave the file, directories that loop, sizes and
// tables larger than the file) refused with their reason.

#include "aaf/read/aaf_compound_reader.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aaf/file/aaf_stored_writer.h"
#include "support/temp_dir.h"

namespace {

// At 128 bytes an entry, 2000 children make the directory about 500 sectors long with 512-byte
// sectors, so reading it means following a long chain.
constexpr int kBoxChildren = 2000;

struct WrittenStream {
    std::vector<std::string> path;  // storages, then the stream's name
    std::vector<std::uint8_t> bytes;
};

// A linear congruential generator that wraps modulo 2^32 and gives out its top byte. The same seed
// gives the same bytes on each run, so a failure can be repeated.
std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// Streams at the root on both sides of the mini cutoff, a storage of many small ones, and a stream
// two storages down.
std::vector<WrittenStream> SampleStreams() {
    // A stream below 4096 bytes lives in 64-byte mini sectors: 4095 is the last size that does and
    // 4096 the first that uses regular sectors. The 300001 bytes of "large" need 586 sectors of
    // 512, the last one partly filled.
    std::vector<WrittenStream> streams = {
        {{"empty"}, {}},
        {{"one byte"}, Noise(1, 1)},
        {{"one mini sector"}, Noise(64, 2)},
        {{"last mini size"}, Noise(4095, 3)},
        {{"cutoff"}, Noise(4096, 4)},
        {{"large"}, Noise(300001, 5)},
        {{"Box", "Inner", "deep"}, Noise(70000, 6)},
    };
    // Sizes run from 0 to 299 and start over, so the storage also holds empty streams (0, 300, 600
    // and so on). Seeds start at 100, apart from those used above.
    for (int i = 0; i < kBoxChildren; ++i) {
        streams.push_back({{"Box", "properties{" + std::to_string(i) + "}"},
                           Noise(static_cast<std::size_t>(i % 300), static_cast<std::uint32_t>(100 + i))});
    }
    return streams;
}

// Sixteen different values, so that a swapped or shifted byte in the class id shows up.
const std::uint8_t kBoxClass[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Returns the storage that holds the stream at `path`, creating the storages on the way that are
// not yet in `open`. The key is the full path, so {"Box", "Inner", "deep"} looks up "/Box" and
// then "/Box/Inner"; a path of one name gives the root. A parent is appended before its children,
// an order WriteCompound relies on for closing, and WriteCompound also releases the references
// kept in `open`.
GsfOutfile* StorageOf(GsfOutfile* root, std::vector<std::pair<std::string, GsfOutfile*>>& open,
                      const std::vector<std::string>& path) {
    GsfOutfile* at = root;
    std::string key;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        key += "/" + path[i];
        GsfOutfile* found = nullptr;
        for (const auto& [name, storage] : open)
            if (name == key) found = storage;
        if (found == nullptr) {
            found = GSF_OUTFILE(gsf_outfile_new_child(at, path[i].c_str(), TRUE));
            if (path[i] == "Box") gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(found), kBoxClass);
            open.emplace_back(key, found);
        }
        at = found;
    }
    return at;
}

// Writes the streams in the order given and returns false when the file cannot be created or
// closing the root fails. The mini sector size stays 64 whatever the sector size.
bool WriteCompound(const std::string& path, const std::vector<WrittenStream>& streams, unsigned sectorSize) {
    EnsureGsfReady();
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), nullptr);
    if (sink == nullptr) return false;
    GsfOutfile* root = gsf_outfile_msole_new_full(sink, sectorSize, 64);
    std::vector<std::pair<std::string, GsfOutfile*>> open;
    for (const WrittenStream& s : streams) {
        GsfOutput* child = gsf_outfile_new_child(StorageOf(root, open, s.path), s.path.back().c_str(), FALSE);
        // An empty stream is created and closed without a write, which still leaves an entry of
        // size 0 in the directory.
        if (!s.bytes.empty()) gsf_output_write(child, s.bytes.size(), s.bytes.data());
        gsf_output_close(child);
        g_object_unref(child);
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {  // inner storages close first
        gsf_output_close(GSF_OUTPUT(it->second));
        g_object_unref(it->second);
    }
    const bool ok = gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    g_object_unref(sink);
    return ok;
}

// Walks down from entry 0, the root, one name at a time, and gives -1 as soon as a name is
// missing. An empty path gives the root itself.
int EntryAt(const CompoundFile& file, const std::vector<std::string>& path) {
    int at = 0;
    for (const std::string& name : path) {
        at = FindCompoundChild(file, static_cast<std::uint32_t>(at), name);
        if (at < 0) return -1;
    }
    return at;
}

// Reads each stream whole and then again in pieces. A failed ASSERT leaves this function only, so
// the remaining streams are skipped while the calling test goes on.
void ExpectStreamsReadBack(const CompoundFile& file, const std::vector<WrittenStream>& streams) {
    for (const WrittenStream& s : streams) {
        SCOPED_TRACE(s.path.back());
        const int entry = EntryAt(file, s.path);
        ASSERT_GE(entry, 0);
        std::vector<std::uint8_t> whole;
        std::string error;
        ASSERT_TRUE(ReadCompoundStream(file, static_cast<std::uint32_t>(entry), whole, error)) << error;
        EXPECT_EQ(whole, s.bytes);
        // 1000 is no multiple of 64 or 512, so pieces end in the middle of sectors. 65536 is
        // larger than most samples but splits "large" into several pieces.
        for (const std::size_t piece : {std::size_t{1000}, std::size_t{65536}}) {
            std::vector<std::uint8_t> copied;
            const std::uint64_t n = CopyCompoundStream(file, static_cast<std::uint32_t>(entry), piece,
                                                       [&](const std::uint8_t* data, std::size_t size) {
                                                           EXPECT_LE(size, piece);
                                                           copied.insert(copied.end(), data, data + size);
                                                           return true;
                                                       });
            EXPECT_EQ(n, s.bytes.size());
            EXPECT_EQ(copied, s.bytes) << "in pieces of " << piece;
        }
    }
}

// Returns an empty string when the file cannot be opened. Binary mode matters, as the offsets used
// later must match the file byte for byte.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return bytes;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, n);
    std::fclose(in);
    return bytes;
}

}  // namespace

TEST(AafCompoundReader, ReadsBackEveryStreamLibgsfWrote) {
    qvtest::TempDir dir;
    const std::vector<WrittenStream> streams = SampleStreams();
    for (const unsigned sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(testing::Message() << sectorSize << "-byte sectors");
        const std::string path = dir.File("sample" + std::to_string(sectorSize) + ".cfb");
        ASSERT_TRUE(WriteCompound(path, streams, sectorSize));

        CompoundFile file;
        std::string error;
        ASSERT_TRUE(OpenCompoundFile(path, file, error)) << error;
        EXPECT_EQ(1u << file.sectorShift, sectorSize);
        ExpectStreamsReadBack(file, streams);
        const int box = EntryAt(file, {"Box"});
        ASSERT_GE(box, 0);
        EXPECT_EQ(file.entries[static_cast<std::size_t>(box)].type, kCompoundStorage);
        EXPECT_EQ(std::memcmp(file.entries[static_cast<std::size_t>(box)].classId.data(), kBoxClass, 16), 0);
        // The one extra child is "Inner". The stream "deep" belongs to Inner and is not counted
        // here.
        EXPECT_EQ(file.entries[static_cast<std::size_t>(box)].children.size(), kBoxChildren + 1u);
        // The numbered names end at 1999, so this one must not be found.
        EXPECT_EQ(EntryAt(file, {"Box", "properties{2000}"}), -1);
        // A stream has no children, so a path that goes on through one finds nothing.
        EXPECT_EQ(EntryAt(file, {"large", "x"}), -1);
        std::vector<std::uint8_t> bytes;
        // A storage has an entry but no stream data, and reading it as a stream has to be refused.
        EXPECT_FALSE(ReadCompoundStream(file, static_cast<std::uint32_t>(box), bytes, error));

        const std::string memory = FileBytes(path);
        CompoundFile fromMemory;
        ASSERT_TRUE(OpenCompoundMemory(reinterpret_cast<const std::uint8_t*>(memory.data()), memory.size(),
                                       fromMemory, error))
            << error;
        ExpectStreamsReadBack(fromMemory, streams);
    }
}

namespace {

// Where things lie in the sample's bytes, found with the reader's own tables.
struct SampleMap {
    std::string bytes;
    CompoundFile file;

    // Copies four bytes, since `at` need not be aligned for a uint32. The value comes out in the
    // host's byte order, which must be little-endian like the file's. Put32 follows the same rule.
    std::uint32_t Le32(std::size_t at) const {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    void Put32(std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    std::size_t SectorBytes() const { return std::size_t{1} << file.sectorShift; }
    // The header takes up the first sector's space, so with 512-byte sectors sector 0 begins at
    // byte 512 and sector 3 at byte 2048.
    std::size_t SectorAt(std::uint32_t sector) const { return (sector + 1) * SectorBytes(); }
    // Byte `offset` of the data whose regular chain starts at `start`.
    std::size_t ChainByte(std::uint32_t start, std::size_t offset) const {
        // Follows one link for each full sector in `offset`, using the tables in `file` and not
        // those in `bytes`. With 512-byte sectors, offset 640 takes one link and ends 128 bytes
        // into the second sector. Nothing checks for the end of the chain, so the offset must lie
        // within the data.
        std::uint32_t sector = start;
        for (std::size_t i = 0; i < offset / SectorBytes(); ++i) sector = file.fat[sector];
        return SectorAt(sector) + offset % SectorBytes();
    }
    // Header offset 48 holds the first directory sector. Entries are 128 bytes each, and an
    // entry's index in `file.entries` is taken as its position in the directory.
    std::size_t EntryByte(int entry) const { return ChainByte(Le32(48), static_cast<std::size_t>(entry) * 128); }
    // Gives the place of a sector's link in the sector table. The header lists that table's own
    // sectors from offset 76, and each holds 128 links at 512 bytes. Sector 300 is therefore in
    // the third listed sector (300 / 128 = 2), at link 44, byte 176. The header has room for 109
    // such sectors, so this works for sector numbers below 13952.
    std::size_t FatSlot(std::uint32_t sector) const {
        const std::size_t perSector = SectorBytes() / 4;
        return SectorAt(Le32(76 + 4 * static_cast<std::size_t>(sector / perSector))) + sector % perSector * 4;
    }
    // Header offset 60 holds the first sector of the mini table, which is itself stored as a
    // regular chain of four-byte links.
    std::size_t MiniFatSlot(std::uint32_t sector) const { return ChainByte(Le32(60), sector * 4u); }
    // The path must exist, because a -1 from EntryAt would index far outside the entries. For
    // streams below the cutoff the result is a mini sector number, not a regular one.
    std::uint32_t Start(const std::vector<std::string>& path) const {
        return file.entries[static_cast<std::size_t>(EntryAt(file, path))].start;
    }
};

// Opens `bytes` and reads every stream; the first refusal's reason, or "" when all is read.
std::string ReadEverything(const std::string& bytes) {
    CompoundFile file;
    std::string error;
    if (!OpenCompoundMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, error))
        return error;
    std::vector<std::uint8_t> data;
    for (std::uint32_t e = 0; e < file.entries.size(); ++e) {
        // The root and the storages have no stream to read.
        if (file.entries[e].type != kCompoundStream) continue;
        if (!ReadCompoundStream(file, e, data, error)) return error;
        std::uint64_t copied = CopyCompoundStream(file, e, 4096, [](const std::uint8_t*, std::size_t) { return true; });
        if (copied != file.entries[e].size) return "a copy stopped short";
    }
    return "";
}

}  // namespace

TEST(AafCompoundReader, DamagedFilesAreRefusedWithTheirReason) {
    qvtest::TempDir dir;
    const std::string path = dir.File("sample.cfb");
    ASSERT_TRUE(WriteCompound(path, SampleStreams(), 512));
    SampleMap sample;
    sample.bytes = FileBytes(path);
    std::string error;
    ASSERT_TRUE(OpenCompoundMemory(reinterpret_cast<const std::uint8_t*>(sample.bytes.data()), sample.bytes.size(),
                                   sample.file, error))
        << error;
    // The undamaged sample has to read without a refusal, or the reasons checked below could come
    // from the sample and not from the damage.
    ASSERT_EQ(ReadEverything(sample.bytes), "");
    const std::uint32_t large = sample.Start({"large"});
    const std::uint32_t mini = sample.Start({"last mini size"});
    const int box = EntryAt(sample.file, {"Box"});
    const int largeEntry = EntryAt(sample.file, {"large"});

    // The raw offsets are fields of the format. In the header, 30 is the sector size as a power of
    // two, 44 the number of sector table sectors, 48 the directory start and 76 the first sector
    // table sector. In a directory entry, 68 and 72 are the siblings, 76 the child, 116 the start
    // sector and 120 the size.
    const struct {
        const char* what;
        // Changes `bytes` only; `file` still describes the intact sample, so the offsets can be
        // found. In the first case the link of the third sector of "large" is set back to the
        // first, and the chain then repeats after three sectors.
        std::function<void(SampleMap&)> damage;
        const char* reason;
    } cases[] = {
        {"a regular chain turned back to its start",
         [&](SampleMap& m) { m.Put32(m.FatSlot(m.file.fat[m.file.fat[large]]), large); }, "a chain that loops"},
        {"a mini chain pointing at itself", [&](SampleMap& m) { m.Put32(m.MiniFatSlot(mini), mini); },
         "a chain that loops"},
        {"a chain to a sector past the end", [&](SampleMap& m) { m.Put32(m.FatSlot(large), 0x00fffff0); },
         "a chain leaves the file"},
        {"a stream starting past the end", [&](SampleMap& m) { m.Put32(m.EntryByte(largeEntry) + 116, 0x7ffffff0); },
         "a chain leaves the file"},
        {"a chain ended early", [&](SampleMap& m) { m.Put32(m.FatSlot(large), 0xfffffffe); }, "a chain cut short"},
        {"a storage whose child is itself", [&](SampleMap& m) { m.Put32(m.EntryByte(box) + 76, box); },
         "a directory that loops"},
        {"a sibling back to the root", [&](SampleMap& m) { m.Put32(m.EntryByte(largeEntry) + 68, 0); },
         "a directory that loops"},
        {"a sibling outside the directory", [&](SampleMap& m) { m.Put32(m.EntryByte(largeEntry) + 72, 0x00ffffff); },
         "a directory entry outside the directory"},
        {"a stream larger than the file",
         [&](SampleMap& m) { m.Put32(m.EntryByte(largeEntry) + 120, static_cast<std::uint32_t>(m.bytes.size() + 1)); },
         "a stream larger than the file"},
        {"a sector table larger than the file", [&](SampleMap& m) { m.Put32(44, 0x7fffffff); },
         "a sector table larger than the file"},
        {"a sector table on a sector past the end", [&](SampleMap& m) { m.Put32(76, 0x00fffff0); },
         "a chain leaves the file"},
        {"a directory chain that loops", [&](SampleMap& m) { m.Put32(m.FatSlot(m.Le32(48)), m.Le32(48)); },
         "a chain that loops"},
        {"a sector size of 2^30", [&](SampleMap& m) { m.bytes[30] = 30; }, "a compound file of unknown sector size"},
        {"the file cut after its header", [&](SampleMap& m) { m.bytes.resize(512); },
         "a sector table larger than the file"},
        {"not a compound file", [&](SampleMap& m) { m.bytes.assign(4096, 'x'); }, "not a compound file"},
        {"an empty file", [&](SampleMap& m) { m.bytes.clear(); }, "not a compound file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SampleMap damaged;
        damaged.bytes = sample.bytes;
        // The tables come from the intact sample bytes, not from the copy about to be damaged.
        ASSERT_TRUE(OpenCompoundMemory(reinterpret_cast<const std::uint8_t*>(sample.bytes.data()), sample.bytes.size(),
                                       damaged.file, error));
        c.damage(damaged);
        EXPECT_EQ(ReadEverything(damaged.bytes), c.reason);
    }
}

// The file a dialog may hand over is refused when it is no regular file, before it is read.
TEST(AafCompoundReader, OnlyRegularFilesAreOpened) {
    qvtest::TempDir dir;
    CompoundFile file;
    std::string error;
    EXPECT_FALSE(OpenCompoundFile(dir.path().string(), file, error));
    EXPECT_EQ(error, "not a regular file");
    CompoundFile missing;
    EXPECT_FALSE(OpenCompoundFile(dir.File("none.aaf"), missing, error));
    // Tests that the message starts with these words; what follows them is left open.
    EXPECT_EQ(error.rfind("cannot open", 0), 0u) << error;
}
