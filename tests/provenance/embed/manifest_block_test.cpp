/*
 * Checks the manifest, a JSON record of events and layers that is deflated, written as base64 and
 * wrapped in a tagged block for an iXML document. The tests build a block, read it back into a
 * ProvenanceInfo and compare, or read damaged text and expect the record unchanged. The IXMLBlocks
 * tests place the block beside the recipe and watch the byte budget of the whole document.
 * Builders and reader report on stdout, so their output is captured, either to compare it or to
 * keep the log quiet; one capture has to end before the next starts.
 */
#include "provenance/embed/manifest_block.h"

#include "foundation/fixed_text.h"
#include "foundation/json_lookup.h"
#include "project/project_document.h"
#include "foundation/text_encoding.h"
#include "provenance/embed/ixml_blocks.h"
#include "provenance/embed/recipe_block.h"
#include "provenance_records.h"
#include "support/json_text.h"
#include "xml_check.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qvtest::JsonMemberKeys;
using qvtest::ParseJsonText;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A small project: events of every kind, each with layers that name it by index.
struct SmallProject {
    std::vector<Event> events = provtest::EventsOfEveryKind();
    std::vector<Layer> layers;
    SmallProject() {
        const std::vector<Layer> modes = provtest::LayersOfEveryMode();
        for (std::size_t e = 0; e < events.size(); ++e) {
            for (std::size_t m = 0; m < 2; ++m) {
                Layer layer = modes[(e + m) % modes.size()];
                layer.eventIdx = int(e);
                layer.startTime = events[e].time + 0.25f * float(m);
                layers.push_back(layer);
            }
        }
    }
};

std::string Base64OfText(const std::string& text) {
    return EncodeBase64(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string DeflatedBase64(const std::string& text) {
    // compressBound gives room for the worst case, and compress2 then lowers length to the bytes
    // written, so only those are encoded.
    uLongf length = compressBound(uLong(text.size()));
    std::vector<Bytef> out(length);
    compress2(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9);
    return EncodeBase64(out.data(), length);
}

std::string ManifestBlockOf(const std::string& codec, const std::string& base64) {
    return "<QUORVANE_MANIFEST enc=\"" + codec + "\">" + base64 + "</QUORVANE_MANIFEST>";
}

// Runs a builder whose result alone matters and throws its messages away. GoogleTest allows one
// stdout capture at a time, so this must not be called while a test holds a capture of its own.
std::string BuildQuietly(const std::function<std::string()>& build) {
    CaptureStdout();
    std::string text = build();
    GetCapturedStdout();
    return text;
}

TEST(ManifestBlock, SmallProjectReadsBackWithRebasedEventTimes) {
    const SmallProject project;
    // The manifest stores event times relative to t0 but layer times as they are, so a reader
    // needs t0 to line the two up again.
    const float t0 = 0.5f;
    CaptureStdout();
    const std::string block =
        BuildManifestBlock(project.events, project.layers, {}, t0, "0123456789abcdef0123456789abcdef", {});
    const std::string said = GetCapturedStdout();
    ASSERT_NE(block, "");
    // rfind with position 0 can match only at the start of the string, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(block.rfind("<QUORVANE_MANIFEST enc=\"deflate\">", 0), 0u);
    EXPECT_EQ(said.rfind("[Manifest] " + std::to_string(project.layers.size()) + " block(s), ", 0), 0u) << said;
    EXPECT_NE(said.find(" b64 (enc=deflate)\n"), std::string::npos);

    FileIdRegistry registry;
    ProvenanceInfo info;
    ASSERT_TRUE(ReadManifestFromIXML(block, info, registry));
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.printId, "0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(info.appVersion.empty());
    EXPECT_EQ(info.t0, t0);
    ASSERT_EQ(info.events.size(), project.events.size());
    for (std::size_t i = 0; i < project.events.size(); ++i) {
        SCOPED_TRACE("event " + std::to_string(i));
        Event expected = project.events[i];
        expected.time -= t0;  // nested bounce sources keep their times
        provtest::ExpectSameEvent(expected, info.events[i]);
    }
    ASSERT_EQ(info.layers.size(), project.layers.size());
    for (std::size_t i = 0; i < project.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        provtest::ExpectSameLayer(project.layers[i], info.layers[i]);  // start times stay absolute
    }

    // A second block read into the same record comes after what it holds, which stays as it was.
    ASSERT_TRUE(ReadManifestFromIXML(block, info, registry));
    ASSERT_EQ(info.events.size(), 2 * project.events.size());
    ASSERT_EQ(info.layers.size(), 2 * project.layers.size());
    for (std::size_t copy = 0; copy < 2; ++copy) {
        for (std::size_t i = 0; i < project.events.size(); ++i) {
            SCOPED_TRACE("copy " + std::to_string(copy) + ", event " + std::to_string(i));
            Event expected = project.events[i];
            expected.time -= t0;
            provtest::ExpectSameEvent(expected, info.events[copy * project.events.size() + i]);
        }
        for (std::size_t i = 0; i < project.layers.size(); ++i) {
            SCOPED_TRACE("copy " + std::to_string(copy) + ", layer " + std::to_string(i));
            provtest::ExpectSameLayer(project.layers[i], info.layers[copy * project.layers.size() + i]);
        }
    }
}

// Selected layers keep the order of the layer list, while their new eventIdx is the position of
// their event in the selection. With {7, 12}, L0 and L2 of event 12 get 1 and L3 of event 7 gets
// 0. An empty selection means all layers, so the owners 99 and -1 come through too.
TEST(ManifestBlock, SelectionRenumbersTheLayersOfTheListedEvents) {
    std::vector<Layer> layers(6);
    const int owners[] = {12, 3, 12, 7, 99, -1};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        layers[i].eventIdx = owners[i];
        layers[i].name = "L" + std::to_string(i);
    }
    struct SelectCase {
        const char* name;
        std::vector<int> eventIndices;
        std::vector<std::string> names;
        std::vector<int> eventIdx;
    };
    const SelectCase cases[] = {
        {"one event", {12}, {"L0", "L2"}, {0, 0}},
        {"a selection in its order", {7, 12}, {"L0", "L2", "L3"}, {1, 1, 0}},
        {"a repeated index takes its last position", {12, 3, 12}, {"L0", "L1", "L2"}, {2, 1, 2}},
        {"all, unchanged", {}, {"L0", "L1", "L2", "L3", "L4", "L5"}, {12, 3, 12, 7, 99, -1}},
        {"no layer of the events", {5}, {}, {}},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Layer> selected = SelectLayersForManifest(layers, c.eventIndices);
        std::vector<std::string> names;
        std::vector<int> eventIdx;
        for (const Layer& layer : selected) {
            names.push_back(layer.name);
            eventIdx.push_back(layer.eventIdx);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(eventIdx, c.eventIdx);
    }

    // A one-event manifest of event 12: its layers at position 0, its time relative to t0.
    std::vector<Event> one(1);
    InitEvent(one[0]);
    one[0].time = 20.0f;
    // The event vector holds that one event while the layers still carry the project's numbers;
    // without the selection {12} their eventIdx of 12 would point past its end.
    const std::string block = BuildQuietly([&] { return BuildManifestBlock(one, layers, {}, 15.0f, "", {12}); });
    FileIdRegistry registry;
    ProvenanceInfo info;
    ASSERT_TRUE(ReadManifestFromIXML(block, info, registry));
    ASSERT_EQ(info.layers.size(), 2u);
    EXPECT_EQ(info.layers[0].eventIdx, 0);
    EXPECT_EQ(info.layers[1].eventIdx, 0);
    ASSERT_EQ(info.events.size(), 1u);
    EXPECT_EQ(info.events[0].time, 5.0f);

    // Nothing to record: no block and no message.
    CaptureStdout();
    // Without layers there is no block, even though an event is given: first the layer list is
    // empty, then the selection {5} leaves none of the six.
    EXPECT_EQ(BuildManifestBlock(one, {}, {}, 0.0f, "", {}), "");
    EXPECT_EQ(BuildManifestBlock(one, layers, {}, 0.0f, "", {5}), "");
    EXPECT_EQ(GetCapturedStdout(), "");
}

// The members printId and fileRefs appear only with something to hold: the empty id and the layer
// without a fileId leave both out of the first JSON. The exact text of its start and end is pinned
// as well, final line feed included.
TEST(ManifestBlock, JsonMembersAndTheirConditions) {
    std::vector<Event> events(1);
    InitEvent(events[0]);
    std::vector<Layer> layers(1);
    layers[0].eventIdx = 0;
    const std::vector<std::string> bare = {"qv_manifest_version", "app", "app_version", "t0", "events", "results"};
    const std::string plain = BuildManifestJson(events, layers, {}, 1.5f, "");
    EXPECT_EQ(JsonMemberKeys(ParseJsonText(plain)), bare);
    EXPECT_EQ(plain.rfind("{\n  \"qv_manifest_version\": 1,\n  \"app\": \"Quorvane\",\n", 0), 0u);
    EXPECT_EQ(plain.substr(plain.size() - 3), "\n}\n");

    // Two layers of one file give one reference; the extra ids join them.
    layers.push_back(layers[0]);
    layers[0].fileId = layers[1].fileId = "00000000000000a1";
    const std::string full = BuildManifestJson(events, layers, {"00000000000000b2"}, 1.5f, "feed");
    const JsonValue root = ParseJsonText(full);
    EXPECT_EQ(JsonMemberKeys(root), (std::vector<std::string>{"qv_manifest_version", "app", "app_version",
                                                              "printId", "t0", "events", "results", "fileRefs"}));
    const auto refs = root.GetMember("fileRefs").elements();
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].GetMember("id").text(), "00000000000000a1");
    EXPECT_EQ(refs[1].GetMember("id").text(), "00000000000000b2");
}

// Layers whose one name of random letters makes the deflated payload `bytes` long, found by search:
// the compressed size grows by about three quarters of a byte per letter.
std::vector<Layer> LayersWithDeflatedSize(std::size_t bytes) {
    // The seed is fixed and the standard defines this generator's numbers, so each run gets the
    // same letters. An alphabet of 64 means six random bits per letter, which is why deflate
    // cannot get much below 3/4 byte for each.
    std::mt19937 random(1234);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string letters(std::size_t(bytes * 3 / 2), ' ');
    for (char& c : letters) c = alphabet[random() % 64];
    std::vector<Layer> layers(1);
    // Measures by building the real payload: the deflated size is the length after the base64 is
    // undone. It also leaves the tried name in layers, and the search relies on that, returning
    // layers straight after the call that hit the size.
    auto sizeWith = [&](std::size_t count) {
        layers[0].name = letters.substr(0, count);
        std::string codec;
        const std::string base64 = EncodeManifestPayload(BuildManifestJson({}, layers, {}, 0.0f, ""), codec);
        return DecodeBase64(base64).size();
    };
    // Steps of the size's distance in letters get close; then the letters around are tried one by one.
    std::size_t high = bytes * 4 / 3;
    // The first try is 4/3 letters per wanted byte, 900,000 for 675,000 bytes. Each round then
    // moves by the remaining gap at the same rate: 300 bytes short adds 400 letters. The signed
    // type lets the count go down as well when the size is too large.
    for (int round = 0; round < 8; ++round) {
        const long missing = long(bytes) - long(sizeWith(high));
        if (missing == 0) return layers;
        high = std::size_t(long(high) + missing * 4 / 3);
    }
    // Deflate does not grow by the same amount with each letter, so the rounds can hover around
    // the goal. This walks outwards from the last count, one letter up and one down, up to 63 each
    // way.
    for (std::size_t step = 0; step < 64; ++step) {
        if (sizeWith(high + step) == bytes) return layers;
        if (step > 0 && step < high && sizeWith(high - step) == bytes) return layers;
    }
    ADD_FAILURE() << "no name gives " << bytes << " deflated bytes";
    return layers;
}

TEST(ManifestBlock, EmbedsUpToThePayloadLimitAndNoMore) {
    struct ManifestLimitCase {
        std::size_t deflatedBytes;
        std::size_t base64Chars;
        bool embedded;
    };
    // 675,000 deflated bytes give exactly 900,000 base64 characters.
    const ManifestLimitCase cases[] = {{675000, 900000, true}, {675001, 900004, false}};
    // One byte more starts a new group of three, which costs four characters with padding: 675,001
    // bytes make 225,001 groups and 900,004 characters. So the limit itself still embeds and the
    // next possible length does not.
    for (const ManifestLimitCase& c : cases) {
        SCOPED_TRACE(c.deflatedBytes);
        const std::vector<Layer> layers = LayersWithDeflatedSize(c.deflatedBytes);
        // The arguments match those in LayersWithDeflatedSize; another id, t0 or event would
        // change the JSON and with it the size that was searched for.
        const std::size_t jsonBytes = BuildManifestJson({}, layers, {}, 0.0f, "").size();
        CaptureStdout();
        const std::string block = BuildManifestBlock({}, layers, {}, 0.0f, "", {});
        const std::string said = GetCapturedStdout();
        if (c.embedded) {
            // 33 is the length of the opening tag with the deflate codec, 20 that of the closing
            // tag.
            EXPECT_EQ(block.size(), 33 + c.base64Chars + 20);
            EXPECT_EQ(said, "[Manifest] 1 block(s), " + std::to_string(jsonBytes) + " JSON -> " +
                                std::to_string(c.base64Chars) + " b64 (enc=deflate)\n");
        } else {
            // Over the limit nothing is cut to fit: the caller gets an empty string, the same as
            // for a project without layers, and only the message tells the two apart.
            EXPECT_EQ(block, "");
            EXPECT_EQ(said, "[Manifest] too large to embed (" + std::to_string(c.base64Chars) + " b64 bytes from " +
                                std::to_string(jsonBytes) +
                                " JSON, enc=deflate, 1 blocks) - skipping; the recipe still travels\n");
        }
    }
}

TEST(ManifestBlock, CodecsAndTagFormsThatRead) {
    std::vector<Layer> layers(1);
    layers[0].name = "only";
    const std::string json = BuildManifestJson({}, layers, {}, 2.0f, "");
    const std::string raw = Base64OfText(json);
    const std::string deflated = DeflatedBase64(json);
    // Each text is a form the reader has to accept. A missing or empty enc means raw. In the row
    // with line breaks the payload is cut after 10 and 17 characters, inside base64 groups of
    // four, so the breaks have to be skipped before the characters are grouped.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"deflate", ManifestBlockOf("deflate", deflated)},
        {"raw", ManifestBlockOf("raw", raw)},
        {"empty codec", ManifestBlockOf("", raw)},
        {"no enc attribute", "<QUORVANE_MANIFEST>" + raw + "</QUORVANE_MANIFEST>"},
        {"spacing around the payload", "<QUORVANE_MANIFEST enc=\"raw\">\r\n\t " + raw + " \n</QUORVANE_MANIFEST>"},
        {"line breaks inside the payload",
         ManifestBlockOf("deflate", deflated.substr(0, 10) + "\r\n" + deflated.substr(10, 7) + " " + deflated.substr(17))},
        {"first of two blocks",
         "<BWFXML>" + ManifestBlockOf("raw", raw) + ManifestBlockOf("raw", Base64OfText("{\"results\": [{}, {}]}")) +
             "</BWFXML>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdRegistry registry;
        ProvenanceInfo info;
        ASSERT_TRUE(ReadManifestFromIXML(c.text, info, registry));
        ASSERT_EQ(info.layers.size(), 1u);
        EXPECT_EQ(info.layers[0].name, "only");
        EXPECT_EQ(info.t0, 2.0f);
    }
}

// A zlib stream of `count` zero bytes: a few kilobytes that inflate to anything asked.
std::string BombBase64(std::size_t count) {
    // Zero-initialised because deflateInit reads the allocator fields; null there selects zlib's
    // own allocator.
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<Bytef> zeros(1 << 20, 0);
    std::vector<Bytef> out(deflateBound(&stream, uLong(count)) / 64 + 4096);
    std::vector<Bytef> all;
    std::size_t left = count;
    int flush = Z_NO_FLUSH;
    // The last chunk is handed over with Z_FINISH, which makes deflate write the end of the stream
    // and its checksum. As a do loop this runs once even for a count of 0 and still gives a
    // complete stream.
    do {
        const std::size_t chunk = std::min(left, zeros.size());
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = zeros.data();
        stream.avail_in = uInt(chunk);
        // A full output buffer means deflate may hold more output, so it is called again with an
        // empty one. Once room is left over, the chunk has been used up and the next can be set.
        do {
            stream.next_out = out.data();
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            all.insert(all.end(), out.data(), out.data() + (out.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return EncodeBase64(all.data(), all.size());
}

TEST(ManifestBlock, UnreadableManifestsLeaveTheRecordAlone) {
    std::vector<Layer> layers(1);
    const std::string json = BuildManifestJson({}, layers, {}, 0.0f, "");
    const std::string deflated = DeflatedBase64(json);
    std::string corrupt = deflated;
    // Another base64 letter keeps the text decodable and its length the same. Index 20 opens the
    // sixth group of four, so the change falls in the byte at offset 15 of the zlib stream, past
    // its two-byte header, and only inflating can notice it.
    corrupt[20] = corrupt[20] == 'A' ? 'B' : 'A';
    // One event but an empty results list: the block has to be refused, and the event must not
    // reach the record before that is known.
    const std::string eventsOnly = R"({"qv_manifest_version": 1, "events": [{"time": 1}], "results": []})";
    const std::string inflateFailed = "[Manifest] inflate failed - payload unreadable\n";
    // Damage to the tags, the base64 or the JSON is refused in silence; here only an unknown codec
    // or a failed inflate prints a line. The truncated row rounds half the length down to a
    // multiple of four, 404 giving 200, so that the base64 stays whole and the zlib stream alone
    // is short. A tab is accepted around the payload but not inside it.
    const struct {
        const char* name;
        std::string text;
        std::string said;
    } cases[] = {
        {"no block", "<BWFXML/>", ""},
        {"opening tag never closed", "<QUORVANE_MANIFEST enc=\"raw\"", ""},
        {"no closing tag", "<QUORVANE_MANIFEST enc=\"deflate\">" + deflated, ""},
        {"empty payload", ManifestBlockOf("deflate", " \r\n"), ""},
        {"character outside base64", ManifestBlockOf("deflate", deflated.substr(0, 12) + "!" + deflated.substr(12)), ""},
        {"tab inside the base64", ManifestBlockOf("deflate", deflated.substr(0, 12) + "\t" + deflated.substr(12)), ""},
        {"unknown codec", ManifestBlockOf("gzip", deflated),
         "[Manifest] unknown payload codec \"gzip\" - cannot read\n"},
        {"codec in another case", ManifestBlockOf("DEFLATE", deflated),
         "[Manifest] unknown payload codec \"DEFLATE\" - cannot read\n"},
        {"truncated deflate data", ManifestBlockOf("deflate", deflated.substr(0, deflated.size() / 2 / 4 * 4)),
         inflateFailed},
        {"corrupt deflate data", ManifestBlockOf("deflate", corrupt), inflateFailed},
        {"raw bytes under the deflate codec", ManifestBlockOf("deflate", Base64OfText(json)), inflateFailed},
        // Inflates to 80 MiB, past the cap: refused without growing the output further.
        {"decompression bomb", ManifestBlockOf("deflate", BombBase64(std::size_t(80) << 20)), inflateFailed},
        {"not an object", ManifestBlockOf("raw", Base64OfText("[]")), ""},
        {"damaged raw JSON", ManifestBlockOf("raw", Base64OfText(json.substr(0, json.size() / 2))), ""},
        {"events without layers", ManifestBlockOf("raw", Base64OfText(eventsOnly)), ""},
        {"no results member", ManifestBlockOf("deflate", DeflatedBase64(R"({"events": []})")), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileIdRegistry registry;
        ProvenanceInfo info;
        // The record starts with contents of its own, so a reader that clears or fills it before
        // it has accepted the block is caught.
        info.layers.resize(1);
        info.layers[0].name = "kept";
        info.printId = "kept";
        CaptureStdout();
        EXPECT_FALSE(ReadManifestFromIXML(c.text, info, registry));
        EXPECT_EQ(GetCapturedStdout(), c.said);
        ASSERT_EQ(info.layers.size(), 1u);
        EXPECT_EQ(info.layers[0].name, "kept");
        EXPECT_TRUE(info.events.empty());
        EXPECT_EQ(info.printId, "kept");
        EXPECT_FALSE(info.valid);
    }
}

TEST(ManifestBlock, PayloadCodecRoundTripsAndFallsBackNowhereElse) {
    const std::string json = BuildManifestJson({}, std::vector<Layer>(3), {}, 0.0f, "");
    std::string codec;
    const std::string base64 = EncodeManifestPayload(json, codec);
    EXPECT_EQ(codec, "deflate");
    std::string back;
    ASSERT_TRUE(DecodeManifestPayload(base64, codec, back));
    EXPECT_EQ(back, json);
    // The string back still holds the JSON from the call before, so equality here also shows that
    // decoding replaces the output instead of adding to it.
    ASSERT_TRUE(DecodeManifestPayload(Base64OfText(json), "raw", back));
    EXPECT_EQ(back, json);
    EXPECT_FALSE(DecodeManifestPayload("", "raw", back));

    // A large, well-compressing JSON needs the output to grow several times past its first guess.
    std::vector<Layer> many(5000);
    const std::string large = BuildManifestJson({}, many, {}, 0.0f, "");
    const std::string packed = EncodeManifestPayload(large, codec);
    // Checks the test's own premise: the JSON has to be more than 64 times its packed size, for
    // 10,000 packed bytes more than 640,000, or the decoding below would not put the growth of its
    // output to the test.
    ASSERT_GT(large.size(), DecodeBase64(packed).size() * 16 * 4);
    ASSERT_TRUE(DecodeManifestPayload(packed, codec, back));
    EXPECT_EQ(back, large);
}

// File references in a manifest name where the writer's files lay; they never move an id this
// machine already knows, and out-of-range indices pass through as stored.
TEST(ManifestBlock, ForeignFileRefsDoNotReplaceKnownPaths) {
    FileIdRegistry registry;
    RegisterFileRef(FileRef{"00000000000000a1", "/here/a.wav", 0x11, 100, 0}, registry);
    const std::string json = R"({"fileRefs": [
        {"id": "00000000000000a1", "hash": "0000000000000011", "size": "100", "path": "X:/there/a.wav"},
        {"id": "00000000000000b2", "hash": "0000000000000022", "size": 200, "path": "X:/there/b.wav"}],
        "events": [{"userShapeIdx": 40}],
        "results": [{"fileId": "00000000000000a1", "filepath": "X:/there/a.wav", "eventIdx": 57}]})";
    ProvenanceInfo info;
    ASSERT_TRUE(ReadManifestFromIXML(ManifestBlockOf("raw", Base64OfText(json)), info, registry));
    FileRef known;
    ASSERT_TRUE(FindFileRef("00000000000000a1", known, registry));
    EXPECT_EQ(known.path, "/here/a.wav");
    FileRef learnt;
    ASSERT_TRUE(FindFileRef("00000000000000b2", learnt, registry));
    EXPECT_EQ(learnt.path, "X:/there/b.wav");
    EXPECT_EQ(learnt.hash, 0x22u);
    EXPECT_EQ(learnt.size, 0u);  // a size must be a string of digits
    EXPECT_EQ(info.layers[0].filepath, "X:/there/a.wav");
    EXPECT_EQ(info.layers[0].eventIdx, 57);
    EXPECT_EQ(info.events[0].userShapeIdx, 40);
    // The consumers today check the range: a selection leaves the layer out, and a shape name falls
    // back to the built-in shape.
    EXPECT_TRUE(SelectLayersForManifest(info.layers, {0}).empty());
    ProjectDocument document;
    // Two user shapes make index 1 valid and the stored 40 invalid, so the same event shows both
    // outcomes.
    document.userShapes.resize(2);
    CopyFixedText(document.userShapes[1].name, "Mine");
    EXPECT_STREQ(GetEventShapeName(document, info.events[0]), "Spot");
    info.events[0].userShapeIdx = 1;
    EXPECT_STREQ(GetEventShapeName(document, info.events[0]), "Mine");
}

// The same text BuildIXMLWithManifest starts from when it is given an empty host. The first test
// below compares against it byte for byte, so the two have to change together.
const std::string kSkeleton =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<BWFXML>\n"
    "  <IXML_VERSION>1.5</IXML_VERSION>\n"
    "  <PROJECT>Quorvane</PROJECT>\n"
    "</BWFXML>\n";

// A host of exactly `bytes` bytes: the skeleton with a note of filler before its closing tag.
std::string HostOfSize(std::size_t bytes, const std::string& recipeBlock = "") {
    std::string host = kSkeleton;
    const std::string recipeLine = recipeBlock.empty() ? "" : "  " + recipeBlock + "\n";
    // Counts all but the filler, including the two spaces and the line feed around each inserted
    // line. bytes must be at least this much, as the difference below is unsigned.
    const std::size_t fixed = host.size() + recipeLine.size() + std::string("  <NOTE></NOTE>\n").size();
    EXPECT_GE(bytes, fixed);
    host.insert(host.rfind("</BWFXML>"), "  <NOTE>" + std::string(bytes - fixed, 'n') + "</NOTE>\n" + recipeLine);
    EXPECT_EQ(host.size(), bytes);
    return host;
}

TEST(IXMLBlocks, EmptyHostGetsTheSkeletonAndBlocksComeInOrder) {
    const SmallProject project;
    const std::string manifest =
        BuildQuietly([&] { return BuildManifestBlock(project.events, project.layers, {}, 0.0f, "", {}); });
    const std::string document = BuildQuietly(
        [&] { return BuildIXMLWithManifest("", project.events, project.layers, {}, 0.0f, "", {}); });
    std::string expected = kSkeleton;
    expected.insert(expected.rfind("</BWFXML>"), "  " + manifest + "\n");
    EXPECT_EQ(document, expected);
    EXPECT_EQ(provtest::CheckXmlWellFormed(document), "");

    // The variation export's order: the recipe, then the manifest, each on its own line.
    const std::string hosts[] = {kSkeleton, "<BWFXML></BWFXML>", "<BWFXML>\n  <A>1</A>\n</BWFXML>\n<!---->"};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        // Each block goes in just before the closing root tag, so the one added later ends up
        // below: inserting the recipe first is what puts it ahead of the manifest.
        const std::string withRecipe = BuildIXMLWithRecipe(host, project.events);
        const std::string both = BuildQuietly(
            [&] { return BuildIXMLWithManifest(withRecipe, project.events, project.layers, {}, 0.0f, "", {}); });
        // The host with an XML comment after its root skips the well-formedness check; the
        // position and reading checks below still apply to it.
        if (host.find("<!--") == std::string::npos) {
            EXPECT_EQ(provtest::CheckXmlWellFormed(both), "");
        }
        const std::size_t recipeAt = both.find("  <QUORVANE_RECIPE>");
        const std::size_t manifestAt = both.find("  <QUORVANE_MANIFEST enc=\"deflate\">");
        ASSERT_NE(recipeAt, std::string::npos);
        ASSERT_NE(manifestAt, std::string::npos);
        EXPECT_LT(recipeAt, manifestAt);
        EXPECT_LT(manifestAt, both.rfind("</BWFXML>"));
        std::vector<Event> events;
        ProvenanceInfo info;
        FileIdRegistry registry;
        EXPECT_TRUE(ReadRecipeFromIXML(both, events, registry));
        EXPECT_TRUE(ReadManifestFromIXML(both, info, registry));
    }

    // No closing root tag: no blocks. Two: before the last.
    const std::string unclosed = "<BWFXML>";
    EXPECT_EQ(BuildQuietly([&] { return BuildIXMLWithManifest(unclosed, project.events, project.layers, {}, 0, "", {}); }),
              unclosed);
    const std::string twice = BuildQuietly([&] {
        return BuildIXMLWithManifest("<BWFXML>\n</BWFXML>\n</BWFXML>\n", project.events, project.layers, {}, 0, "", {});
    });
    EXPECT_EQ(twice.rfind("<BWFXML>\n</BWFXML>\n  <QUORVANE_MANIFEST", 0), 0u);
}

TEST(IXMLBlocks, BudgetDropsTheRecipeFirstAndTheManifestSecond) {
    const SmallProject project;
    const std::string manifest =
        BuildQuietly([&] { return BuildManifestBlock(project.events, project.layers, {}, 0.0f, "", {}); });
    const std::string recipe = BuildRecipeBlock(project.events);
    // Four bytes are set aside beside the block while its indent and line feed take three, so a
    // host of this size gives a document one byte under the budget.
    const std::size_t roomForHost = kIXMLBudgetBytes - manifest.size() - 4;
    auto insert = [&](const std::string& host, std::string& said) {
        CaptureStdout();
        std::string document = BuildIXMLWithManifest(host, project.events, project.layers, {}, 0.0f, "", {});
        said = GetCapturedStdout();
        return document;
    };
    std::string said;

    // Exactly at the budget: inserted, nothing cut.
    const std::string atBudget = HostOfSize(roomForHost, recipe);
    std::string document = insert(atBudget, said);
    EXPECT_EQ(document.size(), kIXMLBudgetBytes - 1);  // two spaces, the block and a line feed
    EXPECT_NE(document.find("<QUORVANE_RECIPE>"), std::string::npos);
    EXPECT_EQ(provtest::CheckXmlWellFormed(document), "");

    // One byte over, with a recipe: the recipe goes, the manifest comes in.
    const std::string overWithRecipe = HostOfSize(roomForHost + 1, recipe);
    document = insert(overWithRecipe, said);
    EXPECT_NE(said.find("\n[Manifest] dropping the recipe to fit the manifest (" + std::to_string(roomForHost + 1) +
                        " + " + std::to_string(manifest.size()) +
                        " > 950000) - the manifest carries the same events\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(document.find("<QUORVANE_RECIPE>"), std::string::npos);
    EXPECT_EQ(document, BuildQuietly([&] {
                  return BuildIXMLWithManifest(ExtractRecipeBlock(overWithRecipe), project.events, project.layers, {},
                                               0.0f, "", {});
              }));
    EXPECT_EQ(provtest::CheckXmlWellFormed(document), "");

    // Without the recipe it fits exactly; one byte more and the host is returned byte for byte.
    const std::string fitsAlone = HostOfSize(roomForHost + recipe.size() + 3, recipe);
    EXPECT_EQ(ExtractRecipeBlock(fitsAlone).size(), roomForHost);
    document = insert(fitsAlone, said);
    EXPECT_EQ(document.size(), kIXMLBudgetBytes - 1);
    const std::string tooLarge = HostOfSize(roomForHost + recipe.size() + 4, recipe);
    document = insert(tooLarge, said);
    // Dropping the recipe was only a trial: when that does not make enough room, the host comes
    // back with the recipe still in it. The byte count in the message is that of the host without
    // it, roomForHost + 1.
    EXPECT_EQ(document, tooLarge);
    EXPECT_NE(said.find("\n[Manifest] will not fit the iXML budget even alone (" + std::to_string(manifest.size()) +
                        " b64) - skipping; " + std::to_string(roomForHost + 1) + "-byte host kept intact\n"),
              std::string::npos)
        << said;
    const std::string noRecipe = HostOfSize(roomForHost + 1);
    EXPECT_EQ(insert(noRecipe, said), noRecipe);
    EXPECT_NE(said.find("will not fit"), std::string::npos);
}

}  // namespace
