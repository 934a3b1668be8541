/*
 * Turns print and source rows into tab-separated lines, reads index lines back, and appends single
 * lines to a file. ParsePrintIndexRow finds its fields by position, so the order of the appends in
 * AppendPrintIndexRow and the field numbers there have to change together. Rows are built without
 * a line feed: AppendLineToFile adds it and ParsePrintIndexText splits on it. Nothing here takes a
 * lock. EnsureTsvHeader has to run before the first row is appended, because it does nothing once
 * the file exists.
 */
#include "provenance/ledger/ledger_files.h"

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/text_helpers.h"
#include "provenance/ledger/ledger_paths.h"

namespace {

// to_chars ignores the locale, so the decimal point is a dot everywhere, and it writes no
// terminating zero, so the length comes from result.ptr. 0.1f gives "0.1".
void AppendFloatField(std::string& line, float value) {
    char digits[32];
    // The shortest form that reads back to the same float: a time keeps every sample of it.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, std::size_t(result.ptr - digits));
}

// For a text field that another field follows; a field that may end the row goes through
// AppendEscapedTsvField alone.
void AppendEscaped(std::string& line, std::string_view text) {
    AppendEscapedTsvField(line, text);
    line += '\t';
}

// The longest value, "-2147483648", takes 11 characters, so the buffer holds any value and the
// error code needs no check.
void AppendIntField(std::string& line, std::int32_t value) {
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, std::size_t(result.ptr - digits));
}

// The whole field has to be the number: "48000" gives 48000, while "48000x", " 48000", an empty
// field and a value outside the type's range give 0.
template <typename Number>
Number ReadNumberField(std::string_view text) {
    Number value {};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return Number {};
    return value;
}

}  // namespace

std::string FormatPrintIndexRow(const PrintIndexRow& row) {
    std::string line;
    line.reserve(256 + row.outputPath.size());
    AppendPrintIndexRow(line, row);
    return line;
}

void AppendPrintIndexRow(std::string& text, const PrintIndexRow& row) {
    AppendEscaped(text, row.printId);
    AppendEscaped(text, row.printToken);
    AppendEscaped(text, row.createdUTC);
    AppendEscaped(text, row.operation);
    AppendEscaped(text, row.outputName);
    AppendEscaped(text, row.outputPath);
    AppendFloatField(text, row.durationSec);
    text += '\t';
    AppendFloatField(text, row.startTC);
    text += '\t';
    AppendIntField(text, row.sampleRate);
    text += '\t';
    AppendIntField(text, row.channels);
    text += '\t';
    AppendEscaped(text, row.channelLayout);
    AppendEscaped(text, row.projectName);
    AppendEscaped(text, row.projectUuid);
    AppendEscaped(text, row.parentPrintId);
    AppendEscaped(text, row.outputHash);
    AppendEscaped(text, row.pcmHash);
    // No tab follows the 17th field here: it would start an 18th, empty one even in a row that
    // nothing superseded.
    AppendEscapedTsvField(text, row.recordPath);
    if (row.supersededBy.empty()) return;
    // This tab opens the 18th field. An empty supersededUTC still leaves a 19th field, which is
    // empty.
    text += '\t';
    AppendEscaped(text, row.supersededBy);
    AppendEscapedTsvField(text, row.supersededUTC);
}

bool ParsePrintIndexRow(std::string_view line, PrintIndexRow& row) {
    // The CR goes first; otherwise it would stay in the last field, and a line holding only a CR
    // would not count as empty.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return false;
    std::string_view fields[kSupersededPrintIndexFieldCount];
    int count = 0;
    std::size_t start = 0;
    // Stops at 19 fields, the 19th ending at the next tab if there is one. A tab at the very end
    // of the line yields one more, empty field, so empty trailing columns still count towards the
    // 17.
    while (count < kSupersededPrintIndexFieldCount) {
        const std::size_t tab = line.find('\t', start);
        fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    if (count < kPrintIndexFieldCount) return false;
    // The path is checked in its decoded form, the one stored below, and before the first
    // assignment, so a refused line leaves row unchanged.
    const std::string recordPath = UnescapeTsvField(fields[16]);
    if (fields[0].empty() || !IsSafeRecordPath(recordPath)) return false;
    row.printId = UnescapeTsvField(fields[0]);
    row.printToken = UnescapeTsvField(fields[1]);
    row.createdUTC = UnescapeTsvField(fields[2]);
    row.operation = UnescapeTsvField(fields[3]);
    row.outputName = UnescapeTsvField(fields[4]);
    row.outputPath = UnescapeTsvField(fields[5]);
    row.durationSec = ReadNumberField<float>(fields[6]);
    row.startTC = ReadNumberField<float>(fields[7]);
    row.sampleRate = ReadNumberField<std::int32_t>(fields[8]);
    row.channels = ReadNumberField<std::int32_t>(fields[9]);
    row.channelLayout = UnescapeTsvField(fields[10]);
    row.projectName = UnescapeTsvField(fields[11]);
    row.projectUuid = UnescapeTsvField(fields[12]);
    row.parentPrintId = UnescapeTsvField(fields[13]);
    row.outputHash = UnescapeTsvField(fields[14]);
    row.pcmHash = UnescapeTsvField(fields[15]);
    row.recordPath = recordPath;
    row.supersededBy = count > kPrintIndexFieldCount ? UnescapeTsvField(fields[17]) : std::string();
    row.supersededUTC = count > kPrintIndexFieldCount + 1 && !row.supersededBy.empty() ? UnescapeTsvField(fields[18])
                                                                                       : std::string();
    return true;
}

std::vector<PrintIndexRow> ParsePrintIndexText(std::string_view text) {
    std::vector<PrintIndexRow> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its line feed; it then runs to the end of the text.
        if (end == std::string_view::npos) end = text.size();
        PrintIndexRow row;
        if (ParsePrintIndexRow(text.substr(start, end - start), row)) rows.push_back(std::move(row));
        start = end + 1;
    }
    return rows;
}

std::string FormatPrintSourceRow(std::string_view printId, std::string_view fileId, std::string_view hash,
                                 std::string_view sizeText, std::string_view role, std::string_view libraryRoot,
                                 std::string_view path) {
    std::string line;
    line.reserve(96 + path.size());
    AppendPrintSourceRow(line, printId, fileId, hash, sizeText, role, libraryRoot, path);
    return line;
}

void AppendPrintSourceRow(std::string& text, std::string_view printId, std::string_view fileId, std::string_view hash,
                          std::string_view sizeText, std::string_view role, std::string_view libraryRoot,
                          std::string_view path) {
    AppendEscaped(text, printId);
    AppendEscaped(text, fileId);
    AppendEscaped(text, hash);
    AppendEscaped(text, sizeText);
    AppendEscaped(text, role);
    AppendEscaped(text, libraryRoot);
    AppendEscapedTsvField(text, path);
}

bool AppendLineToFile(const std::string& path, std::string_view text) {
    if (path.empty()) return false;
    // Not blocking on a fifo, not following a link planted at the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat info {};
    // Asked of the open descriptor, not of the name, so the answer holds for the very file that is
    // written to. On failure the loop is skipped but the descriptor is still closed.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // One write for the whole line, so that appends of two writers do not cut into each other's lines.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    std::size_t written = 0;
    // A short write goes on from where it stopped. If a later write fails, the part already
    // appended stays in the file and the result is false.
    while (ok && written < line.size()) {
        const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure too, so the loop cannot spin without progress.
        if (count <= 0) ok = false;
        else written += std::size_t(count);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) ok = false;
    return ok;
}

void EnsureTsvHeader(const std::string& path, std::string_view header) {
    struct stat info {};
    // lstat sees a link itself, so even a link that leads nowhere counts as existing. An existing
    // but empty file gets no header either.
    if (::lstat(path.c_str(), &info) == 0) return;
    AppendLineToFile(path, header);
}
