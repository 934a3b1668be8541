#include "foundation/file_helpers.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/huge_pages.h"

namespace {

// Writes every byte, retrying short writes and interrupted calls.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// close() may report a deferred write error; an interrupted close has still released the fd.
bool CloseChecked(int fd) { return ::close(fd) == 0 || errno == EINTR; }

// Makes a finished rename durable; the rename itself has already happened, so a failure here
// changes nothing the caller could act on.
void SyncParentFolder(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    const int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Copies `from` to `to` (created or replaced) and syncs it; on failure `to` may be left behind.
bool CopyFileSynced(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ok && ::fsync(out) == 0;
    return CloseChecked(out) && ok;
}

bool Fail(AtomicWriteError* error, AtomicWriteStep step, int code) {
    if (error) *error = AtomicWriteError{step, code};
    return false;
}

// CommitTempFile with the errno of a failure in *code.
bool CommitTempFileWithCode(const std::string& temporaryPath, const std::string& targetPath, int* code) {
    // The caller may have written the temporary file without syncing it; its own check, if any,
    // has already run, so the result here is not examined.
    const int fd = ::open(temporaryPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }

    if (::rename(temporaryPath.c_str(), targetPath.c_str()) == 0) {
        SyncParentFolder(targetPath);
        return true;
    }
    if (errno != EXDEV) {
        *code = errno;
        ::unlink(temporaryPath.c_str());
        return false;
    }

    // Different file systems: copy beside the target first, so the final step is still a rename
    // and the target is never seen half-written.
    const std::string copy = targetPath + ".copy.tmp";
    const bool ok = CopyFileSynced(temporaryPath, copy) && ::rename(copy.c_str(), targetPath.c_str()) == 0;
    if (!ok) {
        *code = errno;
        ::unlink(copy.c_str());
    }
    ::unlink(temporaryPath.c_str());
    if (ok) SyncParentFolder(targetPath);
    return ok;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view text, AtomicWriteError* error) {
    if (path.empty()) return Fail(error, AtomicWriteStep::Open, ENOENT);  // would write a stray ".tmp"
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(error, AtomicWriteStep::Open, errno);
    bool ok = WriteAll(fd, text.data(), text.size());
    ok = ok && ::fsync(fd) == 0;
    const int writeCode = ok ? 0 : errno;
    const bool closed = CloseChecked(fd);
    if (!ok || !closed) {
        const int code = ok ? errno : writeCode;
        ::unlink(temporary.c_str());
        return Fail(error, AtomicWriteStep::Write, code);
    }
    int commitCode = 0;
    if (!CommitTempFileWithCode(temporary, path, &commitCode)) return Fail(error, AtomicWriteStep::Commit, commitCode);
    if (error) *error = AtomicWriteError{};
    return true;
}

bool CommitTempFile(const std::string& temporaryPath, const std::string& targetPath) {
    int code = 0;
    return CommitTempFileWithCode(temporaryPath, targetPath, &code);
}

FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& out) {
    out.clear();
    if (path.empty()) return FileReadStatus::CannotOpen;
    // Non-blocking so that a fifo put in the file's place cannot hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileReadStatus::CannotOpen;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return FileReadStatus::CannotOpen;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return FileReadStatus::TooLarge;
    }
    out.reserve(static_cast<std::size_t>(info.st_size));
    AdviseHugePages(out.data(), out.capacity());
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            out.clear();
            return FileReadStatus::CannotOpen;
        }
        if (n == 0) break;
        // The file may have grown since it was measured.
        if (out.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            out.clear();
            out.shrink_to_fit();
            return FileReadStatus::TooLarge;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileReadStatus::Ok;
}

bool IsFileReadable(const std::string& path) {
    if (path.empty()) return false;
    // Non-blocking so that a named pipe without a writer does not hang the caller.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    const bool readable = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return readable;
}

std::int64_t GetFileModifiedTime(const std::string& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) return 0;
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}
