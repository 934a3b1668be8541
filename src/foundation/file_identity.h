#pragma once
// The file identity registry: a stable id for every audio file the program meets, decided by the
// file's content, so a file that moves keeps its id. The registry has no file of its own; every run
// fills it again from what is read and from files hashed on demand.
//
// Content is judged by the signature (QuickFileHash: head, tail, size), which costs two blocks per
// file whatever its length, and, where two files share a signature and size, by the hash of their
// whole content (ContentFileHash), which is read only then. So two takes with equal silent ends get
// two ids, and copies of one file share one. A stored id whose signature is registered under another
// id becomes an alias only when both whole-content hashes are known and equal; otherwise it keeps an
// entry of its own. A file whose every path is missing is found again at a present file of its
// signature, unless the whole-content hashes of both are known and differ.
//
// Every function takes the registry last, defaulting to the process-wide one; tests pass their own.
// Functions marked "lock held" expect `registry.mutex` to be held by the caller. No function holds the
// mutex while it reads a file's content or walks a folder.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/file_content_index.h"
#include "foundation/file_id_key.h"
#include "foundation/node_pool.h"
#include "foundation/quick_file_hash.h"

// One file identity as the registry hands it out and as files store it.
struct FileRef {
    std::string id;          // 16 lower-case hex digits, empty when the file has no identity
    std::string path;
    std::uint64_t hash = 0;  // QuickFileHash, 0 when unknown
    std::uint64_t size = 0;  // bytes, 0 when unknown
    std::uint64_t contentHash = 0;  // ContentFileHash, 0 when unknown
};

// What the registry knows of one id.
struct FileIdEntry {
    std::string path;                     // current path
    std::vector<std::string> knownPaths;  // earlier paths, oldest first, at most kMaxKnownPaths
    std::uint64_t hash = 0;               // 0 when unknown
    std::uint64_t size = 0;               // 0 when unknown: matches any size in presence checks
    std::uint64_t contentHash = 0;        // ContentFileHash of the content, 0 when unknown
    std::int32_t checkedGeneration = -1;  // generation of the last presence check, -1 never
    bool present = false;                 // answer of that check
};

inline constexpr std::size_t kMaxKnownPaths = 8;

// The pool the entries of every registry are made in: a large library makes one per row. Alive
// until exit.
NodePool& FileIdEntryNodes();

using FileIdEntryNodeAllocator = PooledNodeAllocator<std::pair<const FileIdKey, FileIdEntry>, FileIdEntryNodes>;
using FileIdEntryMap =
    std::unordered_map<FileIdKey, FileIdEntry, FileIdKeyHash, std::equal_to<FileIdKey>, FileIdEntryNodeAllocator>;

struct FileIdRegistry {
    // The relink walks (file_relink.h) visit the entries in this map's order, and the order can decide
    // a result: an entry of unknown content that took a present file's path earlier in a walk hands it
    // on to a later one whose content differs from that file's. So the map's hashing and bucket policy,
    // its reservations and the order of registration are kept as they are (where its nodes lie in
    // memory does not matter).
    FileIdEntryMap entries;
    std::unordered_map<FileIdKey, FileIdKey, FileIdKeyHash> aliases;  // stored id -> id registered for that content
    // The ids indexed under each signature and size: one, but for files that differ only between their
    // head and tail blocks. The ids of one signature are visited newest first.
    FileContentIndex contentIndex;
    std::mutex mutex;  // guards every field here
    // Raised by every registration and relink; a cached presence check holds only while it is unchanged.
    std::int32_t generation = 0;
    // Where new ids draw their random bytes; empty means the operating system's source.
    std::function<bool(void* out, std::size_t count)> randomSource;
};

// The process-wide registry, built on the first call (thread-safe) and alive until exit.
FileIdRegistry& GetFileIdRegistry();

// Hashes the file, then GetOrCreateFileId. A file that cannot be hashed gives {empty id, path, 0, 0}
// and leaves the registry alone.
FileRef GetFileId(const std::string& path, FileIdRegistry& registry = GetFileIdRegistry());

// The id of this content: the registered one (the given path joins its known paths, and the result
// carries the registered current path), else a new entry. A registered id of the same signature and
// size is this content's when `path` is one of its paths, when both whole contents hash alike (the
// files are read for it without the lock), or when its file is missing and its content hash unknown:
// a moved file keeps its id. A signature of 0 always makes a new id. When no random bytes can be had
// the result has an empty id and nothing is registered.
FileRef GetOrCreateFileId(const std::string& path, std::uint64_t hash, std::uint64_t size,
                          FileIdRegistry& registry = GetFileIdRegistry());

// Resolves the alias and fills `out` from the entry (path as stored, no presence check). False for an
// empty or unknown id.
bool FindFileRef(const std::string& id, FileRef& out, FileIdRegistry& registry = GetFileIdRegistry());

// Records one stored reference: a known id learns its path (and a signature or content hash it
// lacked), an unknown id whose content hash is registered under its signature becomes an alias, any
// other id gets an entry. Empty ids are ignored. The generation is raised only when the registry
// changed.
void RegisterFileRef(const FileRef& ref, FileIdRegistry& registry = GetFileIdRegistry());

// --- Lock held ---

// RegisterFileRef with the reference's fields, for callers that register many references under one
// lock.
void RegisterFileRefLocked(FileIdRegistry& registry, const std::string& id, const std::string& path,
                           std::uint64_t hash, std::uint64_t size, std::uint64_t contentHash = 0);

// A stored reference without a content hash, made ready before the lock is taken, so that
// registering many of them under it costs less: the id's key, and a copy of the path that a new
// entry takes over.
struct PreparedFileRef {
    FileIdKey id;
    std::string path;
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
};

// RegisterFileRefLocked for a prepared reference. A new entry takes `ref.path`, which is then left
// empty.
void RegisterPreparedFileRefLocked(FileIdRegistry& registry, PreparedFileRef& ref);

// Asks for the memory that registering a reference of this signature will look at, for a caller
// that registers many references and can name the next few.
void PrefetchFileRefLocked(const FileIdRegistry& registry, const std::string& id, std::uint64_t hash,
                           std::uint64_t size);
void PrefetchFileRefLocked(const FileIdRegistry& registry, const FileIdKey& id, std::uint64_t hash,
                           std::uint64_t size);

// Makes room for `count` more entries and signatures, so that registering many references at once
// (a library file's rows) does not regrow the maps on the way.
void ReserveFileIdsLocked(FileIdRegistry& registry, std::size_t count);

// An id indexed under `hash` with this size, when it has an entry; empty when none or hash is 0.
std::string FindFileIdByContent(const FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size);
// Calls visit(id, entry) for the first kMaxContentCandidates entries indexed under `hash` and `size`
// that still have that signature, until it returns false. Nothing when hash is 0.
inline constexpr int kMaxContentCandidates = 64;
void VisitFileIdsByContent(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size,
                           const std::function<bool(const FileIdKey& id, FileIdEntry& entry)>& visit);
// True when `path` is the entry's path or one of its known paths.
bool IsPathOf(const FileIdEntry& entry, const std::string& path);
// Appends `path` unless it is empty, is the entry's path, is listed already, or the list is full.
// True when it was appended.
bool AddKnownPath(FileIdEntry& entry, const std::string& path);

// True when `path` is not empty, its size can be read (links followed) and the entry's size is 0 or
// equal to it. Reads only the entry's size.
bool FileMatchesRef(const std::string& path, const FileIdEntry& entry);

// Lock held. The entry's path when its file is there, else the first earlier path that is (which then
// becomes the path), else empty. Answers from the cache while the generation is unchanged; checks
// existence and size only, never content.
std::string LocateOwnFileRefPath(FileIdRegistry& registry, FileIdEntry& entry);

// The alias target of `id`, else `id` itself (one step).
FileIdKey ResolveFileIdAlias(const FileIdRegistry& registry, const FileIdKey& id);
// Indexes `id` under `hash` and `size` unless the signature is 0. The caller makes sure `id` is not
// indexed there yet: an entry whose signature was 0 never is.
void AddContentIndexItem(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size, const FileIdKey& id);
// Raises the generation by one, wrapping to 0 rather than overflowing (-1 means "never checked").
void RaiseFileIdGeneration(FileIdRegistry& registry);

// --- Stored form ("fileRefs" items hold "id", "hash", "size", "contentHash", "path", all strings) ---

// "hash" and "contentHash" text as hexadecimal; missing, empty, malformed or too long: 0.
std::uint64_t ParseStoredFileHash(std::string_view text);
// "size" text as decimal; missing, empty, malformed, negative or too large: 0.
std::uint64_t ParseStoredFileSize(std::string_view text);
