#include "foundation/file_relink.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "foundation/folder_walk.h"
#include "foundation/path_parts.h"

namespace fs = std::filesystem;

namespace {

// Absolute on this platform (a path here is absolute when it starts at the root, as
// std::filesystem::path::is_absolute says, without splitting the path into its parts), or in the
// drive ("C:\", "C:/") or network ("\\server") form of another: such a path never names a place
// inside the base folder.
bool IsAbsoluteStoredPath(std::string_view path) {
    if (!path.empty() && path[0] == '/') return true;
    const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                       path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || path.rfind("\\\\", 0) == 0;
}

// The path with its folders resolved and its last component as it is: a link to a file names
// itself, not its target, so a path read and written back names what the user named.
fs::path CanonicalKeepingName(const fs::path& path, std::error_code& error) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return fs::weakly_canonical(path, error);
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    return fs::weakly_canonical(parent, error) / name;
}

std::string LowerAsciiExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension;
}

}  // namespace

std::string StoredFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string LocateFileRefPath(FileIdRegistry& registry, FileIdEntry& entry) {
    std::string own = LocateOwnFileRefPath(registry, entry);
    if (!own.empty() || entry.hash == 0) return own;
    // Every path of the entry is missing: a present file registered under the same signature is taken,
    // unless the whole contents of both are known and differ. An entry of unknown content may itself
    // have taken the path of a file whose content is known, so a path that such a file of other content
    // names is never taken either, whichever entry offers it.
    const auto otherContent = [&](const FileIdEntry& other) {
        return entry.contentHash != 0 && other.contentHash != 0 && other.contentHash != entry.contentHash;
    };
    std::vector<const FileIdEntry*> differing;
    if (entry.contentHash != 0) {
        VisitFileIdsByContent(registry, entry.hash, entry.size, [&](const FileIdKey&, FileIdEntry& other) {
            if (otherContent(other)) differing.push_back(&other);
            return true;
        });
    }
    std::string found;
    VisitFileIdsByContent(registry, entry.hash, entry.size, [&](const FileIdKey&, FileIdEntry& other) {
        if (&other == &entry || otherContent(other)) return true;
        std::string candidate = LocateOwnFileRefPath(registry, other);
        if (candidate.empty()) return true;
        for (const FileIdEntry* known : differing) {
            if (IsPathOf(*known, candidate)) return true;
        }
        found = std::move(candidate);
        return false;
    });
    if (found.empty()) return {};
    std::string previous = std::move(entry.path);
    entry.path = found;
    AddKnownPath(entry, previous);
    entry.present = true;
    return found;
}

std::string ResolveFileIdPath(const std::string& id, FileIdRegistry& registry) {
    if (id.empty()) return {};
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto found = registry.entries.find(ResolveFileIdAlias(registry, id));
    if (found == registry.entries.end()) return {};
    return LocateFileRefPath(registry, found->second);
}

std::string ResolveLayerFileRef(const std::string& id, const std::string& storedPath, FileIdRegistry& registry) {
    if (id.empty()) return {};
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (!registry.entries.count(ResolveFileIdAlias(registry, id)) && !storedPath.empty()) {
            FileIdEntry entry;
            entry.path = storedPath;
            registry.entries.emplace(id, std::move(entry));
            RaiseFileIdGeneration(registry);
        }
    }
    // The file the layer names, while it is there: an id shared with a copy, or one whose content
    // changed, never puts another file in its place.
    if (!storedPath.empty() && IsRegularFilePath(storedPath)) return storedPath;
    return ResolveFileIdPath(id, registry);
}

namespace {

// The signature and whole-content hash of a file a user chose: one file, read whole.
bool HashChosenFile(const std::string& path, std::uint64_t& hash, std::uint64_t& size, std::uint64_t& content) {
    std::uint64_t contentSize = 0;
    return QuickFileHash(path, hash, size) && ContentFileHash(path, content, contentSize) && contentSize == size;
}

// The lookup both relinks share: the chosen file's content is read first, then, under the
// registry's lock, the entry of id (through its alias) goes to `change` with its canonical id and
// that content.
template <class Change>
RelinkResult ChangeRelinkEntry(const std::string& id, const std::string& chosenPath, FileIdRegistry& registry,
                               const Change& change) {
    std::uint64_t hash = 0;
    std::uint64_t size = 0;
    std::uint64_t content = 0;
    if (!HashChosenFile(chosenPath, hash, size, content)) return RelinkResult::Unreadable;
    std::lock_guard<std::mutex> lock(registry.mutex);
    const FileIdKey canonical = ResolveFileIdAlias(registry, id);
    auto found = registry.entries.find(canonical);
    if (found == registry.entries.end()) return RelinkResult::UnknownId;
    return change(found->second, canonical, hash, size, content);
}

}  // namespace

RelinkResult RelinkFileRef(const std::string& id, const std::string& chosenPath, FileIdRegistry& registry) {
    return ChangeRelinkEntry(id, chosenPath, registry, [&](FileIdEntry& entry, const FileIdKey& canonical,
                                                           std::uint64_t hash, std::uint64_t size,
                                                           std::uint64_t content) {
        if (entry.hash == 0) {
            entry.hash = hash;
            entry.size = size;
            AddContentIndexItem(registry, hash, size, canonical);
        } else if (entry.hash != hash || entry.size != size ||
                   (entry.contentHash != 0 && entry.contentHash != content)) {
            return RelinkResult::DifferentContent;
        }
        entry.contentHash = content;
        AddKnownPath(entry, chosenPath);
        entry.path = chosenPath;
        RaiseFileIdGeneration(registry);
        return RelinkResult::Relinked;
    });
}

RelinkResult ForceRelinkFileRef(const std::string& id, const std::string& chosenPath, FileIdRegistry& registry) {
    return ChangeRelinkEntry(id, chosenPath, registry, [&](FileIdEntry& entry, const FileIdKey& canonical,
                                                           std::uint64_t hash, std::uint64_t size,
                                                           std::uint64_t content) {
        const bool indexed = registry.contentIndex.Contains(ContentKey{hash, size}, canonical);
        entry.hash = hash;
        entry.size = size;
        entry.contentHash = content;
        entry.path = chosenPath;
        entry.knownPaths.clear();
        if (!indexed) AddContentIndexItem(registry, hash, size, canonical);
        RaiseFileIdGeneration(registry);
        return RelinkResult::Relinked;
    });
}

int RecheckMissingFileRefs(FileIdRegistry& registry) {
    std::lock_guard<std::mutex> lock(registry.mutex);
    RaiseFileIdGeneration(registry);
    int foundAgain = 0;
    for (auto& [id, entry] : registry.entries) {
        const bool wasMissing = entry.checkedGeneration >= 0 && !entry.present;
        if (!LocateFileRefPath(registry, entry).empty() && wasMissing) ++foundAgain;
    }
    return foundAgain;
}

int RelinkMissingFromFolder(const std::string& folder,
                            const std::function<bool(const std::string& extension)>& extensionFilter,
                            FileIdRegistry& registry) {
    std::vector<FileIdKey> missingIds;
    std::set<std::uint64_t> wantedSizes;
    std::set<std::string> wantedNames;
    std::set<std::pair<std::uint64_t, std::uint64_t>> wantedContent;  // signatures of entries that know their content
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (auto& [id, entry] : registry.entries) {
            if (!LocateFileRefPath(registry, entry).empty()) continue;
            if (entry.hash != 0) {
                wantedSizes.insert(entry.size);
                if (entry.contentHash != 0) wantedContent.emplace(entry.hash, entry.size);
            } else if (!entry.path.empty()) {
                wantedNames.insert(StoredFileName(entry.path));
            } else {
                continue;
            }
            missingIds.push_back(id);
        }
    }
    if (missingIds.empty()) return 0;

    int relinked = 0;
    // The walk and the hashing run without the lock; it is taken once per hashed file.
    WalkRegularFiles(folder, [&](const std::string& filePath) {
        const fs::path file(filePath);
        if (extensionFilter && !extensionFilter(LowerAsciiExtension(file))) return true;
        const std::string fileName = file.filename().string();
        std::uint64_t fileSize = 0;
        if (!GetFileSize(filePath, fileSize)) return true;
        if (!wantedSizes.count(fileSize) && !wantedNames.count(fileName)) return true;
        std::uint64_t hash = 0;
        std::uint64_t size = 0;
        if (!QuickFileHash(filePath, hash, size)) return true;
        std::uint64_t content = 0;
        std::uint64_t contentSize = 0;
        if (wantedContent.count({hash, size}) && (!ContentFileHash(filePath, content, contentSize) || contentSize != size))
            content = 0;

        std::lock_guard<std::mutex> lock(registry.mutex);
        for (const FileIdKey& id : missingIds) {
            FileIdEntry& entry = registry.entries.at(id);
            if (!LocateFileRefPath(registry, entry).empty()) continue;
            if (entry.hash != 0) {
                if (entry.hash != hash || entry.size != size) continue;
                if (entry.contentHash != 0 && entry.contentHash != content) continue;
            } else {
                if (entry.path.empty() || StoredFileName(entry.path) != fileName) continue;
                entry.hash = hash;
                entry.size = size;
                AddContentIndexItem(registry, hash, size, id);
            }
            if (filePath != entry.path) {
                AddKnownPath(entry, filePath);
                entry.path = filePath;
            }
            ++relinked;
        }
        RaiseFileIdGeneration(registry);
        return true;
    });
    return relinked;
}

namespace {

thread_local RelativePathMemo* gActiveRelativePathMemo = nullptr;

std::string JoinAndCanonicalise(std::string_view storedPath, const std::string& baseFolder) {
    const fs::path joined = fs::path(baseFolder) / fs::path(storedPath);
    std::error_code error;
    if (!fs::exists(joined, error) || error) return joined.string();
    const fs::path canonical = CanonicalKeepingName(joined, error);
    return error ? joined.string() : canonical.string();
}

}  // namespace

std::string ResolveRelativePath(std::string_view storedPath, const std::string& baseFolder) {
    if (storedPath.empty()) return {};
    if (IsAbsoluteStoredPath(storedPath)) return std::string(storedPath);
    RelativePathMemo* memo = RelativePathMemo::Active();
    if (!memo) return JoinAndCanonicalise(storedPath, baseFolder);
    if (const std::string* known = memo->Find(baseFolder, storedPath)) return *known;
    std::string answer = JoinAndCanonicalise(storedPath, baseFolder);
    memo->Remember(baseFolder, storedPath, answer);
    return answer;
}

RelativePathMemo::RelativePathMemo() : outer_(gActiveRelativePathMemo) { gActiveRelativePathMemo = this; }

RelativePathMemo::~RelativePathMemo() { gActiveRelativePathMemo = outer_; }

RelativePathMemo* RelativePathMemo::Active() { return gActiveRelativePathMemo; }

RelativePathMemo::Answers& RelativePathMemo::AnswersIn(const std::string& baseFolder) {
    if (!lastFolder_ || *lastFolder_ != baseFolder) {
        const auto folder = folders_.try_emplace(baseFolder).first;
        lastFolder_ = &folder->first;  // nodes of the map stay where they are
        lastAnswers_ = &folder->second;
    }
    return *lastAnswers_;
}

const std::string* RelativePathMemo::Find(const std::string& baseFolder, std::string_view storedPath) {
    const Answers& answers = AnswersIn(baseFolder);
    const auto found = answers.find(storedPath);
    return found == answers.end() ? nullptr : &found->second;
}

void RelativePathMemo::Remember(const std::string& baseFolder, std::string_view storedPath,
                                const std::string& answer) {
    AnswersIn(baseFolder).emplace(std::string(storedPath), answer);
}

std::string CanonicalFolderPrefix(const std::string& folder) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(fs::path(folder), error);
    if (error) canonical = fs::path(folder).lexically_normal();
    std::string prefix = canonical.string();
    if (prefix.empty() || prefix.back() != fs::path::preferred_separator) prefix += fs::path::preferred_separator;
    return prefix;
}

namespace {

std::string PartBelowPrefix(const fs::path& canonical, const std::string& folderPrefix) {
    const std::string text = canonical.string();
    if (text.size() <= folderPrefix.size() || text.compare(0, folderPrefix.size(), folderPrefix) != 0) return {};
    return fs::path(text.substr(folderPrefix.size())).generic_string();
}

}  // namespace

std::string PathBelowFolderPrefix(const std::string& path, const std::string& folderPrefix) {
    std::error_code error;
    const fs::path canonical = CanonicalKeepingName(fs::path(path), error);
    return error ? std::string() : PartBelowPrefix(canonical, folderPrefix);
}

bool IsLinkOutOfFolder(const std::string& path, const std::string& folder) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return false;
    // Where the link leads, which is where a write through it would land.
    const fs::path target = fs::weakly_canonical(fs::path(path), error);
    return error || PartBelowPrefix(target, CanonicalFolderPrefix(folder)).empty();
}
