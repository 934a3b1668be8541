/*
 * Round-trip checks for the provenance JSON writers and parsers of events, layers, layer sources
 * and file references. Each record is written to text, parsed into a freshly initialised one and
 * compared member by member, mostly through the provtest helpers, while hand-written JSON covers
 * the limits of the parser. Parsing takes a FileIdRegistry, so the tests make their own and no ids
 * carry over from one test to another. The project codec is run on the same records to show where
 * the two agree and where they differ over paths.
 */
#include "provenance/embed/provenance_json.h"

#include "foundation/file_ref_json.h"
#include "foundation/fixed_text.h"
#include "project/event_json.h"
#include "project/layer_json.h"
#include "provenance_records.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>

namespace {

using qvtest::ParseJsonText;
using qvtest::WriteJsonObjectText;

// The lambda writes only the members; WriteJsonObjectText supplies the object around them, so the
// result can go straight to ParseJsonText.
std::string WriteProvenanceEvent(const Event& event) {
    return WriteJsonObjectText([&](JsonWriter& writer) { WriteEventJson(writer, event); });
}

std::string WriteProvenanceLayer(const Layer& layer) {
    return WriteJsonObjectText([&](JsonWriter& writer) { WriteLayerJson(writer, layer); });
}

// InitEvent must run before the parse, so that members the text leaves out have a defined value.
// The false argument keeps the legacy shape rule off, and the registry belongs to the caller, who
// can look at it afterwards.
Event ReadProvenanceEvent(const std::string& text, FileIdRegistry& registry) {
    Event event;
    InitEvent(event);
    ParseEventJson(event, ParseJsonText(text), false, kProvenanceUserShapeCount, registry);
    return event;
}

Layer ReadProvenanceLayer(const std::string& text, FileIdRegistry& registry) {
    Layer layer;
    InitLayer(layer);
    ParseLayerJson(layer, ParseJsonText(text), registry);
    return layer;
}

TEST(ProvenanceJson, EventsOfEveryKindComeBackFieldByField) {
    for (const Event& event : provtest::EventsOfEveryKind()) {
        SCOPED_TRACE(EventShapeName(event.shape));
        // A fresh registry for each event keeps file ids met in one record from influencing the
        // next.
        FileIdRegistry registry;
        const Event read = ReadProvenanceEvent(WriteProvenanceEvent(event), registry);
        provtest::ExpectSameEvent(event, read);
    }
    // Both levels of a bounced clip made from a bounced clip survive.
    FileIdRegistry registry;
    // The loop above already covers this clip through ExpectSameEvent. Here the nested values are
    // checked against literals, which still works if the comparison helper misses a member. Entry
    // 0 is a plain Spot and entry 1 is the inner clip.
    const Event read = ReadProvenanceEvent(WriteProvenanceEvent(provtest::ClipEventWithNestedSources()), registry);
    ASSERT_EQ(read.bounceSource.size(), 2u);
    ASSERT_EQ(read.bounceSource[1].bounceSource.size(), 1u);
    EXPECT_STREQ(read.bounceSource[1].pinnedFile, "D:\\Bounces\\inner take.wav");
    EXPECT_FLOAT_EQ(read.bounceSource[1].bounceSource[0].time, 2.25f);
}

TEST(ProvenanceJson, LayersOfEveryModeComeBackFieldByField) {
    for (const Layer& layer : provtest::LayersOfEveryMode()) {
        SCOPED_TRACE(layer.name);
        FileIdRegistry registry;
        provtest::ExpectSameLayer(layer, ReadProvenanceLayer(WriteProvenanceLayer(layer), registry));
    }
    // A source is written as a named member, not as a whole object, so it has to be fetched with
    // GetMember under the same key before parsing.
    const LayerSource source{"C:/far/away.wav", "00000000000000ee", 0.25f, 3.0f, "Away"};
    const std::string text =
        WriteJsonObjectText([&](JsonWriter& writer) { WriteLayerSourceJson(writer, "alloyMid", source); });
    LayerSource read;
    FileIdRegistry registry;
    ParseLayerSourceJson(ParseJsonText(text).GetMember("alloyMid"), read, registry);
    provtest::ExpectSameSource(source, read);
}

// Paths are written as held and read as stored, where the project codec joins them to its folder.
TEST(ProvenanceJson, PathsStayVerbatimInBothDirections) {
    // Each path tempts a codec to change it: a drive letter, a relative path, a ".." with a
    // doubled slash, backslashes that JSON must escape, and bytes that are not valid UTF-8.
    const char* paths[] = {"E:/Other Drive/take.wav", "relative/take.wav", "Audio/../odd//take.wav",
                           "C:\\Windows\\style.wav", "/lib/bytes \xff\xfe.wav"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        Event event;
        InitEvent(event);
        event.shape = kShapeClip;
        event.pinned = true;
        CopyFixedText(event.pinnedFile, path);
        Layer layer;
        InitLayer(layer);
        layer.filepath = path;
        FileIdRegistry registry;
        const std::string eventText = WriteProvenanceEvent(event);
        EXPECT_STREQ(ReadProvenanceEvent(eventText, registry).pinnedFile, path);
        const std::string layerText = WriteProvenanceLayer(layer);
        EXPECT_EQ(ReadProvenanceLayer(layerText, registry).filepath, path);

        // The project codec reads the same text, joining a relative path to its folder.
        Layer projectRead;
        ParseProjectLayerJson(projectRead, ParseJsonText(layerText), "/project", registry);
        // The first character picks the expectation: "/lib/..." is absolute and stays as it is,
        // while "relative/take.wav" becomes "/project/relative/take.wav".
        if (path[0] == '/') {
            EXPECT_EQ(projectRead.filepath, path);
        }
        if (path[0] == 'r') {
            EXPECT_EQ(projectRead.filepath, "/project/relative/take.wav");
        }
    }
    // With nothing collected, both codecs write the same text.
    for (const Layer& layer : provtest::LayersOfEveryMode()) {
        EXPECT_EQ(WriteProvenanceLayer(layer),
                  WriteJsonObjectText([&](JsonWriter& writer) { WriteProjectLayerJson(writer, layer, {}); }));
    }
    // The nested clip takes both event writers through their handling of bounce sources as well.
    const Event clip = provtest::ClipEventWithNestedSources();
    EXPECT_EQ(WriteProvenanceEvent(clip),
              WriteJsonObjectText([&](JsonWriter& writer) { WriteProjectEventJson(writer, clip, {}); }));
}

TEST(ProvenanceJson, ShapesAndUserShapeIndicesStayAsStored) {
    struct ShapeCase {
        const char* text;
        int shape;
        int userShapeIdx;
    };
    // The last two rows sit on either side of a limit: 1073741823 (2^30 - 1) is kept as an index,
    // and 1073741824 reads as -1. Shape 9 shows that an unknown shape number falls back to Spot.
    const ShapeCase cases[] = {
        {R"({"shape": 2, "userShapeIdx": 7})", kShapeContour, 7},  // no legacy shape rule
        {R"({"shape": 4})", kShapeSpot, -1},                      // Scatter reads as Spot
        {R"({"shape": 9, "userShapeIdx": 1073741823})", kShapeSpot, 1073741823},
        {R"({"shape": 6, "userShapeIdx": 1073741824})", kShapeBed, -1},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.text);
        FileIdRegistry registry;
        const Event event = ReadProvenanceEvent(c.text, registry);
        EXPECT_EQ(event.shape, c.shape);
        EXPECT_EQ(event.userShapeIdx, c.userShapeIdx);
    }
    // The same text through the legacy rule of old project files.
    Event legacy;
    InitEvent(legacy);
    FileIdRegistry registry;
    // With the legacy flag on, a stored 2 becomes Bloom with alloy set, whereas the first row
    // above reads the same 2 as Contour.
    ParseEventJson(legacy, ParseJsonText(R"({"shape": 2})"), true, 2, registry);
    EXPECT_EQ(legacy.shape, kShapeBloom);
    EXPECT_TRUE(legacy.alloy);
}

// A record without ids hashes the files it names: a missing file and a FIFO both leave the id empty,
// and the FIFO is never opened for a blocking read.
TEST(ProvenanceJson, FilesWithoutStoredIdsAreHashedOnlyWhenRegular) {
    qvtest::TempDir dir;
    // Nothing ever opens this FIFO for writing, so a blocking open for reading would hang the test
    // instead of failing it.
    const std::string fifo = (dir.path() / "pipe.wav").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string missing = (dir.path() / "missing.wav").string();
    for (const std::string& path : {fifo, missing}) {
        SCOPED_TRACE(path);
        FileIdRegistry registry;
        // The path is spliced in without JSON escaping, so it must contain no quote or backslash.
        const std::string text = std::string(R"({"shape": 6, "pinnedFiles": [")") + path + R"("]})";
        const Event event = ReadProvenanceEvent(text, registry);
        ASSERT_EQ(event.pinnedFiles.size(), 1u);
        EXPECT_EQ(event.pinnedFiles[0], path);
        // The id list keeps step with the file list: one path without a stored id gives one empty
        // id, not an empty list.
        ASSERT_EQ(event.pinnedFileIds.size(), 1u);
        EXPECT_EQ(event.pinnedFileIds[0], "");

        LayerSource source;
        ParseLayerSourceJson(ParseJsonText(std::string(R"({"filepath": ")") + path + R"("})"), source, registry);
        EXPECT_EQ(source.filepath, path);
        EXPECT_EQ(source.fileId, "");
        // Neither parse may leave an entry behind for a file that could not be hashed.
        EXPECT_TRUE(registry.entries.empty());
    }
}

TEST(ProvenanceJson, FileRefsListKnownAndUnknownIdsAndNothingForNone) {
    FileIdRegistry registry;
    // The size is larger than 32 bits can hold, so a narrowing anywhere on the way out would show.
    RegisterFileRef(FileRef{"00000000000000a1", "/lib/a.wav", 0x1234, 987654321012ull, 0}, registry);
    // The list is written between two other members, so that an empty id set can be shown to leave
    // no key and no stray comma.
    auto write = [&](const std::set<std::string>& ids) {
        return WriteJsonObjectText([&](JsonWriter& writer) {
            writer.WriteInt("before", 1);
            WriteFileRefsJson(writer, "fileRefs", ids, nullptr, registry);
            writer.WriteInt("after", 2);
        });
    };
    EXPECT_EQ(write({}), "{\n  \"before\": 1,\n  \"after\": 2\n}");

    // std::set sorts its strings, so "...a1" comes before "...ff" although it is given second; the
    // known id is therefore element 0.
    const JsonValue refs = ParseJsonText(write({"00000000000000ff", "00000000000000a1"})).GetMember("fileRefs");
    ASSERT_EQ(refs.elements().size(), 2u);
    const JsonValue& known = refs.elements()[0];
    EXPECT_EQ(known.GetMember("id").text(), "00000000000000a1");
    // The hash is written as hexadecimal padded to 16 digits, so 0x1234 gains twelve leading
    // zeros.
    EXPECT_EQ(known.GetMember("hash").text(), "0000000000001234");
    EXPECT_EQ(known.GetMember("size").text(), "987654321012");  // a string of decimal digits
    EXPECT_EQ(known.GetMember("path").text(), "/lib/a.wav");
    const JsonValue& unknown = refs.elements()[1];
    // An id the registry does not know is still listed, with an empty path and without hash or
    // size.
    EXPECT_EQ(qvtest::JsonMemberKeys(unknown), (std::vector<std::string>{"id", "path"}));
    EXPECT_EQ(unknown.GetMember("path").text(), "");
}

}  // namespace
