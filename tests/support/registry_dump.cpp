/*
 * Flattens a registry into one string, so that comparing two strings compares contents and
 * iteration order together.
 */
#include "support/registry_dump.h"

namespace qvtest {

std::string DumpFileIdRegistry(const FileIdRegistry& registry) {
    // The iteration order of a hash map depends on its bucket count, so the count is part of the
    // dump.
    std::string out = "buckets " + std::to_string(registry.entries.bucket_count()) + " generation " +
                      std::to_string(registry.generation) + "\n";
    for (const auto& [id, entry] : registry.entries) {
        out += id.Text() + " " + entry.path + " " + std::to_string(entry.hash) + " " + std::to_string(entry.size) + " " +
               std::to_string(entry.contentHash) + " " + std::to_string(entry.checkedGeneration) +
               std::to_string(entry.present);
        // Known paths stay on their entry's line, so a changed order shows at that entry.
        for (const std::string& path : entry.knownPaths) out += " known " + path;
        out += "\n";
    }
    for (const auto& [id, target] : registry.aliases) out += "alias " + id.Text() + " " + target.Text() + "\n";
    for (const auto& [key, id] : registry.contentIndex) {
        out += "content " + std::to_string(key.hash) + " " + std::to_string(key.size) + " " + id.Text() + "\n";
    }
    return out;
}

}  // namespace qvtest
