// Arbitrary bytes as the ledger's index.tsv: reading must never crash, every row read must write
// back as one line of 17 fields, and that line must read back to the same row; no row read may have
// an empty printId or a record path that leaves the ledger.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_paths.h"
#include "reader_checks.h"

#define Check(condition) FuzzCheckAt("print_index", (condition), __LINE__)

namespace {

bool SameRow(const PrintIndexRow& a, const PrintIndexRow& b) {
    // Floats compared by their written form: a NaN never equals itself.
    return a.printId == b.printId && a.printToken == b.printToken && a.createdUTC == b.createdUTC &&
           a.operation == b.operation && a.outputName == b.outputName && a.outputPath == b.outputPath &&
           a.sampleRate == b.sampleRate && a.channels == b.channels && a.channelLayout == b.channelLayout &&
           a.projectName == b.projectName && a.projectUuid == b.projectUuid && a.parentPrintId == b.parentPrintId &&
           a.outputHash == b.outputHash && a.pcmHash == b.pcmHash && a.recordPath == b.recordPath &&
           a.supersededBy == b.supersededBy && a.supersededUTC == b.supersededUTC;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const PrintIndexRow& row : ParsePrintIndexText(text)) {
        // No row read ever names a record outside the ledger.
        Check(!row.printId.empty() && IsSafeRecordPath(row.recordPath));
        const std::string line = FormatPrintIndexRow(row);
        Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
        std::size_t tabs = 0;
        for (const char c : line) tabs += c == '\t' ? 1 : 0;
        Check(tabs == (row.supersededBy.empty() ? kPrintIndexFieldCount : kSupersededPrintIndexFieldCount) - 1);
        PrintIndexRow again;
        // A row whose first field is empty and whose text starts with '#' is a comment line once written.
        if (!ParsePrintIndexRow(line, again)) {
            Check(line.empty() || line.front() == '#');
            continue;
        }
        Check(SameRow(row, again));
        Check(FormatPrintIndexRow(again) == line);
    }
    return 0;
}
