/*
 * Builds small AAF files in a temporary folder and imports them, to check how a composition's clip
 * is followed through a chain of mobs down to its media file. A Chain row says which master mobs
 * lie between the clip and the file source mob and whether the top one is damaged. The loop writes
 * them from the bottom up, since each master needs the id of the mob under it. The second test
 * imports objects whose classes are known only through the class definitions saved with the file.
 * In both, the writer has to be saved before the import reads the path.
 */
#include "aaf/file/aaf_ids.h"
#include "aaf/reconform/aaf_import_fixtures.h"
#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/write/aaf_source_essence.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// One row of the chain table. If resolves is true, the media path, the offset and an empty message
// list are checked; if false, an empty media path and message as the only one reported.
struct Chain {
    std::string what;
    std::vector<std::string> masterNames;  // from the top (referenced by the composition) down
    // Applies to the top master only, the one the composition refers to; masters under it are
    // built whole whatever is set here.
    enum Break { None, Cycle, MissingMob, MissingSlot, NoClip } breakAt = None;
    std::string message;  // expected, empty when none
    // Checked for broken chains too, so the name found before the break has to survive it.
    std::string sourceName;
    bool resolves = true;
};

}  // namespace

TEST(AafMobChainTest, ChainsResolveWithinTheHopLimitAndReportWhereTheyBreak) {
    // The limit is tested from both sides. Seven masters and the file source mob are eight mobs
    // and still resolve; an eighth master makes nine, and the import gives up.
    std::vector<std::string> seven(7, "m"), eight(8, "m");
    const std::vector<Chain> chains = {
        {"one master", {"Top"}, Chain::None, "", "Top"},
        {"seven masters", seven, Chain::None, "", "m"},
        {"eight masters", eight, Chain::None, "mob chain deeper than 8 hops - gave up", "m", false},
        {"a stamped name deeper down wins", {"Top", "Dialog~QV7K2M9QAZ take2"}, Chain::None, "",
         "Dialog~QV7K2M9QAZ take2"},
        {"a stamp with U is no stamp", {"Top", "Dialog~QV7K2M9QAU take2"}, Chain::None, "", "Top"},
        {"a cycle", {"loop"}, Chain::Cycle, "mob chain deeper than 8 hops - gave up", "loop", false},
        {"a missing mob", {"Top"}, Chain::MissingMob, "a clip references a mob outside this file - essence unresolved",
         "Top", false},
        {"a missing slot", {"Top"}, Chain::MissingSlot, "mob chain broke at a missing slot", "Top", false},
        {"a slot without a clip", {"Top"}, Chain::NoClip, "mob chain ended without a source clip", "Top", false},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.what);
        qvtest::TempDir dir;
        const std::string media = qvtest::PutFile(dir, "Audio Files/take.wav", "x");
        AafFileWriter writer;
        aaftest::StartAafFile(writer, dir.File("chain.aaf"));
        // The locator points into /gone, while the file lies in Audio Files beside the AAF. The
        // path expected below is the latter, so the import cannot get it from the locator's full
        // path alone.
        AafMobId below = aaftest::AddFileSourceMob(
            writer, "take", aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, "file:///gone/take.wav"), 1000);
        // Masters from the bottom up, each starting 10 samples into the one below.
        for (std::size_t i = c.masterNames.size(); i-- > 0;) {
            const bool top = i == 0;
            // The damaged master is put together by hand so that its target, its slot number or
            // its segment can be made wrong, one at a time.
            if (top && c.breakAt != Chain::None) {
                std::unique_ptr<AafObject> mob = MakeAafMob(kClassMasterMob);
                AafMobId id{};
                // Read before the mob is moved into the writer: a cycle needs the mob's own id as
                // its target, and the composition later refers to the mob by it.
                GetAafMobId(*mob, kPidMobMobID, id);
                SetAafString(*mob, kPidMobName, Utf8ToAafString(c.masterNames[i]));
                AafMobId target = c.breakAt == Chain::Cycle ? id : below;
                if (c.breakAt == Chain::MissingMob) target[31] ^= 0xff;
                // The composition asks for slot 1, so numbering the only slot 9 leaves a mob that
                // is found but lacks the slot.
                std::uint32_t slot = c.breakAt == Chain::MissingSlot ? 9 : 1;
                std::unique_ptr<AafObject> segment =
                    c.breakAt == Chain::NoClip ? aaftest::MakeSoundComponent(kClassFiller, 1000)
                                               : MakeAafSourceClip(1000, target, 1, 10);
                AppendAafTimelineSlot(*mob, 48000, std::move(segment), slot, u"Audio");
                AddAafMob(*writer.header, std::move(mob));
                below = id;
                continue;
            }
            below = aaftest::AddReferencingMob(writer, kClassMasterMob, c.masterNames[i], below, 1000, 10);
        }
        aaftest::AddComposition(writer, "Edit", MakeAafSourceClip(500, below, 1, 5));
        std::string error;
        ASSERT_TRUE(aaftest::SaveAafFileWithClasses(writer, {}, error)) << error;

        aaftest::Imported imported = aaftest::ImportFile(dir.File("chain.aaf"), dir.File("media"));
        ASSERT_TRUE(imported.ok);
        // A clip is expected even when its chain breaks. It keeps its length of 500 and only lacks
        // a media path.
        ASSERT_EQ(imported.session.clips.size(), 1u);
        const SessionClip& clip = imported.session.clips[0];
        EXPECT_EQ(clip.length, 500);
        EXPECT_EQ(clip.sourceName, c.sourceName);
        if (c.resolves) {
            EXPECT_EQ(clip.mediaPath, media);
            EXPECT_EQ(clip.clipName, "take");
            // The composition starts 5 samples into the top master and each master adds 10: one
            // master gives 15, seven give 75.
            EXPECT_EQ(clip.sourceOffset, 5 + 10 * static_cast<std::int64_t>(c.masterNames.size()));
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(imported.session.messages.empty()) << imported.session.messages.front();
        } else {
            EXPECT_EQ(clip.mediaPath, "");
            ASSERT_EQ(imported.session.messages.size(), 1u);
            EXPECT_EQ(imported.session.messages[0], c.message);
        }
    }
}

// The four components lie end to end: filler from 0 to 100, the extended clip to 300, the orphan
// to 350, then the clip two steps from the model. The expected starts follow from these lengths.
TEST(AafMobChainTest, ExtensionClassesReadAsTheirKnownParentAndUnknownPropertiesAreIgnored) {
    const AafAuid kClipExtension{0x7a1e0001, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    const AafAuid kClipExtension2{0x7a1e0002, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    const AafAuid kOrphan{0x7a1e0003, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    const AafAuid kOrphanParent{0x7a1e0004, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    const AafAuid kExtraProperty{0x7a1e0100, 0x0001, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
    qvtest::TempDir dir;
    const std::string media = qvtest::PutFile(dir, "take.wav", "x");
    AafFileWriter writer;
    aaftest::StartAafFile(writer, dir.File("ext.aaf"));
    AafMobId file = aaftest::AddFileSourceMob(
        writer, "take", aaftest::MakeLocatedDescriptor(kClassWAVEDescriptor, "file://" + media), 1000);
    AafMobId master = aaftest::AddReferencingMob(writer, kClassMasterMob, "Take One", file, 1000, 0);

    auto sequence = aaftest::MakeSoundSequence();
    AppendAafVector(*sequence, kPidSequenceComponents, aaftest::MakeSoundComponent(kClassFiller, 100));
    auto extended = MakeAafSourceClip(200, master, 1, 7);
    extended->classId = kClipExtension;
    // A four-byte value under a property number that the extension class defines for itself; the
    // import has to pass over it without a message.
    SetAafUInt(*extended, 0x8001, 0xdeadbeef, 4);
    AppendAafVector(*sequence, kPidSequenceComponents, std::move(extended));
    // A class two steps from the model, and one whose parents are all unknown: the latter is no
    // segment the walk knows, so it only moves the position on.
    auto twoSteps = MakeAafSourceClip(300, master, 1, 0);
    twoSteps->classId = kClipExtension2;
    auto orphan = MakeAafSourceClip(50, master, 1, 0);
    orphan->classId = kOrphan;
    // The orphan goes in ahead of the clip made before it, so that its 50 samples show in that
    // clip's start: 350, not 300.
    AppendAafVector(*sequence, kPidSequenceComponents, std::move(orphan));
    AppendAafVector(*sequence, kPidSequenceComponents, std::move(twoSteps));
    aaftest::AddComposition(writer, "Edit", std::move(sequence));
    std::string error;
    // kOrphan and kOrphanParent name each other as parent, so a walk up the parents meets no known
    // class and needs a bound to end.
    ASSERT_TRUE(aaftest::SaveAafFileWithClasses(writer,
                                                {{kClipExtension, kClassSourceClip, {{0x8001, kExtraProperty}}},
                                                 {kClipExtension2, kClipExtension, {}},
                                                 {kOrphan, kOrphanParent, {}},
                                                 {kOrphanParent, kOrphan, {}}},
                                                error))
        << error;

    aaftest::Imported imported = aaftest::ImportFile(dir.File("ext.aaf"), dir.File("media"));
    ASSERT_TRUE(imported.ok);
    EXPECT_EQ(imported.session.sessionName, "Edit");
    ASSERT_EQ(imported.session.clips.size(), 2u);
    EXPECT_EQ(imported.session.clips[0].start, 100);
    EXPECT_EQ(imported.session.clips[0].length, 200);
    // The master starts at 0 in the file mob, so the clip's own 7 is the whole offset.
    EXPECT_EQ(imported.session.clips[0].sourceOffset, 7);
    EXPECT_EQ(imported.session.clips[0].mediaPath, media);
    EXPECT_EQ(imported.session.clips[0].sourceName, "Take One");
    EXPECT_EQ(imported.session.clips[1].start, 350);
    EXPECT_EQ(imported.session.clips[1].length, 300);
    EXPECT_TRUE(imported.session.messages.empty()) << imported.session.messages.front();
}
