#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_stored_writer.h"
#include "aaf/reconform/aaf_import_fixtures.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_composition.h"
#include "aaf/write/aaf_source_essence.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

namespace {

// An in-memory file whose composition's one sound slot holds `segment`; returns the session.
SessionImport ImportTree(std::unique_ptr<AafObject> segment, std::int32_t rateNum = 48000, std::int32_t rateDen = 1,
                         std::unique_ptr<AafObject> timecode = nullptr) {
    AafStoredFile file;
    file.root.classId = kClassRoot;
    AafObject* header = SetAafStrong(file.root, kPidRootHeader, MakeAafObject(kClassHeader));
    AafObject* content = SetAafStrong(*header, kPidHeaderContent, MakeAafObject(kClassContentStorage));
    auto mob = MakeAafObject(kClassCompositionMob);
    AafMobId id{};
    id[0] = 1;
    SetAafMobIdValue(*mob, kPidMobMobID, id);
    if (timecode) AppendAafTimelineSlot(*mob, 25, std::move(timecode), 100, u"TC");
    AafObject* slot = AppendAafTimelineSlot(*mob, 48000, std::move(segment), 1, u"");
    SetAafRational(*slot, kPidTimelineMobSlotEditRate, rateNum, rateDen);
    AddAafSetElement(*content, kPidContentStorageMobs, std::move(mob), kPidMobMobID,
                     std::vector<std::uint8_t>(id.begin(), id.end()));
    SessionImport session;
    EXPECT_TRUE(ImportAafStoredTimeline(file, "/nowhere/x.aaf", "/nowhere/media", session));
    return session;
}

std::unique_ptr<AafObject> GainGroup(std::unique_ptr<AafObject> input, std::int32_t num, std::int32_t den,
                                     bool varying = false, std::size_t extraBytes = 0) {
    auto group = aaftest::MakeSoundComponent(kClassOperationGroup, 100);
    SetAafDefinitionRef(*group, kPidOperationGroupOperation, kPidDictionaryOperationDefinitions,
                        kAafOperationMonoAudioGain);
    AppendAafVector(*group, kPidOperationGroupInputSegments, std::move(input));
    auto value = MakeAafObject(varying ? kClassVaryingValue : kClassConstantValue);
    std::vector<std::uint8_t> bytes = AafRationalBytes(num, den);
    bytes.resize(bytes.size() + extraBytes);
    SetAafIndirect(*value, kPidConstantValueValue, kTypeRational, bytes);
    AddAafSetElement(*group, kPidOperationGroupParameters, std::move(value), kPidDefinitionObjectIdentification,
                     AafKeyBytes(kAafParameterAmplitude));
    return group;
}

std::unique_ptr<AafObject> Clip(std::int64_t length) {
    AafMobId none{};
    none[5] = 9;
    return MakeAafSourceClip(length, none, 1, 0);
}

}  // namespace

TEST(AafHostileImportTest, FilesThatAreNotAafFailWithTheOpenMessage) {
    qvtest::TempDir dir;
    const std::string text = qvtest::PutFile(dir, "text.aaf", std::string(4096, 'x'));
    // A compound file of the layer without a Header.
    const std::string bare = dir.File("bare.aaf");
    {
        auto root = MakeAafObject(kClassRoot);
        SetAafStrong(*root, kPidRootMetaDictionary, MakeAafObject(kClassMetaDictionary));
        std::FILE* out = std::fopen(bare.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string error;
        EXPECT_TRUE(WriteAafStoredFile(out, bare, *root, {}, error)) << error;
        std::fclose(out);
    }
    for (const std::string& path : {text, bare, dir.File("missing.aaf")}) {
        SessionImport session;
        EXPECT_FALSE(ImportAafTimeline(path, dir.File("media"), session));
        EXPECT_EQ(session.messages, (std::vector<std::string>{"could not open AAF: " + path}));
    }
    // An AAF without a composition mob: false, and nothing to say.
    AafFileWriter writer;
    aaftest::StartAafFile(writer, dir.File("sources.aaf"));
    aaftest::AddFileSourceMob(writer, "take", nullptr, 10);
    std::string error;
    ASSERT_TRUE(aaftest::SaveAafFileWithClasses(writer, {}, error)) << error;
    SessionImport session;
    EXPECT_FALSE(ImportAafTimeline(dir.File("sources.aaf"), dir.File("media"), session));
    EXPECT_TRUE(session.messages.empty());
}

TEST(AafHostileImportTest, CutAndMutatedFilesNeverCrash) {
    qvtest::TempDir dir;
    AafFileWriter writer;
    const std::string path = dir.File("good.aaf");
    aaftest::StartAafFile(writer, path);
    auto pcm = MakeAafObject(kClassPCMDescriptor);
    SetAafUInt(*pcm, kPidSoundDescriptorChannels, 1, 4);
    SetAafUInt(*pcm, kPidSoundDescriptorQuantizationBits, 16, 4);
    AafMobId file = aaftest::AddFileSourceMob(writer, "take", std::move(pcm), 100);
    aaftest::AddEssenceData(writer, file, std::vector<std::uint8_t>(200, 7));
    AafMobId master = aaftest::AddReferencingMob(writer, kClassMasterMob, "take", file, 100, 0);
    auto sequence = aaftest::MakeSoundSequence();
    AppendAafVector(*sequence, kPidSequenceComponents, GainGroup(MakeAafSourceClip(50, master, 1, 3), 1, 2));
    aaftest::AddComposition(writer, "Edit", std::move(sequence));
    std::string error;
    ASSERT_TRUE(aaftest::SaveAafFileWithClasses(writer, {}, error)) << error;
    const std::string bytes = qvtest::ReadFileBytes(path);
    {
        SessionImport session;
        ASSERT_TRUE(ImportAafTimeline(path, dir.File("media"), session));
        ASSERT_EQ(session.clips.size(), 1u);
        EXPECT_TRUE(session.clips[0].embedded);
    }
    const std::string damaged = dir.File("damaged.aaf");
    int refused = 0;
    for (std::size_t cut = 0; cut < bytes.size(); cut += bytes.size() / 16) {
        ASSERT_TRUE(qvtest::WriteFileBytes(damaged, bytes.substr(0, cut)));
        SessionImport session;
        if (!ImportAafTimeline(damaged, dir.File("media"), session)) {
            ++refused;
            EXPECT_FALSE(session.messages.empty()) << cut;
        }
    }
    EXPECT_GE(refused, 15);
    for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 300) {
        std::string mutated = bytes;
        mutated[at] = static_cast<char>(mutated[at] ^ 0x5a);
        ASSERT_TRUE(qvtest::WriteFileBytes(damaged, mutated));
        SessionImport session;
        ImportAafTimeline(damaged, dir.File("media"), session);
    }
}

TEST(AafHostileImportTest, NestingPastTheLimitIsCutAndGainsMultiply) {
    // Gains multiply through nested groups; a varying amplitude and values of odd sizes count as 1.
    struct Case {
        const char* what;
        std::unique_ptr<AafObject> segment;
        double gain;
    };
    Case cases[] = {
        {"1/2 inside 3/1", GainGroup(GainGroup(Clip(100), 1, 2), 3, 1), 1.5},
        {"varying", GainGroup(Clip(100), 1, 2, true), 1.0},
        {"a value of 72 bytes", GainGroup(Clip(100), 1, 2, false, 64), 1.0},
        {"a value of 64 bytes", GainGroup(Clip(100), 1, 4, false, 56), 0.25},
        {"a zero denominator", GainGroup(Clip(100), 1, 0), 1.0},
    };
    for (Case& c : cases) {
        SessionImport session = ImportTree(std::move(c.segment));
        ASSERT_EQ(session.clips.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ(session.clips[0].gain, c.gain) << c.what;
    }
    // A group takes two levels (the segment and the group itself): the clip inside 31 groups is
    // walked at level 63, inside 32 at level 65.
    for (int groups : {31, 32, 200}) {
        std::unique_ptr<AafObject> segment = Clip(100);
        for (int i = 0; i < groups; ++i) segment = GainGroup(std::move(segment), 1, 1);
        SessionImport session = ImportTree(std::move(segment));
        EXPECT_EQ(session.clips.size(), groups <= 31 ? 1u : 0u) << groups;
    }
}

TEST(AafHostileImportTest, NumbersOutOfRangeStayBounded) {
    const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    auto sequence = aaftest::MakeSoundSequence();
    AppendAafVector(*sequence, kPidSequenceComponents, aaftest::MakeSoundComponent(kClassFiller, kMax));
    AppendAafVector(*sequence, kPidSequenceComponents, aaftest::MakeSoundComponent(kClassFiller, kMax));
    AppendAafVector(*sequence, kPidSequenceComponents, Clip(10));
    auto timecode = MakeAafObject(kClassTimecode);
    SetAafDefinitionRef(*timecode, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefTimecode);
    SetAafInt64(*timecode, kPidTimecodeStart, 90000);
    SetAafUInt(*timecode, kPidTimecodeFPS, 0, 2);
    SessionImport session = ImportTree(std::move(sequence), 24000, 0, std::move(timecode));
    ASSERT_EQ(session.clips.size(), 1u);
    EXPECT_EQ(session.clips[0].start, kMax);
    EXPECT_EQ(session.clips[0].sampleRate, 48000.0);
    EXPECT_EQ(session.startSeconds, 0.0);
    EXPECT_EQ(session.messages,
              (std::vector<std::string>{"a clip references a mob outside this file - essence unresolved"}));

    auto rated = aaftest::MakeSoundSequence();
    AppendAafVector(*rated, kPidSequenceComponents, Clip(10));
    auto timecode25 = MakeAafObject(kClassTimecode);
    SetAafDefinitionRef(*timecode25, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefTimecode);
    SetAafInt64(*timecode25, kPidTimecodeStart, 90000);
    SetAafUInt(*timecode25, kPidTimecodeFPS, 25, 2);
    session = ImportTree(std::move(rated), 24000, 1001, std::move(timecode25));
    ASSERT_EQ(session.clips.size(), 1u);
    EXPECT_DOUBLE_EQ(session.clips[0].sampleRate, 24000.0 / 1001.0);
    EXPECT_DOUBLE_EQ(session.startSeconds, 3600.0);
}

TEST(AafHostileImportTest, NamesDecodeSurrogatePairsAndStampsNeedTheirAlphabet) {
    const std::u16string units = {0x41, 0xd83d, 0xde00, 0xdc00, 0x42, 0, 0x43};
    EXPECT_EQ(AafStringToUtf8(units), "A\xf0\x9f\x98\x80\xef\xbf\xbd" "B");
    auto mob = MakeAafObject(kClassMasterMob);
    SetAafString(*mob, kPidMobName, units);
    EXPECT_EQ(ReadAafNameUtf8(*mob), "A\xf0\x9f\x98\x80\xef\xbf\xbd" "B");
    EXPECT_EQ(ReadAafNameUtf8(*MakeAafObject(kClassMasterMob)), "");
    struct Stamp {
        const char* name;
        bool stamped;
    } stamps[] = {
        {"Dialog~QV7K2M9QAZ take2", true}, {"x~qv7k2m9qaz", false}, {"~QV7k2m9qaz", true},
        {"~QV7K2M9QAU", false},           {"~QV7K2M9QAI", false},  {"~QV7K2M9QA", false},
        {"~QV~QV7K2M9QAZ", true},         {"", false},
    };
    for (const Stamp& s : stamps) EXPECT_EQ(AafNameHasPrintToken(s.name), s.stamped) << s.name;
}
