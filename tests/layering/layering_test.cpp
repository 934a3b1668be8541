// The folders of src/ form a one-way graph: a file includes only folders to its left in the layer
// order, and inside a folder with rooms only rooms to its left. Rooms at one level, written
// "a | b", are siblings: neither includes the other. The order is written once, in
// docs/code-conventions.md; this test reads it from there and checks every include of a project
// header under src/, written with quotes or with angle brackets.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// An order left to right; names joined by '|' share a level.
using Levels = std::vector<std::vector<std::string>>;

struct LayerOrder {
    std::vector<std::string> layers;     // left to right
    std::map<std::string, Levels> rooms;  // folder -> its rooms, left to right
};

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> names;
    std::stringstream stream(text);
    std::string name;
    while (std::getline(stream, name, separator)) {
        name = Trim(name);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

Levels SplitLevels(const std::string& text) {
    Levels levels;
    for (const std::string& level : Split(text, '<')) levels.push_back(Split(level, '|'));
    return levels;
}

// Reads the lines "layers: a < b < ..." and "rooms of <folder>: x < y | z < ..." of the conventions.
LayerOrder ReadLayerOrder(const std::string& conventions) {
    LayerOrder order;
    std::stringstream stream(conventions);
    std::string line;
    const std::string layersKey = "layers:";
    const std::string roomsKey = "rooms of ";
    while (std::getline(stream, line)) {
        line = Trim(line);
        if (line.starts_with(layersKey)) order.layers = Split(line.substr(layersKey.size()), '<');
        if (line.starts_with(roomsKey)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            order.rooms[line.substr(roomsKey.size(), colon - roomsKey.size())] = SplitLevels(line.substr(colon + 1));
        }
    }
    return order;
}

// The path of an include line ("#include", spaces allowed around '#') and whether it is written
// with angle brackets; an empty path for any other line.
struct Include {
    std::string path;
    bool angled = false;
};

Include IncludeOf(const std::string& line) {
    std::string rest = Trim(line);
    if (!rest.starts_with("#")) return {};
    rest = Trim(rest.substr(1));
    if (!rest.starts_with("include")) return {};
    rest = Trim(rest.substr(7));
    if (rest.empty() || (rest[0] != '"' && rest[0] != '<')) return {};
    const std::size_t end = rest.find(rest[0] == '"' ? '"' : '>', 1);
    if (end == std::string::npos) return {};
    return {rest.substr(1, end - 1), rest[0] == '<'};
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Position of a path (relative to src/, '/' separated) in the order: layer index, then room level
// and name (level -1 in a folder without rooms). A layer of -1 is a path outside every layer.
struct Place {
    int layer = -1;
    int level = -1;
    std::string room;
};

Place PlaceOf(const LayerOrder& order, const std::string& path) {
    Place place;
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) {
        place.layer = IndexOf(order.layers, path);  // src/main.cpp
        return place;
    }
    const std::string folder = path.substr(0, slash);
    place.layer = IndexOf(order.layers, folder);
    const auto rooms = order.rooms.find(folder);
    const std::size_t next = path.find('/', slash + 1);
    if (rooms == order.rooms.end() || next == std::string::npos) return place;
    const std::string room = path.substr(slash + 1, next - slash - 1);
    for (std::size_t level = 0; level < rooms->second.size(); ++level) {
        if (IndexOf(rooms->second[level], room) >= 0) {
            place.level = static_cast<int>(level);
            place.room = room;
        }
    }
    return place;
}

// True when a file at `source` may include `target`.
bool MayInclude(const Place& source, const Place& target) {
    if (target.layer < 0 || target.layer > source.layer) return false;
    if (target.layer < source.layer || source.level < 0) return true;
    return target.level < source.level || target.room == source.room;
}

// Every include of a project header under `sourceRoot` that breaks the order, as "file -> included"
// lines; also files outside every layer, files of a folder with rooms that sit in no room, and
// includes of a folder that is in no layer. An include in angle brackets names a project header
// when its first component is a folder of the order; the others are system and library headers.
std::vector<std::string> FindLayerViolations(const LayerOrder& order, const fs::path& sourceRoot) {
    std::vector<std::string> violations;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string from = fs::relative(file, sourceRoot).generic_string();
        const Place source = PlaceOf(order, from);
        const std::string folder = from.substr(0, from.find('/'));
        if (source.layer < 0) {
            violations.push_back(from + ": in no layer");
            continue;
        }
        if (order.rooms.count(folder) != 0 && source.level < 0) {
            violations.push_back(from + ": in no room of " + folder);
            continue;
        }
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const Include include = IncludeOf(line);
            if (include.path.empty()) continue;
            const std::size_t slash = include.path.find('/');
            if (include.angled && (slash == std::string::npos || IndexOf(order.layers, include.path.substr(0, slash)) < 0)) {
                continue;
            }
            // src/main.cpp is included by nothing, and every project include is written from src/.
            const bool wrong = slash == std::string::npos || !MayInclude(source, PlaceOf(order, include.path));
            if (wrong) violations.push_back(from + " -> " + include.path);
        }
    }
    return violations;
}

// The test folders of folders with rooms mirror the rooms: no test file at a folder's top, and
// every sub-folder a room of it or a folder of data ("fixtures").
std::vector<std::string> FindTestsOutsideRooms(const LayerOrder& order, const fs::path& testsRoot) {
    std::vector<std::string> misplaced;
    for (const auto& [folder, levels] : order.rooms) {
        const fs::path dir = testsRoot / folder;
        if (!fs::is_directory(dir)) continue;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const bool room = PlaceOf(order, folder + "/" + name + "/x").level >= 0;
            if (fs::is_directory(dir / name) ? !room && name != "fixtures" : !name.starts_with(".")) {
                misplaced.push_back(folder + "/" + name);
            }
        }
    }
    return misplaced;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

LayerOrder ConventionsOrder() {
    return ReadLayerOrder(ReadFile(QV_CONVENTIONS_PATH));
}

TEST(Layering, TheConventionsNameTheOrder) {
    const LayerOrder order = ConventionsOrder();
    const std::vector<std::string> layers = {"foundation", "picture", "project", "audio", "library",
                                             "provenance", "export", "aaf", "app", "platform",
                                             "ui", "panels", "main.cpp"};
    EXPECT_EQ(order.layers, layers);
    const std::map<std::string, Levels> rooms = {
        {"picture", {{"video"}, {"trace"}}},
        {"audio", {{"dsp"}, {"source"}, {"render"}, {"mix"}, {"device"}}},
        {"library", {{"records"}, {"words"}, {"analysis"}, {"scan"}, {"generate"}}},
        {"provenance", {{"record"}, {"embed"}, {"ledger"}}},
        {"export", {{"plan"}, {"render"}, {"wav"}, {"job"}}},
        {"aaf", {{"file"}, {"read"}, {"write"}, {"reconform"}}},
        {"app", {{"state"}, {"picture"}, {"engine"}, {"edit"}, {"prefs"}, {"project"}, {"frame"}}},
        {"ui", {{"widgets"}, {"window"}, {"timeline"}}},
        {"panels", {{"common"}, {"inspector"}, {"events"},
                    {"library", "mixer", "project", "settings", "export", "trace"}, {"tabs"}}},
    };
    EXPECT_EQ(order.rooms, rooms);
}

TEST(Layering, EveryIncludeUnderSrcGoesLeft) {
    const LayerOrder order = ConventionsOrder();
    ASSERT_FALSE(order.layers.empty());
    std::string report;
    for (const std::string& violation : FindLayerViolations(order, QV_SOURCE_DIR)) report += violation + "\n";
    EXPECT_TRUE(report.empty()) << "Includes against the layer order of docs/code-conventions.md:\n" << report;
}

TEST(Layering, TestsSitInTheRoomsOfTheirFolder) {
    const LayerOrder order = ConventionsOrder();
    std::string report;
    for (const std::string& path : FindTestsOutsideRooms(order, fs::path(QV_SOURCE_DIR) / ".." / "tests")) {
        report += path + "\n";
    }
    EXPECT_TRUE(report.empty()) << "Test files outside the rooms of their folder:\n" << report;
}

// The check itself, on a small tree of its own.
TEST(Layering, FindsIncludesThatGoRight) {
    const LayerOrder order = ReadLayerOrder("text\n    layers: base < mid < top < main.cpp\n"
                                            "    rooms of mid: low < left | right < high\n");
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "src";
    WriteFile(root / "base/a.h", "#include <vector>\n#include <gtest/gtest.h>\n");
    WriteFile(root / "mid/low/b.h", "#include \"base/a.h\"\n#include <base/a.h>\n");
    WriteFile(root / "mid/left/l.h", "#include \"mid/low/b.h\"\n");
    WriteFile(root / "mid/right/r.h", "#include \"mid/low/b.h\"\n");
    WriteFile(root / "mid/high/c.h", "#include \"mid/low/b.h\"\n#include \"mid/left/l.h\"\n#include <mid/right/r.h>\n");
    WriteFile(root / "mid/high/.keep", "");
    WriteFile(root / "top/d.cpp", "#include \"mid/high/c.h\"\n");
    WriteFile(root / "main.cpp", "#include \"top/d.h\"\n");
    EXPECT_TRUE(FindLayerViolations(order, root).empty());

    struct Case {
        const char* file;
        const char* text;
        const char* violation;
    };
    const Case cases[] = {
        {"base/e.h", "#include \"mid/low/b.h\"\n", "base/e.h -> mid/low/b.h"},
        {"base/e2.h", "#include <mid/low/b.h>\n", "base/e2.h -> mid/low/b.h"},
        {"mid/low/f.cpp", "  #  include \"mid/high/c.h\"\n", "mid/low/f.cpp -> mid/high/c.h"},
        {"mid/low/f2.cpp", "#  include   <mid/high/c.h>\n", "mid/low/f2.cpp -> mid/high/c.h"},
        {"mid/left/s.cpp", "#include \"mid/right/r.h\"\n", "mid/left/s.cpp -> mid/right/r.h"},
        {"mid/right/s2.cpp", "#include <mid/left/l.h>\n", "mid/right/s2.cpp -> mid/left/l.h"},
        {"mid/left/t.cpp", "#include \"mid/high/c.h\"\n", "mid/left/t.cpp -> mid/high/c.h"},
        {"mid/high/g.cpp", "#include \"top/d.h\"\n", "mid/high/g.cpp -> top/d.h"},
        {"top/h.cpp", "#include \"main.cpp\"\n", "top/h.cpp -> main.cpp"},
        {"top/i.cpp", "#include \"elsewhere/x.h\"\n", "top/i.cpp -> elsewhere/x.h"},
        {"mid/j.h", "\n", "mid/j.h: in no room of mid"},
        {"mid/middle/j2.h", "\n", "mid/middle/j2.h: in no room of mid"},
        {"other/k.h", "\n", "other/k.h: in no layer"},
    };
    for (const Case& c : cases) {
        WriteFile(root / c.file, c.text);
        EXPECT_EQ(FindLayerViolations(order, root), std::vector<std::string>{c.violation}) << c.file;
        fs::remove(root / c.file);
    }
}

TEST(Layering, FindsTestsOutsideTheRooms) {
    const LayerOrder order = ReadLayerOrder("layers: base < mid\nrooms of mid: low < left | right\n");
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "tests";
    WriteFile(root / "base/a_test.cpp", "");
    WriteFile(root / "mid/low/b_test.cpp", "");
    WriteFile(root / "mid/right/c_test.cpp", "");
    WriteFile(root / "mid/fixtures/data.json", "");
    EXPECT_TRUE(FindTestsOutsideRooms(order, root).empty());

    WriteFile(root / "mid/d_test.cpp", "");
    WriteFile(root / "mid/middle/e_test.cpp", "");
    EXPECT_EQ(FindTestsOutsideRooms(order, root), (std::vector<std::string>{"mid/d_test.cpp", "mid/middle"}));
}

}  // namespace
