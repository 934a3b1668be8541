#include "provenance/ledger/index_rebuild.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>

#include "foundation/file_helpers.h"
#include "foundation/folder_walk.h"
#include "foundation/json_lookup.h"
#include "foundation/path_parts.h"
#include "foundation/shared_sorts.h"
#include "foundation/stored_path.h"
#include "provenance/ledger/ledger_files.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"
#include "provenance/ledger/print_sources.h"

namespace {

namespace fs = std::filesystem;

// Where record paths are taken relative to: the ledger folder and its records folder, each made
// canonical once.
struct RecordPathBase {
    std::string ledgerFolder;
    std::string recordsFolder;           // as the walk names it
    fs::path canonicalLedger;
    bool recordsDirectlyBelow = false;   // the canonical records folder is canonical ledger + "/records"
    bool valid = false;
};

RecordPathBase MakeRecordPathBase(const std::string& ledgerFolder, const std::string& recordsFolder) {
    RecordPathBase base;
    base.ledgerFolder = ledgerFolder;
    base.recordsFolder = recordsFolder;
    std::error_code error;
    base.canonicalLedger = fs::weakly_canonical(fs::path(ledgerFolder), error);
    if (error) return base;
    const fs::path canonicalRecords = fs::weakly_canonical(fs::path(recordsFolder), error);
    if (error) return base;
    base.recordsDirectlyBelow = canonicalRecords == base.canonicalLedger / "records";
    base.valid = true;
    return base;
}

// The record file relative to the ledger folder, both made canonical; empty when that fails or
// nothing is left. The walk follows no link to a folder, so below the records folder only a record
// file that is itself a link can lead elsewhere: every other file is named by its place in the walk,
// without a canonical form of its own (which would cost a look-up per path component).
std::string RelativeRecordPath(const std::string& file, bool isLink, const RecordPathBase& base) {
    if (!base.valid) return {};
    if (!isLink && base.recordsDirectlyBelow && file.size() > base.recordsFolder.size() &&
        file.compare(0, base.recordsFolder.size(), base.recordsFolder) == 0 && file[base.recordsFolder.size()] == '/') {
        return "records" + file.substr(base.recordsFolder.size());
    }
    std::error_code error;
    const fs::path canonicalFile = fs::weakly_canonical(fs::path(file), error);
    if (error) return {};
    return canonicalFile.lexically_relative(base.canonicalLedger).generic_string();
}

void AddRebuiltLayerSources(RebuiltSourceContext& context, const JsonValue& layer) {
    AddRebuiltSourceRow(context, ReadJsonText(layer, "fileId"),
                        DecodeStoredPathView(ReadJsonText(layer, "filepath"), context.sourcePath), kSourceRolePrimary);
    for (const std::string_view role : {std::string_view(kSourceRoleAlloyMid), std::string_view(kSourceRoleAlloyHigh),
                                        std::string_view(kSourceRoleAlloyEnv)}) {
        const JsonValue& source = layer.GetMember(role);
        if (source.type() != JsonType::Object) continue;
        AddRebuiltSourceRow(context, ReadJsonText(source, "fileId"),
                            DecodeStoredPathView(ReadJsonText(source, "filepath"), context.sourcePath), role);
    }
}

void AddRebuiltEventSources(RebuiltSourceContext& context, const JsonValue& event) {
    AddRebuiltSourceRow(context, ReadJsonText(event, "pinnedFileId"),
                        DecodeStoredPathView(ReadJsonText(event, "pinnedFile"), context.sourcePath), kSourceRolePin);
    const JsonValue& files = event.GetMember("pinnedFiles");
    const JsonValue& ids = event.GetMember("pinnedFileIds");
    if (files.type() != JsonType::Array) return;
    const std::span<const JsonValue> idList =
        ids.type() == JsonType::Array ? ids.elements() : std::span<const JsonValue>();
    const std::span<const JsonValue> fileList = files.elements();
    for (std::size_t i = 0; i < fileList.size(); ++i) {
        // An id list shorter than the file list, or an item that is not a string, gives an empty id.
        const bool hasId = i < idList.size() && idList[i].type() == JsonType::String;
        const std::string_view id = hasId ? idList[i].text() : std::string_view();
        const bool hasFile = fileList[i].type() == JsonType::String;
        AddRebuiltSourceRow(context, id, hasFile ? DecodeStoredPathView(fileList[i].text(), context.sourcePath) : "",
                            kSourceRolePin);
    }
}

// Whether the source key is new for the record, noting it when it is. A few keys are compared one by
// one; a record with many gets a hash table of them.
bool InsertSourceKey(RebuiltSourceContext& context, std::string_view fileId, std::string_view path,
                     std::string_view role) {
    constexpr std::size_t kListedKeys = 16;
    std::string& key = context.keyCount < context.keys.size() ? context.keys[context.keyCount]
                                                               : context.keys.emplace_back();
    AssignPrintSourceKey(key, fileId, path, role);
    if (context.keyCount < kListedKeys) {
        for (std::size_t i = 0; i < context.keyCount; ++i) {
            if (context.keys[i] == key) return false;
        }
        if (++context.keyCount == kListedKeys) {
            for (std::size_t i = 0; i < kListedKeys; ++i) context.keyIndex.insert(context.keys[i]);
        }
        return true;
    }
    if (!context.keyIndex.insert(key).second) return false;
    ++context.keyCount;
    return true;
}

const JsonValue& ArrayOrNone(const JsonValue& value) {
    static const JsonValue none;
    return value.type() == JsonType::Array ? value : none;
}

const JsonValue& ArrayMember(const JsonValue& object, std::string_view key) { return ArrayOrNone(object.GetMember(key)); }

// What one rebuild reuses from record to record: the row's strings and the source tables keep their
// storage, so that a record costs few allocations beyond its parse.
struct RebuildScratch {
    PrintIndexRow row;
    RebuiltSourceContext context;
};

void AssignMemberText(std::string& field, const JsonValue& object, std::string_view key) {
    field.assign(ReadJsonText(object, key));
}

// Clears the source tables for the next record; tables a large record grew are dropped instead,
// since clearing walks every bucket.
void ResetSourceContext(RebuiltSourceContext& context) {
    constexpr std::size_t kKeptBuckets = 256;
    constexpr std::size_t kKeptKeys = 1024;
    context.keyCount = 0;
    if (context.keys.size() > kKeptKeys) std::deque<std::string>().swap(context.keys);
    if (context.keyIndex.bucket_count() > kKeptBuckets) {
        std::unordered_set<std::string_view>().swap(context.keyIndex);
    } else {
        context.keyIndex.clear();
    }
    if (context.fileRefs.bucket_count() > kKeptBuckets) {
        std::unordered_map<std::string_view, const JsonValue*>().swap(context.fileRefs);
    } else {
        context.fileRefs.clear();
    }
    context.libraryRoots.clear();
}

// The members of a record that its rows read, found in one pass over the record's members instead
// of a search per key (a record has some 25 members and the rows read 21 of them).
enum RecordKey {
    kPrintIdKey, kPrintTokenKey, kCreatedUtcKey, kOperationKey, kOutputNameKey, kOutputPathKey, kDurationSecKey,
    kStartTcKey, kSampleRateKey, kChannelsKey, kChannelLayoutKey, kProjectKey, kParentPrintIdKey, kOutputHashKey,
    kAudioFingerprintKey, kFileRefsKey, kSessionKey, kResultsKey, kEventsKey, kSupersededByKey, kSupersededUtcKey,
    kRecordKeyCount
};
constexpr std::string_view kRecordKeys[kRecordKeyCount] = {
    "printId", "printToken", "createdUTC", "operation", "outputName", "outputPath", "durationSec",
    "startTC", "sampleRate", "channels", "channelLayout", "project", "parentPrintId", "outputHash",
    "audioFingerprint", "fileRefs", "session", "results", "events", "supersededBy", "supersededUTC",
};

class RecordMembers {
public:
    explicit RecordMembers(const JsonValue& record) : record_(record) {
        for (const JsonMember& member : record.members()) {
            const std::string_view key = member.key();
            for (int i = 0; i < kRecordKeyCount; ++i) {
                const std::string_view wanted = kRecordKeys[i];
                if (key.size() != wanted.size() || key[0] != wanted[0] || key != wanted) continue;
                if (found_[i] == nullptr) found_[i] = &member.value();
                break;
            }
        }
    }

    // The value of the first member of that key, as GetMember gives it (the shared null when none).
    const JsonValue& operator[](RecordKey key) const {
        return found_[key] != nullptr ? *found_[key] : record_.GetMember(kRecordKeys[key]);
    }

private:
    const JsonValue& record_;
    const JsonValue* found_[kRecordKeyCount] = {};
};

bool AppendRecordRows(const JsonValue& record, std::string_view recordPath, std::string& indexText,
                      std::string& sourcesText, RebuildScratch& scratch) {
    if (record.type() != JsonType::Object) return false;
    const RecordMembers member(record);
    PrintIndexRow& row = scratch.row;
    row.printId.assign(member[kPrintIdKey].text());
    if (row.printId.empty()) return false;
    row.printToken.assign(member[kPrintTokenKey].text());
    row.createdUTC.assign(member[kCreatedUtcKey].text());
    row.operation.assign(member[kOperationKey].text());
    row.outputName.assign(member[kOutputNameKey].text());
    row.outputPath.assign(DecodeStoredPathView(member[kOutputPathKey].text(), scratch.context.sourcePath));
    row.durationSec = JsonNumberToFloat(member[kDurationSecKey], 0.0f);
    row.startTC = JsonNumberToFloat(member[kStartTcKey], 0.0f);
    row.sampleRate = JsonNumberToInt(member[kSampleRateKey], 0);
    row.channels = JsonNumberToInt(member[kChannelsKey], 0);
    row.channelLayout.assign(member[kChannelLayoutKey].text());
    const JsonValue& project = member[kProjectKey];
    AssignMemberText(row.projectName, project, "name");
    AssignMemberText(row.projectUuid, project, "uuid");
    row.parentPrintId.assign(member[kParentPrintIdKey].text());
    row.outputHash.assign(member[kOutputHashKey].text());
    AssignMemberText(row.pcmHash, member[kAudioFingerprintKey], "pcmHash");
    if (recordPath.empty()) {
        row.recordPath = MakeRecordPath(row.printId, row.createdUTC);
    } else {
        row.recordPath.assign(recordPath);
    }
    for (char& c : row.recordPath) {
        if (c == '\\') c = '/';
    }
    row.supersededBy.assign(member[kSupersededByKey].text());
    row.supersededUTC.assign(member[kSupersededUtcKey].text());
    AppendPrintIndexRow(indexText, row);
    indexText += '\n';

    RebuiltSourceContext& context = scratch.context;
    ResetSourceContext(context);
    context.sourcesText = &sourcesText;
    context.printId.assign(row.printId);
    for (const JsonValue& item : ArrayOrNone(member[kFileRefsKey]).elements()) {
        const JsonValue& id = item.GetMember("id");
        if (id.type() == JsonType::String) context.fileRefs[id.text()] = &item;
    }
    for (const JsonValue& root : ArrayMember(member[kSessionKey], "libraryRoots").elements()) {
        if (root.type() == JsonType::String) context.libraryRoots.push_back(JsonPathOf(root));
    }
    for (const JsonValue& layer : ArrayOrNone(member[kResultsKey]).elements()) AddRebuiltLayerSources(context, layer);
    for (const JsonValue& event : ArrayOrNone(member[kEventsKey]).elements()) AddRebuiltEventSources(context, event);
    return true;
}

}  // namespace

void AddRebuiltSourceRow(RebuiltSourceContext& context, std::string_view fileId, std::string_view path,
                         std::string_view role) {
    if (fileId.empty() && path.empty()) return;
    if (!InsertSourceKey(context, fileId, path, role)) return;
    std::string_view hash;
    std::string_view size = "0";
    std::string_view storedPath;
    const auto known = fileId.empty() ? context.fileRefs.end() : context.fileRefs.find(fileId);
    if (known != context.fileRefs.end()) {
        const JsonValue& item = *known->second;
        hash = ReadJsonText(item, "hash");
        const std::string_view storedSize = ReadJsonText(item, "size");
        if (!storedSize.empty()) size = storedSize;
        storedPath = DecodeStoredPathView(ReadJsonText(item, "path"), context.storedPath);
    }
    const std::string_view sourcePath = storedPath.empty() ? path : storedPath;
    if (context.sourcesText == nullptr) return;
    std::string& text = *context.sourcesText;
    AppendPrintSourceRow(text, context.printId, fileId, hash, size, role,
                         FindLibraryRootOf(sourcePath, context.libraryRoots), sourcePath);
    text += '\n';
}

bool AppendRebuiltRecordRows(const JsonValue& record, const std::string& recordPath, std::string& indexText,
                             std::string& sourcesText) {
    RebuildScratch scratch;
    return AppendRecordRows(record, recordPath, indexText, sourcesText, scratch);
}

int RebuildPrintIndex(const std::string& userFolder) {
    const std::string ledgerFolder = GetPrintsDir(userFolder);
    if (ledgerFolder.empty()) return -1;
    const std::string recordsFolder = ledgerFolder + "/records";
    if (!IsDirectoryPath(recordsFolder)) return -1;

    std::lock_guard<std::mutex> writers(ledgerMutex);
    LedgerIndexLock indexLock(ledgerFolder);

    // Folders that deny access are skipped; any other walk error ends the walk with what was found.
    // The walk gives the names in byte order within each folder, so the sort seldom has work to do.
    std::vector<std::string> paths;
    std::vector<std::string> linkPaths;  // the record files whose own names are links
    std::string walkError;
    WalkRegularFilesNotingLinks(
        recordsFolder,
        [&](const std::string& file, bool isLink) {
            if (PathExtension(file) != ".json") return true;
            paths.push_back(file);
            if (isLink) linkPaths.push_back(file);
            return true;
        },
        &walkError);
    if (!std::is_sorted(paths.begin(), paths.end())) SortStrings(paths);
    if (!std::is_sorted(linkPaths.begin(), linkPaths.end())) SortStrings(linkPaths);

    const RecordPathBase pathBase = MakeRecordPathBase(ledgerFolder, recordsFolder);
    // Room for a typical row and a few source rows per record, so the texts seldom move as they grow.
    std::string indexText;
    std::string sourcesText;
    indexText.reserve(paths.size() * 320);
    sourcesText.reserve(paths.size() * 768);
    indexText += kPrintIndexHeader;
    indexText += '\n';
    sourcesText += kPrintSourcesHeader;
    sourcesText += '\n';
    RebuildScratch scratch;
    std::string text;
    int count = 0;
    for (const std::string& path : paths) {
        const FileReadStatus status = ReadWholeFile(path, kMaxPrintRecordBytes, text);
        if (status == FileReadStatus::CannotOpen) continue;
        JsonValue record;
        if (status == FileReadStatus::Ok) ParseJsonDocument(text, record);
        if (record.type() != JsonType::Object) {
            std::printf("[Ledger] rebuild: unparseable record skipped - %s\n", path.c_str());
            continue;
        }
        const bool isLink = std::binary_search(linkPaths.begin(), linkPaths.end(), path);
        if (AppendRecordRows(record, RelativeRecordPath(path, isLink, pathBase), indexText, sourcesText, scratch)) {
            ++count;
        }
    }

    const bool written = WriteFileAtomic(GetPrintIndexPath(userFolder), indexText) &&
                         WriteFileAtomic(GetPrintSourcesPath(userFolder), sourcesText);
    if (!written) {
        std::printf("[Ledger] rebuild: index write FAILED\n");
        return -1;
    }
    std::printf("[Ledger] rebuilt index from %d record%s\n", count, count == 1 ? "" : "s");
    return count;
}
