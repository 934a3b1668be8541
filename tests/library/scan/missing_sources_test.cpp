// The list of project sources whose file id no longer resolves.

#include "library/scan/missing_sources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/records/sound_library.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace {

// The id and the path are given separately because the tests need layers with one and not the
// other.
Layer SourceLayer(int eventIndex, const std::string& id, const std::string& path) {
    Layer layer;
    layer.eventIdx = eventIndex;
    layer.fileId = id;
    layer.filepath = path;
    return layer;
}

// The document, the library and the id registry are separate members because the collection reads
// all three: sources from the document, palette counts from the library and resolved ids from the
// registry.
class MissingSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        present_ = dir_.File("present.wav");
        // Four bytes are enough, since a source counts as present when its file is there; nothing
        // in these tests decodes audio.
        ASSERT_TRUE(qvtest::WriteFileBytes(present_, "RIFF"));
        // Three events make the indexes 0 to 2 used by the layers valid.
        document_.events.resize(3);
    }

    qvtest::TempDir dir_;
    std::string present_;
    ProjectDocument document_;
    SoundLibrary library_;
    FileIdRegistry registry_;
};

TEST_F(MissingSourcesTest, CountsEventsPerMissingIdAndSortsByName) {
    const std::string gone = dir_.File("zeta.wav");
    // Id a1 is used by two layers of event 0 and so counts one event. Id b2 is used in events 1
    // and 2 and counts two, although its second layer has no path. The c3 layer has an existing
    // file, and the last layer has no id; neither gives a row.
    document_.layers = {SourceLayer(0, "00000000000000a1", gone), SourceLayer(0, "00000000000000a1", gone),
                        SourceLayer(1, "00000000000000b2", dir_.File("alpha.wav")),
                        SourceLayer(2, "00000000000000b2", ""), SourceLayer(1, "00000000000000c3", present_),
                        SourceLayer(2, "", dir_.File("noid.wav"))};
    const std::vector<MissingSourceRow> rows = CollectMissingSources(document_, library_, registry_);
    ASSERT_EQ(rows.size(), 2u);
    // The rows are ordered by name and not by id or first use: alpha.wav comes first although
    // zeta.wav is met earlier in the layers.
    EXPECT_EQ(rows[0].name, "alpha.wav");
    EXPECT_EQ(rows[0].fileId, "00000000000000b2");
    EXPECT_EQ(rows[0].eventCount, 2);
    EXPECT_EQ(rows[1].name, "zeta.wav");
    EXPECT_EQ(rows[1].eventCount, 1) << "two layers of one event count once";
    EXPECT_EQ(rows[1].path, gone);
}

TEST_F(MissingSourcesTest, AlloySourcesPinnedFilesAndUnknownNames) {
    // The layer's own file exists, so the row that appears can only stem from the second source,
    // alloyHigh, which has its own id and path.
    Layer alloy = SourceLayer(0, "00000000000000a1", present_);
    alloy.procMode = kProcAlloy;
    alloy.alloyHigh.fileId = "00000000000000d4";
    alloy.alloyHigh.filepath = dir_.File("high.wav");
    document_.layers = {alloy, SourceLayer(1, "00000000000000e5", "")};
    // A Bed member counts whether or not the event is pinned; a Clip file only when pinned.
    document_.events[1].pinnedFiles = {dir_.File("member.wav")};
    document_.events[1].pinnedFileIds = {"00000000000000f6"};
    std::strcpy(document_.events[2].pinnedFile, dir_.File("clip.wav").c_str());
    document_.events[2].pinnedFileId = "00000000000000a7";
    // The id d4 stands in two rows of the first palette and one of the second. The expected count
    // is 2, where counting rows would give 3.
    library_.palettes.resize(2);
    library_.palettes[0].files.push_back({.path = "/x.wav", .fileId = "00000000000000d4"});
    library_.palettes[0].files.push_back({.path = "/y.wav", .fileId = "00000000000000d4"});
    library_.palettes[1].files.push_back({.path = "/z.wav", .fileId = "00000000000000d4"});

    std::vector<MissingSourceRow> rows = CollectMissingSources(document_, library_, registry_);
    ASSERT_EQ(rows.size(), 3u);
    // Id e5 has no path to take a name from, so a placeholder is shown. Its opening bracket sorts
    // before letters, which puts it at index 0.
    EXPECT_EQ(rows[0].name, "(unknown file)");
    EXPECT_EQ(rows[0].paletteCount, 0);
    EXPECT_EQ(rows[1].name, "high.wav");
    EXPECT_EQ(rows[1].paletteCount, 2) << "palettes, not rows";
    EXPECT_EQ(rows[2].name, "member.wav");

    // Nothing but the flag changes between the two collections, so the added clip.wav row is due
    // to pinning alone.
    document_.events[2].pinned = true;
    rows = CollectMissingSources(document_, library_, registry_);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, "(unknown file)");
    EXPECT_EQ(rows[1].name, "clip.wav");

    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("high.wav"), "RIFF"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("member.wav"), "RIFF"));
    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("clip.wav"), "RIFF"));
    // Needed after the files are written: the registry has already seen these ids fail, and
    // raising the generation makes it look them up again. The one row left is e5, which has no
    // path that could come back.
    RaiseFileIdGeneration(registry_);  // as a recheck of missing files does
    rows = CollectMissingSources(document_, library_, registry_);
    ASSERT_EQ(rows.size(), 1u) << "files that came back resolve again";
}

}  // namespace
