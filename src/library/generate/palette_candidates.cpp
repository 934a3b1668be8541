/*
 * Filters the library's palettes down to a flat list of row pointers. A palette must pass the
 * project, bus and name tests in turn, and then contributes all its rows. The name test splits the
 * filter text in place through string views, so nothing is copied and the text must outlive the
 * call.
 */
#include "library/generate/palette_candidates.h"

#include <cstring>

namespace {

constexpr const char* kNoPalettes = "~none~";

std::string_view TrimBlanks(std::string_view item) {
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    return item;
}

// Calls visit(item) for each trimmed, non-empty item of the list until it returns true.
template <typename Visit>
bool AnyCommaItem(std::string_view list, Visit&& visit) {
    std::size_t start = 0;
    // The bound includes size() so that the text after a trailing comma is still visited as an
    // empty item; the last pass sets start to size() + 1, which ends the loop.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        const std::string_view item = TrimBlanks(list.substr(start, comma - start));
        if (!item.empty() && visit(item)) return true;
        start = comma + 1;
    }
    return false;
}

bool ListHasItem(const char* list, std::string_view name) {
    return AnyCommaItem(list, [&](std::string_view item) { return item == name; });
}

bool PaletteServesBus(const LibraryPalette& palette, int busIndex) {
    return palette.group == -1 || busIndex < 0 || palette.group == busIndex;
}

bool PaletteInFilter(const LibraryPalette& palette, const char* filter) {
    // A null or empty filter takes every palette, as MatchesCommaList does.
    if (MatchesCommaList(palette.name, filter)) return true;
    // Reached only with a non-empty filter, since a null or empty one has already matched above;
    // ListHasItem could not build its view from null. Returning at the first hit adds a palette
    // once even if several of its names are listed.
    for (const std::string& previous : palette.previousName) {
        if (ListHasItem(filter, previous)) return true;
    }
    return false;
}

}  // namespace

bool MatchesCommaList(std::string_view name, const char* list) {
    if (list == nullptr || list[0] == '\0') return true;
    return ListHasItem(list, name);
}

CandidateList CollectPaletteFiles(const std::vector<LibraryPalette>& palettes, int busIndex,
                                  const char* filter) {
    CandidateList files;
    // Compares the whole filter: in "~none~,Rain" the word is an ordinary item and Rain can still
    // match.
    if (filter != nullptr && std::strcmp(filter, kNoPalettes) == 0) return files;
    for (const LibraryPalette& palette : palettes) {
        if (!palette.inProject || !PaletteServesBus(palette, busIndex)) continue;
        if (!PaletteInFilter(palette, filter)) continue;
        // Both loops bind by reference because the stored addresses must point into the caller's
        // palettes, not into a copy that dies with the loop.
        for (const LibraryFile& file : palette.files) files.push_back(&file);
    }
    return files;
}
