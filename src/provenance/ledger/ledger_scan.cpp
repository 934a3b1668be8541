#include "provenance/ledger/ledger_scan.h"

#include "foundation/folder_walk.h"
#include "foundation/path_parts.h"
#include "provenance/ledger/ledger_paths.h"

LedgerScanResult ScanLedgerRecords(const std::string& userFolder) {
    LedgerScanResult result;
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    if (ledgerFolder.empty() || !IsDirectoryPath(ledgerFolder)) return result;
    // Only the records folder holds records: a per-user folder whose own path contains "records"
    // must not make every JSON file of the ledger count.
    const std::string recordsPrefix = ledgerFolder + "/records/";
    WalkRegularFiles(ledgerFolder, [&](const std::string& file) {
        std::uint64_t size = 0;
        if (GetFileSize(file, size)) result.totalBytes += size;
        if (PathExtension(file) == ".json" && file.compare(0, recordsPrefix.size(), recordsPrefix) == 0) {
            ++result.recordCount;
        }
        return true;
    });
    result.available = true;
    return result;
}
