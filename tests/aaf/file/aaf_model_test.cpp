/*
 * Checks the constants, tables and small functions that stored AAF data depends on: the byte
 * layout of ids, fresh mob ids, the names of stored children, and the property, class and type
 * tables. The tests compare against literal bytes and text, or cross-check one table against
 * another. They write no file and share no state, so their order does not matter.
 */
#include "aaf/file/aaf_ids.h"
#include "aaf/file/aaf_model.h"
#include "aaf/file/aaf_stored_writer.h"

#include <gtest/gtest.h>

#include <set>

TEST(AafAuidTest, ByteFormIsTheGuidLayoutAndTextRoundTrips) {
    // The first three fields are stored low byte first, so 0x0d010101 becomes 01 01 01 0d and
    // 0x2f00 becomes 00 2f, while the last eight bytes keep their order.
    AafAuidBytes bytes = AafAuidToBytes(kClassHeader);
    const std::uint8_t expected[16] = {0x01, 0x01, 0x01, 0x0d, 0x01, 0x01, 0x00, 0x2f,
                                       0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
    EXPECT_EQ(AafAuidText(kClassHeader), "0d010101-0101-2f00-060e-2b3402060101");
    EXPECT_EQ(AafAuidFromBytes(bytes.data()), kClassHeader);
    AafAuidBytes kind = AafFileKind512Bytes();
    const std::uint8_t kindBytes[16] = {0x41, 0x41, 0x46, 0x42, 0x0d, 0x00, 0x4f, 0x4d,
                                        0x06, 0x0e, 0x2b, 0x34, 0x01, 0x01, 0x01, 0xff};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kind[i], kindBytes[i]) << i;
}

TEST(AafAuidTest, NewMobIdsAreBasicUmidsWithRandomVersion4Material) {
    AafMobId a{}, b{};
    ASSERT_TRUE(NewAafMobId(a));
    ASSERT_TRUE(NewAafMobId(b));
    const std::uint8_t label[12] = {0x06, 0x0a, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0f, 0x20};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a[i], label[i]);
    EXPECT_EQ(a[12], 0x13);
    EXPECT_EQ(a[13] | a[14] | a[15], 0);
    EXPECT_EQ(a[23] >> 4, 4);  // data3's high byte holds the version
    EXPECT_NE(a, b);
}

TEST(AafChildNameTest, NamesFollowTheStoredNamingRule) {
    struct Case {
        const char* property;
        std::uint16_t pid;
        // The whole name counts against the limit, dash and pid included. IdentificationList-3b06
        // would take 23 characters, so with a limit of 21 the first 8 and last 7 letters stay,
        // joined by a dash. The pid is hex without leading zeros.
        std::size_t limit;
        const char* name;
    } cases[] = {
        {"Header", 0x0002, 31, "Header-2"},
        {"MetaDictionary", 0x0001, 31, "MetaDictionary-1"},
        {"Content", 0x3b03, 31, "Content-3b03"},
        {"Mobs", 0x1901, 21, "Mobs-1901"},
        {"IdentificationList", 0x3b06, 21, "Identifi-ionList-3b06"},
        {"InputSegments", 0x0b02, 21, "InputSegments-b02"},
        {"TimelineMobAttributeList", 0xffff, 21, "Timeline-uteList-ffff"},
    };
    for (const Case& c : cases) EXPECT_EQ(AafChildName(c.property, c.pid, c.limit), c.name) << c.property;
}

TEST(AafModelTest, TablesAreConsistent) {
    std::set<std::uint16_t> pids;
    for (int i = 0; i < kAafPropertyCount; ++i) {
        const AafPropertyInfo& p = kAafProperties[i];
        // Pid 0 may stand in several rows, so it is left out of the uniqueness check and its
        // lookup must give -1.
        if (p.pid) {
            EXPECT_TRUE(pids.insert(p.pid).second) << p.name;
        }
        ASSERT_GE(p.type, 0);
        ASSERT_LT(p.type, kAafTypeCount);
        EXPECT_EQ(FindAafPropertyByPid(p.pid), p.pid ? i : -1) << p.name;
    }
    EXPECT_EQ(kAafClasses[FindAafClass(kClassSourceMob)].parent, FindAafClass(kClassMob));
    EXPECT_TRUE(AafClassIsA(FindAafClass(kClassWAVEDescriptor), FindAafClass(kClassEssenceDescriptor)));
    EXPECT_FALSE(AafClassIsA(FindAafClass(kClassFiller), FindAafClass(kClassSourceReference)));
    EXPECT_EQ(AafPropertyOwner(FindAafPropertyByPid(kPidMobName)), FindAafClass(kClassMob));
    const AafTypeInfo& weak = kAafTypes[FindAafType(kTypeDataDefinitionWeakReference)];
    ASSERT_EQ(weak.targetCount, 3);
    // The steps of one path lie side by side in the shared table, from firstTarget on.
    EXPECT_EQ(kAafTargetSteps[weak.firstTarget].pid, kPidRootHeader);
    EXPECT_EQ(kAafTargetSteps[weak.firstTarget + 2].pid, kPidDictionaryDataDefinitions);
    EXPECT_EQ(weak.keyPid, kPidDefinitionObjectIdentification);
}
