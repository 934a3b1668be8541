// Arbitrary bytes as a print record file met by the index rebuild: reading must never crash, and
// whatever the record holds, it adds at most one index row of 17 fields that reads back with the
// record's printId, and source rows of 7 fields each, every row on one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("print_record_rows", (condition), __LINE__)

namespace {

// Calls visit(line) for each line of text (each ends with a line feed).
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        Check(end != std::string::npos);
        visit(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
}

std::size_t CountTabs(std::string_view line) {
    std::size_t tabs = 0;
    for (const char c : line) tabs += c == '\t' ? 1 : 0;
    return tabs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    JsonValue record;
    ParseJsonDocument(text, record);
    std::string indexText;
    std::string sourcesText;
    const bool added = AppendRebuiltRecordRows(record, "", indexText, sourcesText);
    if (!added) {
        Check(indexText.empty() && sourcesText.empty());
        return 0;
    }
    int rows = 0;
    ForEachLine(indexText, [&](std::string_view line) {
        ++rows;
        const bool superseded = !ReadJsonText(record, "supersededBy").empty();
        Check(CountTabs(line) == (superseded ? kSupersededPrintIndexFieldCount : kPrintIndexFieldCount) - 1);
        PrintIndexRow row;
        const bool read = ParsePrintIndexRow(line, row);
        const std::string_view printId = ReadJsonText(record, "printId");
        // A printId that starts with '#' makes a comment line; one holding ".." a record path that
        // readers refuse.
        const std::string createdUTC(ReadJsonText(record, "createdUTC"));
        Check(read || printId.front() == '#' || !IsSafeRecordPath(MakeRecordPath(std::string(printId), createdUTC)));
        if (read) Check(row.printId == printId);
    });
    Check(rows == 1);
    ForEachLine(sourcesText, [&](std::string_view line) { Check(CountTabs(line) == kPrintSourceFieldCount - 1); });
    return 0;
}
