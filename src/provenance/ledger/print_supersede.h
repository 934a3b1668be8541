#pragma once
// Prints whose file was replaced: marking them superseded, and reading past them.
//
// Design note. When the user lets an export replace a file that an earlier print wrote, the earlier
// print's record and index row stay (they describe what was made, and a copy of that file may live
// elsewhere), but they must no longer present the file at their outputPath as theirs: it now holds
// the new print's audio. So each earlier print of that path gains "supersededBy" (the new printId)
// and "supersededUTC" (when): two more members in its record file, rewritten whole by a rename, and
// two more fields after the 17th of its index row, the index rewritten whole by a rename under the
// index lock. Older readers ignore both. The record is the truth: a rebuild of the index carries the
// marks over; an index that could not be rewritten is healed by the next rebuild.
//
// A lookup of the file at a superseded print's outputPath follows "supersededBy" to the print that
// holds the file now; a row whose successor is not in the ledger is dropped rather than presented as
// the file. A lookup of a file elsewhere (a copy made before the replacement, a clip found only by
// its name) keeps the earlier print: that audio is still what it describes.

#include <string>
#include <vector>

#include "provenance/ledger/ledger_files.h"

// A file an export replaced, and the print now written at its path.
struct ReplacedPrintFile {
    std::string path;
    std::string newPrintId;
};

// Marks every print recorded at one of the paths, other than its new print and not already marked,
// as superseded by that new print, now. Paths that are empty and new printIds not of the form
// NewPrintIdentity makes are passed over. The number of prints marked (a record that could not be
// rewritten is logged and not counted). Takes ledgerMutex and the index lock.
int MarkSupersededPrints(const std::string& userFolder, const std::vector<ReplacedPrintFile>& replaced);

// The rows of a lookup of the file at filePath, with each superseded row recorded at that path
// replaced by the print that superseded it (followed through later replacements) and left out when
// that print cannot be found; each print kept once, in the order first met.
std::vector<PrintIndexRow> CurrentPrintRows(const std::string& userFolder, std::vector<PrintIndexRow> rows,
                                            const std::string& filePath);
