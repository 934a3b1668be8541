// The folders of src/ form a one-way graph: a file includes only folders to its left in the layer
// order, and inside a folder with rooms only rooms to its left. Rooms at one level, written
// "a | b", are siblings: neither includes the other. The order is written once, in
// docs/code-conventions.md; this test reads it from there and checks every include of a project
// header under src/, written with quotes or with angle brackets.
//
// It also keeps the rules that hold the tree together below the folders: no two files of one folder
// include each other's headers, no include path climbs with "..", every mutable global declared
// `extern` is listed in app/state/globals.h with the file that declares it, and no panel takes a
// mutex itself (it calls the app/ function that does).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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

// Every file under root as a '/'-separated path relative to it, in order; hidden files left out.
std::vector<std::string> ListFiles(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
            files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every include of a project header under `sourceRoot` that breaks the order, as "file -> included"
// lines; also files outside every layer, files of a folder with rooms that sit in no room, and
// includes of a folder that is in no layer. An include in angle brackets names a project header
// when its first component is a folder of the order; the others are system and library headers.
std::vector<std::string> FindLayerViolations(const LayerOrder& order, const fs::path& sourceRoot) {
    std::vector<std::string> violations;
    for (const std::string& from : ListFiles(sourceRoot)) {
        const fs::path file = sourceRoot / from;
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

// The folder of a '/'-separated path ("" for a file at the top) and its unit: the path without the
// extension, so that a header and its .cpp are one unit.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string UnitOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < FolderOf(path).size() ? path : path.substr(0, dot);
}

// The pairs of units in one folder that include each other's headers, as "a <-> b" (a sorts first):
// a.h or a.cpp includes b.h, and b.h or b.cpp includes a.h.
std::vector<std::string> FindIncludeCircles(const fs::path& sourceRoot) {
    std::map<std::string, std::set<std::string>> includes;  // unit -> the units of its folder it includes
    for (const std::string& from : ListFiles(sourceRoot)) {
        const std::string unit = UnitOf(from);
        std::ifstream in(sourceRoot / from);
        std::string line;
        while (std::getline(in, line)) {
            const Include include = IncludeOf(line);
            if (include.path.find('/') == std::string::npos || FolderOf(include.path) != FolderOf(from)) continue;
            if (UnitOf(include.path) != unit) includes[unit].insert(UnitOf(include.path));
        }
    }
    std::vector<std::string> circles;
    for (const auto& [unit, targets] : includes) {
        for (const std::string& target : targets) {
            const auto back = includes.find(target);
            if (unit < target && back != includes.end() && back->second.count(unit) != 0) {
                circles.push_back(unit + " <-> " + target);
            }
        }
    }
    return circles;
}

// Includes whose path climbs with a ".." component, as "file -> included", quoted or angled.
std::vector<std::string> FindParentIncludes(const fs::path& root) {
    std::vector<std::string> found;
    for (const std::string& from : ListFiles(root)) {
        std::ifstream in(root / from);
        std::string line;
        while (std::getline(in, line)) {
            const Include include = IncludeOf(line);
            const std::string path = "/" + include.path + "/";
            if (path.find("/../") != std::string::npos) found.push_back(from + " -> " + include.path);
        }
    }
    return found;
}

// Text without its template arguments: everything between matched '<' and '>' removed.
std::string WithoutTemplateArguments(const std::string& text) {
    std::string out;
    int depth = 0;
    for (const char c : text) {
        if (c == '<') ++depth;
        if (depth == 0) out += c;
        if (c == '>' && depth > 0) --depth;
    }
    return out;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Where word stands in text on its own (not as part of a longer name), from `from` on; npos when
// nowhere.
std::size_t FindWord(const std::string& text, const std::string& word, std::size_t from = 0) {
    for (std::size_t at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool startsAlone = at == 0 || !IsNameChar(text[at - 1]);
        const bool endsAlone = at + word.size() == text.size() || !IsNameChar(text[at + word.size()]);
        if (startsAlone && endsAlone) return at;
    }
    return std::string::npos;
}

bool HasWord(const std::string& text, const std::string& word) { return FindWord(text, word) != std::string::npos; }

// A variable declared `extern` and the file that declares it.
struct ExternGlobal {
    std::string file;
    std::string name;
    bool operator==(const ExternGlobal&) const = default;
};

// The mutable variables declared `extern` on a line of their own in the files under sourceRoot:
// not `extern "C"`, not `extern template`, not functions, not constants (a `const` on the variable
// itself rather than on what it points to).
std::vector<ExternGlobal> FindExternGlobals(const fs::path& sourceRoot) {
    std::vector<ExternGlobal> globals;
    for (const std::string& from : ListFiles(sourceRoot)) {
        std::ifstream in(sourceRoot / from);
        std::string line;
        while (std::getline(in, line)) {
            std::string rest = Trim(line);
            if (!rest.starts_with("extern ")) continue;
            rest = Trim(rest.substr(7));
            if (rest.starts_with("\"") || rest.starts_with("template")) continue;
            std::string declaration = WithoutTemplateArguments(rest.substr(0, rest.find_first_of(";={")));
            const std::size_t paren = declaration.find('(');
            if (paren != std::string::npos) {
                const std::size_t star = declaration.find('*', paren);
                if (star == std::string::npos || Trim(declaration.substr(paren + 1, star - paren - 1)) != "") continue;
                declaration = declaration.substr(0, paren) + "*" + declaration.substr(star + 1, declaration.find(')', star) - star - 1);
            }
            declaration = Trim(declaration.substr(0, declaration.find('[')));
            std::size_t nameStart = declaration.size();
            while (nameStart > 0 && IsNameChar(declaration[nameStart - 1])) --nameStart;
            const std::string name = declaration.substr(nameStart);
            const std::string type = declaration.substr(0, nameStart);
            const std::size_t star = type.rfind('*');
            const std::string ownPart = star == std::string::npos ? type : type.substr(star);
            if (name.empty() || HasWord(ownPart, "const") || HasWord(ownPart, "constexpr")) continue;
            globals.push_back({from, name});
        }
    }
    return globals;
}

// Whether the list names the global with its file: an entry "name (file) owner; guard", or
// "name, other (file) ...", where the first parenthesis after the name holds the file.
bool ListsGlobal(const std::string& list, const ExternGlobal& global) {
    const std::string place = "(" + global.file + ")";
    for (std::size_t at = FindWord(list, global.name); at != std::string::npos; at = FindWord(list, global.name, at + 1)) {
        const std::size_t open = list.find('(', at);
        if (open != std::string::npos && list.compare(open, place.size(), place) == 0) return true;
    }
    return false;
}

// The globals of FindExternGlobals that the list of globals (globalsHeader, a path under
// sourceRoot) leaves out: a global declared elsewhere is listed by its name and the file that
// declares it (ListsGlobal), one declared in the list itself is declared there.
std::vector<std::string> FindUnlistedGlobals(const fs::path& sourceRoot, const std::string& globalsHeader) {
    std::ifstream in(sourceRoot / globalsHeader, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string list = text.str();
    std::vector<std::string> unlisted;
    for (const ExternGlobal& global : FindExternGlobals(sourceRoot)) {
        if (global.file != globalsHeader && !ListsGlobal(list, global)) unlisted.push_back(global.file + ": " + global.name);
    }
    return unlisted;
}

// Lines under root that take a lock or bring in the lock types, as "file:line: text"; the part of a
// line after "//" is left out.
std::vector<std::string> FindLocksTaken(const fs::path& root) {
    static const char* const kLockWords[] = {"lock_guard", "unique_lock", "scoped_lock", "shared_lock", "try_lock",
                                             ".lock()",    "->lock()",    "<mutex>",     "<shared_mutex>"};
    std::vector<std::string> found;
    for (const std::string& from : ListFiles(root)) {
        std::ifstream in(root / from);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = line.substr(0, line.find("//"));
            for (const char* word : kLockWords) {
                if (code.find(word) != std::string::npos) {
                    found.push_back(from + ":" + std::to_string(number) + ": " + Trim(line));
                    break;
                }
            }
        }
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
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

// Two files of one folder that include each other are one concern split in two, or a lower file
// that reaches up: the lower file takes what it needs as a parameter, or the shared piece moves out.
TEST(Layering, NoTwoFilesOfAFolderIncludeEachOther) {
    const std::vector<std::string> circles = FindIncludeCircles(QV_SOURCE_DIR);
    EXPECT_TRUE(circles.empty()) << "Files of one folder that include each other:\n" << Lines(circles);
}

TEST(Layering, NoIncludeClimbsWithDotDot) {
    std::vector<std::string> found = FindParentIncludes(QV_SOURCE_DIR);
    for (const std::string& test : FindParentIncludes(fs::path(QV_SOURCE_DIR) / ".." / "tests")) {
        found.push_back("tests: " + test);
    }
    EXPECT_TRUE(found.empty()) << "Include paths with \"..\" (write them from src/):\n" << Lines(found);
}

TEST(Layering, EveryExternGlobalIsListedInTheGlobalsHeader) {
    EXPECT_FALSE(FindExternGlobals(QV_SOURCE_DIR).empty());
    const std::vector<std::string> unlisted = FindUnlistedGlobals(QV_SOURCE_DIR, "app/state/globals.h");
    EXPECT_TRUE(unlisted.empty()) << "Globals that app/state/globals.h does not list with their file, owner and guard:\n"
                                  << Lines(unlisted);
}

TEST(Layering, NoPanelTakesAMutex) {
    const std::vector<std::string> locks = FindLocksTaken(fs::path(QV_SOURCE_DIR) / "panels");
    EXPECT_TRUE(locks.empty()) << "Locks taken in panels/ (call the app/ function that takes them):\n" << Lines(locks);
}

// The checks themselves, on small trees of their own.
TEST(Layering, FindsFilesOfAFolderThatIncludeEachOther) {
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "src";
    WriteFile(root / "base/a.h", "#include <vector>\n#include \"base/a_part.h\"\n");
    WriteFile(root / "base/a.cpp", "#include \"base/a.h\"\n#include \"base/b.h\"\n");
    WriteFile(root / "base/a_part.h", "#include <string>\n");
    WriteFile(root / "base/b.h", "#include \"base/c.h\"\n");
    WriteFile(root / "base/b.cpp", "#include \"base/b.h\"\n");
    WriteFile(root / "top/c.cpp", "#include \"base/a.h\"\n");  // c of another folder: no circle
    WriteFile(root / "main.cpp", "#include <vector>\n#include \"top/c.h\"\n");
    EXPECT_TRUE(FindIncludeCircles(root).empty());

    struct Case {
        const char* file;
        const char* text;
        const char* circle;
    };
    const Case cases[] = {
        {"base/b.cpp", "#include \"base/b.h\"\n#include \"base/a.h\"\n", "base/a <-> base/b"},  // .cpp -> .h
        {"base/b.h", "#include \"base/c.h\"\n#include <base/a.h>\n", "base/a <-> base/b"},      // .h -> .h, angled
        {"base/a_part.h", "#  include \"base/a.h\"\n", "base/a <-> base/a_part"},
    };
    for (const Case& c : cases) {
        const std::string before = ReadFile(root / c.file);
        WriteFile(root / c.file, c.text);
        EXPECT_EQ(FindIncludeCircles(root), std::vector<std::string>{c.circle}) << c.file;
        WriteFile(root / c.file, before);
    }
}

TEST(Layering, FindsIncludesThatClimb) {
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "src";
    WriteFile(root / "base/a.h", "#include \"base/b..h\"\n#include <vector>\n// #include \"../c.h\" in a comment's text\n");
    EXPECT_TRUE(FindParentIncludes(root).empty());
    WriteFile(root / "top/d.cpp", "#include \"../base/a.h\"\n#include <top/../base/a.h>\n#include \"top/..\"\n");
    EXPECT_EQ(FindParentIncludes(root),
              (std::vector<std::string>{"top/d.cpp -> ../base/a.h", "top/d.cpp -> top/../base/a.h", "top/d.cpp -> top/.."}));
}

TEST(Layering, FindsExternGlobalsTheListLeavesOut) {
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "src";
    WriteFile(root / "base/values.h",
              "extern int gCount;\n"
              "extern std::atomic<bool> busyFlag;\n"
              "extern thread_local const std::string* pendingText;\n"
              "extern std::function<bool(const std::string& folder)> probe;\n"
              "extern void (*callback)(int);\n"
              "extern const char kName[];\n"
              "extern const char* const kLabels[3];\n"
              "extern const std::array<int, 3> kTable;\n"
              "extern template void Move<float>(std::vector<float>&);\n"
              "extern \"C\" {\n"
              "extern int Compute(int value);\n"
              "  // extern int inComment; in a comment's text\n");
    WriteFile(root / "top/run.cpp", "extern char** environ;\n");
    const std::vector<ExternGlobal> expected = {{"base/values.h", "gCount"},   {"base/values.h", "busyFlag"},
                                                {"base/values.h", "pendingText"}, {"base/values.h", "probe"},
                                                {"base/values.h", "callback"}, {"top/run.cpp", "environ"}};
    EXPECT_EQ(FindExternGlobals(root), expected);

    WriteFile(root / "state/globals.h",
              "// gCount, busyFlag, pendingText, probe (base/values.h) the UI thread's.\n"
              "//   callback (base/values.h) set once at start-up.\n"
              "//   environ (top/run.cpp) the C library's; read when a child starts.\n"
              "extern float gScale;\n");
    EXPECT_TRUE(FindUnlistedGlobals(root, "state/globals.h").empty());
    WriteFile(root / "state/globals.h",
              "// gCount, busyFlag, pendingText, probe (base/values.h) the UI thread's.\n"
              "//   callback (base/other.h) set once at start-up.\n"
              "//   environment (top/run.cpp) the C library's.\n"
              "extern float gScale;\n");
    EXPECT_EQ(FindUnlistedGlobals(root, "state/globals.h"),
              (std::vector<std::string>{"base/values.h: callback", "top/run.cpp: environ"}));
}

TEST(Layering, FindsLocksTakenInAFolder) {
    qvtest::TempDir dir;
    const fs::path root = dir.path() / "panels";
    WriteFile(root / "a/tab.cpp",
              "#include <vector>\n"
              "// Reads the list under a try-lock of the layers mutex (the app/ function takes it).\n"
              "void Draw() { DrawRows(); }  // no std::lock_guard here\n");
    EXPECT_TRUE(FindLocksTaken(root).empty());
    const char* const lines[] = {"#include <mutex>",
                                 "    std::lock_guard<std::mutex> lock(gLibrary.scanReportMutex);",
                                 "    std::unique_lock<std::recursive_mutex> lock(gDoc.layersMutex, std::try_to_lock);",
                                 "    std::scoped_lock both(first, second);",
                                 "    if (!mutex.try_lock()) return;",
                                 "    gEngine.mutex.lock();",
                                 "    probe->lock();"};
    for (const char* line : lines) {
        WriteFile(root / "b/list.cpp", std::string("void F() {\n") + line + "\n}\n");
        EXPECT_EQ(FindLocksTaken(root), std::vector<std::string>{"b/list.cpp:2: " + Trim(line)}) << line;
    }
}

}  // namespace
