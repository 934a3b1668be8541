/*
 * Tests the text and summary helpers of the source essence writer on tables of cases, then whole
 * files written by WriteAafWithHandles and WriteAafSimple. Each file written successfully goes
 * through ReadWritten, which reads it back and runs the structural, required property and weak
 * reference checks before a test looks at its mobs. The last two tests make a write fail and look
 * at the printed line, and one of them also at what is left on disk.
 */
#include "aaf/file/aaf_ids.h"
#include "support/aaf_clip_lists.h"
#include "aaf/write/aaf_read_back.h"
#include "aaf/write/aaf_source_essence.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

// Escaping works on bytes, not characters: the two UTF-8 bytes C3 A9 become "%C3%A9", with
// upper-case digits. The slash stays as it is, while a colon and a backslash are escaped, so a
// drive path keeps no separators of its own.
TEST(AafTextTest, PathToFileUrlEscapesEveryOtherByte) {
    struct Case {
        const char* path;
        const char* url;
    } cases[] = {
        {"/Volumes/Media/a b.wav", "file:///Volumes/Media/a%20b.wav"},
        {"/x/\xC3\xA9.wav", "file:///x/%C3%A9.wav"},
        {"C:\\Audio\\k-1_~.wav", "file://C%3A%5CAudio%5Ck-1_~.wav"},
        {"", "file://"},
        {"%#?", "file://%25%23%3F"},
    };
    for (const Case& c : cases) EXPECT_EQ(PathToFileUrl(c.path), c.url) << c.path;
}

// Bytes that cannot be decoded give one "?" each, while a whole 4-byte sequence gives a single
// "?". Continuation bytes are masked, not checked: C3 29 becomes 3 << 6 | 0x29 = 0xE9. The literal
// "\x80" "a" is split because the hex escape would otherwise take in the "a".
TEST(AafTextTest, Utf8ToAafStringDecodesAsTheWriterDoes) {
    struct Case {
        const char* what;
        std::string text;
        std::u16string units;  // without the terminator
    } cases[] = {
        {"ascii, 2, 3 and 4 bytes", "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"A\u00e9\u20ac?"},
        {"stray continuation", "\x80" "a", u"?a"},
        {"invalid lead", "\xFF\xFE", u"??"},
        {"2-byte cut off", "a\xC3", u"a?"},
        {"3-byte cut off", "\xE2\x82", u"??"},
        {"4-byte cut off", "\xF0\x9F\x98", u"???"},
        {"continuation bits ignored", "\xC3\x29", u"\u00e9"},
        {"empty", "", u""},
    };
    for (const Case& c : cases) {
        std::u16string expected = c.units;
        // The result carries its terminating zero as part of the string, so even empty text gives
        // one unit.
        expected.push_back(0);
        EXPECT_EQ(Utf8ToAafString(c.text), expected) << c.what;
    }
}

// A frame takes 3 bytes, so 48000 frames give 144000 data bytes and a RIFF size 36 larger. The
// RIFF size reaches its cap first: 1431655753 frames give 4294967259 + 36 = 0xffffffff exactly,
// and one frame more caps it while the data size still fits. The data size fills up at 0x55555555
// frames, and a negative length counts as zero.
TEST(AafTextTest, WaveSummaryHoldsItsFieldsAtTheirCaps) {
    struct Case {
        std::int64_t length;
        std::uint32_t riff;
        std::uint32_t data;
    } cases[] = {
        {48000, 144036, 144000},
        {0, 36, 0},
        {-5, 36, 0},
        {1431655753, 0xffffffffu, 4294967259u},
        {1431655754, 0xffffffffu, 4294967262u},
        {0x55555555, 0xffffffffu, 0xffffffffu},
        {std::int64_t(1) << 40, 0xffffffffu, 0xffffffffu},
    };
    auto u32 = [](const std::array<std::uint8_t, 44>& s, int at) {
        return std::uint32_t(s[at]) | std::uint32_t(s[at + 1]) << 8 | std::uint32_t(s[at + 2]) << 16 |
               std::uint32_t(s[at + 3]) << 24;
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 44> s = AafWaveSummary(c.length, 48000);
        EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "RIFF");
        EXPECT_EQ(u32(s, 4), c.riff) << c.length;
        EXPECT_EQ(u32(s, 24), 48000u);
        // Bytes per second, 48000 frames of 3 bytes; the next two checks are the bytes per frame
        // and the bits per sample behind it.
        EXPECT_EQ(u32(s, 28), 144000u);
        EXPECT_EQ(s[32], 3);
        EXPECT_EQ(s[34], 24);
        EXPECT_EQ(std::string(s.begin() + 36, s.begin() + 40), "data");
        EXPECT_EQ(u32(s, 40), c.data) << c.length;
    }
}

namespace {

// Owns the object tree, so pointers obtained from MobsOf or SlotById are valid only while it
// lives.
struct Written {
    AafStoredFile file;
    std::vector<std::string> problems;
};

// Unmet expectations about missing properties and weak references are recorded here, but problems
// is only handed back for the test to check. EXPECT is used because ASSERT cannot return from a
// function with a result.
Written ReadWritten(const std::string& path) {
    Written w;
    std::string error;
    EXPECT_TRUE(ReadAafStoredFile(path, w.file, error)) << error;
    w.problems = aaftest::CheckStoredStructure(path);
    std::vector<std::string> missing = aaftest::MissingRequiredProperties(w.file);
    // The message after << is evaluated only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(missing.empty()) << missing.front();
    std::vector<std::string> unresolved = aaftest::UnresolvedWeakReferences(w.file);
    EXPECT_TRUE(unresolved.empty()) << unresolved.front();
    return w;
}

std::vector<const AafObject*> MobsOf(const AafStoredFile& file, const AafAuid& cls) {
    std::vector<const AafObject*> out;
    for (const AafObject* mob : aaftest::Mobs(file))
        if (mob->classId == cls) out.push_back(mob);
    return out;
}

}  // namespace

// The first and third clips use the same path. With handles they share one master and one source
// mob, giving two of each; the simple export makes one of each per clip, giving three.
TEST(AafSourceEssenceTest, SharedEssenceSharesOneMasterMobOnlyWithHandles) {
    qvtest::TempDir dir;
    const std::vector<std::string> paths = {"/m/a b.wav", "/m/b.wav", "/m/a b.wav"};
    const std::vector<std::string> names = {"one", "two", "three"};
    const std::vector<std::int64_t> positions = {0, 48000, 96000}, lengths = {1000, 1000, 1000},
                                    essence = {48000, 2000, 5000}, offsets = {0, 0, 0};
    const std::vector<std::int32_t> tracks = {0, 0, 0};
    ASSERT_TRUE(WriteAafWithHandles(dir.File("h.aaf"), paths, names, positions, lengths, offsets, essence, tracks, {},
                                    48000, {}, {}, {}, {}, {}, {}, 25.0f, 0.0f));
    ASSERT_TRUE(WriteAafSimple(dir.File("s.aaf"), paths, names, positions, lengths, essence, tracks, {}, 48000, {}, {},
                               {}, {}, 25.0f, 0.0f));

    Written handles = ReadWritten(dir.File("h.aaf"));
    EXPECT_TRUE(handles.problems.empty()) << handles.problems.front();
    EXPECT_EQ(MobsOf(handles.file, kClassMasterMob).size(), 2u);
    EXPECT_EQ(MobsOf(handles.file, kClassSourceMob).size(), 2u);
    // Clips start 48000 apart and last 1000, which leaves fillers of 47000. The third clip reads
    // "one", not "three", because it refers to the master mob made for the first.
    EXPECT_EQ(aaftest::DescribeSequence(handles.file, 1),
              (std::vector<std::string>{"C1000@0:one", "F47000", "C1000@0:two", "F47000", "C1000@0:one"}));
    Written simple = ReadWritten(dir.File("s.aaf"));
    EXPECT_EQ(MobsOf(simple.file, kClassMasterMob).size(), 3u);
    EXPECT_EQ(MobsOf(simple.file, kClassSourceMob).size(), 3u);

    // Each master mob leads to a file source mob whose descriptor holds the summary and the URL.
    for (const AafObject* master : MobsOf(handles.file, kClassMasterMob)) {
        const AafObject* slot = aaftest::SlotById(*master, 1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(aaftest::Name(*slot, kPidMobSlotSlotName), "Audio");
        const AafObject* clip = AafChild(*slot, kPidMobSlotSegment);
        ASSERT_NE(clip, nullptr);
        AafMobId sourceId{};
        ASSERT_TRUE(GetAafMobId(*clip, kPidSourceReferenceSourceID, sourceId));
        const AafObject* source = aaftest::MobById(handles.file, sourceId);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->classId, kClassSourceMob);
        EXPECT_EQ(aaftest::Name(*source, kPidMobName), aaftest::Name(*master, kPidMobName));
        const AafObject* descriptor = AafChild(*source, kPidSourceMobEssenceDescription);
        ASSERT_TRUE(descriptor && descriptor->classId == kClassWAVEDescriptor);
        std::int64_t length = 0;
        GetAafInt(*descriptor, kPidFileDescriptorLength, length);
        bool one = aaftest::Name(*master, kPidMobName) == "one";
        // The shared essence keeps the first clip's length of 48000; the 5000 given with the third
        // clip does not appear.
        EXPECT_EQ(length, one ? 48000 : 2000);
        const AafProperty* summary = FindAafProperty(*descriptor, kPidWAVEDescriptorSummary);
        // The size is asserted first because the comparison below reads 44 bytes from the stored
        // data.
        ASSERT_TRUE(summary && summary->data.size() == 44);
        std::array<std::uint8_t, 44> expected = AafWaveSummary(length, 48000);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), summary->data.begin()));
        const auto* locators = AafElements(*descriptor, kPidEssenceDescriptorLocator);
        ASSERT_TRUE(locators && locators->size() == 1);
        EXPECT_EQ(aaftest::Name(*locators->front(), kPidNetworkLocatorURLString),
                  one ? "file:///m/a%20b.wav" : "file:///m/b.wav");
        const AafObject* end = AafChild(*aaftest::SlotById(*source, 1), kPidMobSlotSegment);
        AafMobId none{};
        ASSERT_TRUE(end && GetAafMobId(*end, kPidSourceReferenceSourceID, none));
        // The file source mob ends the chain: its own clip refers to the null mob id, so there is
        // no further mob to follow.
        EXPECT_EQ(none, AafMobId{});
    }
}

// The parent folders are never created, so the file cannot be opened for writing. The output is
// collected before the expectations, which also gives stdout back to the test run.
TEST(AafSourceEssenceTest, APathThatCannotBeCreatedFailsWithItsLine) {
    qvtest::TempDir dir;
    const std::string path = dir.File("missing/folder/x.aaf");
    testing::internal::CaptureStdout();
    bool ok = WriteAafSimple(path, {"/a.wav"}, {"a"}, {0}, {10}, {10}, {0}, {}, 48000, {}, {}, {}, {}, 24.0f, 0.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("[AAF] OpenNewModifyEx FAILED hr=0x80070002 path='" + path + "'"), std::string::npos) << out;
}

TEST(AafSourceEssenceTest, AFailedSaveLeavesNoFileAtThePath) {
    qvtest::TempDir dir;
    const std::string path = dir.File("x.aaf");
    // A name too long for a stored property value makes the save fail part-way.
    testing::internal::CaptureStdout();
    // The 40000 characters take 80000 bytes in UTF-16, more than the 65535 that the 16-bit size of
    // a stored property entry can express.
    bool ok = WriteAafSimple(path, {"/a.wav"}, {std::string(40000, 'n')}, {0}, {10}, {10}, {0}, {}, 48000, {}, {}, {},
                             {}, 24.0f, 0.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("[AAF] Save FAILED hr=0x"), std::string::npos) << out;
    // Only the save is reported; the clean-up after it must not print a failure of its own.
    EXPECT_EQ(out.find("Close FAILED"), std::string::npos);
    // The whole folder is checked, so a temporary file left under another name would fail the test
    // too.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
