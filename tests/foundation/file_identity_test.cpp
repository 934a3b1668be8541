/*
 * Checks how files get ids that follow their content instead of their path. A quick signature over
 * the head, the tail and the size finds candidates, and a whole-content hash tells apart files
 * that share a signature. A FileIdRegistry keeps the entries, the index by signature, the aliases
 * of merged ids and a generation that rises when something new is learned. The last tests run the
 * worker that gives ids to a list of files and compare it with asking for them one by one. Most
 * expected values are pinned or worked out independently, since signatures and hashes live on in
 * project files.
 */
#include "foundation/file_identity.h"

#include "foundation/file_id_job.h"
#include "foundation/file_relink.h"
#include "support/registry_dump.h"
#include "support/temp_dir.h"
#include "support/test_signals.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qvtest::TempDir;
using qvtest::WriteFileBytes;

// Deterministic bytes that differ with the seed.
std::string ContentBytes(std::size_t count, std::uint32_t seed) { return qvtest::PseudoRandomBytes(count, seed, 1); }

// Takes the running hash as h, so hashing several pieces in turn gives the same value as hashing
// them joined together. The expected signatures below are built that way.
std::uint64_t Fnv(std::uint64_t h, const std::string& bytes) {
    return HashBytesFnv1a(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// An id is 8 bytes written as 16 hex digits, and upper-case digits do not count as valid.
bool IsFileId(const std::string& id) {
    return id.size() == 16 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(QuickFileHash, KnownSignatures) {
    TempDir dir;
    struct Case {
        std::string content;
        std::uint64_t expected;
    };
    // Worked out by hand from the basis and the prime: 8 zero size bytes, and "abc" with size 3.
    const Case cases[] = {{"", 0x47fe0d7eaf8e51e3ULL}, {"abc", 0x8b1fa7ea7de3eabeULL}};
    // Both cases write to the same path, so the second call must see the new content and not an
    // answer remembered for the first.
    for (const Case& c : cases) {
        const std::string path = dir.File("known");
        ASSERT_TRUE(WriteFileBytes(path, c.content));
        // Size starts at 99 so that the 0 expected for the empty file has to come from the call.
        std::uint64_t hash = 0, size = 99;
        ASSERT_TRUE(QuickFileHash(path, hash, size));
        EXPECT_EQ(hash, c.expected) << '"' << c.content << '"';
        EXPECT_EQ(size, c.content.size());
    }
}

TEST(QuickFileHash, HashesHeadTailAndSizeAcrossTheBlockEdges) {
    TempDir dir;
    const std::size_t block = 65536;
    // Up to one block the head is the whole file and there is no tail. Between one and two blocks
    // head and tail overlap: at 65537 bytes the tail starts at byte 1, so 65535 bytes are hashed
    // twice. From two blocks on they no longer overlap.
    for (std::size_t size : {std::size_t{1}, block - 1, block, block + 1, std::size_t{100000}, 2 * block, std::size_t{300001}}) {
        const std::string content = ContentBytes(size, static_cast<std::uint32_t>(size));
        const std::string path = dir.File("f" + std::to_string(size));
        ASSERT_TRUE(WriteFileBytes(path, content));
        std::uint64_t expected = Fnv(kQuickHashBasis, content.substr(0, std::min(size, block)));
        if (size > block) expected = Fnv(expected, content.substr(size - block));
        std::string sizeBytes(8, '\0');
        // The size goes in as 8 bytes, lowest first, whatever the byte order of the machine.
        // 300001 is 0x493e1 and gives e1 93 04 followed by five zero bytes.
        for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<char>(static_cast<std::uint64_t>(size) >> (8 * i));
        expected = Fnv(expected, sizeBytes);

        std::uint64_t hash = 0, gotSize = 0;
        ASSERT_TRUE(QuickFileHash(path, hash, gotSize)) << size;
        EXPECT_EQ(hash, expected) << size;
        EXPECT_EQ(gotSize, size);
    }
}

// Signatures are stored in project files: these values must never change.
TEST(QuickFileHash, PinnedSignaturesOfFixedContent) {
    TempDir dir;
    struct Case {
        std::size_t size;
        std::uint64_t expected;
    };
    const Case cases[] = {{1, 0x9567edaaee5f64edULL},      {65535, 0xa920348806aa1c5bULL},
                          {65536, 0x22173d7c0ea78baaULL},  {65537, 0x96f42e043909cdfbULL},
                          {131072, 0xe7f13ca56dc0c571ULL}, {131073, 0x0131016b6f347b50ULL},
                          {300001, 0x8af060a5a6d39813ULL}};
    for (const Case& c : cases) {
        std::string content(c.size, '\0');
        // The bytes run 7, 138, 13 and so on. The formula stands here instead of a call to
        // ContentBytes, so the pinned values do not depend on the random helper staying the same.
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string path = dir.File("pinned" + std::to_string(c.size));
        ASSERT_TRUE(WriteFileBytes(path, content));
        std::uint64_t hash = 0, size = 0;
        ASSERT_TRUE(QuickFileHash(path, hash, size));
        EXPECT_EQ(hash, c.expected) << c.size;
        EXPECT_EQ(size, c.size);
    }
}

// Files hashed side by side give what each gives alone, whatever their sizes, order and failures.
TEST(QuickFileHash, LanesAgreeWithSingleFiles) {
    TempDir dir;
    fs::create_directory(dir.File("folder"));
    const std::size_t sizes[] = {0, 1, 3, 65535, 65536, 65537, 100000, 131072, 131080, 300001};
    std::vector<std::string> paths;
    for (const std::size_t size : sizes) {
        paths.push_back(dir.File("s" + std::to_string(size)));
        ASSERT_TRUE(WriteFileBytes(paths.back(), ContentBytes(size, static_cast<std::uint32_t>(size) + 3)));
    }
    // Three ways to fail follow the ten real files. A window of four starting at the last real
    // file mixes it with all of them, and later windows hold failures only.
    paths.push_back(dir.File("missing"));
    paths.push_back(dir.File("folder"));
    paths.push_back("");
    // Every window of up to four consecutive paths, starting anywhere: lanes of mixed lengths and
    // failures in every position.
    for (std::size_t first = 0; first < paths.size(); ++first) {
        for (std::size_t count = 1; count <= kQuickHashLanes && first + count <= paths.size(); ++count) {
            // Lanes beyond count stay null, and only the first count signatures are compared.
            const std::string* lanePaths[kQuickHashLanes] = {};
            for (std::size_t k = 0; k < count; ++k) lanePaths[k] = &paths[first + k];
            FileSignature signatures[kQuickHashLanes];
            QuickFileHashLanes(lanePaths, count, signatures);
            for (std::size_t k = 0; k < count; ++k) {
                std::uint64_t hash = 0, size = 0;
                const bool ok = QuickFileHash(paths[first + k], hash, size);
                EXPECT_EQ(signatures[k].ok, ok) << paths[first + k];
                // A failed lane must report zeros. The outputs of the single call are used only
                // when it succeeded, so nothing is assumed about what it leaves behind on failure.
                EXPECT_EQ(signatures[k].hash, ok ? hash : 0u) << paths[first + k];
                EXPECT_EQ(signatures[k].size, ok ? size : 0u) << paths[first + k];
            }
        }
    }
}

TEST(QuickFileHash, MiddleBytesDoNotCountButSizeDoes) {
    TempDir dir;
    std::string a = ContentBytes(400000, 7);
    std::string b = a;
    // With 400000 bytes the head ends at 65536 and the tail starts at 334464, so byte 200000 is in
    // neither and the signature stays equal.
    b[200000] ^= 0x55;  // outside the first and last 64 KiB
    // One more byte moves the tail window along by one and changes the hashed size as well.
    std::string c = a + "x";
    ASSERT_TRUE(WriteFileBytes(dir.File("a"), a));
    ASSERT_TRUE(WriteFileBytes(dir.File("b"), b));
    ASSERT_TRUE(WriteFileBytes(dir.File("c"), c));
    std::uint64_t ha = 0, hb = 0, hc = 0, size = 0;
    ASSERT_TRUE(QuickFileHash(dir.File("a"), ha, size));
    ASSERT_TRUE(QuickFileHash(dir.File("b"), hb, size));
    ASSERT_TRUE(QuickFileHash(dir.File("c"), hc, size));
    EXPECT_EQ(ha, hb);
    EXPECT_NE(ha, hc);
}

// Whole-content hashes are stored in project files: XXH64 with seed 0, the values of its reference
// implementation, 0 read as 1.
TEST(ContentFileHash, IsXxh64OfTheWholeFile) {
    TempDir dir;
    struct Case {
        std::size_t size;
        std::uint64_t expected;
    };
    // XXH64 reads 32-byte stripes and then finishes with steps of 8, 4 and 1 bytes, so the small
    // sizes sit around those limits. The large ones, 5 bytes over 1 MiB and exactly 3 MiB, cover
    // content that a reader may take in several pieces.
    const Case cases[] = {{0, 0xef46db3751d8e999ULL},       {1, 0xa96c7f0ce858bbb7ULL},   {3, 0xbed43740ee6332bbULL},
                          {4, 0xfa212ae44b3bb23dULL},       {7, 0x2744460dd675d2c0ULL},   {8, 0x994b676b71ce94ddULL},
                          {31, 0x6711d55e306b5d8fULL},      {32, 0x07f7b8e3bc5d6e25ULL},  {33, 0x09f85eeb4e1cbe9fULL},
                          {100, 0x9ddada11d3dc2d8fULL},     {1000, 0x0bf0bdbcc82eb373ULL},
                          {1048581, 0x9ae9058f4565d96eULL}, {3145728, 0x3dcd468c80b6d739ULL}};
    for (const Case& c : cases) {
        std::string content(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        const std::string path = dir.File("whole" + std::to_string(c.size));
        ASSERT_TRUE(WriteFileBytes(path, content));
        std::uint64_t hash = 0, size = 99;
        ASSERT_TRUE(ContentFileHash(path, hash, size)) << c.size;
        EXPECT_EQ(hash, c.expected) << c.size;
        EXPECT_EQ(size, c.size);
        // Hashing the same bytes from memory must agree with reading them from the file, so that
        // the two results can be compared with each other.
        EXPECT_EQ(ContentBytesHash(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), c.expected);
    }
    std::uint64_t hash = 0, size = 0;
    fs::create_directory(dir.File("folder"));
    EXPECT_FALSE(ContentFileHash(dir.File("folder"), hash, size));
    EXPECT_FALSE(ContentFileHash(dir.File("missing"), hash, size));
}

TEST(QuickFileHash, UnreadableInputHasNoSignature) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("real"), "data"));
    fs::create_symlink(dir.File("real"), dir.File("link"));
    fs::create_symlink(dir.File("gone"), dir.File("dangling"));
    fs::create_directory(dir.File("folder"));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The call
    // has to return false instead of hanging.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);

    std::uint64_t hash = 5, size = 5;
    EXPECT_TRUE(QuickFileHash(dir.File("link"), hash, size)) << "links are followed";
    for (const char* name : {"", "missing", "dangling", "folder", "fifo"}) {
        hash = 5;
        size = 5;
        // The empty name is handed on as an empty path instead of being joined to the folder.
        const std::string path = *name ? dir.File(name) : std::string();
        EXPECT_FALSE(QuickFileHash(path, hash, size)) << name;
        // Failure shows as an empty id and a zero signature, while the path stays in the reference
        // so that a caller still knows which file was meant.
        FileRef ref = GetFileId(path);
        EXPECT_TRUE(ref.id.empty()) << name;
        EXPECT_EQ(ref.path, path);
        EXPECT_EQ(ref.hash, 0u);
        EXPECT_EQ(ref.size, 0u);
    }
}

TEST(FileIdRegistry, CopiesShareOneIdAndAChangedFileGetsANewOne) {
    TempDir dir;
    FileIdRegistry registry;
    const std::string content = ContentBytes(150000, 1);
    ASSERT_TRUE(WriteFileBytes(dir.File("a.wav"), content));
    ASSERT_TRUE(WriteFileBytes(dir.File("copy.wav"), content));

    FileRef first = GetFileId(dir.File("a.wav"), registry);
    EXPECT_TRUE(IsFileId(first.id)) << first.id;
    EXPECT_EQ(first.size, content.size());
    // The copy has the same content, so it adds no entry of its own: its path joins the known
    // paths of the first one, and the returned reference names the path registered first.
    FileRef copy = GetFileId(dir.File("copy.wav"), registry);
    EXPECT_EQ(copy.id, first.id);
    EXPECT_EQ(copy.path, dir.File("a.wav")) << "the registered current path, not the given one";
    const FileIdEntry& entry = registry.entries.at(first.id);
    EXPECT_EQ(entry.path, dir.File("a.wav"));
    EXPECT_EQ(entry.knownPaths, std::vector<std::string>{dir.File("copy.wav")});

    std::string changed = content;
    // Byte 10 lies in the hashed head, so the signature changes. The path alone must not bring
    // back the old id, and the old entry stays beside the new one, which makes two.
    changed[10] ^= 1;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.wav"), changed));
    FileRef after = GetFileId(dir.File("a.wav"), registry);
    EXPECT_TRUE(IsFileId(after.id));
    EXPECT_NE(after.id, first.id);
    EXPECT_EQ(registry.entries.size(), 2u);
}

// Takes with silent ends: 0.7 s of 16-bit mono silence at 48 kHz on each side of a different middle,
// so that the first and last 64 KiB and the size are equal.
std::string TakeWithSilentEnds(std::uint32_t seed) {
    // 67200 bytes are 0.7 s * 48000 samples * 2 bytes. That is 1664 more than a 64 KiB block, so
    // head and tail both lie wholly in silence and the middle is never part of the signature.
    const std::string silence(67200, '\0');
    return silence + ContentBytes(9600, seed) + silence;
}

TEST(FileIdRegistry, FilesThatDifferOnlyInTheMiddleGetTwoIdsAndCopiesShareOne) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("take1.wav"), TakeWithSilentEnds(1)));
    ASSERT_TRUE(WriteFileBytes(dir.File("take2.wav"), TakeWithSilentEnds(2)));
    ASSERT_TRUE(WriteFileBytes(dir.File("take2 copy.wav"), TakeWithSilentEnds(2)));
    ASSERT_TRUE(WriteFileBytes(dir.File("empty1.wav"), ""));
    ASSERT_TRUE(WriteFileBytes(dir.File("empty2.wav"), ""));
    std::uint64_t hash1 = 0, hash2 = 0, size = 0;
    ASSERT_TRUE(QuickFileHash(dir.File("take1.wav"), hash1, size));
    ASSERT_TRUE(QuickFileHash(dir.File("take2.wav"), hash2, size));
    // If the signatures differed, the ids below would differ for that reason alone and nothing
    // would be shown about the whole-content hash.
    ASSERT_EQ(hash1, hash2) << "the case needs equal signatures";

    FileIdRegistry registry;
    const FileRef take1 = GetFileId(dir.File("take1.wav"), registry);
    const FileRef take2 = GetFileId(dir.File("take2.wav"), registry);
    // The copy shares its signature with both takes, so only its content can lead it to the second
    // one.
    const FileRef copy = GetFileId(dir.File("take2 copy.wav"), registry);
    EXPECT_NE(take1.id, take2.id);
    EXPECT_EQ(take2.path, dir.File("take2.wav"));
    EXPECT_EQ(copy.id, take2.id);
    EXPECT_EQ(GetFileId(dir.File("take1.wav"), registry).id, take1.id) << "a known path is not read again";
    EXPECT_EQ(ResolveFileIdPath(take1.id, registry), dir.File("take1.wav"));
    EXPECT_EQ(ResolveFileIdPath(take2.id, registry), dir.File("take2.wav"));
    // A content hash of 0 stands for unknown. Both entries must have learned theirs by now, the
    // first one too, although it was registered before there was anything to tell it apart from.
    EXPECT_NE(registry.entries.at(take1.id).contentHash, 0u);
    EXPECT_NE(registry.entries.at(take1.id).contentHash, registry.entries.at(take2.id).contentHash);
    // Empty files hold the same (no) content: one id, each file at its own path.
    EXPECT_EQ(GetFileId(dir.File("empty1.wav"), registry).id, GetFileId(dir.File("empty2.wav"), registry).id);

    // The library's job decides alike.
    FileIdRegistry jobRegistry;
    FileIdJob job;
    // The caller sets the flag before the worker runs, because the worker stops at once when it
    // finds it cleared.
    job.running = true;
    AssignFileIdsWorker(job, {{"P", dir.File("take1.wav")}, {"P", dir.File("take2.wav")}, {"P", dir.File("take2 copy.wav")}},
                        jobRegistry);
    const std::vector<FileIdResult> results = TakeFileIdResults(job);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(results[0].id, results[1].id);
    EXPECT_EQ(results[2].id, results[1].id);
}

// A file whose path is gone and whose content is unknown keeps its id when it shows up elsewhere; once
// its content is known, a file that only shares its signature does not take its id.
TEST(FileIdRegistry, AMovedFileKeepsItsIdButOnlyWithItsContent) {
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("take1.wav"), TakeWithSilentEnds(1)));
    std::uint64_t hash = 0, size = 0;
    ASSERT_TRUE(QuickFileHash(dir.File("take1.wav"), hash, size));
    FileIdRegistry registry;
    // The stored reference has the true signature but no content hash, and its path does not
    // exist. The signature is then the only evidence, and it is enough to take over the id.
    RegisterFileRef(FileRef{"00000000000000aa", dir.File("gone/take1.wav"), hash, size}, registry);
    EXPECT_EQ(GetFileId(dir.File("take1.wav"), registry).id, "00000000000000aa");

    std::uint64_t content = 0;
    ASSERT_TRUE(ContentFileHash(dir.File("take1.wav"), content, size));
    // Flipping one bit of the real content hash gives a value that take1 cannot have, so this id
    // stands for another file with the same signature.
    RegisterFileRef(FileRef{"00000000000000bb", dir.File("gone/take2.wav"), hash, size, content ^ 1}, registry);
    ASSERT_TRUE(WriteFileBytes(dir.File("take1 again.wav"), TakeWithSilentEnds(1)));
    const FileRef again = GetFileId(dir.File("take1 again.wav"), registry);
    EXPECT_NE(again.id, "00000000000000bb");
    EXPECT_TRUE(ResolveFileIdPath("00000000000000bb", registry).empty()) << "its own content is nowhere";
}

TEST(FileIdRegistry, ZeroSignatureAlwaysMakesANewIdOutsideTheIndex) {
    FileIdRegistry registry;
    // A signature of 0 means that there is none, so even the same path with the same size cannot
    // be matched. Each call makes an entry, which brings the generation to 2, and neither goes
    // into the index, where all such files would fall together.
    FileRef a = GetOrCreateFileId("/x/a.wav", 0, 10, registry);
    FileRef b = GetOrCreateFileId("/x/a.wav", 0, 10, registry);
    EXPECT_NE(a.id, b.id);
    EXPECT_TRUE(registry.contentIndex.empty());
    EXPECT_EQ(registry.generation, 2);
}

TEST(FileIdRegistry, SameSignatureOtherSizeIsAnotherFile) {
    FileIdRegistry registry;
    // The index goes by hash and size together: (77, 10) and (77, 11) are two places in it, and
    // the third call lands on the first of them.
    FileRef a = GetOrCreateFileId("/x/a.wav", 77, 10, registry);
    FileRef b = GetOrCreateFileId("/x/b.wav", 77, 11, registry);
    FileRef c = GetOrCreateFileId("/x/c.wav", 77, 10, registry);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(c.id, a.id);
    EXPECT_EQ(registry.contentIndex.size(), 2u);
    EXPECT_EQ(FindFileIdByContent(registry, 77, 11), b.id);
}

TEST(FileIdRegistry, RandomSourceFailureMakesNoId) {
    FileIdRegistry registry;
    // Half the buffer is already filled when the source reports failure. An id made from it would
    // be partly predictable, so the result has to be dropped and the registry left as it was.
    registry.randomSource = [](void* out, std::size_t count) {
        std::memset(out, 0xab, count / 2);  // a source that gives up half way
        return false;
    };
    FileRef ref = GetOrCreateFileId("/x/a.wav", 42, 10, registry);
    EXPECT_TRUE(ref.id.empty());
    EXPECT_EQ(ref.path, "/x/a.wav");
    EXPECT_TRUE(registry.entries.empty());
    EXPECT_TRUE(registry.contentIndex.empty());
    EXPECT_EQ(registry.generation, 0);
}

TEST(FileIdRegistry, RepeatingRandomSourceNeverReusesAnId) {
    FileIdRegistry registry;
    // Every draw gives the same bytes, so the second file is offered the id that the first one
    // already has. It must end up without an id instead of taking over that entry.
    registry.randomSource = [](void* out, std::size_t count) {
        std::memset(out, 0x01, count);
        return true;
    };
    FileRef a = GetOrCreateFileId("/x/a.wav", 1, 10, registry);
    FileRef b = GetOrCreateFileId("/x/b.wav", 2, 10, registry);
    EXPECT_EQ(a.id, "0101010101010101");
    EXPECT_TRUE(b.id.empty());
    EXPECT_EQ(registry.entries.at(a.id).path, "/x/a.wav");
}

TEST(FileIdRegistry, RegisterFileRefRules) {
    FileIdRegistry registry;
    // Without an id there is nothing to register, so neither the entries nor the generation
    // change.
    RegisterFileRef(FileRef{"", "/x/ignored.wav", 9, 9}, registry);
    EXPECT_TRUE(registry.entries.empty());
    EXPECT_EQ(registry.generation, 0);

    // An unknown id becomes an entry, indexed by its signature.
    RegisterFileRef(FileRef{"00000000000000aa", "/x/a.wav", 100, 5}, registry);
    ASSERT_EQ(registry.entries.count("00000000000000aa"), 1u);
    EXPECT_EQ(FindFileIdByContent(registry, 100, 5), "00000000000000aa");

    // Another id of the same signature keeps an entry of its own: equal heads and tails do not make
    // equal files.
    RegisterFileRef(FileRef{"00000000000000ab", "/y/b.wav", 100, 5}, registry);
    FileRef found;
    ASSERT_TRUE(FindFileRef("00000000000000ab", found, registry));
    EXPECT_EQ(found.id, "00000000000000ab");
    EXPECT_EQ(found.path, "/y/b.wav");

    // With the same whole-content hash as a registered id it becomes an alias; its path joins the
    // entry's known paths. The registered id learns its content hash from a reference to it.
    RegisterFileRef(FileRef{"00000000000000aa", "", 100, 5, 0xc0}, registry);
    RegisterFileRef(FileRef{"00000000000000bb", "/y/a.wav", 100, 5, 0xc0}, registry);
    EXPECT_EQ(registry.entries.count("00000000000000bb"), 0u);
    // Looking up an alias answers with the surviving id, its path and its content hash, so stored
    // references to the merged id still resolve.
    ASSERT_TRUE(FindFileRef("00000000000000bb", found, registry));
    EXPECT_EQ(found.id, "00000000000000aa");
    EXPECT_EQ(found.path, "/x/a.wav");
    EXPECT_EQ(found.contentHash, 0xc0u);
    EXPECT_EQ(registry.entries.at("00000000000000aa").knownPaths, std::vector<std::string>{"/y/a.wav"});

    // A known id with another signature keeps its own but still learns the path; the current path
    // is never replaced by a stored one.
    RegisterFileRef(FileRef{"00000000000000aa", "/z/a.wav", 555, 6}, registry);
    const FileIdEntry& a = registry.entries.at("00000000000000aa");
    EXPECT_EQ(a.hash, 100u);
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(a.path, "/x/a.wav");
    EXPECT_EQ(a.knownPaths.back(), "/z/a.wav");
    EXPECT_TRUE(FindFileIdByContent(registry, 555, 6).empty());

    // A known id without a signature adopts the stored one and becomes findable by content.
    RegisterFileRef(FileRef{"00000000000000cc", "/x/c.wav", 0, 0}, registry);
    EXPECT_TRUE(FindFileIdByContent(registry, 0, 0).empty());
    RegisterFileRef(FileRef{"00000000000000cc", "", 300, 7}, registry);
    EXPECT_EQ(registry.entries.at("00000000000000cc").hash, 300u);
    EXPECT_EQ(FindFileIdByContent(registry, 300, 7), "00000000000000cc");
    EXPECT_TRUE(registry.entries.at("00000000000000cc").knownPaths.empty()) << "an empty path is never listed";

    // One step for each reference that taught something: aa, ab, the content hash of aa, the alias
    // bb, the path /z/a.wav, cc, and the signature of cc. The reference with the empty id did not
    // count.
    EXPECT_EQ(registry.generation, 7);
    // A reference that tells nothing new leaves the generation, so cached presence checks hold.
    RegisterFileRef(FileRef{"00000000000000aa", "/z/a.wav", 0, 0}, registry);
    RegisterFileRef(FileRef{"00000000000000bb", "/x/a.wav", 100, 5}, registry);
    EXPECT_EQ(registry.generation, 7);
    EXPECT_FALSE(FindFileRef("", found, registry));
    EXPECT_FALSE(FindFileRef("00000000000000dd", found, registry));
}

TEST(FileIdRegistry, PreparedReferencesRegisterAsPlainOnes) {
    // Many new ids, so that buckets hold several, and among them every other kind of reference:
    // repeated ids (with the same path, another one, none), an alias, an id known without its
    // signature, a signature of 0, ids longer than a key holds inline, an empty id.
    std::vector<FileRef> refs;
    for (unsigned i = 0; i < 400; ++i) {
        char id[17];
        // The second half of the id is i itself, which keeps the ids distinct, while the product
        // wraps around at 32 bits and spreads the first half. Sixteen digits and the closing NUL
        // fill the 17 characters.
        std::snprintf(id, sizeof id, "%08x%08x", i * 2654435761u, i);
        // Every seventh file has no signature. The others repeat after 150 files: 1 and 151 both
        // get hash 1001 and size 1, so many ids share a place in the index.
        refs.push_back(FileRef{id, "/lib/" + std::to_string(i) + ".wav", i % 7 == 0 ? 0 : 1000 + i % 50, i % 3});
        if (i % 40 == 5) refs.push_back(FileRef{"00000000000000bb", "/lib/alias" + std::to_string(i) + ".wav", 100, 5});
        // refs also holds the extra references added so far, so refs[i / 2] need not be the file
        // numbered i / 2. The new FileRef has copied its fields before push_back can move the
        // vector's storage.
        if (i % 30 == 7) refs.push_back(FileRef{refs[i / 2].id, refs[i / 2].path, refs[i / 2].hash, refs[i / 2].size});
        if (i % 30 == 8) refs.push_back(FileRef{refs[i / 3].id, "/moved/" + std::to_string(i) + ".wav", 77, 1});
        if (i % 50 == 9) refs.push_back(FileRef{refs[i / 4].id, "", 0, 0});
        if (i % 60 == 11) refs.push_back(FileRef{"00000000000000cc", "/lib/c" + std::to_string(i) + ".wav", 300, 7});
        if (i % 70 == 13) refs.push_back(FileRef{std::string(id) + "-longer-than-inline-keys", "/lib/long.wav", 9, 9});
        if (i % 90 == 17) refs.push_back(FileRef{"", "/lib/no-id.wav", 5, 5});
    }
    // Gives both registries the same start: bb merged into aa as an alias, and cc still waiting
    // for a signature.
    const auto known = [](FileIdRegistry& registry) {
        RegisterFileRef(FileRef{"00000000000000aa", "/x/a.wav", 100, 5, 0xc0}, registry);
        RegisterFileRef(FileRef{"00000000000000bb", "/y/a.wav", 100, 5, 0xc0}, registry);
        RegisterFileRef(FileRef{"00000000000000cc", "/x/c.wav", 0, 0}, registry);
        ASSERT_EQ(registry.aliases.size(), 1u);
    };
    FileIdRegistry plain;
    known(plain);
    {
        // The Locked functions are called with the registry's mutex already held. known() ran
        // before this point, outside the lock.
        std::lock_guard<std::mutex> lock(plain.mutex);
        ReserveFileIdsLocked(plain, refs.size());
        for (const FileRef& ref : refs) RegisterFileRefLocked(plain, ref.id, ref.path, ref.hash, ref.size);
    }
    FileIdRegistry registry;
    known(registry);
    std::vector<PreparedFileRef> prepared;
    // The key is built from the id here, ahead of the lock, so registering under the mutex does
    // not start from the plain text.
    for (const FileRef& ref : refs) prepared.push_back(PreparedFileRef{FileIdKey(ref.id), ref.path, ref.hash, ref.size});
    std::lock_guard<std::mutex> lock(registry.mutex);
    ReserveFileIdsLocked(registry, refs.size());
    for (PreparedFileRef& one : prepared) RegisterPreparedFileRefLocked(registry, one);
    // Both registries took the same references in the same order, so their dumps must match
    // completely.
    EXPECT_EQ(qvtest::DumpFileIdRegistry(registry), qvtest::DumpFileIdRegistry(plain));
}

TEST(FileIdRegistry, KnownPathsKeepTheFirstEightDistinctOnes) {
    FileIdEntry entry;
    entry.path = "/cur.wav";
    // Neither an empty path nor the entry's current path may take one of the eight places.
    AddKnownPath(entry, "");
    AddKnownPath(entry, "/cur.wav");
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".wav";
        // Each path is offered twice and must be listed once. The ninth and tenth, /p8.wav and
        // /p9.wav, come too late and are dropped; the earlier ones are not pushed out.
        AddKnownPath(entry, path);
        AddKnownPath(entry, path);
        if (i < 8) expected.push_back(path);
    }
    EXPECT_EQ(entry.knownPaths, expected);
}

TEST(FileIdRegistry, StoredHashAndSizeTexts) {
    struct Case {
        const char* text;
        std::uint64_t hash;
        std::uint64_t size;
    };
    // The same text is read as hex for the hash and as decimal for the size, so "12" gives 0x12
    // and 12. Text that is not made of digits throughout, or does not fit in 64 bits, gives 0:
    // 18446744073709551616 is one more than the largest size, and 10000000000000000 has 17 digits,
    // too many for a hash but fine for a size.
    const Case cases[] = {
        {"", 0, 0},
        {"0", 0, 0},
        {"12", 0x12, 12},
        {"00ab", 0xab, 0},
        {"ABCDEF", 0xabcdef, 0},
        {"ffffffffffffffff", ~0ULL, 0},
        {"18446744073709551615", 0, ~0ULL},
        {"18446744073709551616", 0, 0},
        {"10000000000000000", 0, 10000000000000000ULL},
        {"0x12", 0, 0},
        {"-5", 0, 0},
        {"12abc", 0x12abc, 0},
        {" 12", 0, 0},
        {"1.5", 0, 0},
        {"junk", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStoredFileHash(c.text), c.hash) << '"' << c.text << '"';
        EXPECT_EQ(ParseStoredFileSize(c.text), c.size) << '"' << c.text << '"';
    }
}

// --- The id assignment job ---

TEST(FileIdJob, CountsEveryItemAndReportsOnlyFilesWithAnId) {
    TempDir dir;
    FileIdRegistry registry;
    ASSERT_TRUE(WriteFileBytes(dir.File("a.wav"), ContentBytes(1000, 1)));
    ASSERT_TRUE(WriteFileBytes(dir.File("b.wav"), ContentBytes(70000, 2)));
    ASSERT_TRUE(WriteFileBytes(dir.File("a copy.wav"), ContentBytes(1000, 1)));
    // The missing file stands between good ones, so it must neither end the job nor shift the
    // results after it.
    const std::vector<FileIdWorkItem> items = {
        {"Hits", dir.File("a.wav")},
        {"Hits", dir.File("missing.wav")},
        {"Whooshes", dir.File("b.wav")},
        {"Whooshes", dir.File("a copy.wav")},
    };
    FileIdJob job;
    job.running = true;
    AssignFileIdsWorker(job, items, registry);

    EXPECT_FALSE(job.running);
    // All four items count as done, the failed one included, so progress reaches the total even
    // though only three results come out.
    EXPECT_EQ(job.done, 4);
    std::vector<FileIdResult> results = TakeFileIdResults(job);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].paletteName, "Hits");
    EXPECT_EQ(results[0].path, dir.File("a.wav"));
    EXPECT_TRUE(IsFileId(results[0].id));
    EXPECT_EQ(results[0].size, 1000u);
    EXPECT_EQ(results[1].paletteName, "Whooshes");
    EXPECT_EQ(results[1].size, 70000u);
    EXPECT_EQ(results[2].id, results[0].id) << "a copy shares the id";
    // A result carries the path of its own work item, whereas GetFileId would return the path
    // registered first for this content.
    EXPECT_EQ(results[2].path, dir.File("a copy.wav"));
    // Taking the results empties the job, so none is delivered twice.
    EXPECT_TRUE(TakeFileIdResults(job).empty());
}

// Ids drawn from a counter, so that two registries fed the same way hand out the same ids.
void CountingIds(FileIdRegistry& registry) {
    // The counter is held by value in the function, so each registry starts its own at 0. The
    // first id comes from 1, as the counter rises before it is copied.
    registry.randomSource = [counter = std::uint64_t{0}](void* out, std::size_t count) mutable {
        ++counter;
        std::memset(out, 0, count);
        std::memcpy(out, &counter, std::min(count, sizeof counter));
        return true;
    };
}

TEST(FileIdJob, ManyFilesGiveWhatHashingEachInTurnGives) {
    TempDir dir;
    std::vector<FileIdWorkItem> items;
    for (int i = 0; i < 403; ++i) {
        // 403 items share 150 paths, so the whole list is gone through twice and its first 103
        // paths a third time.
        const std::string path = dir.File("f" + std::to_string(i % 150) + ".wav");
        // Files are written only on the first pass. Numbers 5, 42, 79 and 116 are never written,
        // so 11 of the 403 items name a file that does not exist.
        if (i < 150 && i % 37 != 5) {
            // Sizes on both sides of the blocks; every tenth file a copy of an earlier one.
            const std::size_t size = static_cast<std::size_t>((i * 7919) % 200000);
            ASSERT_TRUE(WriteFileBytes(path, ContentBytes(size, static_cast<std::uint32_t>(i % 10 == 9 ? i - 1 : i))));
        }
        items.push_back({"P" + std::to_string(i % 3), path});
    }
    FileIdRegistry jobRegistry;
    CountingIds(jobRegistry);
    FileIdJob job;
    job.running = true;
    AssignFileIdsWorker(job, items, jobRegistry);
    EXPECT_EQ(job.done, 403);
    const std::vector<FileIdResult> results = TakeFileIdResults(job);

    FileIdRegistry serialRegistry;
    // The ids can match only if the job draws them in item order and draws exactly as many,
    // however it groups the files for hashing.
    CountingIds(serialRegistry);
    std::vector<FileIdResult> expected;
    for (const FileIdWorkItem& item : items) {
        const FileRef ref = GetFileId(item.path, serialRegistry);
        // Takes the item's path and not ref.path, since the two differ once another path of the
        // same content was registered first.
        if (!ref.id.empty()) expected.push_back({item.paletteName, item.path, ref.id, ref.hash, ref.size});
    }
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].paletteName, expected[i].paletteName) << i;
        EXPECT_EQ(results[i].path, expected[i].path) << i;
        EXPECT_EQ(results[i].id, expected[i].id) << i;
        EXPECT_EQ(results[i].hash, expected[i].hash) << i;
        EXPECT_EQ(results[i].size, expected[i].size) << i;
    }
    // Equal counts, together with each serial id being found in the other registry, mean that both
    // hold the same ids.
    ASSERT_EQ(jobRegistry.entries.size(), serialRegistry.entries.size());
    for (const auto& [id, entry] : serialRegistry.entries) {
        ASSERT_TRUE(jobRegistry.entries.count(id)) << id.View();
        const FileIdEntry& got = jobRegistry.entries.at(id);
        EXPECT_EQ(got.path, entry.path);
        EXPECT_EQ(got.knownPaths, entry.knownPaths);
        EXPECT_EQ(got.hash, entry.hash);
        EXPECT_EQ(got.size, entry.size);
    }
    // An equal generation shows that the job changed its registry as many times as the single
    // calls did.
    EXPECT_EQ(jobRegistry.generation, serialRegistry.generation);
}

TEST(FileIdJob, StopsBeforeTheNextItemOnceItsFlagClears) {
    TempDir dir;
    FileIdRegistry registry;
    std::vector<FileIdWorkItem> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back({"P", dir.File("f" + std::to_string(i))});
        ASSERT_TRUE(WriteFileBytes(items.back().path, ContentBytes(100, 10 + i)));
    }
    FileIdJob job;
    // The first new id clears the flag, as a quit would while the first file is being handled.
    registry.randomSource = [&job](void* out, std::size_t count) {
        job.running = false;
        std::memset(out, 0x5a, count);
        return true;
    };
    job.running = true;
    AssignFileIdsWorker(job, items, registry);
    // The item in progress is still finished, counted and reported. The count is what shows the
    // stop: this source repeats its bytes, so later files would get no id and add no result even
    // if the job went on to 5.
    EXPECT_EQ(job.done, 1);
    EXPECT_EQ(TakeFileIdResults(job).size(), 1u);

    // The worker does not set the flag itself, so a job cancelled before it starts stays
    // cancelled. The count is put back to 0 to show that no item was handled.
    job.running = false;
    job.done = 0;
    AssignFileIdsWorker(job, items, registry);
    EXPECT_EQ(job.done, 0) << "a cleared flag stops the job before its first item";
}

}  // namespace
