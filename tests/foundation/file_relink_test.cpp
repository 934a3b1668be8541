/*
 * Follows registry entries whose files are moved, deleted, changed or copied, and checks which
 * path each id then resolves to. An entry has a main path, other known paths and a signature of
 * hash and size, with a content hash where the signature alone is not enough. Whether a file is
 * present is cached for the registry's current generation, so tests that touch the disk call
 * RecheckMissingFileRefs before they expect a new answer. Missing entries are reconnected one at a
 * time by RelinkFileRef, or together by a folder walk that matches by signature or, lacking one,
 * by file name. The helper functions it relies on, for relative paths and for walking folders, are
 * tested at the end.
 */
#include "foundation/file_relink.h"

#include "foundation/folder_walk.h"
#include "support/temp_dir.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;

// Equal count and seed give equal bytes, which is how the tests make copies of a file; another
// seed gives a file of the same size with other content.
std::string RelinkBytes(std::size_t count, std::uint32_t seed) { return qvtest::PseudoRandomBytes(count, seed, 7); }

using qvtest::PutFile;

// The target folder is created first because rename does not make missing parents. Both paths lie
// in one temporary folder, so a plain rename is enough.
void Move(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(to).parent_path());
    fs::rename(from, to);
}

// Compares lower-case extensions only. A file named a.WAV is still accepted in the folder tests,
// so the walk has to lower the extension before it asks the filter.
bool IsAudio(const std::string& extension) { return extension == ".wav" || extension == ".aif"; }

// --- Finding a moved file ---

TEST(FileRelink, MovedFileIsFoundByIdByContentAndByName) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = RelinkBytes(90000, 1);
    const std::string original = PutFile(dir, "lib/boom.wav", content);
    const std::string id = GetFileId(original, registry).id;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(ResolveFileIdPath(id, registry), original);

    // By id: the user points at the moved file.
    const std::string moved = dir.File("elsewhere/boom renamed.wav");
    Move(original, moved);
    // Moves the generation on, so that the next lookup asks the disk instead of repeating the
    // cached path.
    RecheckMissingFileRefs(registry);
    EXPECT_EQ(ResolveFileIdPath(id, registry), "");
    EXPECT_EQ(RelinkFileRef(id, moved, registry), RelinkResult::Relinked);
    EXPECT_EQ(ResolveFileIdPath(id, registry), moved);

    // By content: the folder walk finds it under another name, deep down.
    const std::string deeper = dir.File("drive/a/b/c/other name.wav");
    Move(moved, deeper);
    PutFile(dir, "drive/a/decoy.wav", RelinkBytes(90000, 2));  // same size, other content
    // A vanished file counts as present until the generation moves on, as the missing-sources list
    // would see it.
    EXPECT_EQ(ResolveFileIdPath(id, registry), moved);
    RecheckMissingFileRefs(registry);
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("drive"), IsAudio, registry), 1);
    EXPECT_EQ(ResolveFileIdPath(id, registry), deeper);

    // By name: a layer whose id came with no signature is matched by its file name, and adopts the
    // found file's signature.
    const std::string layerId = "00000000000000f1";
    const std::string clip = PutFile(dir, "clips/hit.wav", RelinkBytes(3000, 3));
    // An id the registry does not know is registered here with its stored path and no signature,
    // which is why its hash is 0 below.
    EXPECT_EQ(ResolveLayerFileRef(layerId, clip, registry), clip);
    EXPECT_EQ(registry.entries.at(layerId).hash, 0u);
    const std::string movedClip = dir.File("drive/x/hit.wav");
    Move(clip, movedClip);
    RecheckMissingFileRefs(registry);
    // The count is 1, not 2, because the first id already resolves to its file in the same folder
    // and only missing entries are relinked.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("drive"), IsAudio, registry), 1);
    // The stored path passed in is still the old one. Nothing lies there now, so the answer comes
    // from the registry entry.
    EXPECT_EQ(ResolveLayerFileRef(layerId, clip, registry), movedClip);
    std::uint64_t hash = 0, size = 0;
    ASSERT_TRUE(QuickFileHash(movedClip, hash, size));
    EXPECT_EQ(registry.entries.at(layerId).hash, hash);
    // The adopted signature must also be entered in the lookup by content, not just stored in the
    // entry.
    EXPECT_EQ(FindFileIdByContent(registry, hash, size), layerId);
}

TEST(FileRelink, PresenceFallsBackToKnownPathsAndIsCachedPerGeneration) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = RelinkBytes(500, 4);
    const std::string a = PutFile(dir, "a.wav", content);
    const std::string b = PutFile(dir, "b.wav", content);
    const std::string c = PutFile(dir, "c.wav", content);
    const std::string id = GetFileId(a, registry).id;
    GetFileId(b, registry);
    GetFileId(c, registry);
    // The files b and c have the content of a, so they get no ids of their own; their paths are
    // added to the entry of a in the order they were seen.
    ASSERT_EQ(registry.entries.at(id).knownPaths, (std::vector<std::string>{b, c}));

    fs::remove(a);
    fs::remove(b);
    EXPECT_EQ(ResolveFileIdPath(id, registry), c);
    EXPECT_EQ(registry.entries.at(id).path, c);
    // The fallback c becomes the main path and leaves the known ones, while the lost path a joins
    // them, so that it can still be found if the file returns there.
    EXPECT_EQ(registry.entries.at(id).knownPaths, (std::vector<std::string>{b, a}));

    // Same generation: answered from the cache, the disk is not asked again.
    fs::remove(c);
    EXPECT_EQ(ResolveFileIdPath(id, registry), c);
    // The result counts entries that were missing and are found again. With all three files gone
    // it is 0, and the cached answer for c is dropped.
    EXPECT_EQ(RecheckMissingFileRefs(registry), 0);
    EXPECT_EQ(ResolveFileIdPath(id, registry), "");

    // The file comes back at an earlier path; a re-check counts it.
    PutFile(dir, "b.wav", content);
    EXPECT_EQ(RecheckMissingFileRefs(registry), 1);
    EXPECT_EQ(ResolveFileIdPath(id, registry), b);
}

TEST(FileRelink, SizeDecidesPresenceUnlessTheEntryHasNoSize) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string path = PutFile(dir, "a.wav", "12345");
    // Size 5 is the true length of "12345", but the hash 11 is made up. The entry still resolves,
    // because a file at its own path is checked by size and not by reading its bytes.
    RegisterFileRef(FileRef{"00000000000000a1", path, 11, 5}, registry);
    RegisterFileRef(FileRef{"00000000000000a2", path, 0, 0}, registry);
    EXPECT_EQ(ResolveFileIdPath("00000000000000a1", registry), path);
    EXPECT_EQ(ResolveFileIdPath("00000000000000a2", registry), path);

    // The same path now holds six bytes, which no longer fits the stored size of 5.
    PutFile(dir, "a.wav", "123456");
    RecheckMissingFileRefs(registry);
    EXPECT_EQ(ResolveFileIdPath("00000000000000a1", registry), "") << "other size: missing";
    EXPECT_EQ(ResolveFileIdPath("00000000000000a2", registry), path) << "no size: any size will do";

    // A default entry has no size and so would accept any file, which leaves the empty path and
    // the folder as the only reasons for refusal.
    FileIdEntry entry;
    EXPECT_FALSE(FileMatchesRef("", entry));
    EXPECT_FALSE(FileMatchesRef(dir.path().string(), entry)) << "a folder has no file size";
}

TEST(FileRelink, ResolveLayerFileRefTrustsAStoredPathOnlyForUnknownIds) {
    FileIdRegistry registry;
    // Without an id there is nothing to look up, and without a path there is nothing to register,
    // so neither call may leave an entry behind.
    EXPECT_EQ(ResolveLayerFileRef("", "/x.wav", registry), "");
    EXPECT_TRUE(registry.entries.empty());
    EXPECT_EQ(ResolveLayerFileRef("00000000000000b1", "", registry), "");
    EXPECT_TRUE(registry.entries.empty());

    RegisterFileRef(FileRef{"00000000000000b2", "/registered.wav", 5, 5, 9}, registry);
    // Hash, size and content hash equal those of b2, so this id becomes an alias and gets no
    // entry.
    RegisterFileRef(FileRef{"00000000000000b3", "/alias.wav", 5, 5, 9}, registry);
    // Kept to tell a lookup that changes nothing from one that registers an id, since registering
    // raises the generation by one.
    const int generation = registry.generation;
    ResolveLayerFileRef("00000000000000b3", "/stored.wav", registry);
    EXPECT_EQ(registry.entries.count("00000000000000b3"), 0u) << "an alias resolves to its target";
    EXPECT_EQ(registry.generation, generation);
    ResolveLayerFileRef("00000000000000b4", "/stored.wav", registry);
    EXPECT_EQ(registry.entries.at("00000000000000b4").path, "/stored.wav");
    EXPECT_EQ(registry.generation, generation + 1);
}

// --- The single-file relink actions ---

TEST(FileRelink, RelinkAndForceRelinkResults) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string original = PutFile(dir, "a.wav", RelinkBytes(2000, 5));
    const std::string other = PutFile(dir, "other.wav", RelinkBytes(2000, 6));
    FileRef ref = GetFileId(original, registry);
    // The copy adds a known path to the entry. Without it the later check that a forced relink
    // clears the known paths would hold for no reason.
    GetFileId(PutFile(dir, "copy of a.wav", RelinkBytes(2000, 5)), registry);
    // A copy of the entry, to prove that a refused relink leaves path, known paths and hash as
    // they were.
    const FileIdEntry before = registry.entries.at(ref.id);

    EXPECT_EQ(RelinkFileRef(ref.id, dir.File("missing.wav"), registry), RelinkResult::Unreadable);
    EXPECT_EQ(RelinkFileRef("00000000000000ee", dir.File("missing.wav"), registry), RelinkResult::Unreadable)
        << "the file is read before the id is looked up";
    EXPECT_EQ(RelinkFileRef("00000000000000ee", other, registry), RelinkResult::UnknownId);
    EXPECT_EQ(ForceRelinkFileRef("00000000000000ee", other, registry), RelinkResult::UnknownId);

    const int generation = registry.generation;
    EXPECT_EQ(RelinkFileRef(ref.id, other, registry), RelinkResult::DifferentContent);
    // A reference, not a copy, so the expectations after the forced relink read the changed entry.
    const FileIdEntry& entry = registry.entries.at(ref.id);
    EXPECT_EQ(entry.path, before.path);
    EXPECT_EQ(entry.knownPaths, before.knownPaths);
    EXPECT_EQ(entry.hash, before.hash);
    EXPECT_EQ(registry.generation, generation);

    // Forcing skips the comparison of content that made the call above fail. The entry takes on
    // the signature of the new file, and its known paths go, because they hold the old content.
    EXPECT_EQ(ForceRelinkFileRef(ref.id, other, registry), RelinkResult::Relinked);
    EXPECT_EQ(entry.path, other);
    EXPECT_TRUE(entry.knownPaths.empty());
    std::uint64_t otherHash = 0, otherSize = 0;
    ASSERT_TRUE(QuickFileHash(other, otherHash, otherSize));
    EXPECT_EQ(entry.hash, otherHash);
    // Both signatures now lead to this id. References that still carry the old one, for example
    // from a project saved earlier, therefore find the same entry.
    EXPECT_EQ(FindFileIdByContent(registry, otherHash, otherSize), ref.id);
    EXPECT_EQ(FindFileIdByContent(registry, ref.hash, ref.size), ref.id) << "the old signature still finds it";
    EXPECT_GT(registry.generation, generation);
}

TEST(FileRelink, RelinkGivesAnEntryWithoutSignatureTheChosenFiles) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string chosen = PutFile(dir, "anything.wav", RelinkBytes(777, 7));
    // With hash and size 0 there is nothing to compare the chosen file with, so any readable file
    // is accepted and its 777 bytes become the entry's size.
    RegisterFileRef(FileRef{"00000000000000c1", "/old/place.wav", 0, 0}, registry);
    EXPECT_EQ(RelinkFileRef("00000000000000c1", chosen, registry), RelinkResult::Relinked);
    const FileIdEntry& entry = registry.entries.at("00000000000000c1");
    EXPECT_EQ(entry.path, chosen);
    EXPECT_EQ(entry.size, 777u);
    EXPECT_EQ(FindFileIdByContent(registry, entry.hash, 777), "00000000000000c1");
    EXPECT_EQ(ResolveFileIdPath("00000000000000c1", registry), chosen);
}

// --- Folder relink ---

TEST(FileRelink, FolderRelinkTakesTheFirstCopyAndCountsEachEntryOnce) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = RelinkBytes(4000, 8);
    const std::string id = GetFileId(PutFile(dir, "gone.wav", content), registry).id;
    // A second id of the same signature, from another project read earlier, is relinked with it.
    RegisterFileRef(FileRef{"00000000000000d1", "/other/gone.wav", registry.entries.at(id).hash, 4000}, registry);
    fs::remove(dir.File("gone.wav"));
    // The file in folder b is created first on purpose. The walk goes by name and not by age, so
    // the copy in folder a is the one taken.
    PutFile(dir, "found/b/second.wav", content);
    PutFile(dir, "found/a/first.wav", content);
    // Has the right content and sorts before first.wav, so only the filter keeps it from being
    // chosen.
    PutFile(dir, "found/a/first.txt", content);

    // The 2 counts entries, not files: both ids share one signature and both are given the same
    // first copy.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), IsAudio, registry), 2);
    EXPECT_EQ(ResolveFileIdPath(id, registry), dir.File("found/a/first.wav"));
    EXPECT_EQ(ResolveFileIdPath("00000000000000d1", registry), dir.File("found/a/first.wav"));
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), IsAudio, registry), 0) << "nothing is missing now";
}

TEST(FileRelink, FolderRelinkFilterAndExtensionCase) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = RelinkBytes(1234, 9);
    const std::string id = GetFileId(PutFile(dir, "a.wav", content), registry).id;
    fs::remove(dir.File("a.wav"));
    PutFile(dir, "found/a.txt", content);
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), IsAudio, registry), 0);
    // Only the case of the extension differs from what the filter accepts, and the file has to be
    // found under the name it has on disk.
    PutFile(dir, "found/a.WAV", content);
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), IsAudio, registry), 1);
    EXPECT_EQ(ResolveFileIdPath(id, registry), dir.File("found/a.WAV"));

    fs::remove(dir.File("found/a.WAV"));
    RecheckMissingFileRefs(registry);
    // The text file left over from the start of the test has the right content, and with a null
    // filter its extension no longer rules it out.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), nullptr, registry), 1) << "no filter: any file";
    EXPECT_EQ(ResolveFileIdPath(id, registry), dir.File("found/a.txt"));
}

TEST(FileRelink, FolderRelinkOnBadFolders) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = RelinkBytes(2222, 10);
    const std::string id = GetFileId(PutFile(dir, "a.wav", content), registry).id;
    fs::remove(dir.File("a.wav"));

    // A folder that does not exist, a plain file in its place and an empty path all end the same
    // way, with nothing relinked and no exception thrown.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("no such folder"), IsAudio, registry), 0);
    EXPECT_EQ(RelinkMissingFromFolder(PutFile(dir, "plain file.wav", "x"), IsAudio, registry), 0);
    EXPECT_EQ(RelinkMissingFromFolder("", IsAudio, registry), 0);

    // A link to a folder is not followed, and a link loop ends.
    PutFile(dir, "outside/a.wav", content);
    fs::create_directories(dir.File("walk/sub"));
    fs::create_directory_symlink(dir.File("outside"), dir.File("walk/link to outside"));
    fs::create_directory_symlink(dir.File("walk"), dir.File("walk/sub/loop"));
    // The linked folder holds a file with the wanted content, so a result of 0 shows that the walk
    // did not go through the link. The loop leads back to the starting folder and would never end
    // if it were followed.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("walk"), IsAudio, registry), 0);
    EXPECT_EQ(ResolveFileIdPath(id, registry), "");

    // A link to a file is a file.
    fs::create_symlink(dir.File("outside/a.wav"), dir.File("walk/sub/linked.wav"));
    // The link has another name than the lost file, so it is matched by the content it leads to.
    // The entry stores the path of the link and not its target.
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("walk"), IsAudio, registry), 1);
    EXPECT_EQ(ResolveFileIdPath(id, registry), dir.File("walk/sub/linked.wav"));
}

TEST(FileRelink, FolderRelinkByNameTakesAnyStoredForm) {
    TempDir dir;
    FileIdRegistry registry;
    // Ids without a signature, their stored paths gone: one written here, one on another platform.
    ResolveLayerFileRef("00000000000000e1", "/gone/drone.wav", registry);
    // The name has to be cut off after the last backslash, giving rain.wav, although
    // std::filesystem on POSIX treats the whole string as one file name.
    ResolveLayerFileRef("00000000000000e2", "D:\\Sounds\\rain.wav", registry);
    PutFile(dir, "found/drone.wav", "dddd");
    PutFile(dir, "found/deep/rain.wav", "rrrrrr");
    // Differs from the wanted name only in case and has to be left alone, since names are compared
    // exactly.
    PutFile(dir, "found/Drone.wav", "not the same name");
    EXPECT_EQ(RelinkMissingFromFolder(dir.File("found"), IsAudio, registry), 2);
    EXPECT_EQ(ResolveFileIdPath("00000000000000e1", registry), dir.File("found/drone.wav"));
    EXPECT_EQ(ResolveFileIdPath("00000000000000e2", registry), dir.File("found/deep/rain.wav"));
}

// --- Paths ---

TEST(FileRelink, ResolveRelativePath) {
    TempDir dir;
    const std::string project = dir.File("project");
    PutFile(dir, "project/Audio/hit.wav", "x");
    // Computed instead of spelled out, because the temporary folder may itself be reached through
    // a link.
    const std::string canonical = fs::weakly_canonical(dir.File("project/Audio/hit.wav")).string();
    struct Case {
        std::string stored;
        std::string expected;
    };
    // An existing relative path comes back canonical, with "." and ".." resolved, and a missing
    // one is simply joined to the project folder. Absolute paths come back unchanged, including
    // drive letters with either slash and network shares, which POSIX would take for relative
    // names.
    const Case cases[] = {
        {"", ""},
        {"Audio/hit.wav", canonical},
        {"./Audio/../Audio/hit.wav", canonical},
        {"Audio/missing.wav", (fs::path(project) / "Audio/missing.wav").string()},
        {"/abs/x.wav", "/abs/x.wav"},
        {"C:\\Sounds\\x.wav", "C:\\Sounds\\x.wav"},
        {"c:/Sounds/x.wav", "c:/Sounds/x.wav"},
        {"\\\\server\\share\\x.wav", "\\\\server\\share\\x.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveRelativePath(c.stored, project), c.expected) << c.stored;

    // With a memo alive the answers of the cases above hold, and a path already resolved is answered
    // again from memory, not from the disk.
    {
        const RelativePathMemo memo;
        for (const Case& c : cases) EXPECT_EQ(ResolveRelativePath(c.stored, project), c.expected) << c.stored;
        fs::remove(dir.File("project/Audio/hit.wav"));
        EXPECT_EQ(ResolveRelativePath("Audio/hit.wav", project), canonical);
        // The same stored text under another base folder is a different question, so the
        // remembered answer for the project must not be given here.
        EXPECT_EQ(ResolveRelativePath("Audio/hit.wav", dir.File("other")), dir.File("other/Audio/hit.wav"));
        {
            const RelativePathMemo inner;  // a nested memo starts empty and gives way to the outer one
            EXPECT_EQ(ResolveRelativePath("Audio/hit.wav", project), (fs::path(project) / "Audio/hit.wav").string());
        }
        // The inner memo has ended, and the outer one still has the answer it had before.
        EXPECT_EQ(ResolveRelativePath("Audio/hit.wav", project), canonical);
    }
    EXPECT_EQ(ResolveRelativePath("Audio/hit.wav", project), (fs::path(project) / "Audio/hit.wav").string());
}

TEST(FolderWalk, VisitsRegularFilesInNameOrderWithoutFollowingFolderLinks) {
    TempDir dir;
    PutFile(dir, "root/b.wav", "b");
    PutFile(dir, "root/a/z.wav", "z");
    PutFile(dir, "root/a/y/x.wav", "x");
    PutFile(dir, "root/c.wav", "c");
    PutFile(dir, "elsewhere/hidden.wav", "h");
    // One link leads to a folder outside the root and the other, below, back to the root itself.
    // Following the first would list hidden.wav, and following the second would not end.
    fs::create_directory_symlink(dir.File("elsewhere"), dir.File("root/d"));
    fs::create_directory_symlink(dir.File("root"), dir.File("root/a/up"));
    // A named pipe is neither a folder nor a regular file, so it must not reach the visitor.
    ASSERT_EQ(mkfifo(dir.File("root/fifo").c_str(), 0600), 0);

    std::vector<std::string> seen;
    EXPECT_TRUE(WalkRegularFiles(dir.File("root"), [&](const fs::path& file) {
        seen.push_back(file.lexically_relative(dir.File("root")).string());
        return true;
    }));
    // A folder is entered at its own place in the name order, so everything under a comes before
    // b.wav, and within a the folder y comes before z.wav.
    EXPECT_EQ(seen, (std::vector<std::string>{"a/y/x.wav", "a/z.wav", "b.wav", "c.wav"}));

    seen.clear();
    EXPECT_TRUE(WalkRegularFiles(dir.File("root"), [&](const fs::path& file) {
        seen.push_back(file.filename().string());
        // Returning false stops the walk after this file. The walk still returns true, because
        // being stopped is not a failure.
        return false;
    }));
    EXPECT_EQ(seen.size(), 1u) << "the visitor can end the walk";
    EXPECT_FALSE(WalkRegularFiles(dir.File("root/b.wav"), nullptr));
    EXPECT_FALSE(WalkRegularFiles(dir.File("nothing"), nullptr));

    // Asked for, a failure is reported with its folder; a walk that ends normally leaves it empty.
    std::string error = "stale";
    // Success clears the old text, so a caller can reuse one string over several walks. The null
    // visitor lets the walk run without reporting files.
    EXPECT_TRUE(WalkRegularFiles(dir.File("root"), nullptr, &error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(WalkRegularFiles(dir.File("nothing"), nullptr, &error));
    // An rfind that may only match at position 0 tests whether the message starts with the folder.
    EXPECT_EQ(error.rfind(dir.File("nothing") + ": ", 0), 0u) << error;
    EXPECT_FALSE(WalkRegularFiles("", nullptr, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// Files of one signature whose middles differ: a layer's own file is never traded for another, a
// relink never takes a file whose content differs, and a missing file is found again only at a file
// whose content may be its own.
TEST(FileRelink, FilesOfOneSignatureAreNeverTakenForEachOther) {
    TempDir dir;
    // With 70000 equal bytes on both sides, the two files differ only in the 500 bytes between
    // them. The quick hash does not cover that part, which is what gives them one signature.
    const std::string silence(70000, '\0');
    const std::string take1 = PutFile(dir, "take1.wav", silence + RelinkBytes(500, 1) + silence);
    const std::string take2 = PutFile(dir, "take2.wav", silence + RelinkBytes(500, 2) + silence);
    FileIdRegistry registry;
    const FileRef ref1 = GetFileId(take1, registry);
    const FileRef ref2 = GetFileId(take2, registry);
    // The rest of the test means nothing unless the signatures collide, so it stops here if they
    // do not.
    ASSERT_EQ(ref1.hash, ref2.hash);

    // A layer whose stored path holds a file plays that file, even under the other's id.
    EXPECT_EQ(ResolveLayerFileRef(ref1.id, take2, registry), take2);
    // Nothing lies at the stored path this time, so the file registered for the id is used.
    EXPECT_EQ(ResolveLayerFileRef(ref1.id, dir.File("gone.wav"), registry), take1);

    fs::rename(take1, dir.File("moved.wav"));
    RecheckMissingFileRefs(registry);
    EXPECT_EQ(ResolveFileIdPath(ref1.id, registry), "") << "take2 is not take1";
    EXPECT_EQ(RelinkFileRef(ref1.id, take2, registry), RelinkResult::DifferentContent);
    // Both take2.wav and moved.wav have the wanted signature. Only the content hash tells them
    // apart, and exactly one entry is missing, so the count is 1.
    EXPECT_EQ(RelinkMissingFromFolder(dir.path().string(), nullptr, registry), 1);
    EXPECT_EQ(ResolveFileIdPath(ref1.id, registry), dir.File("moved.wav"));
    EXPECT_EQ(ResolveFileIdPath(ref2.id, registry), take2);
}

// Three references of one signature: E (content unknown) and F (content known) both missing, G
// present with content other than F's. E may take G's file; F never does, whichever is looked up
// first, even when it looks through E after E took G's path.
TEST(FileRelink, AKnownContentNeverTakesAFileOfOtherContentThroughAnUnknownOne) {
    TempDir dir;
    const std::string g = PutFile(dir, "g.wav", RelinkBytes(4000, 9));
    // The hash is made up and only the size is that of g.wav. The entries are matched by the
    // values they were registered with.
    const std::uint64_t hash = 0x1234abcdull, size = 4000;
    // Each order starts from a fresh registry, because a lookup can change an entry's path and so
    // affect the one that follows.
    for (const bool unknownFirst : {true, false}) {
        SCOPED_TRACE(unknownFirst ? "E looked up first" : "F looked up first");
        FileIdRegistry registry;
        RegisterFileRef(FileRef{"00000000000000e1", g, hash, size, 0x1111}, registry);
        RegisterFileRef(FileRef{"00000000000000e2", dir.File("gone/f.wav"), hash, size, 0x2222}, registry);
        // Content hash 0 means unknown, so nothing contradicts taking the file of the first entry.
        // The entry above has 0x2222 against 0x1111 and has to refuse it.
        RegisterFileRef(FileRef{"00000000000000e3", dir.File("gone/e.wav"), hash, size, 0}, registry);
        if (unknownFirst) {
            EXPECT_EQ(ResolveFileIdPath("00000000000000e3", registry), g);
            EXPECT_EQ(ResolveFileIdPath("00000000000000e2", registry), "");
        } else {
            EXPECT_EQ(ResolveFileIdPath("00000000000000e2", registry), "");
            EXPECT_EQ(ResolveFileIdPath("00000000000000e3", registry), g);
        }
        // The failed lookup must leave the stored path alone, or the entry would point at a file
        // with other content.
        EXPECT_EQ(registry.entries.at(FileIdKey("00000000000000e2")).path, dir.File("gone/f.wav"));
        EXPECT_EQ(RecheckMissingFileRefs(registry), 0);
        // Asked again after the re-check, since by now the entry of unknown content holds the path
        // of g.wav and could pass it on.
        EXPECT_EQ(ResolveFileIdPath("00000000000000e2", registry), "");
    }
}

}  // namespace
