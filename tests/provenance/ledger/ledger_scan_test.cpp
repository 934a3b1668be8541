/*
 * Checks the ledger scan, which counts records and adds up file sizes, on small ledgers written to
 * a temporary folder. The two totals have different scopes: records are .json files at any depth
 * below Prints/records, while bytes cover each file below Prints.
 */
#include "provenance/ledger/ledger_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

TEST(LedgerScanTest, CountsRecordsAndEveryFilesBytes) {
    // A per-user folder whose own path holds "records": only the ledger's records folder counts.
    qvtest::TempDir dir;
    const std::string user = dir.File("records of dana");
    qvtest::PutFile(dir, "records of dana/Prints/records/2024/05/a.json", "{}");
    qvtest::PutFile(dir, "records of dana/Prints/records/2024/06/b.json", "{ }");
    qvtest::PutFile(dir, "records of dana/Prints/records/misc/c.json", "{  }");
    qvtest::PutFile(dir, "records of dana/Prints/records/misc/notes.txt", "12345");
    qvtest::PutFile(dir, "records of dana/Prints/index.tsv", "#qv_print_index\tv1\n");
    qvtest::PutFile(dir, "records of dana/Prints/sources.tsv", "#qv_print_sources\tv1\n");
    // Adds its 2 bytes but is no record, as it lies beside the records folder.
    qvtest::PutFile(dir, "records of dana/Prints/stray.json", "{}");
    // Shares the prefix "records" without being that folder, so it adds bytes alone.
    qvtest::PutFile(dir, "records of dana/Prints/recordsX/d.json", "{}");
    const LedgerScanResult result = ScanLedgerRecords(user);
    EXPECT_TRUE(result.available);
    EXPECT_EQ(result.recordCount, 3);
    // Sizes in the order written above, 58 in total.
    EXPECT_EQ(result.totalBytes, 2u + 3u + 4u + 5u + 19u + 21u + 2u + 2u);
}

TEST(LedgerScanTest, NoLedgerIsNotAvailable) {
    qvtest::TempDir dir;
    for (const std::string& user : {std::string(), std::string("relative"), dir.path().string()}) {
        const LedgerScanResult result = ScanLedgerRecords(user);
        EXPECT_FALSE(result.available) << user;
        EXPECT_EQ(result.recordCount, 0);
        EXPECT_EQ(result.totalBytes, 0u);
    }
    // The Prints folder alone makes a ledger available, even with no records in it.
    std::filesystem::create_directories(dir.File("Prints"));
    const LedgerScanResult empty = ScanLedgerRecords(dir.path().string());
    EXPECT_TRUE(empty.available);
    EXPECT_EQ(empty.recordCount, 0);
}

}  // namespace
