#pragma once
// Finding files again through the file identity registry: presence checks cached per registry
// generation, resolution of ids and stored paths to the path to use now, the relink actions of the
// missing-sources list, and relative stored paths.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/file_identity.h"

enum class RelinkResult : int {
    Relinked = 0,          // the entry now points at the chosen file
    DifferentContent = 1,  // the chosen file's signature or size differs; nothing changed
    Unreadable = 2,        // the chosen file cannot be hashed; nothing changed
    UnknownId = 3,         // the id (after its alias) has no entry; nothing changed
};

// The last component of a stored path. Backslashes count as separators too, so a path stored on
// another platform still yields its file name.
std::string StoredFileName(const std::string& path);

// Lock held. LocateOwnFileRefPath (foundation/file_identity.h), else the present path of another
// entry of the same signature and size whose whole-content hash does not differ from this entry's
// (where both are known), which then becomes the path: a file that moved, found through an id
// another file gave it.
std::string LocateFileRefPath(FileIdRegistry& registry, FileIdEntry& entry);

// The present path of an id (alias resolved); empty when the id is empty, unknown or missing.
std::string ResolveFileIdPath(const std::string& id, FileIdRegistry& registry = GetFileIdRegistry());

// The present path of a layer source: the stored path while a regular file is there (links followed),
// else the id's. An id the registry has never seen is registered first with the stored path and no
// signature, so the stored path is trusted whatever the file's size.
std::string ResolveLayerFileRef(const std::string& id, const std::string& storedPath,
                                FileIdRegistry& registry = GetFileIdRegistry());

// "Locate...": points the id at `chosenPath` when that file has the entry's content (signature and
// size, and whole content where the entry knows it; any readable file when the entry has no
// signature). The entry learns the chosen file's whole-content hash.
RelinkResult RelinkFileRef(const std::string& id, const std::string& chosenPath,
                           FileIdRegistry& registry = GetFileIdRegistry());

// "Use anyway": points the id at `chosenPath` whatever its content; the entry takes the file's
// signature and size and forgets its earlier paths.
RelinkResult ForceRelinkFileRef(const std::string& id, const std::string& chosenPath,
                                FileIdRegistry& registry = GetFileIdRegistry());

// "Relink all": re-checks every entry and returns how many of those missing at their last check are
// there now.
int RecheckMissingFileRefs(FileIdRegistry& registry = GetFileIdRegistry());

// "Locate folder...": walks `folder` (links to folders not followed) and relinks every missing entry
// to the first file of the walk with its content (signature and size, and whole content where the
// entry knows it), or with its file name when the entry has no signature. `extensionFilter`, when set, takes a lower-cased extension with its dot and says whether
// to consider the file. Returns the number of entries relinked; 0 when the folder cannot be opened.
int RelinkMissingFromFolder(const std::string& folder,
                            const std::function<bool(const std::string& extension)>& extensionFilter,
                            FileIdRegistry& registry = GetFileIdRegistry());

// An absolute stored path as it is; a relative one joined to `baseFolder`, in canonical form when the
// joined path exists, except that its last component stays as it is (a link names itself, not its
// target). Empty gives empty.
std::string ResolveRelativePath(std::string_view storedPath, const std::string& baseFolder);

// While one is alive, ResolveRelativePath on the same thread answers a stored path and folder it has
// answered before from memory. A file reader keeps one for the length of a file, which names the
// same few sources many times; the files are taken to stay where they are meanwhile. Memos nest.
class RelativePathMemo {
public:
    RelativePathMemo();
    ~RelativePathMemo();
    RelativePathMemo(const RelativePathMemo&) = delete;
    RelativePathMemo& operator=(const RelativePathMemo&) = delete;

    // The memo alive on this thread, or null.
    static RelativePathMemo* Active();
    const std::string* Find(const std::string& baseFolder, std::string_view storedPath);
    void Remember(const std::string& baseFolder, std::string_view storedPath, const std::string& answer);

private:
    // Looked up by a view of the stored text: a reader need not copy it first.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
    };
    using Answers = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;  // by stored path
    Answers& AnswersIn(const std::string& baseFolder);

    RelativePathMemo* outer_;
    // Mutable: readers keep their memo const, and it is reached through Active().
    mutable std::unordered_map<std::string, Answers> folders_;
    // The folder of the last look-up: a reader asks about paths in one folder.
    mutable const std::string* lastFolder_ = nullptr;
    mutable Answers* lastAnswers_ = nullptr;
};

// The folder in canonical form (the existing part resolved, the rest normalised) followed by a path
// separator: the prefix PathBelowFolderPrefix compares with.
std::string CanonicalFolderPrefix(const std::string& folder);

// The part of `path`, made canonical but for its last component (a link stays a link), below the
// folder of `folderPrefix`, in generic form; empty when the path lies elsewhere or is the folder
// itself.
std::string PathBelowFolderPrefix(const std::string& path, const std::string& folderPrefix);

// True when path is a symbolic link whose target lies outside folder (both resolved): writing
// through it would leave the folder.
bool IsLinkOutOfFolder(const std::string& path, const std::string& folder);
