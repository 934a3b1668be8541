#pragma once
// The library files a print was made from, one per file and role: what sources.tsv records, so
// that the ledger can tell which prints used a given file.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/file_identity.h"

struct Event;
struct Layer;

// Roles of a source: a layer's own file, the three extra sources of an alloy layer, and the files
// an event is pinned to.
inline constexpr const char kSourceRolePrimary[] = "primary";
inline constexpr const char kSourceRoleAlloyMid[] = "alloyMid";
inline constexpr const char kSourceRoleAlloyHigh[] = "alloyHigh";
inline constexpr const char kSourceRoleAlloyEnv[] = "alloyEnv";
inline constexpr const char kSourceRolePin[] = "pin";

// One source file of a print: one row of sources.tsv.
struct PrintSource {
    std::string fileId;       // may be empty
    std::string hash;         // the registry's signature as 16 hex digits; empty when unknown
    std::uint64_t size = 0;   // from the registry; 0 when unknown
    std::string role;         // one of the roles above
    std::string libraryRoot;  // FindLibraryRootOf(path, the print's library roots)
    std::string path;         // the registry's current path of the id, else the stored one
};

// The state of one CollectPrintSources call.
struct PrintSourceContext {
    std::unordered_set<std::string> added;  // source keys already in `sources`
    FileIdRegistry* registry = nullptr;
    const std::vector<std::string>* libraryRoots = nullptr;
    std::vector<PrintSource> sources;
};

// The key that makes a source unique in a print: file id and role, and for a source without a file
// id its path and role, so that two id-less files of one role are both kept. The rebuild keys its
// rows alike.
std::string MakePrintSourceKey(std::string_view fileId, std::string_view path, std::string_view role);
// The same key written into `key`, which keeps its storage.
void AssignPrintSourceKey(std::string& key, std::string_view fileId, std::string_view path, std::string_view role);

// Adds one source unless both id and path are empty or its key was added before. A file id the
// registry knows gives its signature, size and current path; an unknown one keeps the stored path
// with an empty hash and size 0.
void AddPrintSource(PrintSourceContext& context, const std::string& fileId, const std::string& path,
                    const std::string& role);

// Every source of a print, in order: per layer its file ("primary") and, for an alloy layer, its
// three extra sources; then per event its pinned file when pinned, and each file of its pinned list
// (with the id at the same position, or none when the id list is shorter), all as "pin".
std::vector<PrintSource> CollectPrintSources(const std::vector<Layer>& layers, const std::vector<Event>& events,
                                             const std::vector<std::string>& libraryRoots,
                                             FileIdRegistry& registry = GetFileIdRegistry());
