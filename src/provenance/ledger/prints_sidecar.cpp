/*
 * Writes finished record texts into one JSON wrapper beside an export, and brings a single record
 * back from such a file into the local ledger. Reading cuts records out by counting braces, so an
 * imported record file holds the same bytes as its object in the sidecar. An import goes from
 * candidate files to matching records, then to the print id checks, the record files and finally
 * the index rebuild. The id must be checked before a path is made from it, and the records must be
 * on disk before the rebuild.
 */
#include "provenance/ledger/prints_sidecar.h"

#include <cstdio>

#include "foundation/file_helpers.h"
#include "foundation/json_lookup.h"
#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "foundation/shared_sorts.h"
#include "foundation/text_encoding.h"
#include "provenance/ledger/index_rebuild.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_lookup.h"
#include "provenance/record/print_identity.h"

namespace {

// Searched for as plain text, quotes included. The writer puts this key ahead of the record texts,
// so the first hit is the wrapper's own key even if a record has a member of the same name.
constexpr std::string_view kRecordsKey = "\"records\"";

// The strict comparison refuses a name that is nothing but the suffix, and it is tested first so
// that the subtraction cannot wrap around for shorter names.
bool EndsWithSidecarSuffix(const std::string& name) {
    const std::string_view suffix(kSidecarSuffix);
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Empty text counts as not digits, so a missing year or month also loses the date. The check
// matters because these parts choose the folders of the record: a part such as ".." fails on its
// first character.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The createdUTC that files an imported record: as stored when its year and month are digits, else
// none, which files it under "unknown" and "00".
std::string FilingDate(const std::string& createdUTC) {
    std::string year;
    std::string month;
    SplitRecordDate(createdUTC, year, month);
    return AllDigits(year) && AllDigits(month) ? createdUTC : std::string();
}

// The one record of a sidecar that matched, and how many did.
struct SidecarMatch {
    // The other fields are overwritten by each further match, so they describe one definite record
    // only while this is 1.
    int count = 0;
    std::string recordText;
    std::string printId;
    std::string createdUTC;
    std::string sessionPrintId;  // the session record the matched one names, if any
};

// The three keys have no precedence. A record that matches by several keys counts once, but one
// that matches by token and another that matches only by pcmHash count as two, which the import
// treats as ambiguous.
SidecarMatch MatchSidecarRecords(const std::string& sidecarText, const std::string& token,
                                 const std::string& hashText, const std::string& pcmHash) {
    SidecarMatch match;
    for (std::string& recordText : SplitSidecarRecords(sidecarText)) {
        JsonValue record;
        ParseJsonDocument(recordText, record);
        if (record.type() != JsonType::Object) continue;
        // A record without a member reads as empty text, so each key is tested for being empty
        // first; otherwise a key that was not given would match every record lacking that member.
        const bool matches =
            (!token.empty() && ReadJsonText(record, "printToken") == token) ||
            (!hashText.empty() && ReadJsonText(record, "outputHash") == hashText) ||
            (!pcmHash.empty() && ReadJsonText(record.GetMember("audioFingerprint"), "pcmHash") == pcmHash);
        if (!matches) continue;
        ++match.count;
        match.printId = std::string(ReadJsonText(record, "printId"));
        match.createdUTC = std::string(ReadJsonText(record, "createdUTC"));
        match.sessionPrintId = std::string(ReadJsonText(record, "sessionPrintId"));
        match.recordText = std::move(recordText);
    }
    return match;
}

// The record of the sidecar whose printId is `printId`, as a match of one; a count of 0 when there is none.
SidecarMatch FindSidecarRecordById(const std::string& sidecarText, const std::string& printId) {
    SidecarMatch match;
    for (std::string& recordText : SplitSidecarRecords(sidecarText)) {
        // A cheap text search that spares parsing most records. It is not proof: the file records
        // of an export carry the same id as their sessionPrintId, so the parsed printId decides
        // below.
        if (recordText.find(printId) == std::string::npos) continue;
        JsonValue record;
        ParseJsonDocument(recordText, record);
        if (record.type() != JsonType::Object || ReadJsonText(record, "printId") != printId) continue;
        // Unlike MatchSidecarRecords, the first hit ends the search and duplicates are not
        // counted. The sessionPrintId stays empty, as the import follows that link one step only.
        match.count = 1;
        match.printId = printId;
        match.createdUTC = std::string(ReadJsonText(record, "createdUTC"));
        match.recordText = std::move(recordText);
        return match;
    }
    return match;
}

// Writes a record cut from a sidecar into the ledger, unless a file is already at its place.
bool WriteImportedRecord(const std::string& ledgerFolder, const SidecarMatch& match) {
    // The print id becomes part of a file name, so callers must have passed it through
    // HasPrintIdForm.
    const std::string recordPath = MakeRecordPath(match.printId, FilingDate(match.createdUTC));
    const std::string fullPath = ledgerFolder + "/" + recordPath;
    // A file already there is never overwritten and counts as success, so a record that merely
    // lacks its index row gets one from the rebuild that follows.
    if (PathExists(fullPath)) return true;
    std::string folderError;
    // The order matters: nothing is written unless CreateRecordFolders has accepted the record's
    // folder.
    if (!CreateRecordFolders(ledgerFolder, recordPath, folderError) || !WriteFileAtomic(fullPath, match.recordText)) {
        std::printf("[Ledger] sidecar import write failed: %s\n", fullPath.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The texts are pasted in unchecked, so each must already be a complete JSON object. Records A and
// B end up as A, comma, line feed, B, closing bracket.
std::string BuildPrintsSidecarJson(const std::vector<std::string>& recordTexts) {
    std::string text = "{\n  \"qv_prints_sidecar\": 1,\n  \"app\": \"Quorvane\",\n  \"createdUTC\": \"" +
                       FormatUtcTimestamp() + "\",\n  \"records\": [\n";
    for (std::size_t i = 0; i < recordTexts.size(); ++i) {
        if (i > 0) text += ",\n";
        text += recordTexts[i];
    }
    text += "]\n}\n";
    return text;
}

bool WritePrintsSidecar(const std::string& folder, const std::string& name,
                        const std::vector<std::string>& recordTexts) {
    // Having nothing to write is a success, because false makes the export report a missing
    // sidecar.
    if (folder.empty() || name.empty() || recordTexts.empty()) return true;
    const std::string path = folder + "/" + name + kSidecarSuffix;
    if (WriteFileAtomic(path, BuildPrintsSidecarJson(recordTexts))) {
        std::printf("[Ledger] sidecar: %d record(s) \u2192 %s\n", int(recordTexts.size()), path.c_str());
        return true;
    }
    std::printf("[Ledger] sidecar write failed (export unaffected): %s\n", path.c_str());
    return false;
}

std::vector<std::string> ListSidecarCandidates(const std::string& audioPath) {
    const std::string folder = PathParent(audioPath);
    // For "/a/b/x.wav" these are "/a/b", "/a" and "/a/b/Audio Files". A path without a folder
    // leaves all three empty, and the loop skips them.
    const std::string folders[] = {folder, folder.empty() ? std::string() : PathParent(folder),
                                   folder.empty() ? std::string() : JoinPath(folder, "Audio Files")};
    std::vector<std::string> candidates;
    for (const std::string& candidateFolder : folders) {
        if (candidateFolder.empty() || !IsDirectoryPath(candidateFolder)) continue;
        std::vector<std::string> found;
        for (const std::string& name : ListFolderEntries(candidateFolder)) {
            if (EndsWithSidecarSuffix(name)) found.push_back(JoinPath(candidateFolder, name));
        }
        // Sorted per folder, not over the whole list, so nearness outranks the name. The import
        // stops at the first sidecar that matches, so its choice must not hang on the order of the
        // folder listing.
        SortStrings(found);
        candidates.insert(candidates.end(), found.begin(), found.end());
    }
    return candidates;
}

std::vector<std::string> SplitSidecarRecords(std::string_view text) {
    std::vector<std::string> records;
    if (text.size() <= 8) return records;
    const std::size_t key = text.find(kRecordsKey);
    if (key == std::string_view::npos) return records;
    const std::size_t open = text.find('[', key + kRecordsKey.size());
    if (open == std::string_view::npos) return records;
    // Only braces are counted. In [{"a":{}},{"b":"}"}] the depth runs 1, 2, 1, 0 and cuts the
    // first record; the brace inside the string is passed over, and the second record ends at the
    // last brace.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t recordStart = 0;
    for (std::size_t i = open + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The flag covers exactly one character, so an escaped quote does not end the string,
            // while a quote after an escaped backslash does.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            if (depth == 0) recordStart = i;
            ++depth;
        } else if (c == '}') {
            if (depth == 0) continue;  // a stray closing brace between records
            // A record is added only once its outermost brace closes, so one cut off by the end of
            // the text is left out.
            if (--depth == 0) records.emplace_back(text.substr(recordStart, i + 1 - recordStart));
        } else if (c == ']' && depth == 0) {
            // Brackets inside a record are met at depth 1 or more and ignored; this one closes the
            // array, and objects after it are not records.
            break;
        }
    }
    return records;
}

bool ImportPrintFromSidecar(const std::string& userFolder, const std::string& audioPath,
                            const std::string& printToken, std::uint64_t outputHash, const std::string& pcmHash) {
    // A hash of 0 means none was given; formatted, it would be a real search key of sixteen zeros.
    const std::string hashText = outputHash != 0 ? FormatHex64(outputHash) : std::string();
    if (printToken.empty() && hashText.empty() && pcmHash.empty()) return false;

    SidecarMatch match;
    std::string sidecarPath;
    std::string sidecarText;
    for (const std::string& candidate : ListSidecarCandidates(audioPath)) {
        // A candidate that is too large or unreadable does not end the search.
        if (ReadWholeFile(candidate, kMaxSidecarBytes, sidecarText) != FileReadStatus::Ok) continue;
        match = MatchSidecarRecords(sidecarText, printToken, hashText, pcmHash);
        if (match.count > 0) {
            sidecarPath = candidate;
            // Leaving here keeps this candidate's text in sidecarText, which the session record is
            // later cut from.
            break;
        }
    }
    if (match.count == 0) return false;
    const std::string sidecarName = PathFileName(sidecarPath);
    if (match.count > 1) {
        std::printf("[Ledger] sidecar %s: %d records match - ambiguous, not guessing\n", sidecarName.c_str(),
                    match.count);
        return false;
    }
    if (match.printId.empty()) return false;
    if (!HasPrintIdForm(match.printId)) {
        std::printf("[Ledger] sidecar %s: the matching record has no valid print id - not imported\n",
                    sidecarName.c_str());
        return false;
    }
    PrintIndexRow known;
    // Already indexed: nothing is written, no session record is fetched and the index is not
    // rebuilt.
    if (FindIndexRowByPrintId(userFolder, match.printId, known)) return true;
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    if (ledgerFolder.empty()) return false;

    if (!WriteImportedRecord(ledgerFolder, match)) return false;
    // The session record the print names comes with it, from the same sidecar.
    if (HasPrintIdForm(match.sessionPrintId) && !FindIndexRowByPrintId(userFolder, match.sessionPrintId, known)) {
        const SidecarMatch session = FindSidecarRecordById(sidecarText, match.sessionPrintId);
        if (session.count == 0) {
            std::printf("[Ledger] sidecar %s: session record %s not found\n", sidecarName.c_str(),
                        match.sessionPrintId.c_str());
        } else {
            // The result is ignored on purpose: the print's own record is in place, and a failed
            // write has been printed.
            WriteImportedRecord(ledgerFolder, session);
        }
    }
    // Runs once, after both writes, so that a single pass can pick up the print and its session.
    RebuildPrintIndex(userFolder);
    std::printf("[Ledger] imported print %s from sidecar %s\n", match.printId.c_str(), sidecarName.c_str());
    return true;
}
