#include "foundation/folder_tree.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps the first error of a walk; later ones are dropped so the cause shows.
void KeepFirstError(std::error_code& kept, const std::error_code& error) {
    if (error && !kept) kept = error;
}

// True when something, even a dangling link, already has that name.
bool NameTaken(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status);
}

// Moves one entry across file systems: a copy that keeps links as links, then the removal of the
// original. A failed copy removes what it left behind and keeps the original.
void MoveAcrossFileSystems(std::error_code& ec, const fs::path& from, const fs::path& to) {
    std::error_code copyError;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
    if (copyError) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        KeepFirstError(ec, copyError);
        return;
    }
    std::error_code removeError;
    fs::remove_all(from, removeError);
    KeepFirstError(ec, removeError);
}

// The entries of a folder, listed before anything is added to or taken from it, so a destination
// inside the source is never walked. A listing error goes to ec and ends the list where it stands.
std::vector<fs::directory_entry> ListEntries(std::error_code& ec, const std::string& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
    KeepFirstError(ec, error);
    return entries;
}

// What a copy and a move do before their first entry: the source's entries (a listing error goes to
// listError), then the destination made with its parents. False, with the error kept in ec, when
// the destination cannot be made.
bool ListSourceAndMakeDestination(std::error_code& listError, std::error_code& ec, const std::string& source,
                                  const std::string& destination, std::vector<fs::directory_entry>& entries) {
    entries = ListEntries(listError, source);
    std::error_code error;
    fs::create_directories(destination, error);
    KeepFirstError(ec, error);
    return !error;
}

}  // namespace

void CopyDirectoryTree(std::error_code& ec, const std::string& source, const std::string& destination) {
    std::error_code statusError;
    if (!fs::is_directory(fs::symlink_status(source, statusError)) || statusError) return;

    std::vector<fs::directory_entry> entries;
    if (!ListSourceAndMakeDestination(ec, ec, source, destination, entries)) return;
    for (const fs::directory_entry& entry : entries) {
        const fs::path target = fs::path(destination) / entry.path().filename();
        if (NameTaken(target)) continue;
        std::error_code entryError;
        const fs::file_status status = entry.symlink_status(entryError);
        if (entryError) {
            KeepFirstError(ec, entryError);
        } else if (fs::is_directory(status)) {
            CopyDirectoryTree(ec, entry.path().string(), target.string());
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::none, entryError);
            KeepFirstError(ec, entryError);
        }
    }
}

void MoveDirectoryContents(std::error_code& ec, const std::string& source, const std::string& destination) {
    if (source.empty()) return;
    std::error_code statusError;
    if (!fs::exists(fs::status(source, statusError)) || statusError) return;

    std::error_code listError;
    std::vector<fs::directory_entry> entries;
    if (!ListSourceAndMakeDestination(listError, ec, source, destination, entries)) return;
    for (const fs::directory_entry& entry : entries) {
        const fs::path target = fs::path(destination) / entry.path().filename();
        if (NameTaken(target)) continue;
        std::error_code moveError;
        fs::rename(entry.path(), target, moveError);
        if (moveError == std::errc::cross_device_link) {
            MoveAcrossFileSystems(ec, entry.path(), target);
        } else {
            KeepFirstError(ec, moveError);
        }
    }
    if (listError) {
        KeepFirstError(ec, listError);
        return;
    }
    std::error_code emptyError;
    if (fs::is_empty(source, emptyError) && !emptyError) {
        std::error_code removeError;
        fs::remove(source, removeError);
        KeepFirstError(ec, removeError);
    }
}
