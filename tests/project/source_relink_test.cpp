/*
 * Checks how stored source paths and file ids are brought back in line with a FileIdRegistry.
 * RelinkLayerSources goes from id to path: it rewrites a stored path when the registry knows a
 * present file for the id and no file is at the stored path. ResolvePinnedFileIds goes the other
 * way and fills in ids from the files at the paths. The tests work on real files in a temporary
 * folder, because both depend on which files exist.
 */
#include "project/source_relink.h"

#include "foundation/file_relink.h"
#include "foundation/fixed_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;
using qvtest::WriteFileBytes;

using qvtest::PutFile;

TEST(SourceRelink, RewritesEveryMovedSourceAndKeepsMissingOnes) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string a = PutFile(dir, "a.wav", "aaaa");
    const std::string b = PutFile(dir, "b.wav", "bbbbbb");
    const std::string idA = GetFileId(a, registry).id;
    const std::string idB = GetFileId(b, registry).id;
    const std::string idGone = "00000000000000c1";
    // Registered but never created, so the id is known while its file is missing.
    RegisterFileRef(FileRef{idGone, dir.File("never there.wav"), 77, 4}, registry);

    ProjectDocument document;
    document.layers.resize(1);
    // This reference and the one to the event stay valid only as long as the two vectors are not
    // resized.
    Layer& layer = document.layers[0];
    layer.filepath = "/old/a.wav";
    layer.fileId = idA;
    layer.alloyMid = LayerSource{"/old/b.wav", idB, 0, 0, ""};
    layer.alloyHigh = LayerSource{"/old/gone.wav", idGone, 0, 0, ""};
    layer.alloyEnv = LayerSource{"/no/id.wav", "", 0, 0, ""};
    document.events.resize(1);
    Event& event = document.events[0];
    CopyFixedText(event.pinnedFile, "/old/pinned a.wav");
    event.pinnedFileId = idA;
    event.pinnedFiles = {"/old/1.wav", "/old/2.wav", "/old/3.wav"};
    event.pinnedFileIds = {idB, idGone};  // shorter than the paths
    document.bannedFiles = {"/old/banned.wav"};
    document.bannedFileIds = {idB, idA};

    // The files move; the registry learns of it through a relink.
    const std::string movedA = dir.File("moved/a.wav");
    fs::create_directories(dir.File("moved"));
    fs::rename(a, movedA);
    // Renaming alone does not inform the registry. This call gives idA its new place, which the
    // relink below then hands out.
    ASSERT_EQ(RelinkFileRef(idA, movedA, registry), RelinkResult::Relinked);

    RelinkLayerSources(document, registry);
    EXPECT_EQ(layer.filepath, movedA);
    EXPECT_EQ(layer.alloyMid.filepath, b);
    EXPECT_EQ(layer.alloyHigh.filepath, "/old/gone.wav") << "a missing file keeps its stored path";
    EXPECT_EQ(layer.alloyEnv.filepath, "/no/id.wav");
    EXPECT_EQ(FixedTextView(event.pinnedFile), movedA);
    // Entry by entry: idB leads to b, idGone has no file and keeps its path, and the third path
    // has no id at all.
    EXPECT_EQ(event.pinnedFiles, (std::vector<std::string>{b, "/old/2.wav", "/old/3.wav"}));
    // The second banned id has no path beside it and must not add one.
    EXPECT_EQ(document.bannedFiles, std::vector<std::string>{b});
}

TEST(SourceRelink, PinnedFilesGetTheIdsTheyLack) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string a = PutFile(dir, "a.wav", "aaaa");
    // The copy has the same bytes as a.wav and is expected to get the same id, since identity
    // comes from the content and not from the name.
    const std::string copy = PutFile(dir, "copy of a.wav", "aaaa");
    const std::string idA = GetFileId(a, registry).id;

    Event event;
    event.pinnedFiles = {copy, dir.File("missing.wav"), "", a};
    event.pinnedFileIds = {"", "", "", "00000000000000d1", "surplus"};
    CopyFixedText(event.pinnedFile, copy);
    ResolvePinnedFileIds(event, registry);

    // The list ends up as long as the paths, so "surplus" is cut. The missing file and the empty
    // path keep empty ids, and an id already present stays even though a.wav has another one in
    // the registry.
    EXPECT_EQ(event.pinnedFileIds, (std::vector<std::string>{idA, "", "", "00000000000000d1"}));
    EXPECT_EQ(event.pinnedFileId, idA);
    EXPECT_EQ(event.pinnedFiles[0], copy) << "the paths are never changed";
    EXPECT_EQ(FixedTextView(event.pinnedFile), copy);

    Event empty;
    ResolvePinnedFileIds(empty, registry);
    EXPECT_TRUE(empty.pinnedFileId.empty());
    EXPECT_TRUE(empty.pinnedFileIds.empty());
}

}  // namespace

namespace {

TEST(SourceRelink, APathWithAFileThereIsNeverReplaced) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string a = PutFile(dir, "a.wav", "aaaa");
    const std::string b = PutFile(dir, "b.wav", "bbbb");
    // The registry places idA at a.wav, which is still there, so following the id alone would
    // replace the path to b.wav.
    const std::string idA = GetFileId(a, registry).id;
    ProjectDocument document;
    document.layers.resize(1);
    document.layers[0].filepath = b;  // named by the user, under an id another file has
    document.layers[0].fileId = idA;
    document.events.resize(1);
    document.events[0].pinnedFiles = {b};
    document.events[0].pinnedFileIds = {idA};
    RelinkLayerSources(document, registry);
    EXPECT_EQ(document.layers[0].filepath, b);
    EXPECT_EQ(document.events[0].pinnedFiles, std::vector<std::string>{b});
}

}  // namespace
