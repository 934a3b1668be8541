/*
 * Leaves small mark files in an audio folder that is reached through a link, and later reads them
 * to decide whether the folder is still shared. Each mark's name comes from a hash of the link's
 * path and its content is that path. The check follows the content back to the link and compares
 * where it leads now. A doubtful mark counts as sharing, so copies are kept.
 */
#include "project/linked_audio_marks.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "project/audio_folder_copy.h"

namespace {

constexpr std::string_view kMarkPrefix = ".qv-linked-from.";
constexpr std::uint64_t kMaxMarkBytes = PATH_MAX;

std::string MarkName(const std::string& linkPath) {
    const std::uint64_t hash = HashBytesFnv1a(0xcbf29ce484222325ull, reinterpret_cast<const std::uint8_t*>(linkPath.data()),
                                              linkPath.size());
    // Sixteen hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(kMarkPrefix) + hex;
}

// The link path a mark holds; false when the mark is not a regular file holding an absolute path.
bool ReadMark(const std::string& mark, std::string& linkPath) {
    struct stat info {};
    // lstat refuses a mark that is itself a link. A zero byte is refused because c_str() would end
    // there and a different path would be examined.
    return ::lstat(mark.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ReadWholeFile(mark, kMaxMarkBytes, linkPath) == FileReadStatus::Ok && linkPath.starts_with('/') &&
           linkPath.find('\0') == std::string::npos;
}

}  // namespace

bool MarkLinkedAudioFolder(const std::string& linkPath) {
    struct stat info {};
    if (::lstat(linkPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    char* resolved = ::realpath(linkPath.c_str(), nullptr);
    if (!resolved) return true;  // it leads nowhere now
    const std::string target = resolved;
    std::free(resolved);
    if (PathFileName(target) != kAudioFolderName || ::lstat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return true;  // no prune removes from it
    // The name depends on the link path alone, so marking again reaches the same file instead of
    // adding another.
    const std::string mark = JoinPath(target, MarkName(linkPath));
    std::string held;
    if (ReadMark(mark, held) && held == linkPath) return true;
    AtomicWriteError error;
    if (WriteFileAtomic(mark, linkPath, &error)) return true;
    std::printf("[Project] Could not mark %s as shared with %s: %s\n", target.c_str(), linkPath.c_str(),
                std::strerror(error.code));
    return false;
}

std::string WhyAudioFolderIsShared(const std::string& folder) {
    struct stat own {};
    if (::stat(folder.c_str(), &own) != 0) return std::string();
    for (const std::string& name : ListFolderEntries(folder)) {
        // Temporary names are skipped, since a write may not have finished.
        if (!name.starts_with(kMarkPrefix) || name.ends_with(".tmp")) continue;
        const std::string mark = JoinPath(folder, name);
        std::string link;
        if (!ReadMark(mark, link)) return folder + " may be shared through a link: its mark " + mark + " could not be read";
        const std::string project = ProjectFolderAbove(link);
        struct stat info {};
        if (::lstat(link.c_str(), &info) == 0) {
            struct stat target {};
            // Device and inode identify the folder itself, so a different spelling of its path
            // still matches.
            if (S_ISLNK(info.st_mode) && ::stat(link.c_str(), &target) == 0 && target.st_dev == own.st_dev &&
                target.st_ino == own.st_ino)
                return folder + " is shared through a link with the project in " + project;
            continue;  // a folder of its own now, or a link elsewhere
        }
        // Kept at once, before later calls can overwrite errno.
        const int code = errno;
        struct stat parent {};
        // A missing link counts as gone only if its parent folder is there; with the parent
        // missing too, the drive may just be detached.
        if ((code == ENOENT || code == ENOTDIR) && ::lstat(PathParent(link).c_str(), &parent) == 0) continue;  // the link is gone
        return folder + " is shared through a link with the project in " + project +
               ", which cannot be reached now (remove " + mark + " if that project is gone)";
    }
    return std::string();
}
