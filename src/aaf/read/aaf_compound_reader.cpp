/*
 * Opens a compound file from a path or from memory and hands out its directory and the bytes of
 * its streams. Opening reads the header, the sector tables, the directory and the mini stream in
 * that order, each step using what the one before left in the CompoundFile. Later calls find a
 * child by name and read a stream whole or in pieces; both ways first turn the stream's start and
 * size into a checked list of sectors, then copy along it. Reads of the file, from either source,
 * go through ReadCompoundBytes, which checks the bounds.
 */
#include "aaf/read/aaf_compound_reader.h"

#include "aaf/file/aaf_object.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::uint32_t kEndOfChain = 0xfffffffe;
constexpr std::uint32_t kNoEntry = 0xffffffff;
// 109 numbers of 4 bytes from offset 76 end at byte 512.
constexpr std::size_t kHeaderFatSlots = 109;
constexpr std::size_t kEntryBytes = 128;
// Tables and the mini stream are read whole; beyond this a file is refused rather than held.
constexpr std::uint64_t kMaxCompoundTableBytes = 256ull << 20;

// Returns 32 bits so that the shift by 16 in CompoundLe32 works on an unsigned value. Reading by
// bytes needs no alignment and does not depend on the host's byte order.
std::uint32_t CompoundLe16(const std::uint8_t* p) { return p[0] | p[1] << 8; }
std::uint32_t CompoundLe32(const std::uint8_t* p) { return CompoundLe16(p) | CompoundLe16(p + 2) << 16; }
std::uint64_t CompoundLe64(const std::uint8_t* p) {
    return CompoundLe32(p) | static_cast<std::uint64_t>(CompoundLe32(p + 4)) << 32;
}

bool CompoundRefuse(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// `size` bytes at `offset` of the file, false when they run past its end or cannot be read.
bool ReadCompoundBytes(const CompoundFile& file, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    // The subtraction cannot wrap once `offset` is known to lie within the file; a sum of `offset`
    // and `size` could.
    if (offset > file.fileSize || size > file.fileSize - offset) return false;
    if (file.fd < 0) {
        std::memcpy(out, file.memory + offset, size);
        return true;
    }
    // pread may deliver less than asked, so the loop asks for the rest; 0 means the file ended
    // early, for instance because it shrank after opening.
    while (size > 0) {
        const ssize_t got = pread(file.fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// The header takes up one whole sector before sector 0, hence the + 1: with 512-byte sectors,
// sector 5 starts at 6 * 512 = 3072.
std::uint64_t SectorOffset(const CompoundFile& file, std::uint32_t sector) {
    return (static_cast<std::uint64_t>(sector) + 1) << file.sectorShift;
}

// The first `count` sectors of the chain from `start` in `table`, each within `limit`. A chain that
// ends early, leaves the table or the limit, or meets one of its sectors again is refused.
bool FollowChain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::uint64_t count,
                 std::uint64_t limit, std::vector<std::uint32_t>& out, std::string& error) {
    out.clear();
    // Checked before reserve, so a corrupt count cannot claim more memory than the table
    // justifies. A count of 0 gives an empty chain whatever `start` holds.
    if (count > table.size() || count > limit) return CompoundRefuse(error, "a chain longer than its table");
    out.reserve(static_cast<std::size_t>(count));
    std::uint32_t at = start;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at == kEndOfChain) return CompoundRefuse(error, "a chain cut short");
        if (at >= table.size() || at >= limit) return CompoundRefuse(error, "a chain leaves the file");
        out.push_back(at);
        at = table[at];
    }
    // Sorting a copy brings repeats together at a cost set by the chain's length, not the table's;
    // `out` must keep the chain's order.
    std::vector<std::uint32_t> sorted(out);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return CompoundRefuse(error, "a chain that loops");
    return true;
}

// The sectors from `start` to the end of their chain (a directory's, whose size no entry states).
bool FollowWholeChain(const CompoundFile& file, std::uint32_t start, std::vector<std::uint32_t>& out,
                      std::string& error) {
    out.clear();
    std::vector<bool> seen(file.fat.size(), false);
    // With no count to stop it, the walk marks sectors as it goes. The step to file.fat[at] runs
    // after the body, which has checked `at` by then.
    for (std::uint32_t at = start; at != kEndOfChain; at = file.fat[at]) {
        if (at >= file.fat.size() || at >= file.sectorCount) return CompoundRefuse(error, "a chain leaves the file");
        if (seen[at]) return CompoundRefuse(error, "a chain that loops");
        seen[at] = true;
        out.push_back(at);
    }
    return true;
}

// Bytes [offset, offset + size) of the data whose chain is `chain`, in the mini stream or in regular
// sectors; neighbouring regular sectors are read at once.
bool ReadChainBytes(const CompoundFile& file, const std::vector<std::uint32_t>& chain, bool mini, std::uint64_t offset,
                    std::uint8_t* out, std::size_t size) {
    const unsigned shift = mini ? file.miniShift : file.sectorShift;
    const std::uint64_t unit = std::uint64_t{1} << shift;
    while (size > 0) {
        // With 512-byte sectors and the chain 7, 8, 9, 20, a read of 1000 bytes at offset 700
        // starts in slot 1, 188 bytes into sector 8. Sectors 8 and 9 form a run of 2, so 1024 -
        // 188 = 836 bytes come in one read and the other 164 from the start of sector 20.
        const std::uint64_t index = offset >> shift;
        if (index >= chain.size()) return false;
        std::uint64_t run = 1;
        while (!mini && index + run < chain.size() && chain[index + run] == chain[index] + run) ++run;
        const std::uint64_t within = offset & (unit - 1);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, run * unit - within));
        const std::uint64_t at = (static_cast<std::uint64_t>(chain[index]) << shift) + within;
        if (mini) {
            // The last mini sector may be partly filled, hence a check against the mini stream's
            // size in bytes.
            if (at > file.miniStream.size() || n > file.miniStream.size() - at) return false;
            std::memcpy(out, file.miniStream.data() + at, n);
        } else if (!ReadCompoundBytes(file, SectorOffset(file, chain[index]) + within, out, n)) {
            return false;
        }
        out += n;
        offset += n;
        size -= n;
    }
    return true;
}

// Sets the sector sizes first, since the helpers compute with them, then file.fat, then
// file.miniFat, whose own sectors are found through file.fat.
bool ReadTables(CompoundFile& file, std::string& error) {
    const std::uint8_t* h = file.header.data();
    static const std::uint8_t kMagic[8] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
    if (std::memcmp(h, kMagic, sizeof kMagic) != 0) return CompoundRefuse(error, "not a compound file");
    if (CompoundLe16(h + 28) != 0xfffe) return CompoundRefuse(error, "a compound file of unknown byte order");
    file.sectorShift = CompoundLe16(h + 30);
    file.miniShift = CompoundLe16(h + 32);
    if (file.sectorShift < 9 || file.sectorShift > 16 || file.miniShift < 2 || file.miniShift >= file.sectorShift)
        return CompoundRefuse(error, "a compound file of unknown sector size");
    const std::uint64_t sectorSize = std::uint64_t{1} << file.sectorShift;
    if (file.fileSize < sectorSize) return CompoundRefuse(error, "a compound file cut short");
    // Rounds up, so a partly filled last sector counts: 1300 bytes with 512-byte sectors give
    // (1300 - 512 + 511) / 512 = 2.
    file.sectorCount = (file.fileSize - sectorSize + sectorSize - 1) / sectorSize;
    file.miniCutoff = CompoundLe32(h + 56);
    const std::uint32_t perSector = static_cast<std::uint32_t>(sectorSize / 4);

    // The sector allocation table: its sectors are named by the header, then by a chain of more.
    const std::uint32_t fatSectors = CompoundLe32(h + 44);
    // Bounds the memory of the table by the size of the file.
    if (fatSectors > file.sectorCount) return CompoundRefuse(error, "a sector table larger than the file");
    std::vector<std::uint32_t> fatAt;
    fatAt.reserve(fatSectors);
    for (std::size_t i = 0; i < kHeaderFatSlots && fatAt.size() < fatSectors; ++i)
        fatAt.push_back(CompoundLe32(h + 76 + 4 * i));
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(sectorSize));
    std::uint32_t more = CompoundLe32(h + 68);
    // A sector of this chain holds perSector - 1 table sector numbers and, in its last 4 bytes,
    // the next sector of the chain. With 512-byte sectors, 300 table sectors come as 109 from the
    // header, 127 from the first such sector and 64 from the second.
    for (std::uint64_t steps = 0; fatAt.size() < fatSectors; ++steps) {
        if (more >= file.sectorCount || steps >= file.sectorCount)
            return CompoundRefuse(error, "a sector table whose sectors leave the file");
        if (!ReadCompoundBytes(file, SectorOffset(file, more), sector.data(), sector.size()))
            return CompoundRefuse(error, "a compound file cut short");
        for (std::uint32_t i = 0; i + 1 < perSector && fatAt.size() < fatSectors; ++i)
            fatAt.push_back(CompoundLe32(sector.data() + 4 * i));
        more = CompoundLe32(sector.data() + sectorSize - 4);
    }
    // A table sector named past the end holds no sector of the file: libgsf counts one more than
    // it writes at 4096 bytes a sector. Its entries stay free.
    file.fat.assign(static_cast<std::size_t>(fatSectors) * perSector, 0xffffffff);
    // The position in fatAt decides which sectors a table sector describes: with 128 entries in
    // each, fatAt[2] covers sectors 256 to 383. A skipped one must therefore keep its slots.
    for (std::size_t i = 0; i < fatAt.size(); ++i) {
        if (fatAt[i] >= file.sectorCount) continue;
        if (!ReadCompoundBytes(file, SectorOffset(file, fatAt[i]), sector.data(), sector.size()))
            return CompoundRefuse(error, "a compound file cut short");
        for (std::uint32_t k = 0; k < perSector; ++k)
            file.fat[i * perSector + k] = CompoundLe32(sector.data() + 4 * k);
    }

    // The mini table, by its chain in the table above.
    const std::uint32_t miniSectors = CompoundLe32(h + 64);
    if (miniSectors > 0) {
        std::vector<std::uint32_t> chain;
        if (!FollowChain(file.fat, CompoundLe32(h + 60), miniSectors, file.sectorCount, chain, error)) return false;
        std::vector<std::uint8_t> bytes(chain.size() * sectorSize);
        if (!ReadChainBytes(file, chain, false, 0, bytes.data(), bytes.size()))
            return CompoundRefuse(error, "a compound file cut short");
        file.miniFat.resize(bytes.size() / 4);
        for (std::size_t i = 0; i < file.miniFat.size(); ++i) file.miniFat[i] = CompoundLe32(bytes.data() + 4 * i);
    }
    return true;
}

CompoundEntry ParseEntry(const std::uint8_t* p, bool wideSizes) {
    CompoundEntry entry;
    // The stored length comes from the file, so it is held to the 64 bytes of the name field.
    const std::size_t nameBytes = std::min<std::size_t>(CompoundLe16(p + 64), 64);
    CompoundUtf16Name(p, nameBytes, entry.name);  // a name without its NUL keeps what it holds
    entry.type = p[66];
    std::memcpy(entry.classId.data(), p + 80, 16);
    entry.start = CompoundLe32(p + 116);
    entry.size = wideSizes ? CompoundLe64(p + 120) : CompoundLe32(p + 120);
    return entry;
}

// Each storage's children from the directory's trees, every entry reached once at most.
bool LinkDirectory(CompoundFile& file, const std::vector<std::uint8_t>& bytes, std::string& error) {
    // An explicit stack keeps a long one-sided tree from exhausting the call stack. A step carries
    // the storage that owns the entry: the sibling links at 68 and 72 keep that parent, while the
    // child link at 76 makes the entry itself the parent.
    const std::size_t count = file.entries.size();
    std::vector<bool> seen(count, false);
    struct Step {
        std::uint32_t entry;
        std::uint32_t parent;
    };
    std::vector<Step> todo;
    seen[0] = true;
    todo.push_back({CompoundLe32(bytes.data() + 76), 0});
    while (!todo.empty()) {
        const Step step = todo.back();
        todo.pop_back();
        if (step.entry == kNoEntry) continue;
        if (step.entry >= count) return CompoundRefuse(error, "a directory entry outside the directory");
        if (seen[step.entry]) return CompoundRefuse(error, "a directory that loops");
        seen[step.entry] = true;
        const std::uint8_t* p = bytes.data() + step.entry * kEntryBytes;
        const std::uint8_t type = file.entries[step.entry].type;
        // An entry of another type is not listed, but its siblings are still followed, so those
        // behind it are not lost.
        if (type == kCompoundStorage || type == kCompoundStream) file.entries[step.parent].children.push_back(step.entry);
        todo.push_back({CompoundLe32(p + 68), step.parent});
        todo.push_back({CompoundLe32(p + 72), step.parent});
        if (type == kCompoundStorage) todo.push_back({CompoundLe32(p + 76), step.entry});
    }
    // FindCompoundChild's binary search needs this order, by the bytes of the UTF-8 names; the
    // order of the tree in the file is not relied on.
    for (CompoundEntry& entry : file.entries) {
        std::sort(entry.children.begin(), entry.children.end(), [&file](std::uint32_t a, std::uint32_t b) {
            return file.entries[a].name < file.entries[b].name;
        });
    }
    return true;
}

bool ReadDirectory(CompoundFile& file, std::string& error) {
    std::vector<std::uint32_t> chain;
    if (!FollowWholeChain(file, CompoundLe32(file.header.data() + 48), chain, error)) return false;
    const std::uint64_t size = static_cast<std::uint64_t>(chain.size()) << file.sectorShift;
    if (size < kEntryBytes) return CompoundRefuse(error, "a compound file without a directory");
    if (size > kMaxCompoundTableBytes) return CompoundRefuse(error, "a directory too large to read");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!ReadChainBytes(file, chain, false, 0, bytes.data(), bytes.size()))
        return CompoundRefuse(error, "a compound file cut short");
    const bool wideSizes = file.sectorShift != 9;  // 512-byte files keep garbage in the high half
    file.entries.reserve(bytes.size() / kEntryBytes);
    // Unused slots are kept as well, so that an index into `entries` equals the entry number used
    // by the directory's links.
    for (std::size_t at = 0; at + kEntryBytes <= bytes.size(); at += kEntryBytes) {
        file.entries.push_back(ParseEntry(bytes.data() + at, wideSizes));
        const CompoundEntry& entry = file.entries.back();
        // Buffers are later sized by entry.size, so it is bounded here.
        if ((entry.type == kCompoundStream || entry.type == kCompoundRoot) && entry.size > file.fileSize)
            return CompoundRefuse(error, "a stream larger than the file");
    }
    if (file.entries[0].type != kCompoundRoot) return CompoundRefuse(error, "a compound file without a root");
    return LinkDirectory(file, bytes, error);
}

// The root's stream, which holds the streams smaller than the cutoff in sectors of its own.
bool ReadMiniStream(CompoundFile& file, std::string& error) {
    const CompoundEntry& root = file.entries[0];
    if (root.size == 0) return true;
    if (root.size > kMaxCompoundTableBytes) return CompoundRefuse(error, "a mini stream too large to read");
    // 1300 bytes take 3 sectors of 512. The root's stream goes through the regular table even when
    // it is smaller than the cutoff, since the mini table describes what lies inside it.
    const std::uint64_t sectors = (root.size + (std::uint64_t{1} << file.sectorShift) - 1) >> file.sectorShift;
    std::vector<std::uint32_t> chain;
    if (!FollowChain(file.fat, root.start, sectors, file.sectorCount, chain, error)) return false;
    file.miniStream.resize(static_cast<std::size_t>(root.size));
    if (!ReadChainBytes(file, chain, false, 0, file.miniStream.data(), file.miniStream.size()))
        return CompoundRefuse(error, "a compound file cut short");
    return true;
}

bool OpenCompound(CompoundFile& file, std::string& error) {
    if (file.fileSize < file.header.size() ||
        !ReadCompoundBytes(file, 0, file.header.data(), file.header.size()))
        return CompoundRefuse(error, "not a compound file");
    // The order is fixed: the directory is found through file.fat, and the mini stream through the
    // directory's root entry. The first failure stops the rest and leaves its reason in `error`.
    return ReadTables(file, error) && ReadDirectory(file, error) && ReadMiniStream(file, error);
}

// Size alone decides where a stream lies; one exactly at the cutoff is in regular sectors.
bool IsMiniStream(const CompoundFile& file, const CompoundEntry& entry) { return entry.size < file.miniCutoff; }

// The chain of stream `entry`, in mini sectors or regular ones.
bool StreamChain(const CompoundFile& file, const CompoundEntry& entry, std::vector<std::uint32_t>& chain,
                 std::string& error) {
    if (IsMiniStream(file, entry)) {
        const std::uint64_t miniSize = std::uint64_t{1} << file.miniShift;
        const std::uint64_t count = (entry.size + miniSize - 1) >> file.miniShift;
        // Counts the mini sectors the mini stream covers: 200 bytes with 64-byte mini sectors give
        // (200 + 63) >> 6 = 4, so numbers 0 to 3 are accepted.
        const std::uint64_t limit = (file.miniStream.size() + miniSize - 1) >> file.miniShift;
        return FollowChain(file.miniFat, entry.start, count, limit, chain, error);
    }
    const std::uint64_t count = (entry.size + (std::uint64_t{1} << file.sectorShift) - 1) >> file.sectorShift;
    return FollowChain(file.fat, entry.start, count, file.sectorCount, chain, error);
}

}  // namespace

// Memory given to OpenCompoundMemory stays the caller's and is not released here.
CompoundFile::~CompoundFile() {
    if (fd >= 0) close(fd);
}

bool OpenCompoundFile(const std::string& path, CompoundFile& out, std::string& error) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat can
    // refuse it. After a later failure the descriptor stays in `out`, whose destructor closes it.
    out.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (out.fd < 0) return CompoundRefuse(error, std::string("cannot open: ") + std::strerror(errno));
    struct stat info {};
    if (fstat(out.fd, &info) != 0 || !S_ISREG(info.st_mode)) return CompoundRefuse(error, "not a regular file");
    out.fileSize = static_cast<std::uint64_t>(info.st_size);
    return OpenCompound(out, error);
}

// Keeps the pointer, not a copy, so `data` must outlive the reads from `out`. ReadCompoundBytes
// turns to memory only while `fd` is negative, so `out` must not hold an open file. Null data
// counts as an empty file and is refused.
bool OpenCompoundMemory(const std::uint8_t* data, std::size_t size, CompoundFile& out, std::string& error) {
    out.memory = data;
    out.fileSize = data != nullptr ? size : 0;
    return OpenCompound(out, error);
}

int FindCompoundChild(const CompoundFile& file, std::uint32_t storage, const std::string& name) {
    if (storage >= file.entries.size()) return -1;
    const std::vector<std::uint32_t>& children = file.entries[storage].children;
    // lower_bound gives the first name not below `name`, so equality is still checked afterwards.
    // Names compare byte by byte, so case matters.
    const auto at = std::lower_bound(children.begin(), children.end(), name,
                                     [&file](std::uint32_t child, const std::string& key) {
                                         return file.entries[child].name < key;
                                     });
    return at != children.end() && file.entries[*at].name == name ? static_cast<int>(*at) : -1;
}

bool ReadCompoundStream(const CompoundFile& file, std::uint32_t entry, std::vector<std::uint8_t>& out,
                        std::string& error) {
    out.clear();
    if (entry >= file.entries.size() || file.entries[entry].type != kCompoundStream)
        return CompoundRefuse(error, "not a stream");
    const CompoundEntry& stream = file.entries[entry];
    std::vector<std::uint32_t> chain;
    if (!StreamChain(file, stream, chain, error)) return false;
    out.resize(static_cast<std::size_t>(stream.size));
    const bool read = ReadChainBytes(file, chain, IsMiniStream(file, stream), 0, out.data(), out.size());
    if (!read) {
        out.clear();
        return CompoundRefuse(error, "stream cut short");
    }
    return true;
}

// Returns the bytes handed to `sink`, including a piece for which it returned false. A stream of
// 10000 bytes with pieces of 4096 arrives as 4096, 4096 and 1808. A failed read gives no reason,
// just a count below the stream's size; an empty stream gives 0 without a call to `sink`.
std::uint64_t CopyCompoundStream(const CompoundFile& file, std::uint32_t entry, std::size_t pieceSize,
                                 const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink) {
    if (pieceSize == 0 || entry >= file.entries.size() || file.entries[entry].type != kCompoundStream) return 0;
    const CompoundEntry& stream = file.entries[entry];
    std::vector<std::uint32_t> chain;
    std::string error;
    if (!StreamChain(file, stream, chain, error)) return 0;
    const bool mini = IsMiniStream(file, stream);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, stream.size)));
    std::uint64_t done = 0;
    while (done < stream.size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), stream.size - done));
        if (!ReadChainBytes(file, chain, mini, done, piece.data(), n)) break;
        done += n;
        if (!sink(piece.data(), n)) break;
    }
    return done;
}

// True only when a NUL ends the name. On an unpaired surrogate, or when the bytes run out first,
// the result is false and `out` keeps what was converted so far, which ParseEntry makes use of.
bool CompoundUtf16Name(const std::uint8_t* data, std::size_t bytes, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint32_t unit = CompoundLe16(data + i);
        if (unit == 0) return true;
        if (unit >= 0xdc00 && unit <= 0xdfff) return false;
        if (unit >= 0xd800 && unit <= 0xdbff) {
            if (i + 3 >= bytes) return false;
            const std::uint32_t low = CompoundLe16(data + i + 2);
            if (low < 0xdc00 || low > 0xdfff) return false;
            // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600; the extra step of
            // `i` passes over the low half.
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        AppendAafCodePointUtf8(unit, out);
    }
    return false;
}
