#pragma once
// Regenerating the ledger's index files from its record files.
//
// index.tsv and sources.tsv are caches: an append can fail or interleave with another process's
// (a failed append, a lock that timed out, a crash between a record and its rows, a record copied in
// by hand). A rebuild reads every record file under the ledger's "records" folder, in byte order of
// their paths, and writes both files whole, each through a temporary file and a rename, holding
// ledgerMutex and the index lock throughout. Record files are never changed.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/json_reader.h"

// The largest record file a rebuild reads.
inline constexpr std::size_t kMaxPrintRecordBytes = std::size_t(256) << 20;

// The state kept while one record is turned into source rows. A rebuild keeps one for all records,
// so that the tables and scratch texts keep their storage from record to record.
struct RebuiltSourceContext {
    std::deque<std::string> keys;                                    // the first keyCount are the source keys
    std::size_t keyCount = 0;                                        // written for the record (MakePrintSourceKey)
    std::unordered_set<std::string_view> keyIndex;                   // views of those keys, once there are many
    std::unordered_map<std::string_view, const JsonValue*> fileRefs; // "fileRefs" items by "id" (views into the
                                                                     // parsed record); later wins
    std::vector<std::string> libraryRoots;                           // the record's session "libraryRoots"
    std::string* sourcesText = nullptr;                              // the rows are appended here
    std::string printId;
    std::string sourcePath;                                          // scratch for decoded paths
    std::string storedPath;
};

// Appends at most one source row: nothing when both id and path are empty or the source's key
// (MakePrintSourceKey) was written before. Hash, size and path come from the record's "fileRefs"
// item of the id when it has one (an empty size reads "0", an empty path keeps the stored one).
void AddRebuiltSourceRow(RebuiltSourceContext& context, std::string_view fileId, std::string_view path,
                         std::string_view role);

// Appends the index row and the source rows of one parsed record. recordPath is the record file
// relative to the ledger folder; when empty, the path its printId and createdUTC give. False, with
// nothing appended, when the record is not an object or has no "printId".
bool AppendRebuiltRecordRows(const JsonValue& record, const std::string& recordPath, std::string& indexText,
                             std::string& sourcesText);

// Rebuilds both index files of the ledger below userFolder. The number of records indexed, or -1
// when there is no ledger or records folder (nothing is locked or written then) or a file could not
// be written ("[Ledger] rebuild: index write FAILED").
int RebuildPrintIndex(const std::string& userFolder);
