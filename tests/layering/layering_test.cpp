// The folders of src/ form a one-way graph: a file includes only folders to its left in the layer
// order, and inside a folder with rooms only rooms to its left. The order is written once, in
// docs/code-conventions.md; this test reads it from there and checks every include under src/.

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

struct LayerOrder {
    std::vector<std::string> layers;                          // left to right
    std::map<std::string, std::vector<std::string>> rooms;    // folder -> its rooms, left to right
};

std::vector<std::string> SplitOrder(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream stream(text);
    std::string name;
    while (std::getline(stream, name, '<')) {
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t\r") + 1);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

std::string TrimStart(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Reads the lines "layers: a < b < ..." and "rooms of <folder>: x < y < ..." of the conventions.
LayerOrder ReadLayerOrder(const std::string& conventions) {
    LayerOrder order;
    std::stringstream stream(conventions);
    std::string line;
    const std::string layersKey = "layers:";
    const std::string roomsKey = "rooms of ";
    while (std::getline(stream, line)) {
        line = TrimStart(line);
        if (line.starts_with(layersKey)) order.layers = SplitOrder(line.substr(layersKey.size()));
        if (line.starts_with(roomsKey)) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            order.rooms[line.substr(roomsKey.size(), colon - roomsKey.size())] = SplitOrder(line.substr(colon + 1));
        }
    }
    return order;
}

// The quoted path of an include line ("#include", spaces allowed around '#'); empty for any other
// line.
std::string QuotedInclude(const std::string& line) {
    std::string rest = TrimStart(line);
    if (!rest.starts_with("#")) return std::string();
    rest = TrimStart(rest.substr(1));
    if (!rest.starts_with("include")) return std::string();
    rest = TrimStart(rest.substr(7));
    if (!rest.starts_with("\"")) return std::string();
    const std::size_t end = rest.find('"', 1);
    return end == std::string::npos ? std::string() : rest.substr(1, end - 1);
}

int IndexOf(const std::vector<std::string>& names, const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

// Position of a path (relative to src/, '/' separated) in the order: layer index, then room index
// (-1 in a folder without rooms). A layer of -1 is a path outside every layer.
struct Place {
    int layer = -1;
    int room = -1;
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
    if (rooms != order.rooms.end()) {
        const std::size_t next = path.find('/', slash + 1);
        if (next != std::string::npos) place.room = IndexOf(rooms->second, path.substr(slash + 1, next - slash - 1));
    }
    return place;
}

// Every include under `sourceRoot` that breaks the order, as "file -> included" lines; also files
// outside every layer, files of a folder with rooms that sit in no room, and includes of a folder
// that is in no layer.
std::vector<std::string> FindLayerViolations(const LayerOrder& order, const fs::path& sourceRoot) {
    std::vector<std::string> violations;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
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
        if (order.rooms.count(folder) != 0 && source.room < 0) {
            violations.push_back(from + ": in no room of " + folder);
            continue;
        }
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            const std::string to = QuotedInclude(line);
            if (to.empty()) continue;
            const Place target = PlaceOf(order, to);
            bool wrong = target.layer < 0 || target.layer > source.layer;
            if (!wrong && target.layer == source.layer && source.room >= 0) wrong = target.room > source.room;
            if (to.find('/') == std::string::npos) wrong = true;  // src/main.cpp is included by nothing
            if (wrong) violations.push_back(from + " -> " + to);
        }
    }
    return violations;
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
    ASSERT_EQ(order.rooms.count("audio"), 1u);
    EXPECT_EQ(order.rooms.at("audio"), (std::vector<std::string>{"dsp", "source", "render", "mix", "device"}));
}

TEST(Layering, EveryIncludeUnderSrcGoesLeft) {
    const LayerOrder order = ConventionsOrder();
    ASSERT_FALSE(order.layers.empty());
    std::string report;
    for (const std::string& violation : FindLayerViolations(order, QV_SOURCE_DIR)) report += violation + "\n";
    EXPECT_TRUE(report.empty()) << "Includes against the layer order of docs/code-conventions.md:\n" << report;
}

// The check itself, on a small tree of its own.
TEST(Layering, FindsIncludesThatGoRight) {
    const LayerOrder order = ReadLayerOrder("text\n    layers: base < mid < top < main.cpp\n"
                                            "    rooms of mid: low < high\n");
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "src";
    WriteFile(root / "base/a.h", "#include <vector>\n");
    WriteFile(root / "mid/low/b.h", "#include \"base/a.h\"\n");
    WriteFile(root / "mid/high/c.h", "#include \"mid/low/b.h\"\n#include \"base/a.h\"\n");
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
        {"mid/low/f.cpp", "  #  include \"mid/high/c.h\"\n", "mid/low/f.cpp -> mid/high/c.h"},
        {"mid/high/g.cpp", "#include \"top/d.h\"\n", "mid/high/g.cpp -> top/d.h"},
        {"top/h.cpp", "#include \"main.cpp\"\n", "top/h.cpp -> main.cpp"},
        {"top/i.cpp", "#include \"elsewhere/x.h\"\n", "top/i.cpp -> elsewhere/x.h"},
        {"mid/j.h", "\n", "mid/j.h: in no room of mid"},
        {"other/k.h", "\n", "other/k.h: in no layer"},
    };
    for (const Case& c : cases) {
        WriteFile(root / c.file, c.text);
        EXPECT_EQ(FindLayerViolations(order, root), std::vector<std::string>{c.violation}) << c.file;
        fs::remove(root / c.file);
    }
}

}  // namespace
