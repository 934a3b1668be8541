#include "foundation/file_identity.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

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
        if (!registry.entries.count(id) && !registry.aliases.count(id)) return id;
    }
    std::printf("[FileId] The random source keeps repeating itself; the file gets no id\n");
    return {};
}

}  // namespace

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
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::string id = FindFileIdByContent(registry, hash, size);
    if (!id.empty()) {
        FileIdEntry& entry = registry.entries.at(id);
        AddKnownPath(entry, path);
        RaiseFileIdGeneration(registry);
        return FileRef{id, entry.path, hash, size};
    }
    id = NewFileId(registry);
    if (id.empty()) return FileRef{{}, path, hash, size};
    FileIdEntry entry;
    entry.path = path;
    entry.hash = hash;
    entry.size = size;
    registry.entries.emplace(id, std::move(entry));
    AddContentIndexItem(registry, hash, size, id);
    RaiseFileIdGeneration(registry);
    return FileRef{id, path, hash, size};
}

bool FindFileRef(const std::string& id, FileRef& out, FileIdRegistry& registry) {
    if (id.empty()) return false;
    std::lock_guard<std::mutex> lock(registry.mutex);
    const std::string& canonical = ResolveFileIdAlias(registry, id);
    auto found = registry.entries.find(canonical);
    if (found == registry.entries.end()) return false;
    out = FileRef{canonical, found->second.path, found->second.hash, found->second.size};
    return true;
}

void RegisterFileRef(const FileRef& ref, FileIdRegistry& registry) {
    if (ref.id.empty()) return;
    std::lock_guard<std::mutex> lock(registry.mutex);
    RegisterFileRefLocked(registry, ref.id, ref.path, ref.hash, ref.size);
}

void RegisterFileRefLocked(FileIdRegistry& registry, const std::string& id, const std::string& path,
                           std::uint64_t hash, std::uint64_t size) {
    if (id.empty()) return;
    // `canonical` refers into the alias list or to `id`; the alias list is not changed while it is used.
    const std::string& canonical = ResolveFileIdAlias(registry, id);
    if (auto found = registry.entries.find(canonical); found != registry.entries.end()) {
        FileIdEntry& entry = found->second;
        // The registry keeps the signature it has; a stored one only fills a gap.
        bool changed = false;
        if (entry.hash == 0 && hash != 0) {
            entry.hash = hash;
            entry.size = size;
            AddContentIndexItem(registry, hash, size, canonical);
            changed = true;
        }
        changed = AddKnownPath(entry, path) || changed;
        // A reference that tells nothing new keeps the cached presence checks: a file that names one
        // source many times is resolved once.
        if (changed) RaiseFileIdGeneration(registry);
        return;
    }
    if (hash != 0) {
        std::string sameContent = FindFileIdByContent(registry, hash, size);
        if (!sameContent.empty()) {
            AddKnownPath(registry.entries.at(sameContent), path);
            registry.aliases[id] = std::move(sameContent);
            RaiseFileIdGeneration(registry);
            return;
        }
    }
    // An id that is itself listed (behind an alias whose target is gone) keeps its entry as it is.
    if (auto [added, isNew] = registry.entries.try_emplace(id); isNew) {
        added->second.path = path;
        added->second.hash = hash;
        added->second.size = size;
    }
    AddContentIndexItem(registry, hash, size, id);
    RaiseFileIdGeneration(registry);
}

std::string FindFileIdByContent(const FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size) {
    if (hash == 0) return {};
    auto found = registry.contentIndex.find(ContentKey{hash, size});
    if (found == registry.contentIndex.end() || !registry.entries.count(found->second)) return {};
    return found->second;
}

bool AddKnownPath(FileIdEntry& entry, const std::string& path) {
    if (path.empty() || path == entry.path || entry.knownPaths.size() >= kMaxKnownPaths) return false;
    if (std::find(entry.knownPaths.begin(), entry.knownPaths.end(), path) != entry.knownPaths.end()) return false;
    entry.knownPaths.push_back(path);
    return true;
}

const std::string& ResolveFileIdAlias(const FileIdRegistry& registry, const std::string& id) {
    auto alias = registry.aliases.find(id);
    return alias == registry.aliases.end() ? id : alias->second;
}

void AddContentIndexItem(FileIdRegistry& registry, std::uint64_t hash, std::uint64_t size,
                         const std::string& id) {
    if (hash == 0) return;
    registry.contentIndex.try_emplace(ContentKey{hash, size}, id);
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
