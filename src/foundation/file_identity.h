#pragma once
// The file identity registry: a stable id for every audio file the program meets, decided by the
// file's content (signature and size), so a file that moves keeps its id. The registry has no file of
// its own; every run fills it again from what is read and from files hashed on demand.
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

#include "foundation/quick_file_hash.h"

// One file identity as the registry hands it out and as files store it.
struct FileRef {
    std::string id;          // 16 lower-case hex digits, empty when the file has no identity
    std::string path;
    std::uint64_t hash = 0;  // QuickFileHash, 0 when unknown
    std::uint64_t size = 0;  // bytes, 0 when unknown
};

// What the registry knows of one id.
struct FileIdEntry {
    std::string path;                     // current path
    std::vector<std::string> knownPaths;  // earlier paths, oldest first, at most kMaxKnownPaths
    std::uint64_t hash = 0;               // 0 when unknown
    std::uint64_t size = 0;               // 0 when unknown: matches any size in presence checks
    std::int32_t checkedGeneration = -1;  // generation of the last presence check, -1 never
    bool present = false;                 // answer of that check
};

// The key of the content index: a file's signature with its size.
struct ContentKey {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    bool operator==(const ContentKey&) const = default;
};

struct ContentKeyHash {
    std::size_t operator()(const ContentKey& key) const noexcept {
        return std::hash<std::uint64_t>()(key.hash ^ (key.size * 0x9e3779b97f4a7c15ull));
    }
};

inline constexpr std::size_t kMaxKnownPaths = 8;

struct FileIdRegistry {
    std::unordered_map<std::string, FileIdEntry> entries;
    std::unordered_map<std::string, std::string> aliases;  // stored id -> id registered for that content
    // The first id indexed for each signature and size. Entries are never removed, so a later id
    // indexed under the same key could never be found: one id per key keeps every lookup O(1).
    std::unordered_map<ContentKey, std::string, ContentKeyHash> contentIndex;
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
// carries the registered current path), else a new entry. A signature of 0 always makes a new id.
// When no random bytes can be had the result has an empty id and nothing is registered.
FileRef GetOrCreateFileId(const std::string& path, std::uint64_t hash, std::uint64_t size,
                          FileIdRegistry& registry = GetFileIdRegistry());

// Resolves the alias and fills `out` from the entry (path as stored, no presence check). False for an
// empty or unknown id.
bool FindFileRef(const std::string& id, FileRef& out, FileIdRegistry& registry = GetFileIdRegistry());

// Records one stored reference: a known id learns its path (and a signature it lacked), an unknown id
// whose content is registered becomes an alias, any other id gets an entry. Empty ids are ignored.
// The generation is raised only when the registry changed.
void RegisterFileRef(const FileRef& ref, FileIdRegistry& registry = GetFileIdRegistry());

// --- Lock held ---

// RegisterFileRef with the reference's fields, for callers that register many references under one
// lock.
void RegisterFileRefLocked(FileIdRegistry& registry, const std::string& id, const std::string& path,
                           std::uint64_t hash, std::uint64_t size);

// The first id indexed under `hash` with this size, when it has an entry; empty when none or hash is 0.
std::string FindFileIdByContent(const FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size);
// Appends `path` unless it is empty, is the entry's path, is listed already, or the list is full.
// True when it was appended.
bool AddKnownPath(FileIdEntry& entry, const std::string& path);
// The alias target of `id`, else `id` itself (one step).
const std::string& ResolveFileIdAlias(const FileIdRegistry& registry, const std::string& id);
// Indexes `id` under `hash` and `size` unless the signature is 0 or an id is indexed there already.
void AddContentIndexItem(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size,
                         const std::string& id);
// Raises the generation by one, wrapping to 0 rather than overflowing (-1 means "never checked").
void RaiseFileIdGeneration(FileIdRegistry& registry);

// --- Stored form ("fileRefs" items hold "id", "hash", "size", "path", all strings) ---

// "hash" text as hexadecimal; missing, empty, malformed or too long: 0.
std::uint64_t ParseStoredFileHash(std::string_view text);
// "size" text as decimal; missing, empty, malformed, negative or too large: 0.
std::uint64_t ParseStoredFileSize(std::string_view text);
