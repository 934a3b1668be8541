#pragma once
// The two index files of the print ledger and the line routines their writers share.
//
// index.tsv holds one row per print, sources.tsv one row per source file of a print; each starts
// with its header line. Rows are tab-separated fields ending with a line feed; every field but the
// numbers goes through EscapeTsvField (hashes and sizes too: a no-op on their digits, and a damaged
// record cannot break a row with a stray tab or line feed). Both files are caches of the record
// files: a row that cannot be read is skipped, and a rebuild writes both files whole again.
//
// A print whose file a later export replaced keeps its row, with two more fields after the 17th:
// the print that replaced it and when. Readers that know only 17 fields ignore them; a row without
// them still has exactly 17.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char kPrintIndexHeader[] = "#qv_print_index\tv1";
inline constexpr const char kPrintSourcesHeader[] = "#qv_print_sources\tv1";
inline constexpr int kPrintIndexFieldCount = 17;
inline constexpr int kSupersededPrintIndexFieldCount = 19;
inline constexpr int kPrintSourceFieldCount = 7;

// One row of index.tsv, in column order; each field means what the print record's key of the same
// name does.
struct PrintIndexRow {
    std::string printId;
    std::string printToken;
    std::string createdUTC;
    std::string operation;
    std::string outputName;
    std::string outputPath;
    float durationSec = 0.0f;
    float startTC = 0.0f;
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::string channelLayout;
    std::string projectName;  // the record's project "name"
    std::string projectUuid;  // the record's project "uuid"
    std::string parentPrintId;
    std::string outputHash;   // 16 lower-case hex digits, empty when none
    std::string pcmHash;      // 16 lower-case hex digits, empty when none
    std::string recordPath;   // records/<yyyy>/<mm>/<printId>.json, forward slashes
    std::string supersededBy;   // the print whose file replaced this one's; empty while it is current
    std::string supersededUTC;  // when that happened
};

// The row's line, without its line feed. The two floats take the "%g" form. The two superseding fields
// are written only when supersededBy is not empty.
std::string FormatPrintIndexRow(const PrintIndexRow& row);

// The same line appended to `text` (no line feed), for a writer building a whole file.
void AppendPrintIndexRow(std::string& text, const PrintIndexRow& row);

// Reads one line of index.tsv (a trailing CR, as a file written with CRLF line ends has, is
// dropped). False for the header, an empty or "#" line, a line of fewer than 17 fields (an 18th and
// 19th are the superseding fields, any after them are ignored), an empty printId, and a record path
// that is not a safe relative path (IsSafeRecordPath): a damaged or planted row must never lead a
// reader out of the ledger. A number field that does not read as a number gives 0. A superseding time
// without a successor is dropped.
bool ParsePrintIndexRow(std::string_view line, PrintIndexRow& row);

// Every row of an index text, in file order; lines that are not rows are skipped.
std::vector<PrintIndexRow> ParsePrintIndexText(std::string_view text);

// One row of sources.tsv, without its line feed. sizeText is the size in decimal.
std::string FormatPrintSourceRow(std::string_view printId, std::string_view fileId, std::string_view hash,
                                 std::string_view sizeText, std::string_view role, std::string_view libraryRoot,
                                 std::string_view path);

// The same line appended to `text` (no line feed).
void AppendPrintSourceRow(std::string& text, std::string_view printId, std::string_view fileId, std::string_view hash,
                          std::string_view sizeText, std::string_view role, std::string_view libraryRoot,
                          std::string_view path);

// Appends text and one line feed to the file, creating it when missing. A link or anything that is
// not a regular file is refused. True when everything was written.
bool AppendLineToFile(const std::string& path, std::string_view text);

// Writes the header line into a file that does not exist yet (or whose status cannot be read);
// leaves an existing file alone. Whether the append worked is not reported: the index is a cache.
void EnsureTsvHeader(const std::string& path, std::string_view header);
