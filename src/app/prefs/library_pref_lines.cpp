/*
 * Converts one library folder to and from its preferences text, searching from the right because
 * only the folder may hold a bar.
 */
#include "app/prefs/library_pref_lines.h"
#include "app/state/pref_values.h"

PendingLibraryFolder ParseLibraryExValue(std::string_view value) {
    const size_t lastBar = value.rfind('|');
    // With the last bar at position 0, lastBar - 1 would wrap round and find the same bar again.
    const size_t middleBar = lastBar == std::string_view::npos || lastBar == 0
                                 ? std::string_view::npos
                                 : value.rfind('|', lastBar - 1);
    if (middleBar == std::string_view::npos) {
        return PendingLibraryFolder{std::string(value.substr(0, value.find('|'))), true, -1};
    }
    // For "/a|b|1|3" the bars are at 4 and 6, giving folder "/a|b", inProject true and group 3.
    const std::string_view inProject = value.substr(middleBar + 1, lastBar - middleBar - 1);
    return PendingLibraryFolder{std::string(value.substr(0, middleBar)), ParsePrefInt(inProject) != 0,
                                ParsePrefInt(value.substr(lastBar + 1))};
}

std::string FormatLibraryExValue(const std::string& folder, bool inProject, int group) {
    return folder + "|" + (inProject ? "1" : "0") + "|" + std::to_string(group);
}
