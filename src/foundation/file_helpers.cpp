#include "foundation/file_helpers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <memory>
#include <set>
#include <tuple>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/huge_pages.h"
#include "foundation/parked_helpers.h"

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

// Copies bytes [from, to) of `in` to the same place in `out`; errno tells why on failure.
bool CopyRange(int in, int out, off_t from, off_t to) {
    char buffer[64 * 1024];
    while (from < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(to - from, static_cast<off_t>(sizeof buffer)));
        const ssize_t n = ::pread(in, buffer, want, from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // cut short meanwhile: the size check after the copy says so
        for (ssize_t done = 0; done < n;) {
            const ssize_t m = ::pwrite(out, buffer + done, static_cast<std::size_t>(n - done), from + done);
            if (m < 0 && errno == EINTR) continue;
            if (m < 0) return false;
            done += m;
        }
        from += n;
    }
    return true;
}

// Copies the regular file `in` of `size` bytes to `out` and syncs `out`, leaving the holes of a
// sparse source holes (a sparse 2 GiB recording stays a few blocks); errno tells why on failure.
bool CopyDescriptorSynced(int in, int out, off_t size) {
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        if (data < 0) data = at;                // no hole support: copy it all
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        if (!CopyRange(in, out, data, hole)) return false;
        at = hole;
    }
    return ::ftruncate(out, size) == 0 && ::fsync(out) == 0;
}

FileStamp StampOf(const struct stat& info) {
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// True when the file behind fd still has the size and write times `before` had.
bool UnchangedSince(int fd, const struct stat& before) {
    struct stat after {};
    return ::fstat(fd, &after) == 0 && after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec && after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
           after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// Opens a regular file for reading without blocking on a fifo or a device; -1 with errno otherwise.
int OpenRegularFileForRead(const std::string& path, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int code = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = code;
        return -1;
    }
    return fd;
}

// Copies `from` into a new unique file beside `to` and moves it over `to` (replacing it); on failure
// nothing is left behind and errno tells why.
bool CopyFileSynced(const std::string& from, const std::string& to) {
    struct stat info {};
    const int in = OpenRegularFileForRead(from, info);
    if (in < 0) return false;
    std::string temporary;
    const int out = CreateUniqueTempFile(to, temporary);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        errno = code;
        return false;
    }
    bool ok = CopyDescriptorSynced(in, out, info.st_size);
    int code = ok ? 0 : errno;
    ::close(in);
    if (!CloseChecked(out) && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temporary.c_str(), to.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = code;
    }
    return ok;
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
    const bool ok = CopyFileSynced(temporaryPath, targetPath);
    if (!ok) *code = errno;
    ::unlink(temporaryPath.c_str());
    if (ok) SyncParentFolder(targetPath);
    return ok;
}

// What identifies one state of a file's content: any write changes the change time.
struct ContentIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};
    auto Key() const {
        return std::make_tuple(device, inode, size, modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec);
    }
};

ContentIdentity IdentityOf(const struct stat& info) {
    return ContentIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// Pairs of file states found to hold the same bytes.
class SameContentMemo {
public:
    using Key = std::pair<decltype(ContentIdentity{}.Key()), decltype(ContentIdentity{}.Key())>;
    bool Has(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        return pairs_.count(key) != 0;
    }
    void Add(const Key& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (pairs_.size() >= kMaxPairs) pairs_.clear();  // a memo, not a record: start again
        pairs_.insert(key);
    }

private:
    static constexpr std::size_t kMaxPairs = 65536;
    std::mutex mutex_;
    std::set<Key> pairs_;
};

SameContentMemo& GetSameContentMemo() {
    static SameContentMemo memo;
    return memo;
}

// Reads up to `size` bytes, retrying short reads; the count read, or -1.
ssize_t ReadFully(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool SameBytes(int a, int b) {
    static constexpr std::size_t kBlock = 256 * 1024;
    std::unique_ptr<char[]> left(new char[kBlock]), right(new char[kBlock]);
    for (;;) {
        const ssize_t n = ReadFully(a, left.get(), kBlock);
        const ssize_t m = ReadFully(b, right.get(), kBlock);
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(left.get(), right.get(), static_cast<std::size_t>(n)) != 0) return false;
    }
}

}  // namespace

int CreateUniqueTempFile(const std::string& base, std::string& temporaryPath) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char unique[48];
        std::snprintf(unique, sizeof unique, ".%ld-%u.tmp", static_cast<long>(::getpid()), counter.fetch_add(1));
        temporaryPath = base + unique;
        // O_EXCL: an existing name, a planted link included, is never opened.
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void RemoveStaleTempFiles(const std::string& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // "<name>.<pid>-<count>.tmp"
        const std::string name = it->path().filename().string();
        if (!name.ends_with(".tmp")) continue;
        const std::size_t dash = name.rfind('-');
        const std::size_t dot = dash == std::string::npos ? std::string::npos : name.rfind('.', dash);
        if (dot == std::string::npos) continue;
        long pid = 0;
        bool digits = dash > dot + 1;
        for (std::size_t i = dot + 1; digits && i < dash; ++i) {
            digits = name[i] >= '0' && name[i] <= '9' && pid < 100000000;
            pid = pid * 10 + (name[i] - '0');
        }
        for (std::size_t i = dash + 1; digits && i < name.size() - 4; ++i) digits = name[i] >= '0' && name[i] <= '9';
        if (!digits || pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(it->path().c_str());
    }
}

bool CommitTempFileNoReplace(const std::string& temporaryPath, const std::string& targetPath, int& code) {
    code = 0;
    // A hard link fails on an existing name whatever it is; the temporary name then goes.
    if (::link(temporaryPath.c_str(), targetPath.c_str()) == 0) {
        ::unlink(temporaryPath.c_str());
        SyncParentFolder(targetPath);
        return true;
    }
    code = errno;
    if (code == EPERM || code == EOPNOTSUPP || code == EMLINK) {
        // File systems without hard links: a rename that refuses to replace, else a rename after
        // a check (another writer could slip in between; this program never races itself here).
        if (::renameat2(AT_FDCWD, temporaryPath.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE) == 0) {
            SyncParentFolder(targetPath);
            return true;
        }
        code = errno;
        if (code == EINVAL || code == ENOSYS) {
            struct stat existing {};
            if (::lstat(targetPath.c_str(), &existing) == 0) {
                code = EEXIST;
            } else if (::rename(temporaryPath.c_str(), targetPath.c_str()) == 0) {
                SyncParentFolder(targetPath);
                return true;
            } else {
                code = errno;
            }
        }
    }
    ::unlink(temporaryPath.c_str());
    return false;
}

bool ReadFileStamp(const std::string& path, FileStamp& stamp, bool followLinks) {
    struct stat info {};
    if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return false;
    stamp = StampOf(info);
    return true;
}

bool CopyFileNoReplace(const std::string& from, const std::string& target, int& code) {
    return CopyFileNoReplace(from, target, code, {});
}

bool CopyFileNoReplace(const std::string& from, const std::string& target, int& code, const CopyCommitHook& beforeCommit) {
    code = 0;
    struct stat info {};
    const int in = OpenRegularFileForRead(from, info);
    if (in < 0) {
        code = errno;
        return false;
    }
    std::string temporary;
    const int out = CreateUniqueTempFile(target, temporary);
    if (out < 0) {
        code = errno;
        ::close(in);
        return false;
    }
    bool ok = CopyDescriptorSynced(in, out, info.st_size);
    if (!ok) code = errno;
    struct stat copy {};
    if (ok && ::fstat(out, &copy) != 0) {
        ok = false;
        code = errno;
    }
    if (!CloseChecked(out) && ok) {
        ok = false;
        code = errno;
    }
    if (ok && beforeCommit && !beforeCommit(StampOf(copy))) {
        ok = false;
        code = EIO;
    }
    // Checked last, so that the whole time the copy took counts.
    if (ok && !UnchangedSince(in, info)) {
        ok = false;
        code = EAGAIN;
    }
    ::close(in);
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    return CommitTempFileNoReplace(temporary, target, code);
}

bool FilesHaveSameContent(const std::string& a, const std::string& b) {
    struct stat infoA {}, infoB {};
    const int fdA = OpenRegularFileForRead(a, infoA);
    if (fdA < 0) return false;
    const int fdB = OpenRegularFileForRead(b, infoB);
    if (fdB < 0) {
        ::close(fdA);
        return false;
    }
    bool same = infoA.st_size == infoB.st_size;
    if (same && !(infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino)) {
        const SameContentMemo::Key key{IdentityOf(infoA).Key(), IdentityOf(infoB).Key()};
        if (!GetSameContentMemo().Has(key)) {
            same = SameBytes(fdA, fdB);
            // Remembered only when neither file changed while it was read.
            struct stat afterA {}, afterB {};
            if (same && ::fstat(fdA, &afterA) == 0 && ::fstat(fdB, &afterB) == 0 &&
                IdentityOf(afterA).Key() == key.first && IdentityOf(afterB).Key() == key.second) {
                GetSameContentMemo().Add(key);
            }
        }
    }
    ::close(fdA);
    ::close(fdB);
    return same;
}

std::string MakeAbsolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    std::string normal = absolute.lexically_normal().string();
    // "dir/" normalises with its separator kept; a file path never ends in one.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

bool WriteFileAtomic(const std::string& path, std::string_view text, AtomicWriteError* error) {
    if (path.empty()) return Fail(error, AtomicWriteStep::Open, ENOENT);  // would write a stray ".tmp"
    std::string temporary;
    const int fd = CreateUniqueTempFile(path, temporary);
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

FileReadStatus OpenFileToRead(const std::string& path, std::uint64_t maxBytes, int& fd, std::uint64_t& bytes) {
    fd = -1;
    if (path.empty()) return FileReadStatus::CannotOpen;
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) return FileReadStatus::CannotOpen;
    struct stat info {};
    if (::fstat(opened, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(opened);
        return FileReadStatus::CannotOpen;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(opened);
        return FileReadStatus::TooLarge;
    }
    fd = opened;
    bytes = static_cast<std::uint64_t>(info.st_size);
    return FileReadStatus::Ok;
}

std::size_t ReadFileAt(int fd, char* to, std::size_t count, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

FileReadStatus ReadWholeFile(const std::string& path, std::uint64_t maxBytes, std::string& out) {
    out.clear();
    int fd = -1;
    std::uint64_t bytes = 0;
    const FileReadStatus opened = OpenFileToRead(path, maxBytes, fd, bytes);
    if (opened != FileReadStatus::Ok) return opened;
    out.reserve(static_cast<std::size_t>(bytes));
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

FileReadStatus ReadWholeFileSpread(const std::string& path, std::uint64_t maxBytes, int threads, FileBytes& out) {
    out = FileBytes{};
    int fd = -1;
    std::uint64_t bytes = 0;
    const FileReadStatus opened = OpenFileToRead(path, maxBytes, fd, bytes);
    if (opened != FileReadStatus::Ok) return opened;
    const std::size_t size = static_cast<std::size_t>(bytes);
    // Not cleared: each piece's read is the first touch of its part, on the thread that reads it. In
    // huge pages, threads touching fresh memory at once do not queue for the page tables.
    out.data.reset(new char[std::max<std::size_t>(size, 1)]);
    out.size = size;
    AdviseHugePages(out.data.get(), size);
    constexpr std::size_t kPieceBytes = std::size_t(4) << 20;
    const std::size_t pieces = (size + kPieceBytes - 1) / kPieceBytes;
    std::atomic<bool> whole{true};
    SpreadOverParkedHelpers(static_cast<int>(pieces), threads, [&](int piece) {
        const std::size_t begin = static_cast<std::size_t>(piece) * kPieceBytes;
        const std::size_t count = std::min(kPieceBytes, size - begin);
        if (ReadFileAt(fd, out.data.get() + begin, count, begin) != count) whole.store(false, std::memory_order_relaxed);
    });
    // A file that changed length while it was read (one more byte past its measure, or a piece cut
    // short) is read again in one go.
    char past = 0;
    bool same = whole.load(std::memory_order_relaxed);
    if (same) {
        ssize_t n = 0;
        do {
            n = ::pread(fd, &past, 1, static_cast<off_t>(size));
        } while (n < 0 && errno == EINTR);
        same = n == 0;
    }
    ::close(fd);
    if (same) return FileReadStatus::Ok;
    out = FileBytes{};
    std::string text;
    const FileReadStatus again = ReadWholeFile(path, maxBytes, text);
    if (again != FileReadStatus::Ok) return again;
    out.data.reset(new char[std::max<std::size_t>(text.size(), 1)]);
    out.size = text.size();
    std::memcpy(out.data.get(), text.data(), text.size());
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
