/*
 * Runs ReadProjectFile end to end: JSON text is written to a real file in a temporary folder, read
 * into a document, and the outcome compared with literal values. The document receives the
 * timeline data, while the returned result carries the status, warning and damage flag together
 * with values kept outside the document, such as the video path and the picture trace. A refused
 * file must leave the document untouched; an accepted one replaces its lists and puts defaults or
 * limits in place of bad values. Table rows get a new Reader each, except the banned-file rows,
 * which read into one document in turn.
 */
#include "project/project_file_reader.h"

#include "foundation/fixed_text.h"
#include "project/project_file_format.h"
#include "project/project_limits.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;

// A project text: the format key and the given members.
std::string Project(const std::string& members = {}) {
    // The comma is added only when there are members, so the empty argument still gives valid
    // JSON. Members are pasted in unchecked, which lets a test pass values of the wrong type.
    return std::string(R"({"format": "Quorvane")") + (members.empty() ? "" : ", " + members) + "}";
}

// Keeps the folder, registry and document of one read together. The order of the members matters:
// path is built from dir, and members are constructed in the order they are declared, so dir has
// to come before it.
struct Reader {
    TempDir dir;
    FileIdRegistry registry;
    ProjectDocument document;
    std::string path = dir.File("Film.qvproj");

    ProjectLoadResult Read(const std::string& text) {
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
        // compile in a function that returns a result.
        EXPECT_TRUE(qvtest::WriteFileBytes(path, text));
        return ReadProjectFile(path, document, registry);
    }
};

// A document holding something of every kind the reader replaces.
void FillDocument(ProjectDocument& document) {
    // Each value differs from the one a new document has, 77 against 30 seconds or 5 busses
    // against 3, so both a reset and a partial write by the reader would show.
    document.totalDuration = 77.0f;
    document.scaleType = 5;
    document.events.resize(2);
    document.events[0].time = 5.0f;
    document.layers.resize(1);
    document.userShapes.resize(1);
    document.bannedFiles = {"/lib/x.wav"};
    document.bannedFileIds = {"00000000000000aa"};
    document.trackLayout.busCount = 5;
    document.built = true;
}

void ExpectDocumentUnchanged(const ProjectDocument& document) {
    EXPECT_EQ(document.totalDuration, 77.0f);
    EXPECT_EQ(document.scaleType, 5);
    // The size is asserted because the next line indexes the list. A failed ASSERT leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(document.events.size(), 2u);
    EXPECT_EQ(document.events[0].time, 5.0f);
    EXPECT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(document.userShapes.size(), 1u);
    EXPECT_EQ(document.bannedFiles.size(), 1u);
    EXPECT_EQ(document.trackLayout.busCount, 5);
    EXPECT_TRUE(document.built);
}

TEST(ProjectFileReader, RefusedFilesGiveTheirErrorAndLeaveTheDocumentAlone) {
    // The builder receives the row's Reader so that its file lands in that row's own folder. That
    // folder is known only at run time, which is why the error text carries a placeholder for the
    // path.
    struct Case {
        const char* name;
        std::function<std::string(Reader&)> makeFile;  // returns the path to read
        std::string error;                             // "*" stands for the path
    };
    // Turns fixed content into a builder. The inner lambda holds its own copy of the text, since
    // the parameter is gone by the time the row runs.
    auto text = [](std::string content) {
        return [content](Reader& r) {
            EXPECT_TRUE(qvtest::WriteFileBytes(r.path, content));
            return r.path;
        };
    };
    // The rows go from files that cannot be read, through text whose root is no JSON object, to a
    // format key that does not match exactly, and end with the size limits. The key is compared in
    // full and by case, so both "quorvane" and "Quorvane2" are refused.
    const Case cases[] = {
        {"missing file", [](Reader& r) { return r.dir.File("none.qvproj"); }, "Could not open file: *"},
        {"a folder", [](Reader& r) { fs::create_directories(r.dir.File("folder.qvproj")); return r.dir.File("folder.qvproj"); },
         "Could not open file: *"},
        {"empty file", text(""), "Empty file"},
        {"array root", text("[1, 2]"), "Invalid JSON"},
        {"string root", text("\"Quorvane\""), "Invalid JSON"},
        {"blank text", text(" \r\n "), "Invalid JSON"},
        {"not JSON", text("format=Quorvane"), "Invalid JSON"},
        {"format in other case", text(R"({"format": "quorvane"})"), "Not a Quorvane project file"},
        {"format longer", text(R"({"format": "Quorvane2"})"), "Not a Quorvane project file"},
        {"format not a string", text(R"({"format": 1})"), "Not a Quorvane project file"},
        {"no format", text(R"({"version": 9})"), "Not a Quorvane project file"},
        {"over the size cap",
         [](Reader& r) {
             // A valid project is written first and then stretched to one byte past the cap. The
             // expected error is the one about size, so the cap has to be checked before the
             // padded text is judged as JSON.
             EXPECT_TRUE(qvtest::WriteFileBytes(r.path, Project()));
             EXPECT_EQ(truncate(r.path.c_str(), off_t(kMaxProjectFileBytes + 1)), 0);  // sparse: nothing is written
             return r.path;
         },
         "Project file too large (over 256 MiB)"},
        {"records far larger than the text",
         [](Reader& r) {
             // 800001 empty layers take three bytes of text each, about 2.4 MB and far below the
             // file cap, yet each would become a full Layer in memory. The single event is needed
             // because layers are dropped when a project has no events.
             std::string layers;
             for (int i = 0; i < 800000; ++i) layers += "{},";
             EXPECT_TRUE(qvtest::WriteFileBytes(r.path, Project(R"("events": [{}], "results": [)" + layers + "{}]")));
             return r.path;
         },
         "Project too large to open"},
        {"a small file of many events (a budget that grows with the text)",
         [](Reader& r) {
             // About 60 KB of text stands for 20001 events, and each event holds whole curves and
             // a keyword field. The limit therefore has to follow the size of the records and not
             // that of the text.
             std::string events;
             for (int i = 0; i < 20000; ++i) events += "{},";
             EXPECT_TRUE(qvtest::WriteFileBytes(r.path, Project(R"("events": [)" + events + "{}]")));
             return r.path;
         },
         "Project too large to open"},
        {"file identities count in the budget",
         [](Reader& r) {
             // 12001 events are well below the row above. The 200001 file references, at two bytes
             // of text each, are there to add their share to the total, and the larger text must
             // not raise the limit.
             std::string events;
             for (int i = 0; i < 12000; ++i) events += "{},";
             std::string refs;
             for (int i = 0; i < 200000; ++i) refs += "0,";
             EXPECT_TRUE(qvtest::WriteFileBytes(
                 r.path, Project(R"("events": [)" + events + R"({}], "fileRefs": [)" + refs + "0]")));
             return r.path;
         },
         "Project too large to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        FillDocument(reader.document);
        const std::string path = c.makeFile(reader);
        // Called directly and not through Reader::Read, which would write a text to the file first
        // and so undo the rows with a missing or oversized file.
        const ProjectLoadResult result = ReadProjectFile(path, reader.document, reader.registry);
        EXPECT_FALSE(result.ok);
        std::string expected = c.error;
        // Only rows that name a path contain the star; the other messages are compared as they
        // stand.
        if (const auto star = expected.find('*'); star != std::string::npos) expected.replace(star, 1, path);
        EXPECT_EQ(result.error, expected);
        ExpectDocumentUnchanged(reader.document);
    }
}

TEST(ProjectFileReader, ANewerFileLoadsWithAWarning) {
    // The warning depends on minReaderVersion alone, and a version of 12 by itself gives none.
    // Fractions are cut before the comparison: 10.9 counts as 10 and warns, 9.9 counts as 9 and
    // does not. The text "10" is not taken for a number. Without savedBy the message leaves out
    // the part in brackets.
    const struct {
        const char* members;
        const char* warning;
    } cases[] = {
        {R"("minReaderVersion": 10, "savedBy": "2031.1")",
         "Newer version project (saved by v2031.1) - some data may be lost if you save"},
        {R"("minReaderVersion": 10.9)", "Newer version project - some data may be lost if you save"},
        {R"("minReaderVersion": 9.9, "savedBy": "x")", ""},
        {R"("minReaderVersion": "10")", ""},
        {R"("version": 12)", ""},
    };
    for (const auto& c : cases) {
        Reader reader;
        const ProjectLoadResult result = reader.Read(Project(c.members));
        EXPECT_TRUE(result.ok) << c.members;
        EXPECT_EQ(result.warning, c.warning) << c.members;
    }
}

TEST(ProjectFileReader, OlderVersionsReadAsTheyWereMeant) {
    // The ids 4 and 9 match neither a bus position nor the stored home 1. A home that comes out as
    // 4 was therefore remapped to the first bus, and a home of 1 was taken as stored.
    const std::string bus = R"("trackLayout": {"busCount": 2, "shapeHome": [1, 1, 1, 1, 1, 1, 1],
        "group0": {"busId": 4, "slots": [{"n": 2, "fmt": 1}]}, "group1": {"busId": 9}})";
    // Both layers are muted and differ only in groupTrack, so the pair shows that up to version 6
    // the mute is cleared just for the layer with -1.
    const std::string layers = R"("events": [{"shape": 2}], "results": [
        {"muted": true, "groupTrack": -1}, {"muted": true, "groupTrack": 0}])";
    struct Case {
        const char* version;
        int shape;
        bool alloy;
        int slots;
        int homeOfSpot;
        int homeOfBloom;
        bool firstMuted;
    };
    // The same body is read under each version, and every expected column changes once on the way
    // down. Shape 2 means Contour in the version 2 row, stored homes count from version 6, the
    // mute of a layer without a track from 7, and slots from 9. A change to one of these limits
    // should move exactly one column.
    const Case cases[] = {
        // No version: legacy events (shape 2 was Bloom with alloy), default homes remapped to bus 0's
        // id where no bus has the default id.
        {"", kShapeBloom, true, 0, 4, 4, false},
        {R"("version": 2,)", kShapeContour, false, 0, 4, 4, false},
        {R"("version": 5,)", kShapeContour, false, 0, 4, 4, false},
        {R"("version": 6,)", kShapeContour, false, 0, 1, 1, false},
        {R"("version": 7,)", kShapeContour, false, 0, 1, 1, true},
        {R"("version": 8,)", kShapeContour, false, 0, 1, 1, true},
        {R"("version": 9,)", kShapeContour, false, 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Reader reader;
        // The version text brings its own trailing comma, so the empty one also leaves valid JSON.
        ASSERT_TRUE(reader.Read(Project(std::string(c.version) + bus + "," + layers)).ok);
        const ProjectDocument& d = reader.document;
        EXPECT_EQ(d.events[0].shape, c.shape);
        EXPECT_EQ(d.events[0].alloy, c.alloy);
        EXPECT_EQ(d.trackLayout.busCount, 2);  // busses survive every version
        EXPECT_EQ(d.trackLayout.buses[0].busId, 4);
        EXPECT_EQ(d.trackLayout.buses[0].slotCount, c.slots);
        EXPECT_EQ(d.trackLayout.shapeHome[kShapeSpot], c.homeOfSpot);
        EXPECT_EQ(d.trackLayout.shapeHome[kShapeBloom], c.homeOfBloom);
        ASSERT_EQ(d.layers.size(), 2u);
        EXPECT_EQ(d.layers[0].muted, c.firstMuted);
        EXPECT_TRUE(d.layers[1].muted);  // a layer on a track keeps its mute
    }

    Reader reader;  // a legacy home that names a bus in use is kept
    ASSERT_TRUE(reader.Read(Project(R"("version": 5, "trackLayout": {"busCount": 3,
        "group0": {"busId": 0}, "group1": {"busId": 1}, "group2": {"busId": 7}})")).ok);
    // Homes are matched with bus ids and not with positions. The ids here are 0, 1 and 7, so a
    // starting home of 2 is remapped even though there is a third bus.
    const int expected[kEventShapeCount] = {1, 0, 0, 0, 1, 1, 0};  // 2 names no bus: bus 0's id
    for (int s = 0; s < kEventShapeCount; ++s) EXPECT_EQ(reader.document.trackLayout.shapeHome[s], expected[s]) << s;
}

TEST(ProjectFileReader, TopLevelValuesTakeDefaultsAndClamps) {
    struct Case {
        const char* members;
        std::function<void(const ProjectDocument&, const ProjectLoadResult&)> check;
    };
    const Case cases[] = {
        {"", [](const ProjectDocument& d, const ProjectLoadResult& r) {
             EXPECT_EQ(d.totalDuration, 30.0f);
             EXPECT_EQ(d.fps, 24.0f);
             EXPECT_EQ(d.maxEventDuration, 30.0f);
             EXPECT_EQ(d.alloyAlgorithm, 2);
             EXPECT_FLOAT_EQ(d.alloyTransferDepth, 0.2f);
             EXPECT_EQ(d.alloyFilterBands, 10);
             EXPECT_TRUE(d.normalizeLUFS);
             EXPECT_EQ(r.projectSampleRate, 48000);
             EXPECT_EQ(r.videoPath, "");
             // FillDocument set this to true, so a project without layers has to clear it.
             EXPECT_FALSE(d.built);
         }},
        {R"("projectSampleRate": 22050, "scaleType": 99, "scaleRoot": -4, "pitchShiftProb": 101,
            "freqShiftIntensity": -1, "reverseProb": 50.9, "alloyAlgorithm": 9, "alloyTransferDepth": 3,
            "alloyAttackGraft": 1, "alloyMicroPitch": -1, "alloyFilterBands": 99, "normalizeLUFS": 0)",
         [](const ProjectDocument& d, const ProjectLoadResult& r) {
             EXPECT_EQ(r.projectSampleRate, 48000);
             // Numbers out of range move to the nearest limit and not to the default: 99 gives a
             // scale type of 16, -4 a root of 0 and 101 a probability of 100. Whole-number fields
             // drop the fraction, so 50.9 gives 50 and not 51.
             EXPECT_EQ(d.scaleType, 16);
             EXPECT_EQ(d.scaleRoot, 0);
             EXPECT_EQ(d.pitchShiftProb, 100);
             EXPECT_EQ(d.freqShiftIntensity, 0);
             EXPECT_EQ(d.reverseProb, 50);
             EXPECT_EQ(d.alloyAlgorithm, 3);
             EXPECT_EQ(d.alloyTransferDepth, 1.0f);
             EXPECT_FLOAT_EQ(d.alloyAttackGraft, 0.2f);
             EXPECT_EQ(d.alloyMicroPitch, 0.0f);
             EXPECT_EQ(d.alloyFilterBands, 24);
             EXPECT_TRUE(d.normalizeLUFS);  // a number is not a boolean
         }},
        // A timeline needs a positive, finite length and rate; the length is held to the project limit.
        {R"("totalDuration": -5, "fps": 0, "maxEventDuration": 1e6)",
         [](const ProjectDocument& d, const ProjectLoadResult&) {
             // A length of -5 is refused and takes the default, while 0.5 in a later row is
             // positive and is raised to the minimum. The test for a usable value therefore has to
             // come before the clamp; clamping first would turn -5 into the shortest project.
             EXPECT_EQ(d.totalDuration, 30.0f);
             EXPECT_EQ(d.fps, 24.0f);
             EXPECT_EQ(d.maxEventDuration, 600.0f);
         }},
        {R"("totalDuration": 1e30, "fps": 1e999, "projectSampleRate": 96000, "startTC": -3600)",
         [](const ProjectDocument& d, const ProjectLoadResult& r) {
             EXPECT_EQ(d.totalDuration, kMaxProjectSeconds);
             EXPECT_EQ(d.fps, 24.0f);  // out of range: read as 0, then refused
             EXPECT_EQ(r.projectSampleRate, 96000);
             EXPECT_EQ(d.startTC, -3600.0f);
         }},
        // Lengths, rates and start times a timeline can show: a tiny length or rate is raised to the
        // least one, huge ones are held.
        {R"("totalDuration": 1e-40, "fps": 0.001, "startTC": 1e30)",
         [](const ProjectDocument& d, const ProjectLoadResult&) {
             // 1e-40 is below the smallest normal float but still above zero, so it counts as a
             // length and is raised, not refused.
             EXPECT_EQ(d.totalDuration, kMinProjectSeconds);
             EXPECT_EQ(d.fps, kMinProjectFps);
             EXPECT_EQ(d.startTC, kMaxStartTimecodeSeconds);
         }},
        {R"("totalDuration": 0.5, "fps": 1e9, "startTC": -1e30)",
         [](const ProjectDocument& d, const ProjectLoadResult&) {
             EXPECT_EQ(d.totalDuration, kMinProjectSeconds);
             EXPECT_EQ(d.fps, kMaxProjectFps);
             EXPECT_EQ(d.startTC, -kMaxStartTimecodeSeconds);
         }},
        {R"("totalDuration": 95.5, "fps": 23.976, "maxEventDuration": 0)",
         [](const ProjectDocument& d, const ProjectLoadResult&) {
             EXPECT_EQ(d.totalDuration, 95.5f);
             EXPECT_EQ(d.fps, 23.976f);
             // This limit is clamped at both ends, to 0.1 and 600, so a 0 gives 0.1 here where an
             // fps of 0 falls back to 24.
             EXPECT_FLOAT_EQ(d.maxEventDuration, 0.1f);
         }},
        {R"("projectDescription": "Reel 2", "libraryPaths": ["/lib/a", "", 3], "linkedGroups": ["Hits", "", "Doors", "Hits"],
            "videoStartTime": 2.5, "videoPath": "ref/cut.mp4")",
         [](const ProjectDocument&, const ProjectLoadResult& r) {
             EXPECT_EQ(r.projectDescription, "Reel 2");
             // The number in the list becomes an empty text and keeps its place, as the stored
             // empty text does. The linked groups below form a set, which drops the second "Hits",
             // and the empty name is left out of it.
             EXPECT_EQ(r.libraryPaths, (std::vector<std::string>{"/lib/a", "", ""}));
             EXPECT_EQ(r.linkedGroups, (std::set<std::string>{"Doors", "Hits"}));
             EXPECT_EQ(r.videoStartTime, 2.5f);
             // The stored path is relative and comes back absolute. Only that and the file name
             // are compared, because the temporary folder differs from run to run and the check
             // has no access to it.
             EXPECT_TRUE(fs::path(r.videoPath).is_absolute());
             EXPECT_EQ(fs::path(r.videoPath).filename(), "cut.mp4");
             EXPECT_EQ(r.missingFiles, std::vector<std::string>{r.videoPath});  // the picture is not there
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        Reader reader;
        // Filled first, so a default seen afterwards was set by the read and not left over from
        // construction: the length, for one, has to go from 77 back to 30.
        FillDocument(reader.document);
        const ProjectLoadResult result = reader.Read(Project(c.members));
        ASSERT_TRUE(result.ok);
        // No row stores events, user shapes or bans, and the filled document held all three. A
        // list absent from the file thus means an empty list, not one to be kept.
        EXPECT_TRUE(reader.document.events.empty());
        EXPECT_TRUE(reader.document.userShapes.empty());
        EXPECT_TRUE(reader.document.bannedFiles.empty());
        c.check(reader.document, result);
    }
}

// A stored bus order is read as each live bus once: an order that names a bus twice (which put one
// bus's tracks past the total and left two tracks on no bus), names a bus that is not there or
// leaves one out is repaired, the missing busses appended, and the file opens as damaged.
TEST(ProjectFileReader, ADamagedBusOrderIsRepairedAndReported) {
    // The first mention of a live bus keeps its place and later ones are skipped; the busses not
    // yet named follow in rising order. So [1, 1, 0, 3] keeps 1, 0 and 3 and then gains 2, and
    // four times 3 gives 3, 0, 1, 2. Entries past the bus count are no damage, as the last row
    // shows with a fifth entry for four busses.
    const struct Case {
        const char* name;
        const char* order;
        std::vector<int> expected;
        bool damaged;
    } cases[] = {
        {"a whole order", "[2, 0, 1, 3]", {2, 0, 1, 3}, false},
        {"a bus named twice", "[1, 1, 0, 3]", {1, 0, 3, 2}, true},
        {"every entry the same", "[3, 3, 3, 3]", {3, 0, 1, 2}, true},
        {"a bus that is not live", "[0, 7, 1, 2]", {0, 1, 2, 3}, true},
        {"a negative entry", "[-1, 0, 1, 2]", {0, 1, 2, 3}, true},
        {"a text entry", R"([3, "x", 1, 0])", {3, 1, 0, 2}, true},
        {"longer than the busses", "[3, 2, 1, 0, 0]", {3, 2, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        const ProjectLoadResult result =
            reader.Read(Project(std::string(R"("trackLayout": {"busCount": 4, "busOrder": )") + c.order + "}"));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.damaged, c.damaged);
        // The array has room for more busses than these four, so only the live part is copied out
        // and compared.
        const std::vector<int> order(reader.document.trackLayout.busOrder, reader.document.trackLayout.busOrder + 4);
        EXPECT_EQ(order, c.expected);
    }
}

// A value of the wrong type damages the file as bad text does: it takes its default, the file
// opens, and the result says it is damaged. Numbers of any size JSON allows are no damage.
TEST(ProjectFileReader, ValuesOfTheWrongTypeOpenAsDamaged) {
    // Two numbers here do not fit a double, and they part ways: 1e-400 rounds to zero and is no
    // damage, while 1e999 has no finite value and is. A key with null also counts as the wrong
    // type, although leaving the key out or storing an empty text does not.
    const struct Case {
        const char* name;
        const char* members;
        bool damaged;
    } cases[] = {
        {"nothing stored", "", false},
        {"every kind well typed", R"("totalDuration": 60, "normalizeLUFS": false, "videoPath": "", "libraryPaths": ["/l"],
             "events": [{"time": 1, "gain": 0.5, "weight": [0.5]}], "optical": {"duration": 1},
             "trackLayout": {"busCount": 3}, "reverb": {"size": 0.5})", false},
        {"underflow", R"("totalDuration": 1e-400)", false},
        {"text for a number", R"("totalDuration": "long")", true},
        {"overflow", R"("totalDuration": 1e999)", true},
        {"number for a bool", R"("normalizeLUFS": 1)", true},
        {"null for a text", R"("videoPath": null)", true},
        {"number in a text list", R"("libraryPaths": [5])", true},
        {"object for a list", R"("events": {"time": 1})", true},
        {"text for an event's gain", R"("events": [{"gain": "loud"}])", true},
        {"number for an event", R"("events": [7])", true},
        {"text for a curve", R"("events": [{"weight": "rising"}])", true},
        {"text for the picture read", R"("optical": "none")", true},
        {"array for the track layout", R"("trackLayout": [])", true},
        {"number for the reverb", R"("reverb": 3)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader reader;
        const ProjectLoadResult result = reader.Read(Project(c.members));
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.damaged, c.damaged);
    }
    Reader reader;
    ASSERT_TRUE(reader.Read(Project(R"("totalDuration": "long", "events": [{"gain": "loud"}])")).damaged);
    EXPECT_EQ(reader.document.totalDuration, 30.0f);
    ASSERT_EQ(reader.document.events.size(), 1u);
    // Compared with a new Event and not with a literal, so the check follows if the default gain
    // changes. The bad member alone falls back; the event stays in the list.
    EXPECT_EQ(reader.document.events[0].gain, Event().gain);
}

TEST(ProjectFileReader, ReadsTheTrackLayout) {
    struct Case {
        const char* layout;
        std::function<void(const TrackLayout&)> check;
    };
    // The first three rows hold the bus count to 1 through 16. Text is not converted, so "4"
    // leaves the starting count of 3.
    const Case cases[] = {
        {R"({"busCount": 0})", [](const TrackLayout& l) { EXPECT_EQ(l.busCount, 1); }},
        {R"({"busCount": 40})", [](const TrackLayout& l) { EXPECT_EQ(l.busCount, 16); }},
        {R"({"busCount": "4"})", [](const TrackLayout& l) { EXPECT_EQ(l.busCount, 3); }},
        {R"({"busCount": 2, "busOrder": [1, "x", 0]})",
         [](const TrackLayout& l) {
             EXPECT_EQ(l.busOrder[0], 1);
             EXPECT_EQ(l.busOrder[1], 0);  // not a number: left out, the bus not named appended
         }},
        {R"({"busCount": 3, "busOrder": [2, 1]})",  // too short: the order is kept
         [](const TrackLayout& l) { EXPECT_EQ(l.busOrder[0], 0); }},
        {R"({"busCount": 1, "busOrder": [99]})", [](const TrackLayout& l) { EXPECT_EQ(l.busOrder[0], 0); }},
        {R"({"busCount": 2, "group0": {"name": "", "busId": "x", "colorIdx": 6, "targetLUFS": -99},
             "group1": {"name": "Dialog", "targetLUFS": "loud"}})",
         [](const TrackLayout& l) {
             EXPECT_STREQ(l.buses[0].name, "FX A");  // an empty name keeps the bus's
             EXPECT_EQ(l.buses[0].busId, 0);
             EXPECT_EQ(l.buses[0].colorIdx, 6);
             EXPECT_EQ(l.buses[0].targetLUFS, -60.0f);
             EXPECT_STREQ(l.buses[1].name, "Dialog");
             EXPECT_EQ(l.buses[1].busId, 1);  // absent: the position
             EXPECT_EQ(l.buses[1].colorIdx, 1);
             // A target of the wrong type reads as -24, although this bus starts at -25. An absent
             // target is different: it keeps what the bus had, as the next row shows with -48.
             EXPECT_EQ(l.buses[1].targetLUFS, -24.0f);
         }},
        {R"({"busCount": 3, "group1": 5, "group2": {"colorIdx": 4}})",
         [](const TrackLayout& l) {
             EXPECT_EQ(l.buses[1].targetLUFS, -25.0f);  // not an object: the bus is left as it was
             EXPECT_EQ(l.buses[2].targetLUFS, -48.0f);  // an absent target keeps the bus's
         }},
        {R"({"busCount": 1, "group0": {"slots": [{"n": 0, "fmt": 1}, {"n": 99, "fmt": 7, "label": "abcdefghijklmnopqrstuvwxyz0123"},
             {"n": "x"}, {"n": 1}, {"n": 1}, {"n": 1}, {"n": 1}, {"n": 1}, {"n": 1}, {"n": 1}, {"n": 5}]}})",
         [](const TrackLayout& l) {
             const Bus& b = l.buses[0];
             ASSERT_EQ(b.slotCount, 8);  // a slot of no tracks is skipped; a ninth is ignored
             // Track count and format are clamped as other numbers are: 99 gives 32, and format 7
             // gives the highest one, kFormat71. The label has 30 characters and keeps 23, the
             // last byte of its field being the terminator.
             EXPECT_EQ(b.slots[0].trackCount, 32);
             EXPECT_EQ(b.slots[0].fmt, kFormat71);
             EXPECT_STREQ(b.slots[0].label, "abcdefghijklmnopqrstuvw");
             EXPECT_EQ(b.slots[1].fmt, kFormatStereo);
             // The last entry in the list asks for 5 tracks. A count of 1 in the final slot shows
             // that it was left out and did not overwrite a slot already filled.
             EXPECT_EQ(b.slots[7].trackCount, 1);
         }},
        {R"({"busCount": 1, "templateMode": true, "group0": {"monoTracks": 2, "stereoTracks": 0, "tracks51": 40, "tracks71": 1}})",
         [](const TrackLayout& l) {
             const Bus& b = l.buses[0];
             // The four old counts become slots in the order mono, stereo, 5.1 and 7.1. The stereo
             // count is 0 and makes no slot, so 5.1 moves up to index 1, with its 40 tracks held
             // to 32.
             ASSERT_EQ(b.slotCount, 3);
             EXPECT_EQ(b.slots[0].trackCount, 2);
             EXPECT_EQ(b.slots[0].fmt, kFormatMono);
             EXPECT_EQ(b.slots[1].trackCount, 32);
             EXPECT_EQ(b.slots[1].fmt, kFormat51);
             EXPECT_EQ(b.slots[2].fmt, kFormat71);
             EXPECT_STREQ(b.slots[2].label, "");
         }},
        {R"({"busCount": 1, "group0": {"monoTracks": 2}})",  // legacy counts only in template mode
         [](const TrackLayout& l) { EXPECT_EQ(l.buses[0].slotCount, 0); }},
        {R"({"busCount": 2, "nextBusId": 1, "group0": {"busId": 2147483647}, "group1": {"busId": 6}})",
         [](const TrackLayout& l) { EXPECT_EQ(l.nextBusId, 2147483647); }},
        {R"({"busCount": 2, "nextBusId": 1, "group1": {"busId": 6}})",
         [](const TrackLayout& l) { EXPECT_EQ(l.nextBusId, 7); }},
        {R"({"busCount": 2, "nextBusId": 40})", [](const TrackLayout& l) { EXPECT_EQ(l.nextBusId, 40); }},
        {R"({"shapeHome": [5, "x", -3, 0, 0, 0, 0]})",
         [](const TrackLayout& l) {
             EXPECT_EQ(l.shapeHome[0], 5);  // stored homes are taken as they are
             EXPECT_EQ(l.shapeHome[1], 0);
             EXPECT_EQ(l.shapeHome[2], -3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Reader reader;
        // Each row is stamped version 9 because older versions ignore the slots and may remap the
        // homes, which would hide what these rows check.
        ASSERT_TRUE(reader.Read(Project(std::string(R"("version": 9, "trackLayout": )") + c.layout)).ok);
        c.check(reader.document.trackLayout);
    }

    Reader reader;  // not an object: the layout stays as it was
    // 7 is not the starting count of 3, so keeping the layout can be told from resetting it.
    // Events and other lists are emptied in the same situation.
    reader.document.trackLayout.busCount = 7;
    ASSERT_TRUE(reader.Read(Project(R"("trackLayout": [1])")).ok);
    EXPECT_EQ(reader.document.trackLayout.busCount, 7);
}

TEST(ProjectFileReader, AttachesLayersToEventsAndFindsTheirFiles) {
    Reader reader;
    const std::string present = reader.dir.File("lib/hit.wav");
    fs::create_directories(reader.dir.File("lib"));
    ASSERT_TRUE(qvtest::WriteTestWav(present, 0.1, 48000, 1));
    // This path is never created, so the layer that names it has to end up among the missing
    // files.
    const std::string gone = reader.dir.File("lib/gone.wav");
    // With three events the indexes 7 and -1 are out of range and 2 is the last valid one. The
    // fourth layer names no file and must not be listed as missing.
    const std::string layers = R"("results": [
        {"eventIdx": 7, "filepath": "lib/gone.wav", "fileId": "00000000000000c1"},
        {"eventIdx": 2, "filepath": "lib/hit.wav"},
        {"eventIdx": -1, "filepath": "/elsewhere/none.wav"},
        {"eventIdx": 1}])";
    const ProjectLoadResult result = reader.Read(Project(R"("events": [{}, {}, {}], )" + layers));
    ASSERT_TRUE(result.ok);
    const std::vector<Layer>& l = reader.document.layers;
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0].eventIdx, 0);  // no such event: the first
    EXPECT_EQ(l[1].eventIdx, 2);
    EXPECT_EQ(l[2].eventIdx, 0);
    EXPECT_EQ(l[0].filepath, gone);  // the registry cannot place it: kept, and listed as missing
    // The layer stored no id, so the reader had to work one out. Asking the same registry about
    // the same file gives the value to compare with.
    EXPECT_EQ(l[1].fileId, GetFileId(present, reader.registry).id);  // an id from the file's content
    EXPECT_FALSE(l[1].fileId.empty());
    // Missing files are listed in the order of the layers. The relative path has been resolved
    // against the project's folder, while the absolute one is unchanged.
    EXPECT_EQ(result.missingFiles, (std::vector<std::string>{gone, "/elsewhere/none.wav"}));
    EXPECT_TRUE(reader.document.built);

    Reader noEvents;  // without events no layer has a place
    ASSERT_TRUE(noEvents.Read(Project(layers)).ok);
    EXPECT_TRUE(noEvents.document.layers.empty());
    EXPECT_FALSE(noEvents.document.built);

    Reader emptyLayer;  // a layer stored as an empty object after another reads as a layer of defaults
    // The empty object must still count as a layer. If it were dropped, the layers after it would
    // move up by one.
    ASSERT_TRUE(emptyLayer.Read(Project(R"("events": [{}], "results": [{"eventIdx": 0}, {}])")).ok);
    EXPECT_EQ(emptyLayer.document.layers.size(), 2u);
}

TEST(ProjectFileReader, BannedFilesGetTheIdsTheyLack) {
    Reader reader;
    const std::string file = reader.dir.File("banned.wav");
    ASSERT_TRUE(qvtest::WriteTestWav(file, 0.1, 48000, 1));
    const std::string expectedId = GetFileId(file, reader.registry).id;
    // Ids are paired with the paths that remain once empty ones are dropped: /x/b.wav is then the
    // second path and takes "2", and the ids left over are ignored. A path without an id gets one
    // from the file's content, or an empty text when the file is not there, so both lists stay the
    // same length.
    const struct {
        std::string members;
        std::vector<std::string> files;
        std::vector<std::string> ids;
    } cases[] = {
        {R"("bannedFiles": ["/x/a.wav", ")" + file + R"("], "bannedFileIds": ["00000000000000aa"])",
         {"/x/a.wav", file}, {"00000000000000aa", expectedId}},
        {R"("bannedFiles": ["/x/a.wav", "", "/x/b.wav"], "bannedFileIds": ["1", "2", "3", "4"])",
         {"/x/a.wav", "/x/b.wav"}, {"1", "2"}},
        {R"("bannedFiles": ["/x/gone.wav"])", {"/x/gone.wav"}, {""}},
    };
    for (const auto& c : cases) {
        // All rows read into the same document, so each one also shows that the bans of the row
        // before are gone.
        ASSERT_TRUE(reader.Read(Project(c.members)).ok);
        EXPECT_EQ(reader.document.bannedFiles, c.files) << c.members;
        EXPECT_EQ(reader.document.bannedFileIds, c.ids) << c.members;
    }
}

TEST(ProjectFileReader, ReadsUserShapesAndLinksEventsToTheFilesScenes) {
    Reader reader;
    ASSERT_TRUE(reader.Read(Project(R"(
        "userShapes": [{"name": "Whoosh", "weight": [0.1]}, {}],
        "events": [{"userShapeIdx": 1, "sceneLink": 0}, {"userShapeIdx": 2, "sceneLink": 1}],
        "scenes": [{"inTime": 0, "outTime": 4}, {"inTime": 4, "outTime": 4}])")).ok);
    const ProjectDocument& d = reader.document;
    ASSERT_EQ(d.userShapes.size(), 2u);
    EXPECT_STREQ(d.userShapes[0].name, "Whoosh");
    // One stored point is enough for the curve: its value reaches the last position, 255, where
    // zero might be expected.
    EXPECT_FLOAT_EQ(d.userShapes[0].weight[255], 0.1f);
    // An empty object still makes a shape. Dropping it would shift the positions that events use
    // as links.
    const UserShape& defaults = d.userShapes[1];
    EXPECT_EQ(defaults.defaultDuration, 2.0f);
    EXPECT_FLOAT_EQ(defaults.spread, 0.3f);
    EXPECT_FLOAT_EQ(defaults.weightCenter, 0.3f);
    EXPECT_EQ(defaults.intensityScale, 1.0f);
    EXPECT_EQ(defaults.intensity[0], 0.5f);
    // Links are checked against what was read from this same file. With two shapes 1 is the last
    // valid index, and 2 becomes -1, which leaves the event with its built-in shape.
    EXPECT_EQ(d.events[0].userShapeIdx, 1);
    EXPECT_EQ(d.events[1].userShapeIdx, -1);
    EXPECT_EQ(d.events[0].sceneLink, 0);
    EXPECT_EQ(d.events[1].sceneLink, -1);  // the second scene ends where it starts and is not read
}

TEST(ProjectFileReader, ReadsThePictureRead) {
    struct Case {
        const char* optical;
        std::function<void(const ProjectLoadResult&)> check;
    };
    // The numbers 0 to 24 equal their own positions in the list, so the value of a field shows
    // where it was read from.
    std::string frames25 = "[";
    for (int i = 0; i < 25; ++i) frames25 += std::to_string(i) + (i < 24 ? "," : "]");
    // Without a stride a frame takes 11 numbers, so 25 of them give two frames with three left
    // over. The claimed 1000 frames must not be believed.
    const std::string twoFrames = R"({"numFrames": 1000, "frames": )" + frames25 + "}";
    // A stride of 5 would make five frames of the 25 numbers. Two are expected, because a frame
    // cannot be shorter than the fields read from it.
    const std::string strideFive = R"({"frameStride": 5, "frames": )" + frames25 + "}";
    // With a stride of 12 the second frame starts at position 12, and the number beyond the known
    // fields is stepped over. The negative frame count becomes 0, though both frames are read.
    const std::string wideStride = R"({"frameStride": 12, "numFrames": -4, "frames": )" + frames25 + "}";
    // The rows keep bare pointers into the strings above, so those have to stay alive and
    // unchanged until the loop has ended.
    const Case cases[] = {
        {"5", [](const ProjectLoadResult& r) {
             EXPECT_FALSE(r.trace.valid);
             EXPECT_EQ(r.opticalDetail, 0.35f);
             EXPECT_EQ(r.spatialAmount, -1.0f);
         }},
        {"{}", [](const ProjectLoadResult& r) {
             EXPECT_FALSE(r.trace.valid);
             EXPECT_EQ(r.trace.analysisFps, 10.0f);
             EXPECT_TRUE(r.traceKeepAbove);
         }},
        {twoFrames.c_str(), [](const ProjectLoadResult& r) {
             ASSERT_EQ(r.trace.frames.size(), 2u);  // a remainder is ignored
             EXPECT_TRUE(r.trace.valid);
             EXPECT_EQ(r.trace.numFrames, 2);  // never more than the frames present
             // The second frame covers positions 11 to 21: time is at 11 + 0, saturation at 11 +
             // 6, impact at 11 + 7 and adaptiveThr at 11 + 10, the last one.
             const TraceFrame& f = r.trace.frames[1];
             EXPECT_EQ(f.time, 11.0f);
             EXPECT_EQ(f.saturation, 17.0f);
             EXPECT_EQ(f.impact, 18.0f);
             EXPECT_EQ(f.adaptiveThr, 21.0f);
             // These two fields have no number in a frame of 11 and stay at zero. Reading on past
             // the frame would pick up the leftover numbers from 22 upward.
             EXPECT_EQ(f.cameraMotion, 0.0f);
             EXPECT_EQ(f.accentThr, 0.0f);
         }},
        {strideFive.c_str(), [](const ProjectLoadResult& r) { EXPECT_EQ(r.trace.frames.size(), 2u); }},
        {wideStride.c_str(), [](const ProjectLoadResult& r) {
             ASSERT_EQ(r.trace.frames.size(), 2u);
             EXPECT_EQ(r.trace.frames[1].time, 12.0f);
             EXPECT_EQ(r.trace.numFrames, 0);
         }},
        {R"({"frameStride": 2147483647, "numFrames": 2147483647, "frames": [1, 2]})",
         [](const ProjectLoadResult& r) {
             // Both counts are at the top of the int range, so multiplying them as ints would
             // overflow. Two numbers make no whole frame of that stride, and the frame count
             // follows the empty list.
             EXPECT_TRUE(r.trace.frames.empty());
             EXPECT_EQ(r.trace.numFrames, 0);
         }},
        {R"({"opticalDetail": 4, "traceKeepAbove": false, "spatialAmount": 7, "spatialEnhanced": true})",
         [](const ProjectLoadResult& r) {
             EXPECT_EQ(r.opticalDetail, 1.0f);
             EXPECT_FALSE(r.traceKeepAbove);
             EXPECT_EQ(r.spatialAmount, 1.0f);
             // The switch counts only when no amount is stored. The next row has both, and its
             // 0.25 wins.
             EXPECT_EQ(r.spatialDiffuse, 1.0f);  // the legacy switch
         }},
        {R"({"spatialDiffuse": 0.25, "spatialEnhanced": true})",
         [](const ProjectLoadResult& r) { EXPECT_EQ(r.spatialDiffuse, 0.25f); }},
        {R"({"events": [{"type": 5, "tier": -1, "suggestedShape": 99, "intensityCurve": [1, 2]},
                        {"type": "x", "suggestedShape": -3, "accepted": false, "keywords": "door", "presetName": ""},
                        {}]})",
         [](const ProjectLoadResult& r) {
             ASSERT_EQ(r.trace.events.size(), 3u);
             const TraceEvent& a = r.trace.events[0];
             // Numbers are held to the range of each field, so type 5 gives 2 and tier -1 gives 0.
             // Text in place of the type reads as 0 in the second event.
             EXPECT_EQ(a.type, 2);
             EXPECT_EQ(a.tier, 0);
             EXPECT_EQ(a.suggestedShape, kShapeBed);  // held to the shapes there are
             EXPECT_FALSE(a.hasIntensityCurve);       // fewer than 256 points
             const TraceEvent& b = r.trace.events[1];
             EXPECT_EQ(b.type, 0);
             EXPECT_EQ(b.suggestedShape, 0);
             EXPECT_FALSE(b.accepted);
             EXPECT_STREQ(b.keywords, "door");
             const TraceEvent& c = r.trace.events[2];
             // The third event is an empty object, and several of its defaults are not zero. Gain,
             // intensity and duration start at 1, so an event with nothing stored can still be
             // heard and seen.
             EXPECT_EQ(c.suggestedDuration, 1.0f);
             EXPECT_EQ(c.intensity, 1.0f);
             EXPECT_EQ(c.suggestedGain, 1.0f);
             EXPECT_FLOAT_EQ(c.suggestedWeightCenter, 0.3f);
             EXPECT_FLOAT_EQ(c.suggestedSpread, 0.3f);
             EXPECT_TRUE(c.accepted);
             EXPECT_EQ(c.shotIndex, -1);
             EXPECT_FALSE(r.trace.valid);  // events without frames are no valid read
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.optical);
        Reader reader;
        const ProjectLoadResult result = reader.Read(Project(std::string(R"("optical": )") + c.optical));
        ASSERT_TRUE(result.ok);
        c.check(result);
    }

    // 300 points are more than a curve holds, so the surplus is dropped. The text at position 7
    // costs only that point, which reads as 0; the rest of the curve stays valid.
    std::string curve = "[";
    // The separator is wrapped in a std::string because two plain character pointers cannot be
    // added.
    for (int i = 0; i < 300; ++i) curve += (i == 7 ? "\"x\"" : "0.5") + std::string(i < 299 ? "," : "]");
    Reader reader;
    const ProjectLoadResult result =
        reader.Read(Project(R"("optical": {"events": [{"intensityCurve": )" + curve + "}]}"));
    ASSERT_EQ(result.trace.events.size(), 1u);
    EXPECT_TRUE(result.trace.events[0].hasIntensityCurve);
    EXPECT_EQ(result.trace.events[0].intensityCurve[7], 0.0f);
    EXPECT_EQ(result.trace.events[0].intensityCurve[255], 0.5f);
}

TEST(ProjectFileReader, ReadsFilesWithWindowsLineEnds) {
    Reader reader;
    // The whole text is spelled out instead of using Project, so that the format key and the end
    // of the file have these line ends too.
    const ProjectLoadResult result =
        reader.Read("{\r\n  \"format\": \"Quorvane\",\r\n  \"bannedFiles\": [\r\n  \"/x/a.wav\"\r\n],\r\n"
                    "  \"fps\": 25\r\n}\r\n");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(reader.document.fps, 25.0f);
    // The path sits right before a line end; a carriage return read into it would make this
    // comparison fail.
    EXPECT_EQ(reader.document.bannedFiles, std::vector<std::string>{"/x/a.wav"});
}

}  // namespace

namespace {

// Copies of one content share an id (empty files among them): each layer still opens on the file it
// names, so a save writes its path back and nothing counts the other copy as unused.
TEST(ProjectFileReaderSources, LayersOfOneIdKeepTheFilesTheyName) {
    Reader reader;
    fs::create_directories(reader.dir.File("Audio"));
    for (const char* name : {"Audio/a.wav", "Audio/b.wav", "Audio/c.wav", "Audio/d.wav"}) {
        // Index 6 is the first character after "Audio/". Files a and b are empty, while c and d
        // share the same ten bytes, which makes two pairs of equal content.
        const bool empty = name[6] == 'a' || name[6] == 'b';
        ASSERT_TRUE(qvtest::WriteFileBytes(reader.dir.File(name), empty ? "" : "same bytes"));
    }
    const std::string emptyId = GetFileId(reader.dir.File("Audio/a.wav"), reader.registry).id;
    const std::string copyId = GetFileId(reader.dir.File("Audio/c.wav"), reader.registry).id;
    // These two checks secure the premise of the test: if the files of a pair had different ids,
    // keeping them apart would prove nothing.
    ASSERT_EQ(GetFileId(reader.dir.File("Audio/b.wav"), reader.registry).id, emptyId);
    ASSERT_EQ(GetFileId(reader.dir.File("Audio/d.wav"), reader.registry).id, copyId);
    std::string results;
    for (const char* name : {"a", "b", "c", "d"}) {
        // The first two names take the id of the empty files and the last two that of the copies,
        // so an id alone cannot tell which file a layer means.
        const std::string& id = name[0] < 'c' ? emptyId : copyId;
        results += std::string(results.empty() ? "" : ", ") + R"({"filepath": "Audio/)" + name + R"(.wav", "fileId": ")" +
                   id + R"("})";
    }
    // One event is needed for the layers to be kept; since they store no eventIdx, they attach to
    // it.
    const ProjectLoadResult result = reader.Read(Project(R"("events": [{"time": 1}], "results": [)" + results + "]"));
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(reader.document.layers.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // Layers keep the order of the file, so index 0 has to be a.wav and index 3 d.wav. A
        // lookup by id alone could return one file for both layers of a pair and would fail here.
        EXPECT_EQ(fs::path(reader.document.layers[std::size_t(i)].filepath).filename().string(),
                  std::string(1, char('a' + i)) + ".wav");
    }
}

}  // namespace
