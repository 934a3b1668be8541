#pragma once
// File helpers: the atomic write that most text files go through, the commit step it ends with,
// and two small queries. Paths are narrow byte strings.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The step at which an atomic write failed, with the system's error code (errno) of the failure.
enum class AtomicWriteStep : int { None = 0, Open = 1, Write = 2, Commit = 3 };
struct AtomicWriteError {
    AtomicWriteStep step = AtomicWriteStep::None;
    int code = 0;
};

// Writes `text` as is to a new temporary file beside `path` (CreateUniqueTempFile), syncs it, then
// commits it over `path`. False on any failure, in which case the temporary file is removed and `path`
// is left untouched; `error`, when given, then says which step failed and why.
bool WriteFileAtomic(const std::string& path, std::string_view text, AtomicWriteError* error = nullptr);

// Syncs `temporaryPath` and moves it over `targetPath` (copying when they lie on different file
// systems). False when the move fails; the temporary file is then removed and the target untouched.
bool CommitTempFile(const std::string& temporaryPath, const std::string& targetPath);

// Creates a new, empty file for writing named `base` + "." + a part unique to this process and call +
// ".tmp". The file is created exclusively: nothing that exists at a name (a file, or a link planted
// there) is opened or followed; such a name is passed over. The open descriptor, or -1 with errno set.
int CreateUniqueTempFile(const std::string& base, std::string& temporaryPath);

// Removes the temporary files of CreateUniqueTempFile directly in folder whose writing process has
// ended (a crash leaves them); those of live processes, links and anything else are left.
void RemoveStaleTempFiles(const std::string& folder);

// Moves `temporaryPath` to `targetPath` only when nothing exists there; an existing target (a link
// included) is never replaced or followed. On failure the temporary file is removed and `code` holds
// the errno (EEXIST when the target exists).
bool CommitTempFileNoReplace(const std::string& temporaryPath, const std::string& targetPath, int& code);

// Copies the regular file at `from` (links followed) into a new file beside `target` and moves it to
// `target` only when nothing exists there (CommitTempFileNoReplace). Devices, fifos and folders are
// refused (EINVAL) without being read or blocking. The holes of a sparse source stay holes. A source
// whose size or write times changed while it was copied is refused (EAGAIN): the copy could mix two
// versions. False with errno in `code` on failure; nothing is left behind.
bool CopyFileNoReplace(const std::string& from, const std::string& target, int& code);

// What tells one file apart from one that later takes its name (an inode number may be reused).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;  // last write, nanoseconds since 1970
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path itself (a link is not followed unless followLinks); false when its
// status cannot be read.
bool ReadFileStamp(const std::string& path, FileStamp& stamp, bool followLinks = false);

// Called with the finished copy's stamp before it takes its name; false abandons the copy (code EIO).
using CopyCommitHook = std::function<bool(const FileStamp& copy)>;

// The same, calling beforeCommit (when not empty) once the copy is whole and before it is moved to
// target, so that a caller can record the copy before any crash could leave it unrecorded.
bool CopyFileNoReplace(const std::string& from, const std::string& target, int& code, const CopyCommitHook& beforeCommit);

// True when both paths name regular files (links followed) of the same size and the same bytes.
// Pairs found equal are remembered by both files' identity (device, inode, size and both change
// times), so unchanged files are not read again; any write to either file changes its identity.
bool FilesHaveSameContent(const std::string& a, const std::string& b);

// `path` made absolute against the working folder and normalised lexically ("." and ".." removed);
// empty stays empty. Paths are made absolute where they enter, so a later change of folder or a
// hand-over to another process keeps naming the same file.
std::string MakeAbsolutePath(const std::string& path);

enum class FileReadStatus : int { Ok = 0, CannotOpen = 1, TooLarge = 2 };

// Opens a regular file for reading, without blocking, and measures it into `bytes`; the open
// descriptor is the caller's to close. CannotOpen for anything else (a fifo put in the file's place
// cannot hang the caller), TooLarge past maxBytes; `fd` is then -1.
FileReadStatus OpenFileToRead(const std::string& path, std::uint64_t maxBytes, int& fd, std::uint64_t& bytes);

// Reads up to `count` bytes at `offset` into `to`; the bytes read, fewer where the file ends first
// or a read fails.
std::size_t ReadFileAt(int fd, char* to, std::size_t count, std::uint64_t offset);

// Reads a whole regular file into `out`. A folder, a device, a fifo or a read error is CannotOpen; a
// file of more than maxBytes is TooLarge and is not read, so nothing is allocated for it.
FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& out);

// A file's bytes, in a block that was not cleared before they were read into it.
struct FileBytes {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

// ReadWholeFile into `out`, a large file read in pieces on up to `threads` threads at once: each
// piece's read is the first touch of its part of the block, which costs more than the read itself.
// A file whose length changes while it is read is read again in one go.
FileReadStatus ReadWholeFileSpread(const std::string& path, std::uint64_t maxBytes, int threads, FileBytes& out);

// True when `path` names something that opens for reading and is not a folder.
bool IsFileReadable(const std::string& path);

// Last-write time in whole seconds since 1970 (UTC); 0 when the file's status cannot be read.
std::int64_t GetFileModifiedTime(const std::string& path);
