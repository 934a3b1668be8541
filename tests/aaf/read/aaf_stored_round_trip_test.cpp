/*
 * Writes AAF files, reads them back, and checks that stored forms, keys and values survive the
 * trip. WriteSample builds a composition mob from the inside out, filler into sequence, sequence
 * into slot, slot into mob, and both the round trip and the damage test start from its file. The
 * test of operation parameters stores a hand-built root instead, so that one property can be
 * written in two forms. Objects that are read back belong to their AafStoredFile, which must stay
 * in scope while they are used.
 */
#include "aaf/file/aaf_file_writer.h"
#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_stored_writer.h"
#include "aaf/read/aaf_stored_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// An id made up for this test; the file gets to know it through RegisterAafDynamicProperty in
// WriteSample.
const AafAuid kExtraProperty{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// A file that holds every stored form the layer writes: data, strong reference, strong vector and
// set, weak reference, weak vector and set, and a property of a local pid from 0x8000 up.
std::string WriteSample(const qvtest::TempDir& dir) {
    std::string path = dir.File("sample.aaf");
    AafFileWriter writer;
    AafProductIdentification identity;
    identity.companyName = u"Maker";
    identity.productName = u"Tool";
    int code = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(CreateAafFile(writer, path, identity, code));
    std::unique_ptr<AafObject> mob = MakeAafMob(kClassCompositionMob);
    SetAafString(*mob, kPidMobName, u"Sample");
    auto filler = MakeAafObject(kClassFiller);
    SetAafDefinitionRef(*filler, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    // A negative length shows that the sign survives storage, which a small positive number could
    // not.
    SetAafInt64(*filler, kPidComponentLength, -5);
    auto sequence = MakeAafObject(kClassSequence);
    SetAafDefinitionRef(*sequence, kPidComponentDataDefinition, kPidDictionaryDataDefinitions, kDataDefSound);
    // The sequence takes over the filler here and the local pointer is empty afterwards, so the
    // filler's properties have to be set before this line. The same goes for each later move.
    AppendAafVector(*sequence, kPidSequenceComponents, std::move(filler));
    auto slot = MakeAafObject(kClassTimelineMobSlot);
    SetAafUInt(*slot, kPidMobSlotSlotID, 7, 4);
    SetAafStrong(*slot, kPidMobSlotSegment, std::move(sequence));
    SetAafRational(*slot, kPidTimelineMobSlotEditRate, 48000, 1);
    SetAafInt64(*slot, kPidTimelineMobSlotOrigin, 0);
    // The pid is handed out at run time, so it must be kept for the append below. The reading side
    // has to find it again from kExtraProperty.
    std::uint16_t pid = RegisterAafDynamicProperty(writer, kExtraProperty, "ExtraList",
                                                   kTypeTaggedValueStrongReferenceVector, kClassTimelineMobSlot);
    auto tagged = MakeAafObject(kClassTaggedValue);
    SetAafString(*tagged, kPidTaggedValueName, u"tag");
    SetAafIndirect(*tagged, kPidTaggedValueValue, kTypeInt32, AafInt32Bytes(-3));
    AppendAafVector(*slot, pid, std::move(tagged));
    AppendAafVector(*mob, kPidMobSlots, std::move(slot));
    AddAafMob(*writer.header, std::move(mob));
    std::string error;
    EXPECT_TRUE(SaveAafFile(writer, error)) << error;
    return path;
}

}  // namespace

TEST(AafStoredRoundTripTest, EveryStoredFormReadsBackAsWritten) {
    qvtest::TempDir dir;
    std::string path = WriteSample(dir);
    AafStoredFile file;
    std::string error;
    ASSERT_TRUE(ReadAafStoredFile(path, file, error)) << error;
    EXPECT_EQ(file.sectorSize, 512);
    EXPECT_EQ(file.rootClassId, kClassRoot);
    EXPECT_EQ(file.headerClassId, AafFileKind512Bytes());

    const AafObject* header = AafChild(file.root, kPidRootHeader);
    ASSERT_NE(header, nullptr);
    std::uint64_t byteOrder = 0;
    EXPECT_TRUE(GetAafUInt(*header, kPidHeaderByteOrder, byteOrder));
    // Both bytes are equal, so this value reads the same in either byte order.
    EXPECT_EQ(byteOrder, 0x4949u);
    const auto* idents = AafElements(*header, kPidHeaderIdentificationList);
    ASSERT_TRUE(idents && idents->size() == 1);
    std::string company;
    EXPECT_TRUE(GetAafStringUtf8(*idents->front(), kPidIdentificationCompanyName, company));
    EXPECT_EQ(company, "Maker");

    const AafObject* content = AafChild(*header, kPidHeaderContent);
    ASSERT_NE(content, nullptr);
    const AafProperty* mobs = FindAafProperty(*content, kPidContentStorageMobs);
    // Form 0x3a is a strong reference set, whose elements are found by key and not by position.
    ASSERT_TRUE(mobs && mobs->form == 0x3a && mobs->objects.size() == 1);
    EXPECT_EQ(mobs->storedName, "Mobs-1901");
    EXPECT_EQ(mobs->keyPid, kPidMobMobID);
    const AafObject& mob = *mobs->objects.front();
    AafMobId id{};
    ASSERT_TRUE(GetAafMobId(mob, kPidMobMobID, id));
    // Keys run parallel to the objects, and each must equal the bytes of the element's own id
    // property.
    EXPECT_EQ(mobs->keys.front(), std::vector<std::uint8_t>(id.begin(), id.end()));
    const auto* slots = AafElements(mob, kPidMobSlots);
    ASSERT_TRUE(slots && slots->size() == 1);
    const AafObject& slot = *slots->front();
    std::int32_t num = 0, den = 0;
    EXPECT_TRUE(GetAafRational(slot, kPidTimelineMobSlotEditRate, num, den));
    EXPECT_EQ(num, 48000);
    const AafObject* sequence = AafChild(slot, kPidMobSlotSegment);
    ASSERT_NE(sequence, nullptr);
    // Takes the first component unchecked, relying on the single filler that WriteSample put into
    // the sequence.
    const AafObject& filler = *AafElements(*sequence, kPidSequenceComponents)->front();
    std::int64_t length = 0;
    EXPECT_TRUE(GetAafInt(filler, kPidComponentLength, length));
    EXPECT_EQ(length, -5);

    // The weak reference resolves to the Sound definition of the dictionary.
    const AafProperty* def = FindAafProperty(filler, kPidComponentDataDefinition);
    ASSERT_TRUE(def && def->form == 0x02);
    // The reference holds no object, only a path to a set of definitions and a key within it, so
    // resolving it starts from the root of the file.
    const AafObject* sound = ResolveAafWeak(file.root, def->targetPath, def->keys.front());
    ASSERT_NE(sound, nullptr);
    std::string name;
    EXPECT_TRUE(GetAafStringUtf8(*sound, kPidDefinitionObjectName, name));
    EXPECT_EQ(name, "Sound");

    // The added property's pid maps to its AUID through the file's MetaDictionary only.
    std::uint16_t pid = AafLocalPid(file, kExtraProperty);
    EXPECT_GE(pid, 0x8000);
    // The slot stores the property under the file's own pid, so the lookup must use the mapped
    // number.
    const auto* extra = AafElements(slot, pid);
    ASSERT_TRUE(extra && extra->size() == 1);
    const AafProperty* value = FindAafProperty(*extra->front(), kPidTaggedValueValue);
    // One byte for the byte order, 16 for the type's id and 4 for the Int32 make 21. The first
    // byte, 0x4c, is the letter L for little-endian.
    ASSERT_TRUE(value && value->data.size() == 21);
    EXPECT_EQ(value->data[0], 0x4c);

    // Record members are a weak reference vector in the MetaDictionary.
    const AafObject* meta = AafChild(file.root, kPidRootMetaDictionary);
    ASSERT_NE(meta, nullptr);
    // Type definitions without record members are passed over below, so without this flag the loop
    // could end having checked nothing.
    bool sawWeakVector = false;
    for (const auto& type : *AafElements(*meta, kPidMetaDictionaryTypeDefinitions)) {
        const AafProperty* members = FindAafProperty(*type, kPidTypeDefinitionRecordMemberTypes);
        if (!members) continue;
        sawWeakVector = true;
        EXPECT_EQ(members->form, 0x12);
        for (const auto& key : members->keys) EXPECT_NE(ResolveAafWeak(file.root, members->targetPath, key), nullptr);
    }
    EXPECT_TRUE(sawWeakVector);
}

TEST(AafStoredRoundTripTest, OperationParametersReadAsASetOrAVector) {
    // Stores the same two parameters once as a keyed set and once as a vector. The reader must
    // accept both and report which form it found.
    for (bool asSet : {true, false}) {
        qvtest::TempDir dir;
        auto root = MakeAafObject(kClassRoot);
        AafObject* header = SetAafStrong(*root, kPidRootHeader, MakeAafObject(kClassHeader));
        auto group = MakeAafObject(kClassOperationGroup);
        // The two definitions differ only in data1, 1 and 2, which is enough to tell the elements
        // apart and check their order after reading.
        for (std::uint8_t i = 1; i <= 2; ++i) {
            auto value = MakeAafObject(kClassConstantValue);
            AafAuid definition{i, 0, 0, {}};
            SetAafAuidValue(*value, kPidParameterDefinition, definition);
            // A set element needs the pid of its key and the key's bytes; a vector element is
            // identified by its position alone.
            if (asSet)
                AddAafSetElement(*group, kPidOperationGroupParameters, std::move(value), kPidDefinitionObjectIdentification,
                                 AafKeyBytes(definition));
            else
                AppendAafVector(*group, kPidOperationGroupParameters, std::move(value));
        }
        // The identification list serves here just as a vector under the header from which the
        // group can be reached again.
        AppendAafVector(*header, kPidHeaderIdentificationList, std::move(group));
        const std::string path = dir.File("p.aaf");
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::string error;
        // EXPECT lets the test go on to fclose even when the write fails. The close must come
        // before the read, since it flushes what is still buffered.
        EXPECT_TRUE(WriteAafStoredFile(out, path, *root, {}, error)) << error;
        std::fclose(out);
        AafStoredFile file;
        ASSERT_TRUE(ReadAafStoredFile(path, file, error)) << error;
        const AafObject* read = (*AafElements(*AafChild(file.root, kPidRootHeader), kPidHeaderIdentificationList))[0].get();
        const auto* parameters = AafElements(*read, kPidOperationGroupParameters);
        ASSERT_TRUE(parameters && parameters->size() == 2) << asSet;
        AafAuid second;
        // Element 1 must carry definition 2 in both forms, so the order of adding is kept for the
        // set as well.
        EXPECT_TRUE(GetAafAuid(*(*parameters)[1], kPidParameterDefinition, second));
        EXPECT_EQ(second.data1, 2u);
        EXPECT_EQ(FindAafProperty(*read, kPidOperationGroupParameters)->form, asSet ? 0x3a : 0x32);
    }
}

TEST(AafStoredRoundTripTest, DamagedFilesFailWithoutCrashing) {
    qvtest::TempDir dir;
    std::string path = WriteSample(dir);
    std::string bytes = qvtest::ReadFileBytes(path);
    // Makes sure the sample is long enough for the cuts below to remove real content.
    ASSERT_GT(bytes.size(), 4096u);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", bytes.substr(0, 512)},
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"not a compound file", std::string(4096, 'x')},
    };
    for (const Case& c : cases) {
        AafStoredFile file;
        std::string error;
        EXPECT_FALSE(ReadAafStoredMemory(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), file,
                                         error))
            << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Every "properties" stream's format byte broken in turn: the read fails, never half-succeeds.
    int broken = 0;
    // Looks for the letter L followed by a space (32) and changes the space to 31, one place at a
    // time, each in a fresh copy of the file. The pair can also turn up in other data, where the
    // read may still succeed, so only failed reads are counted. The search ends after 50 of them
    // or at the end of the file.
    for (std::size_t at = bytes.find("L "); at != std::string::npos && broken < 50; at = bytes.find("L ", at + 1)) {
        std::string damaged = bytes;
        damaged[at + 1] = 31;
        AafStoredFile file;
        std::string error;
        if (!ReadAafStoredMemory(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size(), file, error))
            ++broken;
    }
    // At least one changed byte must have made a read fail, or the loop has shown nothing.
    EXPECT_GT(broken, 0);
}
