#pragma once
// Reads a compound file (the structured storage an AAF file is kept in): its directory of storages
// and streams, and each stream's bytes by its sector chain.
//
// Design note: the sector allocation table, the mini table, the directory and the mini stream are
// read once when the file opens, and each storage's children are sorted by name, so a file of n
// streams opens and finds every one in n log n, however many children one storage has. Bytes come
// from a file descriptor (read at an offset, nothing mapped) or from memory the caller keeps. The
// file is outside input: a chain that loops or leaves the file, a directory entry met twice or out
// of the directory, a size larger than the file and tables larger than the file are refused with a
// message, and what the reader holds stays within a bound of the file's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum : std::uint8_t { kCompoundStorage = 1, kCompoundStream = 2, kCompoundRoot = 5 };

struct CompoundEntry {
    std::string name;  // UTF-8
    std::uint8_t type = 0;
    std::array<std::uint8_t, 16> classId{};
    std::uint64_t size = 0;
    std::uint32_t start = 0;
    std::vector<std::uint32_t> children;  // storages and the root: entry indices, sorted by name
};

struct CompoundFile {
    CompoundFile() = default;
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;
    ~CompoundFile();

    int fd = -1;                             // owned; -1 when the bytes are in memory
    const std::uint8_t* memory = nullptr;   // the caller's bytes, kept by the caller
    std::uint64_t fileSize = 0;
    std::array<std::uint8_t, 512> header{};
    unsigned sectorShift = 9;
    unsigned miniShift = 6;
    std::uint32_t miniCutoff = 4096;
    std::uint64_t sectorCount = 0;  // whole or partial sectors after the header's
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint8_t> miniStream;
    std::vector<CompoundEntry> entries;  // [0] is the root
};

// Opens a fresh CompoundFile from a file or from memory (which must outlive `out`); false with the
// reason when the bytes are not a sound compound file.
bool OpenCompoundFile(const std::string& path, CompoundFile& out, std::string& error);
bool OpenCompoundMemory(const std::uint8_t* data, std::size_t size, CompoundFile& out, std::string& error);

// The entry named `name` among the children of storage `storage`; -1 when there is none.
int FindCompoundChild(const CompoundFile& file, std::uint32_t storage, const std::string& name);

// The whole of stream `entry` into `out`; false with the reason when its chain is unsound.
bool ReadCompoundStream(const CompoundFile& file, std::uint32_t entry, std::vector<std::uint8_t>& out,
                        std::string& error);

// Hands stream `entry` to `sink` from its start, in pieces of at most pieceSize bytes, until its
// end, a chain or a read that fails, or a sink that returns false. The number of bytes handed out.
std::uint64_t CopyCompoundStream(const CompoundFile& file, std::uint32_t entry, std::size_t pieceSize,
                                 const std::function<bool(const std::uint8_t* data, std::size_t size)>& sink);

// UTF-16LE `data` of `bytes` bytes as UTF-8 in `out`, up to the first NUL. False when no NUL ends
// it or it holds a lone surrogate.
bool CompoundUtf16Name(const std::uint8_t* data, std::size_t bytes, std::string& out);
