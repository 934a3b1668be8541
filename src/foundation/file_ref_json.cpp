/*
 * Carries file identities between JSON and the registry. Loading turns each item into a FileRef,
 * resolves its path and registers it; saving looks each id up again and writes what is known. Zero
 * stands for unknown both ways: it is left out on writing, and a missing member reads back as 0.
 */
#include "foundation/file_ref_json.h"

#include <charconv>

#include "foundation/file_relink.h"
#include "foundation/stored_path.h"
#include "foundation/text_encoding.h"

FileRef ReadStoredFileRef(const JsonValue& item) {
    FileRef ref;
    ref.id = std::string(item.GetMember("id").text());
    ref.hash = ParseStoredFileHash(item.GetMember("hash").text());
    ref.size = ParseStoredFileSize(item.GetMember("size").text());
    ref.contentHash = ParseStoredFileHash(item.GetMember("contentHash").text());
    ref.path = JsonPathOf(item.GetMember("path"));
    return ref;
}

int RegisterStoredFileRefs(const JsonValue& fileRefs, const std::string& baseFolder, FileIdRegistry& registry) {
    int registered = 0;
    for (const JsonValue& item : fileRefs.elements()) {
        FileRef ref = ReadStoredFileRef(item);
        if (ref.id.empty()) continue;
        if (!baseFolder.empty()) ref.path = ResolveRelativePath(ref.path, baseFolder);
        RegisterFileRef(ref, registry);
        // Counts items, not distinct ids: two items with the same id add 2.
        ++registered;
    }
    return registered;
}

void WriteFileRefsJson(JsonWriter& writer, std::string_view key, const std::set<std::string>& ids,
                       const std::function<std::string(const std::string& path)>& mapPath,
                       FileIdRegistry& registry) {
    if (ids.empty()) return;
    writer.WriteKey(key);
    writer.BeginArray();
    for (const std::string& id : ids) {
        FileRef known;
        // An alias gets the hash, size and path of the entry it resolves to, but keeps its own id
        // in the output.
        const bool found = FindFileRef(id, known, registry);
        writer.BeginObject();
        writer.WriteKey("id");
        writer.WriteString(id);
        if (found && known.hash != 0) {
            writer.WriteKey("hash");
            writer.WriteString(FormatHex64(known.hash));
        }
        if (found && known.size != 0) {
            // The largest 64-bit value has 20 digits, so the conversion cannot run out of room; it
            // adds no terminator, hence the length taken from `end`.
            char digits[24];
            auto end = std::to_chars(digits, digits + sizeof digits, known.size).ptr;
            writer.WriteKey("size");
            writer.WriteString(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        }
        if (found && known.contentHash != 0) {
            writer.WriteKey("contentHash");
            writer.WriteString(FormatHex64(known.contentHash));
        }
        // For an unknown id `mapPath` is not called and the path is written empty.
        WriteJsonPathMember(writer, "path", found && mapPath ? mapPath(known.path) : known.path);
        writer.EndObject();
    }
    writer.EndArray();
}
