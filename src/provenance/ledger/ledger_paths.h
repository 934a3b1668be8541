#pragma once
// Where the print ledger lives and how its parts are named: the ledger folder below the per-user
// folder, its two index files, the path of a print's record file and the making of its folders,
// the time stamp every record carries, the names of the machine and operator that made a print,
// and the library root that holds a source file.
//
// The ledger functions take the per-user folder as a parameter; the application passes its own.
// An empty per-user folder, or one that is not absolute, means "no ledger": every path below is
// then empty, so nothing is ever read or written relative to the working folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The per-user folder of the running program, for the provenance readers that take no folder of
// their own (ReadEmbeddedManifest, ReadFileProvenance, ReadClipProvenance). Set once at start-up;
// empty (no ledger) until then. Any thread, under its own mutex.
void SetLedgerUserFolder(const std::string& userFolder);
std::string GetLedgerUserFolder();

// The per-user folder + "/Prints"; empty when the per-user folder is empty or relative. Not created.
std::string GetPrintsDir(const std::string& userFolder);
// The ledger folder + "/index.tsv" and + "/sources.tsv"; empty without a ledger folder.
std::string GetPrintIndexPath(const std::string& userFolder);
std::string GetPrintSourcesPath(const std::string& userFolder);

// "records/<yyyy>/<mm>/<printId>.json", year and month from SplitRecordDate: the record file of a
// print relative to the ledger folder, always with forward slashes.
std::string MakeRecordPath(const std::string& printId, const std::string& createdUTC);

// True for a record path that stays below the ledger folder whatever its text: not empty, not
// absolute (no leading '/' or '\', no drive letter), and no ".." component between '/' or '\'
// separators. Index rows and imported records name their files with texts from outside (a record's
// printId, a sidecar's createdUTC), so every such path is checked before it is opened or written.
bool IsSafeRecordPath(std::string_view recordPath);

// Creates the missing folders of a record file's parent below the ledger folder. False, with the
// reason in `error`, when recordPath is not a safe relative path (IsSafeRecordPath), a folder cannot
// be made, or the folder reached (links followed) does not lie in the ledger's records folder.
bool CreateRecordFolders(const std::string& ledgerFolder, const std::string& recordPath, std::string& error);

// Year and month of a "%Y-%m-%dT%H:%M:%SZ" text: its first 4 characters and the 2 from index 5
// when the text is longer than 6 characters with a '-' at index 4 (the digits are not checked);
// otherwise "unknown" and "00".
void SplitRecordDate(const std::string& createdUTC, std::string& year, std::string& month);

// The time as "%Y-%m-%dT%H:%M:%SZ" in UTC, whole seconds: the form of every createdUTC.
std::string FormatUtcTimestamp(std::int64_t secondsSince1970);
// The current time in that form.
std::string FormatUtcTimestamp();

// The machine that made a print: $COMPUTERNAME when set, else the host name; empty when neither.
std::string GetMachineName();
// Its operator: $USERNAME when set, else $USER, else the account name of the process's user.
std::string GetOperatorName();

// The last component (the text after the last '/' or '\') of the longest non-empty root that is a
// byte-wise prefix of path; between roots of equal length the first wins. Case matters and
// separators are not normalised, so a root ending in a separator names itself with an empty text.
// Empty when no root matches.
std::string FindLibraryRootOf(std::string_view path, const std::vector<std::string>& roots);
