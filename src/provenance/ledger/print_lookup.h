#pragma once
// Finding prints in the ledger: reading index.tsv, the finders by identity, stamp and hash, the
// record of a row, and the print stamps that a file carries in its name and its bext chunk.
//
// Readers take no lock: index.tsv only grows by whole lines and is replaced whole by a rename, so a
// reader sees either file. Every finder reads the index afresh, so an append or a rebuild by another
// thread or process is seen by the next lookup. An index that cannot be opened or whose header is not
// the current one is rebuilt from the records once per finder call (the rebuild takes ledgerMutex and
// the index lock itself); when that is impossible the finder finds nothing. A finder given an empty
// key (or the signature 0) finds nothing and touches no file.
//
// A finder compares its key with the one field of each line and parses only the lines that match, so
// that a lookup in a large index costs little more than reading it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_reader.h"
#include "provenance/ledger/ledger_files.h"

// Replaces rows with the rows of the index below userFolder. False when the file cannot be opened,
// is empty, or its first line is not the header; a header of another version prints
// "[Ledger] index header mismatch (%s) - rebuild required". Lines that are not rows are skipped.
bool LoadPrintIndex(const std::string& userFolder, std::vector<PrintIndexRow>& rows);

// The first row with that printId; false when there is none.
bool FindIndexRowByPrintId(const std::string& userFolder, const std::string& printId, PrintIndexRow& row);

// Every row whose printToken equals the token exactly (case matters), in file order.
std::vector<PrintIndexRow> FindPrintsByToken(const std::string& userFolder, const std::string& printToken);
// Every row whose outputPath equals one of the paths byte for byte, in file order, in one reading of
// the index.
std::vector<PrintIndexRow> FindPrintsByOutputPaths(const std::string& userFolder,
                                                   const std::vector<std::string>& outputPaths);
// Every row whose outputHash is the signature as 16 lower-case hex digits.
std::vector<PrintIndexRow> FindPrintsByOutputHash(const std::string& userFolder, std::uint64_t signature);
// Every row whose pcmHash equals the text.
std::vector<PrintIndexRow> FindPrintsByPcmHash(const std::string& userFolder, const std::string& pcmHashText);

// Parses the row's record file into value. False when the record path is not a safe relative path
// (IsSafeRecordPath: such a row is never opened), the file cannot be read, or it is not a JSON object.
// textBytes, when given, receives the length of the record's text (0 when it was not read).
bool ReadPrintRecord(const std::string& userFolder, const PrintIndexRow& row, JsonValue& value,
                     std::size_t* textBytes = nullptr);

// The first print stamp in a text: "~QV" followed by 8 characters that are Crockford base32 once
// upper-cased, returned as they stand; empty when there is none.
std::string ParseSourceStamp(std::string_view text);

// The printToken a file's bext chunk carries: from an OriginatorReference that is a printRef, else
// the first stamp in the coding history (read whole, so a line that libsndfile or another tool
// appended after ours does not hide it). Empty when the file is not a regular audio file with a
// bext chunk.
std::string ReadBextPrintToken(const std::string& audioPath);
