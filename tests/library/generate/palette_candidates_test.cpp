/*
 * Checks how the files offered to an event are gathered from the library's palettes. A palette
 * must belong to the project, suit the bus and pass a comma-separated filter on its present or a
 * former name. The first test covers the filter's matching alone, the second all three conditions
 * together, on small palettes whose file names show where each result came from.
 */
#include "library/generate/palette_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PaletteCandidatesTest, CommaList) {
    const struct {
        const char* name;
        const char* list;
        bool match;
    } cases[] = {
        {"Doors", nullptr, true},
        {"Doors", "", true},
        {"Doors", "Doors", true},
        {"Doors", " Glass ,, Doors ", true},
        {"Doors", "doors", false},       // case-sensitive
        {"Doors", "Door", false},
        {"Doors", ",", false},           // commas and blanks only: no item
        {"Doors", " , ,, ", false},
        {"", " , ", false},
        {"My Doors", "My Doors,Glass", true},
        {"My Doors", "My  Doors", false},  // inner blanks stay
        {"Doors\t", "Doors\t", true},    // only ' ' is trimmed
        {"Doors", "Doors\t", false},
    };
    for (const auto& c : cases) {
        // A null list matches like an empty one, but it must not be streamed as text, so the
        // message prints a word instead.
        EXPECT_EQ(MatchesCommaList(c.name, c.list), c.match) << c.name << " in [" << (c.list ? c.list : "null") << "]";
    }
}

LibraryPalette Palette(const std::string& name, int group, bool inProject, int rows,
                       std::vector<std::string> previous = {}) {
    LibraryPalette palette = InitLibraryPalette();
    palette.name = name;
    palette.group = group;
    palette.inProject = inProject;
    palette.previousName = std::move(previous);
    for (int i = 0; i < rows; ++i) {
        LibraryFile file = InitLibraryFile();
        file.name = name + std::to_string(i);
        palette.files.push_back(file);
    }
    return palette;
}

std::vector<std::string> Names(const CandidateList& list) {
    std::vector<std::string> names;
    for (const LibraryFile* file : list) names.push_back(file->name);
    return names;
}

TEST(PaletteCandidatesTest, PalettesByProjectBusAndFilter) {
    const std::vector<LibraryPalette> palettes = {
        Palette("A", -1, true, 2),
        Palette("B", 1, true, 1, {"OldB"}),
        Palette("C", 2, true, 1),
        Palette("D", -1, false, 1),
    };
    using Names_ = std::vector<std::string>;
    // A palette of group -1 serves each bus, which is why A still answers for bus 5, and bus -1
    // asks for all groups. An empty filter lets everything through, while one of only commas and
    // blanks matches nothing.
    const struct {
        int bus;
        const char* filter;
        Names_ names;
    } cases[] = {
        {-1, nullptr, {"A0", "A1", "B0", "C0"}},
        {1, nullptr, {"A0", "A1", "B0"}},
        {2, nullptr, {"A0", "A1", "C0"}},
        {5, nullptr, {"A0", "A1"}},
        {-1, "B", {"B0"}},
        {-1, "OldB", {"B0"}},        // a renamed palette keeps serving its old name
        {-1, " OldB , C", {"B0", "C0"}},
        {2, "B", {}},                 // right name, wrong bus
        {-1, "D", {}},                // out of the project, whatever the filter says
        {-1, "~none~", {}},
        {-1, ", ,", {}},
        {-1, "", {"A0", "A1", "B0", "C0"}},
        {-1, "a", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Names(CollectPaletteFiles(palettes, c.bus, c.filter)), c.names)
            << c.bus << " [" << (c.filter ? c.filter : "null") << "]";
    }
    const CandidateList all = CollectPaletteFiles(palettes, -1, nullptr);
    // The list copies no rows, so it holds only as long as the palettes and their file vectors
    // stay unchanged.
    EXPECT_EQ(all[0], &palettes[0].files[0]);  // pointers into the palettes' rows
}

}  // namespace
