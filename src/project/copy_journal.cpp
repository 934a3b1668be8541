/*
 * Keeps on disk a record of copies made in a folder, one text line per copy with its file stamp
 * and name, so that a later run can find the copies of a process that ended. AppendCopyJournal
 * creates a collection's journal on the first copy and extends it afterwards through the path the
 * caller keeps. ReadSettleableCopyJournals gives back the journals of this process and of ended
 * ones, and ReplaceCopyJournals swaps old journals for one holding the copies still open. The
 * writer's process id is part of the file name, so ownership is decided without opening the file.
 */
#include "project/copy_journal.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/file_helpers.h"
#include "foundation/path_parts.h"

namespace {

// A full name is this prefix, the process id, a dash, a counter and the suffix, as in
// ".qv-unnamed-copies.4321-0.journal". JournalPid takes apart what CreateJournal builds, so both
// must change together.
constexpr std::string_view kJournalPrefix = ".qv-unnamed-copies.";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::uint64_t kMaxJournalBytes = 64u << 20;

// A line feed in a name would end the record early. The percent sign is escaped too, so that
// decoding is unambiguous: "50%.wav" becomes "50%25.wav".
std::string EscapeName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        if (c == '%' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapeName(std::string_view text, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        unsigned value = 0;
        // Both hex digits must be present and used up: "%2" at the end of the text and "%4G" are
        // refused.
        if (i + 2 >= text.size() || std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16).ptr != text.data() + i + 3)
            return false;
        name += static_cast<char>(value);
        i += 2;
    }
    // Accepts only a name that can be a direct entry of the folder, so a damaged line cannot point
    // elsewhere.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The name comes last because it may hold spaces; ParseJournal reads four numbers and takes the
// rest as the name. The order of the fields must match there.
std::string JournalLine(const JournaledCopy& copy) {
    const FileStamp& stamp = copy.stamp;
    return std::to_string(stamp.device) + " " + std::to_string(stamp.inode) + " " + std::to_string(stamp.size) + " " +
           std::to_string(stamp.modifiedNs) + " " + EscapeName(copy.name) + "\n";
}

// A new, empty journal of this process in folder; -1 when none can be made.
int CreateJournal(const std::string& folder, std::string& path) {
    // Shared by all calls in the process, so two collections running at once get different names.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        path = JoinPath(folder, std::string(kJournalPrefix) + std::to_string(::getpid()) + "-" +
                                    std::to_string(counter.fetch_add(1)) + std::string(kJournalSuffix));
        // O_EXCL refuses a file that already exists, such as one left by an earlier process with
        // the same id; the loop then tries the next number. Any other error ends the attempts at
        // once. The caller closes the descriptor.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

bool WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was accepted, and
        // an interrupted call is repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The writer's process id of a journal name; 0 when the name is not a journal's.
long JournalPid(const std::string& name) {
    if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) return 0;
    const std::string_view middle(name.data() + kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
    const std::size_t dash = middle.find('-');
    long pid = 0;
    const auto parsed = std::from_chars(middle.data(), middle.data() + (dash == std::string_view::npos ? 0 : dash), pid);
    if (dash == std::string_view::npos || parsed.ptr != middle.data() + dash || pid <= 0) return 0;
    return pid;
}

bool IsSettleableBy(long pid) {
    if (pid == static_cast<long>(::getpid())) return true;
    // Signal 0 delivers nothing and only asks whether the process exists. A refusal for lack of
    // permission means that it does, so only ESRCH counts as ended.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;  // ended; any other answer is not ours to judge
}

std::vector<JournaledCopy> ParseJournal(const std::string& text) {
    std::vector<JournaledCopy> copies;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        // A line without its line feed was cut by a kill: its copy was never given its name.
        const std::string_view line(text.data() + start, end - start);
        JournaledCopy copy;
        const char* cursor = line.data();
        const char* last = line.data() + line.size();
        bool whole = true;
        // Reads one number and the space after it. After a failure, whole stays false and the
        // cursor sits at the end, so the remaining calls do no harm and the line is skipped while
        // later lines are still read.
        const auto number = [&](auto& value) {
            const auto parsed = std::from_chars(cursor, last, value);
            whole = whole && parsed.ec == std::errc() && parsed.ptr != last && *parsed.ptr == ' ';
            cursor = whole ? parsed.ptr + 1 : last;
        };
        number(copy.stamp.device);
        number(copy.stamp.inode);
        number(copy.stamp.size);
        number(copy.stamp.modifiedNs);
        if (!whole || !UnescapeName(std::string_view(cursor, static_cast<std::size_t>(last - cursor)), copy.name)) continue;
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

bool AppendCopyJournal(const std::string& folder, std::string& journalPath, const JournaledCopy& copy) {
    int fd = -1;
    if (journalPath.empty()) {
        fd = CreateJournal(folder, journalPath);
        // CreateJournal fills in the path even when it fails; clearing it makes the next copy try
        // a new journal instead of opening one that was never made.
        if (fd < 0) journalPath.clear();
    } else {
        fd = ::open(journalPath.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        std::printf("[Project] Could not record the copy %s in %s\n", copy.name.c_str(), folder.c_str());
        return false;
    }
    // True means the line has been written and synced, which the caller needs before it gives the
    // copy its name.
    const bool ok = WriteWhole(fd, JournalLine(copy)) && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::vector<CopyJournalFile> ReadSettleableCopyJournals(const std::string& folder) {
    std::vector<CopyJournalFile> journals;
    for (const std::string& name : ListFolderEntries(folder)) {
        const long pid = JournalPid(name);
        if (pid == 0 || !IsSettleableBy(pid)) continue;
        CopyJournalFile journal;
        journal.path = JoinPath(folder, name);
        struct stat info {};
        // lstat does not follow links, so a symbolic link, folder or pipe bearing a journal's name
        // is passed over before anything is opened.
        if (::lstat(journal.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        std::string text;
        // A journal that cannot be read is left out of the result, so a caller that replaces only
        // the returned paths leaves it in place.
        if (ReadWholeFile(journal.path, kMaxJournalBytes, text) != FileReadStatus::Ok) continue;
        journal.copies = ParseJournal(text);
        journals.push_back(std::move(journal));
    }
    return journals;
}

bool ReplaceCopyJournals(const std::string& folder, const std::vector<JournaledCopy>& copies,
                         const std::vector<std::string>& old) {
    // The new journal is complete and synced before any old one goes. A stop in between leaves
    // copies recorded twice, not lost, and a failure returns with the old journals untouched. With
    // no copies left, the old files are simply removed.
    if (!copies.empty()) {
        std::string text;
        for (const JournaledCopy& copy : copies) text += JournalLine(copy);
        std::string path;
        const int fd = CreateJournal(folder, path);
        if (fd < 0) return false;
        const bool ok = WriteWhole(fd, text) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());
            return false;
        }
    }
    // Results of these removals are ignored, so true does not prove that every old journal is
    // gone.
    for (const std::string& path : old) ::unlink(path.c_str());
    return true;
}
