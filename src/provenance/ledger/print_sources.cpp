/*
 * Turns the file references of layers and events into source rows, all through AddPrintSource,
 * which shares one context per call. The context's key set drops repeats and its vector keeps the
 * rows in the order met, so the first reference to a file in a role decides its row.
 */
#include "provenance/ledger/print_sources.h"

#include "foundation/text_encoding.h"
#include "project/event.h"
#include "project/layer.h"
#include "provenance/ledger/ledger_paths.h"

std::string MakePrintSourceKey(std::string_view fileId, std::string_view path, std::string_view role) {
    std::string key;
    AssignPrintSourceKey(key, fileId, path, role);
    return key;
}

// The views must not point into `key`, which is cleared first. Id "a1" with role "pin" gives a1,
// U+001F, pin; without an id, path "x.wav" gives U+001F, pin, U+001F, x.wav.
void AssignPrintSourceKey(std::string& key, std::string_view fileId, std::string_view path, std::string_view role) {
    // U+001F cannot occur in a file id; an id-less key starts with it, so it never equals an id's key.
    key.clear();
    key.reserve(fileId.size() + role.size() + 2 + (fileId.empty() ? path.size() : 0));
    key += fileId;
    key += '\x1f';
    key += role;
    if (fileId.empty()) {
        key += '\x1f';
        key += path;
    }
}

void AddPrintSource(PrintSourceContext& context, const std::string& fileId, const std::string& path,
                    const std::string& role) {
    if (fileId.empty() && path.empty()) return;
    // A file used by two layers gives one row, but a file that is both primary and pin gives two.
    if (!context.added.insert(MakePrintSourceKey(fileId, path, role)).second) return;
    PrintSource source;
    source.fileId = fileId;
    source.role = role;
    source.path = path;
    FileRef known;
    if (!fileId.empty() && context.registry != nullptr && FindFileRef(fileId, known, *context.registry)) {
        // An unknown signature stays empty text instead of becoming sixteen zeros.
        if (known.hash != 0) source.hash = FormatHex64(known.hash);
        source.size = known.size;
        if (!known.path.empty()) source.path = known.path;
    }
    // Looked up last, so that the root belongs to the path the row ends up with.
    if (context.libraryRoots != nullptr) source.libraryRoot = FindLibraryRootOf(source.path, *context.libraryRoots);
    context.sources.push_back(std::move(source));
}

std::vector<PrintSource> CollectPrintSources(const std::vector<Layer>& layers, const std::vector<Event>& events,
                                             const std::vector<std::string>& libraryRoots,
                                             FileIdRegistry& registry) {
    PrintSourceContext context;
    context.registry = &registry;
    context.libraryRoots = &libraryRoots;
    for (const Layer& layer : layers) {
        AddPrintSource(context, layer.fileId, layer.filepath, kSourceRolePrimary);
        if (layer.procMode != kProcAlloy) continue;
        AddPrintSource(context, layer.alloyMid.fileId, layer.alloyMid.filepath, kSourceRoleAlloyMid);
        AddPrintSource(context, layer.alloyHigh.fileId, layer.alloyHigh.filepath, kSourceRoleAlloyHigh);
        AddPrintSource(context, layer.alloyEnv.fileId, layer.alloyEnv.filepath, kSourceRoleAlloyEnv);
    }
    for (const Event& event : events) {
        // The flag governs only this single pin; the list below is taken regardless of it.
        if (event.pinned && event.pinnedFile[0] != '\0') {
            AddPrintSource(context, event.pinnedFileId, event.pinnedFile, kSourceRolePin);
        }
        for (std::size_t i = 0; i < event.pinnedFiles.size(); ++i) {
            // With three files and two ids, the third gets this empty id and is keyed by its path.
            const std::string noId;
            const std::string& id = i < event.pinnedFileIds.size() ? event.pinnedFileIds[i] : noId;
            AddPrintSource(context, id, event.pinnedFiles[i], kSourceRolePin);
        }
    }
    // A member of a local is not moved implicitly on return; without the move the rows would be
    // copied.
    return std::move(context.sources);
}
