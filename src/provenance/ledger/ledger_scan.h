#pragma once
// The ledger's figures for the Settings tab: how many prints it holds and the disk it takes.

#include <cstdint>
#include <string>

struct LedgerScanResult {
    std::int32_t recordCount = 0;  // ".json" files under the ledger's "records" folder
    std::uint64_t totalBytes = 0;  // every regular file of the ledger folder
    bool available = false;        // the ledger folder exists and was walked
};

// Walks the ledger folder below userFolder without any lock. Folders that cannot be read are
// skipped, and a file whose size cannot be read adds nothing, so a result always comes back.
LedgerScanResult ScanLedgerRecords(const std::string& userFolder);
