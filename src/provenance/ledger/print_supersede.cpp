#include "provenance/ledger/print_supersede.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "foundation/file_helpers.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/text_helpers.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/ledger/print_recording.h"
#include "provenance/record/print_identity.h"

namespace {

// A chain of replacements longer than this is taken to loop (a record edited by hand).
constexpr int kMaxSupersedeHops = 64;

// Adds the two members to the record file of `row`. False (logged) when the record cannot be read,
// is not the row's print, already names a successor, or cannot be written back.
bool MarkRecordSuperseded(const std::string& ledgerFolder, const PrintIndexRow& row, const std::string& newPrintId,
                          const std::string& supersededUTC) {
    std::string folderError;
    if (!CreateRecordFolders(ledgerFolder, row.recordPath, folderError)) {
        std::printf("[Ledger] superseded record %s not marked: %s\n", row.printId.c_str(), folderError.c_str());
        return false;
    }
    const std::string path = ledgerFolder + "/" + row.recordPath;
    std::string text;
    JsonValue record;
    if (ReadWholeFile(path, kMaxPrintRecordBytes, text) == FileReadStatus::Ok) ParseJsonDocument(text, record);
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    if (record.type() != JsonType::Object || end == std::string::npos || text[end] != '}' ||
        ReadJsonText(record, "printId") != row.printId) {
        std::printf("[Ledger] superseded record %s not marked: unreadable record %s\n", row.printId.c_str(),
                    path.c_str());
        return false;
    }
    if (!ReadJsonText(record, "supersededBy").empty()) return false;
    // Both texts are of fixed forms (32 hex digits, a UTC time stamp): nothing in them needs escaping.
    const bool empty = record.members().empty();
    std::string members = (empty ? "\"supersededBy\": \"" : ", \"supersededBy\": \"") + newPrintId +
                          "\", \"supersededUTC\": \"" + supersededUTC + "\"";
    text.insert(end, members);
    if (!WriteFileAtomic(path, text)) {
        std::printf("[Ledger] superseded record %s not marked: cannot write %s\n", row.printId.c_str(), path.c_str());
        return false;
    }
    return true;
}

// Rewrites the index with the marked rows' two fields; every other line stays as it was. Left alone
// when it is missing or not of the current header: a rebuild takes the marks from the records.
void MarkIndexRowsSuperseded(const std::string& userFolder,
                             const std::unordered_map<std::string, const std::string*>& successors,
                             const std::string& supersededUTC) {
    const std::string indexPath = GetPrintIndexPath(userFolder);
    std::string text;
    if (ReadWholeFile(indexPath, UINT64_MAX, text) != FileReadStatus::Ok) return;
    std::string written;
    written.reserve(text.size() + successors.size() * 64);
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            std::string_view header = line;
            if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
            if (header != kPrintIndexHeader) return;
        }
        PrintIndexRow row;
        const std::string_view idField = line.substr(0, line.find('\t'));
        const auto found = successors.find(UnescapeTsvField(idField));
        if (found != successors.end() && ParsePrintIndexRow(line, row) && row.supersededBy.empty()) {
            row.supersededBy = *found->second;
            row.supersededUTC = supersededUTC;
            AppendPrintIndexRow(written, row);
        } else {
            written.append(line);
        }
        written += '\n';
    }
    if (!WriteFileAtomic(indexPath, written)) {
        std::printf("[Ledger] index not rewritten for superseded prints (records are marked; rebuild will heal)\n");
    }
}

}  // namespace

int MarkSupersededPrints(const std::string& userFolder, const std::vector<ReplacedPrintFile>& replaced) {
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    if (ledgerFolder.empty()) return 0;
    // One reading of the index for all the paths: an export may replace thousands of files.
    std::unordered_map<std::string_view, const std::string*> newPrints;
    std::vector<std::string> paths;
    for (const ReplacedPrintFile& file : replaced) {
        if (file.path.empty() || !HasPrintIdForm(file.newPrintId)) continue;
        if (newPrints.emplace(file.path, &file.newPrintId).second) paths.push_back(file.path);
    }
    std::vector<std::pair<PrintIndexRow, const std::string*>> earlier;
    for (PrintIndexRow& row : FindPrintsByOutputPaths(userFolder, paths)) {
        const auto newPrint = newPrints.find(row.outputPath);
        if (newPrint == newPrints.end() || row.printId == *newPrint->second || !row.supersededBy.empty()) continue;
        earlier.emplace_back(std::move(row), newPrint->second);
    }
    if (earlier.empty()) return 0;

    std::lock_guard<std::mutex> writers(ledgerMutex);
    const std::string supersededUTC = FormatUtcTimestamp();
    std::unordered_map<std::string, const std::string*> successors;
    int marked = 0;
    for (const auto& [row, newPrintId] : earlier) {
        // The index row is marked even when its record could not be: it must not present the file.
        successors.emplace(row.printId, newPrintId);
        if (MarkRecordSuperseded(ledgerFolder, row, *newPrintId, supersededUTC)) ++marked;
    }
    LedgerIndexLock indexLock(ledgerFolder);
    MarkIndexRowsSuperseded(userFolder, successors, supersededUTC);
    std::printf("[Ledger] %d earlier print%s superseded by replaced files\n", marked, marked == 1 ? "" : "s");
    return marked;
}

std::vector<PrintIndexRow> CurrentPrintRows(const std::string& userFolder, std::vector<PrintIndexRow> rows,
                                            const std::string& filePath) {
    std::vector<PrintIndexRow> current;
    std::unordered_set<std::string> kept;
    for (PrintIndexRow& row : rows) {
        int hops = 0;
        bool found = true;
        while (!filePath.empty() && row.outputPath == filePath && !row.supersededBy.empty() && found) {
            const std::string successor = row.supersededBy;
            found = ++hops <= kMaxSupersedeHops && FindIndexRowByPrintId(userFolder, successor, row);
        }
        if (!found) {
            std::printf("[Ledger] print %s was superseded by a print the ledger does not hold\n",
                        row.printId.c_str());
            continue;
        }
        if (kept.insert(row.printId).second) current.push_back(std::move(row));
    }
    return current;
}
