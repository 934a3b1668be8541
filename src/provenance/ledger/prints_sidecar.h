#pragma once
// The prints sidecar of an export: a file "<export name>.qvprints.json" beside the export that holds
// the full print records of its files, so that its prints can be found wherever the export travels.
//
// The writer runs at the end of an export's recording. The reader runs when a lookup in the local
// ledger found nothing for an audio file: it searches the sidecars near the file and, when exactly one
// record of the first sidecar that matches at all matches the file, copies that record into the local
// ledger and rebuilds the index. A sidecar is outside input (it comes with a dropped or clicked
// file): one larger than kMaxSidecarBytes is not read, a record whose printId is not of the form
// NewPrintIdentity makes is not imported, a createdUTC whose year or month are not digits files the
// record under "unknown" and "00", and the record's final folder must lie in the ledger's records
// folder (CreateRecordFolders). Readers never parse a sidecar whole: they cut the record objects out
// of the text (SplitSidecarRecords) and parse each alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char kSidecarSuffix[] = ".qvprints.json";
// The largest sidecar a reader opens.
inline constexpr std::size_t kMaxSidecarBytes = std::size_t(64) << 20;

// The sidecar text: "qv_prints_sidecar" 1, "app", "createdUTC" (now) and "records", an array of the
// record texts exactly as given, separated by a comma and a line feed, the closing bracket directly
// after the last one.
std::string BuildPrintsSidecarJson(const std::vector<std::string>& recordTexts);

// Writes folder/name.qvprints.json atomically (replacing an older one); nothing when the folder, the
// name or the list is empty. The result is printed; false when the file could not be written (a
// sidecar never fails an export, but the export says it is missing).
bool WritePrintsSidecar(const std::string& folder, const std::string& name, const std::vector<std::string>& recordTexts);

// The sidecars that may describe an audio file, in the order they are searched: those in its folder,
// then in that folder's parent, then in its folder's "Audio Files" subfolder; within a folder in byte
// order of their paths. Only names longer than the suffix that end with it (case matters) count.
std::vector<std::string> ListSidecarCandidates(const std::string& audioPath);

// The texts of the record objects in a sidecar's "records" array, in order; braces inside strings do
// not count. Empty when the text holds no such array.
std::vector<std::string> SplitSidecarRecords(std::string_view text);

// Imports the print of an audio file from a sidecar near it into the ledger below userFolder. A record
// matches by its "printToken", its "outputHash" (the signature as 16 hex digits) or its
// "audioFingerprint" "pcmHash", each key only when given. True when the print is now in the local
// ledger (also when it already was); false when no key is given, nothing matches, the first sidecar
// with a match holds several ("ambiguous, not guessing"), or the record cannot be written.
bool ImportPrintFromSidecar(const std::string& userFolder, const std::string& audioPath,
                            const std::string& printToken, std::uint64_t outputHash, const std::string& pcmHash);
