/*
 * Checks how CollectPrintSources turns the layers and events of a print into a list of source
 * files: the role and order of each source, when a repeat is dropped, and where path, hash, size
 * and library root come from. Layers and events are built in memory, and the paths are plain text
 * that need not exist on disk. The first two tests use an empty registry and no roots, so the
 * stored ids and paths come through unchanged; the last one fills both to show what they add or
 * replace.
 */
#include "provenance/ledger/print_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "project/event.h"
#include "project/layer.h"

namespace {

Layer SourceLayer(const std::string& id, const std::string& path) {
    Layer layer;
    // Has to run before the assignments, as it sets the defaults that the tests leave in place.
    InitLayer(layer);
    layer.fileId = id;
    layer.filepath = path;
    return layer;
}

Event PinnedEvent(const std::string& id, const std::string& path) {
    Event event;
    InitEvent(event);
    event.pinned = true;
    // Copies at most one byte less than the array holds, leaving its last byte as InitEvent set
    // it.
    std::strncpy(event.pinnedFile, path.c_str(), sizeof event.pinnedFile - 1);
    event.pinnedFileId = id;
    return event;
}

// "role fileId path" of each source, for compact comparison.
std::vector<std::string> Describe(const std::vector<PrintSource>& sources) {
    std::vector<std::string> lines;
    // An empty id leaves two spaces in a row, as in "pin  /sfx/bed2.wav".
    for (const PrintSource& s : sources) lines.push_back(s.role + " " + s.fileId + " " + s.path);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(PrintSourcesTest, RolesComeInLayerThenEventOrder) {
    FileIdRegistry registry;
    Layer alloy = SourceLayer("a0", "/sfx/base.wav");
    // The mode decides whether the three alloy files count. The region layer below also has an
    // alloyMid, but without this mode it is passed over.
    alloy.procMode = kProcAlloy;
    alloy.alloyMid = {"/sfx/mid.wav", "a1", 0.0f, 1.0f, "mid"};
    alloy.alloyHigh = {"/sfx/high.wav", "a2", 0.0f, 1.0f, "high"};
    alloy.alloyEnv = {"/sfx/env.wav", "a3", 0.0f, 1.0f, "env"};
    Layer region = SourceLayer("b0", "/sfx/b.wav");
    region.alloyMid = {"/sfx/ignored.wav", "zz", 0.0f, 1.0f, "not an alloy"};
    Event event = PinnedEvent("p0", "/sfx/pin.wav");
    event.pinnedFiles = {"/sfx/bed1.wav", "/sfx/bed2.wav", "/sfx/bed3.wav"};
    // Ids are matched to files by position: bed1 gets q1, while bed2 and bed3 are kept with empty
    // ids.
    event.pinnedFileIds = {"q1"};  // shorter than the file list
    const std::vector<PrintSource> sources = CollectPrintSources({alloy, region}, {event}, {}, registry);
    EXPECT_EQ(Describe(sources), (Lines {"primary a0 /sfx/base.wav", "alloyMid a1 /sfx/mid.wav",
                                          "alloyHigh a2 /sfx/high.wav", "alloyEnv a3 /sfx/env.wav",
                                          "primary b0 /sfx/b.wav", "pin p0 /sfx/pin.wav", "pin q1 /sfx/bed1.wav",
                                          "pin  /sfx/bed2.wav", "pin  /sfx/bed3.wav"}));
}

TEST(PrintSourcesTest, EachFileIsRecordedOncePerRole) {
    FileIdRegistry registry;
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        std::vector<Event> events;
        Lines expected;
    };
    // The pinned file and its id are still filled in, so only the flag keeps it out of the list.
    Event unpinned = PinnedEvent("p0", "/sfx/pin.wav");
    unpinned.pinned = false;
    // A repeat is judged by role together with the id, or the path when there is no id. The same
    // path with and without an id therefore gives two sources.
    const Case cases[] = {
        {"one file twice as primary", {SourceLayer("f1", "/a.wav"), SourceLayer("f1", "/a.wav")}, {},
         {"primary f1 /a.wav"}},
        {"one file as primary and as pin", {SourceLayer("f1", "/a.wav")}, {PinnedEvent("f1", "/a.wav")},
         {"primary f1 /a.wav", "pin f1 /a.wav"}},
        // Files without ids are told apart by their paths, so neither is lost.
        {"two id-less files", {SourceLayer("", "/a.wav"), SourceLayer("", "/b.wav"), SourceLayer("", "/a.wav")}, {},
         {"primary  /a.wav", "primary  /b.wav"}},
        {"an id-less file beside one with an id", {SourceLayer("", "/a.wav"), SourceLayer("f1", "/a.wav")}, {},
         {"primary  /a.wav", "primary f1 /a.wav"}},
        {"nothing to name", {SourceLayer("", "")}, {PinnedEvent("", "")}, {}},
        {"an event that is not pinned", {}, {unpinned}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(CollectPrintSources(c.layers, c.events, {}, registry)), c.expected) << c.what;
}

TEST(PrintSourcesTest, RegistryGivesHashSizeAndCurrentPath) {
    FileIdRegistry registry;
    RegisterFileRef({"00000000000000aa", "/new/SFX/Foley/steps.wav", 0x1234, 4096, 0}, registry);
    RegisterFileRef({"00000000000000bb", "", 0, 0, 0}, registry);
    // /new/SFX stands before /new/SFX/Foley and matches steps.wav too, so the expected "Foley"
    // shows that the deepest root wins, not the first.
    const std::vector<std::string> roots = {"/old/SFX", "/new/SFX", "/new/SFX/Foley"};
    const std::vector<PrintSource> sources = CollectPrintSources(
        {SourceLayer("00000000000000aa", "/old/SFX/steps.wav"), SourceLayer("00000000000000bb", "/old/SFX/b.wav"),
         SourceLayer("00000000000000cc", "/elsewhere/c.wav")},
        {}, roots, registry);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].path, "/new/SFX/Foley/steps.wav");
    // The signature is written as 16 hex digits, so 0x1234 is padded with zeros.
    EXPECT_EQ(sources[0].hash, "0000000000001234");
    EXPECT_EQ(sources[0].size, 4096u);
    EXPECT_EQ(sources[0].libraryRoot, "Foley");  // from the registry's path, not the stored one
    // Known without a signature or path: the stored path stays, no hash.
    EXPECT_EQ(sources[1].path, "/old/SFX/b.wav");
    EXPECT_EQ(sources[1].hash, "");
    EXPECT_EQ(sources[1].libraryRoot, "SFX");
    // Unknown id: kept with the stored path, empty hash and size 0.
    EXPECT_EQ(sources[2].path, "/elsewhere/c.wav");
    EXPECT_EQ(sources[2].hash, "");
    EXPECT_EQ(sources[2].size, 0u);
    // The path lies below none of the three roots, so the root's name stays empty.
    EXPECT_EQ(sources[2].libraryRoot, "");
}

}  // namespace
