/*
 * Derives an export's name and delivery folder from its settings by string work alone; no folder
 * is created or checked here.
 */
#include "export/job/export_delivery_folder.h"

#include <cstddef>

std::string ExportSessionName(const std::string& baseName, const std::string& outDir) {
    if (!baseName.empty()) return baseName;
    // With no base name, "/out/Spot/" loses its trailing slash and gives "Spot"; "/" is stripped
    // to nothing and gives the fallback name.
    std::string dir = outDir;
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    const std::size_t slash = dir.find_last_of("/\\");
    std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return last.empty() ? std::string("Quorvane") : last;
}

std::string ExportDeliveryFolder(const ExportJobSettings& settings) {
    if (!settings.formatAAF) return settings.outDir;
    return settings.outDir + "/" + ExportSessionName(settings.baseName, settings.outDir);
}
