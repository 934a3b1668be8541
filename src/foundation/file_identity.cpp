#include "foundation/file_identity.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/path_parts.h"
#include "foundation/random_bytes.h"

namespace {

// Eight random bytes as 16 lower-case hex digits, first byte first; empty when no random bytes can be
// had, so an id is never made from unfilled bytes. A drawn id that is already in use is drawn again.
std::string NewFileId(FileIdRegistry& registry) {
    static const char kDigits[] = "0123456789abcdef";
    for (int attempt = 0; attempt < 4; ++attempt) {
        unsigned char bytes[8] = {};
        const bool filled = registry.randomSource ? registry.randomSource(bytes, sizeof bytes)
                                                  : GenRandomBytes(bytes, sizeof bytes);
        if (!filled) {
            std::printf("[FileId] The random source failed; the file gets no id\n");
            return {};
        }
        std::string id(16, '0');
        for (int i = 0; i < 8; ++i) {
            id[2 * i] = kDigits[bytes[i] >> 4];
            id[2 * i + 1] = kDigits[bytes[i] & 15];
        }
        const FileIdKey key(id);
        if (!registry.entries.count(key) && !registry.aliases.count(key)) return id;
    }
    std::printf("[FileId] The random source keeps repeating itself; the file gets no id\n");
    return {};
}

// A registered file whose whole content is to be read before the registry can decide.
struct ContentToRead {
    std::string id;
    std::string path;
    std::uint64_t contentHash = 0;
    std::uint64_t size = 0;
    bool read = false;
};

enum class ContentDecision { Join, New, ReadFirst };

// Lock held. Whether the file at `path` (signature `hash`, `size`; whole-content hash `content`, 0
// when unknown, once `contentRead`) has a registered id: one that names the path, one whose content
// hash is equal, else, once every present candidate's content is known, one whose file is missing and
// whose content is unknown. ReadFirst lists in `toRead` the present candidates without a content hash.
ContentDecision DecideContent(FileIdRegistry& registry, const std::string& path, std::uint64_t hash,
                              std::uint64_t size, std::uint64_t content, bool contentRead, std::string& joinId,
                              std::vector<ContentToRead>& toRead) {
    bool anyCandidate = false;
    VisitFileIdsByContent(registry, hash, size, [&](const FileIdKey& id, FileIdEntry& entry) {
        anyCandidate = true;
        if (IsPathOf(entry, path)) joinId = id.Text();
        return joinId.empty();
    });
    if (!joinId.empty()) return ContentDecision::Join;
    if (!anyCandidate) return ContentDecision::New;
    std::string movedId;
    bool compare = false;
    VisitFileIdsByContent(registry, hash, size, [&](const FileIdKey& id, FileIdEntry& entry) {
        if (content != 0 && entry.contentHash == content) {
            joinId = id.Text();
            return false;
        }
        const std::string present = LocateOwnFileRefPath(registry, entry);
        if (present.empty() && entry.contentHash == 0) {
            if (movedId.empty()) movedId = id.Text();
            return true;
        }
        compare = true;
        if (!present.empty() && entry.contentHash == 0) toRead.push_back(ContentToRead{id.Text(), present});
        return true;
    });
    if (!joinId.empty()) return ContentDecision::Join;
    if ((compare && !contentRead) || !toRead.empty()) return ContentDecision::ReadFirst;
    joinId = std::move(movedId);
    return joinId.empty() ? ContentDecision::New : ContentDecision::Join;
}

// Lock held. The fields of an entry just made for `id`, and its place in the content index.
// `takePath`, when given, is `path` itself, which the entry may take over instead of copying.
void FillNewEntry(FileIdRegistry& registry, const FileIdKey& id, FileIdEntry& entry, const std::string& path,
                  std::string* takePath, std::uint64_t hash, std::uint64_t size, std::uint64_t contentHash) {
    if (takePath != nullptr) {
        entry.path = std::move(*takePath);
    } else {
        entry.path = path;
    }
    entry.hash = hash;
    entry.size = size;
    entry.contentHash = contentHash;
    AddContentIndexItem(registry, hash, size, id);
}

}  // namespace

NodePool& FileIdEntryNodes() {
    static NodePool* const pool = new NodePool;  // never freed: registries may outlive any static
    return *pool;
}

FileIdRegistry& GetFileIdRegistry() {
    static FileIdRegistry registry;
    return registry;
}

FileRef GetFileId(const std::string& path, FileIdRegistry& registry) {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    if (!QuickFileHash(path, hash, size)) return FileRef{{}, path, 0, 0};
    return GetOrCreateFileId(path, hash, size, registry);
}

FileRef GetOrCreateFileId(const std::string& path, std::uint64_t hash, std::uint64_t size,
                          FileIdRegistry& registry) {
    std::uint64_t content = 0;
    bool contentRead = false;
    for (int pass = 0;; ++pass) {
        std::vector<ContentToRead> toRead;
        {
            std::lock_guard<std::mutex> lock(registry.mutex);
            std::string id;
            ContentDecision decision = hash == 0 ? ContentDecision::New
                                                 : DecideContent(registry, path, hash, size, content, contentRead, id, toRead);
            // Files that keep changing while they are read: a new id is the side that loses nothing.
            if (decision == ContentDecision::ReadFirst && pass >= 2) decision = ContentDecision::New;
            if (decision == ContentDecision::Join) {
                FileIdEntry& entry = registry.entries.at(id);
                AddKnownPath(entry, path);
                RaiseFileIdGeneration(registry);
                return FileRef{id, entry.path, hash, size, entry.contentHash};
            }
            if (decision == ContentDecision::New) {
                id = NewFileId(registry);
                if (id.empty()) return FileRef{{}, path, hash, size, content};
                FileIdEntry entry;
                entry.path = path;
                entry.hash = hash;
                entry.size = size;
                entry.contentHash = content;
                registry.entries.emplace(id, std::move(entry));
                AddContentIndexItem(registry, hash, size, id);
                RaiseFileIdGeneration(registry);
                return FileRef{id, path, hash, size, content};
            }
        }
        // Read without the lock: the file itself, and the registered files it may be a copy of.
        if (!contentRead) {
            contentRead = true;
            std::uint64_t contentSize = 0;
            if (!ContentFileHash(path, content, contentSize) || contentSize != size) content = 0;
        }
        for (ContentToRead& other : toRead) other.read = ContentFileHash(other.path, other.contentHash, other.size);
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const ContentToRead& other : toRead) {
            auto found = registry.entries.find(other.id);
            if (found == registry.entries.end() || !other.read) continue;
            FileIdEntry& entry = found->second;
            if (entry.contentHash == 0 && entry.size == other.size && IsPathOf(entry, other.path))
                entry.contentHash = other.contentHash;
        }
    }
}

bool FindFileRef(const std::string& id, FileRef& out, FileIdRegistry& registry) {
    if (id.empty()) return false;
    std::lock_guard<std::mutex> lock(registry.mutex);
    const FileIdKey canonical = ResolveFileIdAlias(registry, id);
    auto found = registry.entries.find(canonical);
    if (found == registry.entries.end()) return false;
    out = FileRef{canonical.Text(), found->second.path, found->second.hash, found->second.size, found->second.contentHash};
    return true;
}

void RegisterFileRef(const FileRef& ref, FileIdRegistry& registry) {
    if (ref.id.empty()) return;
    std::lock_guard<std::mutex> lock(registry.mutex);
    RegisterFileRefLocked(registry, ref.id, ref.path, ref.hash, ref.size, ref.contentHash);
}

namespace {

// RegisterFileRefLocked for a key; a new entry takes `takePath` (which is `path`) when given.
void RegisterFileKeyLocked(FileIdRegistry& registry, const FileIdKey& key, const std::string& path,
                           std::string* takePath, std::uint64_t hash, std::uint64_t size, std::uint64_t contentHash) {
    // `canonical` refers into the alias list or to `key`; the alias list is not changed while it is used.
    const FileIdKey* canonical = &key;
    if (!registry.aliases.empty()) {
        if (auto alias = registry.aliases.find(key); alias != registry.aliases.end()) canonical = &alias->second;
    }
    const bool mayBecomeAlias = hash != 0 && contentHash != 0;
    FileIdEntry* known = nullptr;
    if (canonical == &key && !mayBecomeAlias) {
        // Neither behind an alias nor able to become one (what every library row is): one look-up finds
        // the entry or makes it.
        auto [slot, isNew] = registry.entries.try_emplace(key);
        if (isNew) {
            FillNewEntry(registry, key, slot->second, path, takePath, hash, size, contentHash);
            RaiseFileIdGeneration(registry);
            return;
        }
        known = &slot->second;
    } else if (auto found = registry.entries.find(*canonical); found != registry.entries.end()) {
        known = &found->second;
    }
    if (known != nullptr) {
        FileIdEntry& entry = *known;
        // The registry keeps the signature it has; a stored one only fills a gap.
        bool changed = false;
        if (entry.hash == 0 && hash != 0) {
            entry.hash = hash;
            entry.size = size;
            AddContentIndexItem(registry, hash, size, *canonical);
            changed = true;
        }
        if (entry.contentHash == 0 && contentHash != 0 && entry.hash == hash && entry.size == size) {
            entry.contentHash = contentHash;
            changed = true;
        }
        changed = AddKnownPath(entry, path) || changed;
        // A reference that tells nothing new keeps the cached presence checks: a file that names one
        // source many times is resolved once.
        if (changed) RaiseFileIdGeneration(registry);
        return;
    }
    // Equal signatures alone make no alias: files that differ only between their head and tail blocks
    // share them. Such an id keeps an entry of its own, and finds its file through the other's while
    // its own is missing (LocateFileRefPath).
    if (hash != 0 && contentHash != 0) {
        FileIdKey sameContent;
        VisitFileIdsByContent(registry, hash, size, [&](const FileIdKey& other, FileIdEntry& entry) {
            if (entry.contentHash == contentHash) sameContent = other;
            return sameContent.empty();
        });
        if (!sameContent.empty()) {
            AddKnownPath(registry.entries.at(sameContent), path);
            registry.aliases[key] = std::move(sameContent);
            RaiseFileIdGeneration(registry);
            return;
        }
    }
    // An id that is itself listed (behind an alias whose target is gone) keeps its entry as it is.
    if (auto [added, isNew] = registry.entries.try_emplace(key); isNew) {
        FillNewEntry(registry, key, added->second, path, takePath, hash, size, contentHash);
    }
    RaiseFileIdGeneration(registry);
}

}  // namespace

void RegisterFileRefLocked(FileIdRegistry& registry, const std::string& id, const std::string& path,
                           std::uint64_t hash, std::uint64_t size, std::uint64_t contentHash) {
    if (id.empty()) return;
    RegisterFileKeyLocked(registry, FileIdKey(id), path, nullptr, hash, size, contentHash);
}

void RegisterPreparedFileRefLocked(FileIdRegistry& registry, PreparedFileRef& ref) {
    if (ref.id.empty()) return;
    RegisterFileKeyLocked(registry, ref.id, ref.path, &ref.path, ref.hash, ref.size, 0);
}

void PrefetchFileRefLocked(const FileIdRegistry& registry, const std::string& id, std::uint64_t hash,
                           std::uint64_t size) {
    PrefetchFileRefLocked(registry, FileIdKey(id), hash, size);
}

void PrefetchFileRefLocked(const FileIdRegistry& registry, const FileIdKey& id, std::uint64_t hash,
                           std::uint64_t size) {
    if (hash != 0) registry.contentIndex.Prefetch(ContentKey{hash, size});
    if (id.empty()) return;
    // Only the id's bucket slot is asked for: it is the read that misses most, and asking for the
    // node it leads to would mean waiting for the slot first. The standard library keeps the bucket
    // array and its length as the map's first two words; where the length found there is not the
    // map's, nothing is asked for. A prefetch is only advice and never faults, so a wrong address
    // costs no more than the miss it meant to hide.
    const std::size_t buckets = registry.entries.bucket_count();
    if (buckets == 0) return;
    void* words[2] = {};
    static_assert(sizeof(registry.entries) >= sizeof words);
    std::memcpy(words, static_cast<const void*>(&registry.entries), sizeof words);
    if (reinterpret_cast<std::uintptr_t>(words[1]) != buckets) return;
    __builtin_prefetch(static_cast<void* const*>(words[0]) + registry.entries.bucket(id));
}

void ReserveFileIdsLocked(FileIdRegistry& registry, std::size_t count) {
    // More buckets than entries: most new ids then land in an empty bucket, and filing one costs a
    // single memory miss instead of a walk along a chain of nodes scattered over the heap.
    registry.entries.reserve(2 * (registry.entries.size() + count));
    FileIdEntryNodes().Reserve(count);
    registry.contentIndex.reserve(registry.contentIndex.size() + count);
}

std::string FindFileIdByContent(const FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size) {
    if (hash == 0) return {};
    const FileIdKey* newest = registry.contentIndex.NewestId(ContentKey{hash, size});
    if (newest == nullptr || !registry.entries.count(*newest)) return {};
    return newest->Text();
}

void VisitFileIdsByContent(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size,
                           const std::function<bool(const FileIdKey& id, FileIdEntry& entry)>& visit) {
    if (hash == 0) return;
    int visited = 0;
    registry.contentIndex.ForEachId(ContentKey{hash, size}, [&](const FileIdKey& id) {
        if (visited >= kMaxContentCandidates) return false;
        auto found = registry.entries.find(id);
        // An entry relinked to other content since it was indexed is no longer this content's.
        if (found == registry.entries.end() || found->second.hash != hash || found->second.size != size) return true;
        ++visited;
        return visit(found->first, found->second);
    });
}

bool IsPathOf(const FileIdEntry& entry, const std::string& path) {
    return entry.path == path || std::find(entry.knownPaths.begin(), entry.knownPaths.end(), path) != entry.knownPaths.end();
}

bool AddKnownPath(FileIdEntry& entry, const std::string& path) {
    if (path.empty() || path == entry.path || entry.knownPaths.size() >= kMaxKnownPaths) return false;
    if (std::find(entry.knownPaths.begin(), entry.knownPaths.end(), path) != entry.knownPaths.end()) return false;
    entry.knownPaths.push_back(path);
    return true;
}

bool FileMatchesRef(const std::string& path, const FileIdEntry& entry) {
    std::uint64_t size = 0;
    if (path.empty() || !GetFileSize(path, size)) return false;
    return entry.size == 0 || entry.size == size;
}

std::string LocateOwnFileRefPath(FileIdRegistry& registry, FileIdEntry& entry) {
    if (entry.checkedGeneration == registry.generation) return entry.present ? entry.path : std::string();
    entry.checkedGeneration = registry.generation;
    if (FileMatchesRef(entry.path, entry)) {
        entry.present = true;
        return entry.path;
    }
    for (std::size_t i = 0; i < entry.knownPaths.size(); ++i) {
        if (!FileMatchesRef(entry.knownPaths[i], entry)) continue;
        std::string previous = std::move(entry.path);
        entry.path = std::move(entry.knownPaths[i]);
        entry.knownPaths.erase(entry.knownPaths.begin() + static_cast<std::ptrdiff_t>(i));
        AddKnownPath(entry, previous);
        entry.present = true;
        return entry.path;
    }
    entry.present = false;
    return {};
}

FileIdKey ResolveFileIdAlias(const FileIdRegistry& registry, const FileIdKey& id) {
    auto alias = registry.aliases.find(id);
    return alias == registry.aliases.end() ? id : alias->second;
}

void AddContentIndexItem(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size, const FileIdKey& id) {
    if (hash == 0) return;
    registry.contentIndex.Add(ContentKey{hash, size}, id);
}

void RaiseFileIdGeneration(FileIdRegistry& registry) {
    registry.generation = registry.generation == INT32_MAX ? 0 : registry.generation + 1;
}

std::uint64_t ParseStoredFileHash(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::uint64_t ParseStoredFileSize(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}
