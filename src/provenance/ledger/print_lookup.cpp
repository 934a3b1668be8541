/*
 * Searches a tab-separated index of prints line by line, reads the JSON record a row points to,
 * and extracts print stamps from text and audio metadata. Finders go through VisitIndexLines,
 * which reads the index and, if it is unusable, rebuilds it and reads once more; the callback
 * tests one raw field and parses the row on a match. LoadPrintIndex calls ReadIndexLines directly,
 * so it reports an unusable index instead of rebuilding it. No state is kept between calls. The
 * stamp readers are independent of the index, and ReadBextPrintToken falls back on
 * ParseSourceStamp.
 */
#include "provenance/ledger/print_lookup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/source/sndfile_open.h"
#include "foundation/file_helpers.h"
#include "foundation/text_encoding.h"
#include "foundation/text_helpers.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_paths.h"

namespace {

constexpr std::size_t kIndexReadBlock = std::size_t(1) << 20;
// A line longer than this is no row of ours; it is skipped without being kept whole.
constexpr std::size_t kMaxIndexLineBytes = std::size_t(16) << 20;
constexpr std::string_view kIndexHeaderTag = "#qv_print_index";

// Zero-based positions for LineField. They must follow the column order of kPrintIndexHeader; if a
// column moves, lookups would compare the wrong field.
constexpr int kPrintIdField = 0;
constexpr int kPrintTokenField = 1;
constexpr int kOutputPathField = 5;
constexpr int kOutputHashField = 14;
constexpr int kPcmHashField = 15;

// The header check of the first line: false (the index is unusable) unless it is the current header.
bool AcceptIndexHeader(std::string_view line) {
    // A header ending in CR LF still passes, since the line arrives here cut only at the line
    // feed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < kIndexHeaderTag.size() || line.substr(0, kIndexHeaderTag.size()) != kIndexHeaderTag) {
        return false;
    }
    // Only a first line that starts with the tag but differs is reported; one without the tag
    // fails silently. The length goes with the format because a view has no terminator.
    if (line != kPrintIndexHeader) {
        std::printf("[Ledger] index header mismatch (%.*s) - rebuild required\n", int(line.size()), line.data());
        return false;
    }
    return true;
}

// Calls visit(line) for every line after the header, until it returns false. False when the index
// cannot be used: it does not open as a regular file, holds no line, or fails the header check. A
// read error midway ends the walk with what was read.
template <typename Visit>
bool ReadIndexLines(const std::string& indexPath, Visit&& visit) {
    if (indexPath.empty()) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the fstat below then
    // turns away whatever is not a regular file.
    const int fd = ::open(indexPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::unique_ptr<char[]> block(new char[kIndexReadBlock]);
    std::string pending;
    bool headerSeen = false;
    bool skipping = false;  // inside an overlong line
    bool go = true;
    bool usable = true;
    // The first line goes to the header check and never to visit. A visitor that stops early
    // clears go but leaves usable set, so an early stop still counts as a successful reading.
    auto handle = [&](std::string_view line) {
        if (!headerSeen) {
            headerSeen = true;
            usable = AcceptIndexHeader(line);
            go = usable;
            return;
        }
        go = visit(line);
    };
    while (go) {
        const ssize_t count = ::read(fd, block.get(), kIndexReadBlock);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        std::string_view data(block.get(), std::size_t(count));
        while (go && !data.empty()) {
            const std::size_t end = data.find('\n');
            // The block ends inside a line: its start is kept in pending and joined with the next
            // block. The limit is tested only here, so a line that ends in the next block can
            // exceed it by less than one block and still be handled.
            if (end == std::string_view::npos) {
                if (!skipping) pending.append(data);
                if (pending.size() > kMaxIndexLineBytes) {
                    pending.clear();
                    skipping = true;
                    // An overlong first line cannot be the header, so the index is given up at
                    // once.
                    if (!headerSeen) usable = go = false;
                }
                break;
            }
            // This line feed ends the overlong line; its tail is dropped and normal reading
            // resumes with the next line.
            if (skipping) {
                skipping = false;
            } else if (pending.empty()) {
                // The view points into the read buffer, which the next read overwrites, so a
                // visitor must copy what it keeps.
                handle(data.substr(0, end));
            } else {
                pending.append(data.substr(0, end));
                handle(pending);
                pending.clear();
            }
            data.remove_prefix(end + 1);
        }
    }
    ::close(fd);
    if (go && !skipping && !pending.empty()) handle(pending);  // a last line without its line feed
    // An empty file leaves usable true, hence the second condition.
    return usable && headerSeen;
}

// Reads the index, rebuilding it once from the records when it cannot be used.
template <typename Visit>
bool VisitIndexLines(const std::string& userFolder, Visit&& visit) {
    const std::string indexPath = GetPrintIndexPath(userFolder);
    if (indexPath.empty()) return false;
    // A reading that returns false has not called visit, because only the header stage can fail
    // after opening. The second reading therefore cannot collect rows twice.
    if (ReadIndexLines(indexPath, visit)) return true;
    if (RebuildPrintIndex(userFolder) == -1) return false;
    return ReadIndexLines(indexPath, visit);
}

// Field `index` of a tab-separated line; false when the line has fewer fields.
bool LineField(std::string_view line, int index, std::string_view& field) {
    // For "a\tb\tc" and index 1, the loop finds the tab at 1 and sets start to 2; the next tab is
    // at 3, so the field is "b". Adjacent tabs give an empty field, which still counts.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) return false;
        start = tab + 1;
    }
    const std::size_t end = line.find('\t', start);
    field = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    return true;
}

// Without a backslash there is nothing to unescape, so the usual case compares in place and builds
// no string.
bool StoredFieldEquals(std::string_view field, std::string_view key) {
    if (field.find('\\') == std::string_view::npos) return field == key;
    return UnescapeTsvField(field) == key;
}

// The rows whose field `index` holds key, in file order; at most one when firstOnly.
std::vector<PrintIndexRow> FindRowsByField(const std::string& userFolder, int index, std::string_view key,
                                           bool firstOnly) {
    std::vector<PrintIndexRow> rows;
    // An empty key would otherwise match every row whose field is empty.
    if (key.empty()) return rows;
    VisitIndexLines(userFolder, [&](std::string_view line) {
        std::string_view field;
        if (!LineField(line, index, field) || !StoredFieldEquals(field, key)) return true;
        PrintIndexRow row;
        // A matching line that does not parse is passed over and the walk goes on, so firstOnly
        // yields the first row that parses.
        if (!ParsePrintIndexRow(line, row)) return true;
        rows.push_back(std::move(row));
        return !firstOnly;
    });
    return rows;
}

bool IsCrockfordCharacter(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
}

}  // namespace

bool LoadPrintIndex(const std::string& userFolder, std::vector<PrintIndexRow>& rows) {
    rows.clear();
    return ReadIndexLines(GetPrintIndexPath(userFolder), [&](std::string_view line) {
        PrintIndexRow row;
        if (ParsePrintIndexRow(line, row)) rows.push_back(std::move(row));
        return true;
    });
}

bool FindIndexRowByPrintId(const std::string& userFolder, const std::string& printId, PrintIndexRow& row) {
    std::vector<PrintIndexRow> rows = FindRowsByField(userFolder, kPrintIdField, printId, true);
    if (rows.empty()) return false;
    row = std::move(rows.front());
    return true;
}

std::vector<PrintIndexRow> FindPrintsByToken(const std::string& userFolder, const std::string& printToken) {
    return FindRowsByField(userFolder, kPrintTokenField, printToken, false);
}

std::vector<PrintIndexRow> FindPrintsByOutputPaths(const std::string& userFolder,
                                                   const std::vector<std::string>& outputPaths) {
    std::vector<PrintIndexRow> rows;
    if (outputPaths.empty()) return rows;
    // The set holds views into outputPaths, which outlives it; repeated paths collapse, so a row
    // is added once.
    const std::unordered_set<std::string_view> wanted(outputPaths.begin(), outputPaths.end());
    VisitIndexLines(userFolder, [&](std::string_view line) {
        std::string_view field;
        if (!LineField(line, kOutputPathField, field)) return true;
        const bool match = field.find('\\') == std::string_view::npos ? wanted.count(field) != 0
                                                                        : wanted.count(UnescapeTsvField(field)) != 0;
        PrintIndexRow row;
        if (match && ParsePrintIndexRow(line, row)) rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

std::vector<PrintIndexRow> FindPrintsByOutputHash(const std::string& userFolder, std::uint64_t signature) {
    if (signature == 0) return {};
    return FindRowsByField(userFolder, kOutputHashField, FormatHex64(signature), false);
}

std::vector<PrintIndexRow> FindPrintsByPcmHash(const std::string& userFolder, const std::string& pcmHashText) {
    return FindRowsByField(userFolder, kPcmHashField, pcmHashText, false);
}

bool ReadPrintRecord(const std::string& userFolder, const PrintIndexRow& row, JsonValue& value,
                     std::size_t* textBytes) {
    // Both outputs are reset before the first return, so a failed call leaves nothing from an
    // earlier record.
    value = JsonValue();
    if (textBytes != nullptr) *textBytes = 0;
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    // The path comes from the index text, so it must be checked before it is joined to the folder.
    if (ledgerFolder.empty() || !IsSafeRecordPath(row.recordPath)) return false;
    std::string text;
    if (ReadWholeFile(ledgerFolder + "/" + row.recordPath, kMaxPrintRecordBytes, text) != FileReadStatus::Ok) {
        return false;
    }
    // The type test below decides the result: a document that is an array, say, is refused, yet
    // textBytes still reports its length.
    ParseJsonDocument(text, value);
    if (textBytes != nullptr) *textBytes = text.size();
    return value.type() == JsonType::Object;
}

std::string ParseSourceStamp(std::string_view text) {
    constexpr std::string_view tag = "~QV";
    constexpr std::size_t codeLength = 8;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(tag, from);
        if (at == std::string_view::npos) return {};
        const std::size_t codeStart = at + tag.size();
        // codeStart never passes the end of the text, so the subtraction cannot wrap.
        if (text.size() - codeStart >= codeLength) {
            bool valid = true;
            for (std::size_t i = 0; i < codeLength && valid; ++i) valid = IsCrockfordCharacter(text[codeStart + i]);
            if (valid) return std::string(text.substr(at, tag.size() + codeLength));
        }
        // Resuming just after this tag's first character lets a later stamp be found inside the
        // rejected span. In "x~QV12~QV0123ABCD" the tag at 1 fails on the second '~', and the
        // search from 2 finds "~QV0123ABCD" at 6.
        from = at + 1;
    }
}

std::string ReadBextPrintToken(const std::string& audioPath) {
    SF_INFO info {};
    std::unique_ptr<SNDFILE, SndFileCloser> file(OpenRegularSndFileForRead(audioPath, info));
    if (!file) return {};
    // The whole coding history the chunk may hold, not the 256 bytes of the plain record: libsndfile
    // copies only as much as the record it is given holds, and leaves it without its terminator.
    SF_BROADCAST_INFO_VAR(16384) bext {};
    if (sf_command(file.get(), SFC_GET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) return {};
    // The field has a fixed width and may be filled without a terminator, so its length is bounded
    // by the array.
    const std::string_view reference(bext.originator_reference,
                                     strnlen(bext.originator_reference, sizeof bext.originator_reference));
    // The reference lacks the leading '~' and may run on: "QV0123ABCDxyz" gives "~QV0123ABCD".
    if (reference.size() >= 10 && reference.substr(0, 2) == "QV") return "~QV" + std::string(reference.substr(2, 8));
    // The stated history size may exceed the array, so the smaller of the two bounds the scan,
    // which also stops at the first zero byte.
    const std::size_t historyLimit =
        std::min<std::size_t>(bext.coding_history_size, sizeof bext.coding_history);
    return ParseSourceStamp(std::string_view(bext.coding_history, strnlen(bext.coding_history, historyLimit)));
}
