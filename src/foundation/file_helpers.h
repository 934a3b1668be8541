#pragma once
// File helpers: the atomic write that most text files go through, the commit step it ends with,
// and two small queries. Paths are narrow byte strings.

#include <cstdint>
#include <string>
#include <string_view>

// The step at which an atomic write failed, with the system's error code (errno) of the failure.
enum class AtomicWriteStep : int { None = 0, Open = 1, Write = 2, Commit = 3 };
struct AtomicWriteError {
    AtomicWriteStep step = AtomicWriteStep::None;
    int code = 0;
};

// Writes `text` as is to path + ".tmp", syncs it, then commits it over `path`. False on any failure,
// in which case the temporary file is removed and `path` is left untouched; `error`, when given,
// then says which step failed and why.
bool WriteFileAtomic(const std::string& path, std::string_view text, AtomicWriteError* error = nullptr);

// Syncs `temporaryPath` and moves it over `targetPath` (copying when they lie on different file
// systems). False when the move fails; the temporary file is then removed and the target untouched.
bool CommitTempFile(const std::string& temporaryPath, const std::string& targetPath);

enum class FileReadStatus : int { Ok = 0, CannotOpen = 1, TooLarge = 2 };

// Reads a whole regular file into `out`. A folder, a device, a fifo or a read error is CannotOpen; a
// file of more than maxBytes is TooLarge and is not read, so nothing is allocated for it.
FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& out);

// True when `path` names something that opens for reading and is not a folder.
bool IsFileReadable(const std::string& path);

// Last-write time in whole seconds since 1970 (UTC); 0 when the file's status cannot be read.
std::int64_t GetFileModifiedTime(const std::string& path);
