// Chain files: relative times, the layout of the events array, what each shape keeps, the tolerant
// reader, and the group names chains are placed under.

#include "project/chain_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/project_limits.h"
#include "support/temp_dir.h"

namespace {

// The tests share a temporary folder and one id registry. Read puts a text through a real file
// because LoadChain takes a path, and it reuses the same file name, so a later call overwrites the
// earlier text.
class ChainFileTest : public ::testing::Test {
protected:
    Chain Read(const std::string& text) {
        const std::string path = dir_.File("c.qvchain");
        EXPECT_TRUE(qvtest::WriteFileBytes(path, text));
        return LoadChain(path, registry_);
    }

    qvtest::TempDir dir_;
    FileIdRegistry registry_;
};

// The offset, gain and keywords differ from the values the reader falls back to, so a field lost
// between writing and reading shows up as a mismatch.
Event MakeEvent(int shape, float time) {
    Event e;
    e.shape = shape;
    e.time = time;
    e.duration = 1.0f;
    e.syncOffset = 0.25f;
    e.gain = 0.8f;
    CopyFixedText(e.keywords, "hit");
    for (int i = 0; i < kCurvePoints; ++i) e.weight[i] = e.intensity[i] = 0.5f;
    return e;
}

TEST_F(ChainFileTest, TimesAreRelativeToTheEarliestEventAndReadBack) {
    std::vector<Event> events = {MakeEvent(kShapeSpot, 14.0f), MakeEvent(kShapeBloom, 12.0f),
                                 MakeEvent(kShapeSpot, 12.5f), MakeEvent(kShapeSpot, 1.0f)};
    events[0].hero = true;
    events[1].alloy = true;
    // The indexes 99 and -1 name no event and are passed over. The event at 1.0 is not picked and
    // must not set the start, so times count from 12.0: 12.0, 12.5 and 14.0 become 0, 0.5 and 2.
    const std::string text = BuildChainFileText("Hits", events, {1, 2, 0, 99, -1}, registry_);
    // Searching backwards from position 0 can match nowhere but at the start, so this tests the
    // beginning of the text.
    EXPECT_EQ(text.rfind("{\n  \"format\": \"QuorvaneChain\",\n  \"formatVersion\": 1,", 0), 0u);
    EXPECT_NE(text.find("\"name\": \"Hits\",\n  \"events\": [\n    {\n      \"relTime\": 0,"), std::string::npos);
    EXPECT_NE(text.find("\n    },\n    {\n"), std::string::npos);
    // The text has to end at the closing brace, without a line break after it.
    const std::string tail = "\n    }\n  ]\n}";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    const std::string path = dir_.File("Hits.qvchain");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, text));
    const Chain chain = LoadChain(path, registry_);
    EXPECT_STREQ(chain.name, "Hits");
    EXPECT_EQ(chain.filePath, path);
    ASSERT_EQ(chain.events.size(), 3u);
    EXPECT_FLOAT_EQ(chain.events[0].relTime, 0.0f);
    EXPECT_FLOAT_EQ(chain.events[1].relTime, 0.5f);
    EXPECT_FLOAT_EQ(chain.events[2].relTime, 2.0f);
    EXPECT_TRUE(chain.events[0].alloy);
    EXPECT_TRUE(chain.events[2].hero);
    EXPECT_EQ(chain.events[0].preset.shape, kShapeBloom);
    for (const ChainEvent& c : chain.events) {
        // The offset belongs to the chain event; the preset inside it stays at zero, so the offset
        // is not held in two places.
        EXPECT_FLOAT_EQ(c.syncOffset, 0.25f);
        EXPECT_FLOAT_EQ(c.preset.syncOffset, 0.0f);
        EXPECT_FLOAT_EQ(c.preset.gain, 0.8f);
        EXPECT_STREQ(c.preset.keywords, "hit");
        EXPECT_STREQ(c.preset.name, "");
    }
}

TEST_F(ChainFileTest, EachShapeKeepsWhatItOwns) {
    Event spot = MakeEvent(kShapeSpot, 0.0f);
    // A spot does not own a list of pinned files, so this list has to be gone after reading,
    // whereas the bed's equal field has to come back.
    spot.pinnedFiles = {"/lib/a.wav"};
    spot.pinnedFileIds = {"aaaaaaaaaaaaaaaa"};
    Event bed = MakeEvent(kShapeBed, 1.0f);
    bed.pinnedFiles = {"/lib/a.wav", "/lib/b.wav"};
    bed.pinnedFileIds = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb"};
    // The loop and weight lists run parallel to the pinned files, one value per file.
    bed.bedLayerLoop = {0, 1};
    bed.bedLayerWeight = {0.9f, -1.0f};
    Event clip = MakeEvent(kShapeClip, 2.0f);
    CopyFixedText(clip.pinnedFile, "/lib/door.wav");
    clip.pinnedFileId = "cccccccccccccccc";
    clip.clipSourceOffset = 0.3f;
    clip.clipSourceDuration = 1.5f;
    clip.clipFadeIn = 0.05f;
    clip.clipFadeOut = 0.2f;
    clip.clipPitchRate = 0.5f;
    clip.clipReverse = true;
    clip.clipWeight = 0.9f;
    const std::string text = BuildChainFileText("Mix", {spot, bed, clip}, {0, 1, 2}, registry_);
    // The clip's weight is left out of the file, which is why it reads back as -1 below and not as
    // the 0.9 set above.
    EXPECT_EQ(text.find("clipWeight"), std::string::npos);

    const Chain chain = Read(text);
    ASSERT_EQ(chain.events.size(), 3u);
    EXPECT_TRUE(chain.events[0].preset.pinnedFiles.empty());
    const EventPreset& b = chain.events[1].preset;
    EXPECT_EQ(b.pinnedFiles, bed.pinnedFiles);
    EXPECT_EQ(b.pinnedFileIds, bed.pinnedFileIds);
    EXPECT_EQ(b.bedLayerLoop, bed.bedLayerLoop);
    EXPECT_EQ(b.bedLayerWeight, bed.bedLayerWeight);
    const EventPreset& c = chain.events[2].preset;
    EXPECT_STREQ(c.pinnedFile, "/lib/door.wav");
    EXPECT_EQ(c.pinnedFileId, "cccccccccccccccc");
    EXPECT_FLOAT_EQ(c.clipSourceOffset, 0.3f);
    EXPECT_FLOAT_EQ(c.clipSourceDuration, 1.5f);
    EXPECT_FLOAT_EQ(c.clipFadeIn, 0.05f);
    EXPECT_FLOAT_EQ(c.clipFadeOut, 0.2f);
    EXPECT_FLOAT_EQ(c.clipPitchRate, 0.5f);
    EXPECT_TRUE(c.clipReverse);
    EXPECT_FLOAT_EQ(c.clipWeight, -1.0f);
}

TEST_F(ChainFileTest, BedIdsStayEmptyAndOlderKeysAreNotRead) {
    const Chain chain = Read(R"({"name": "x", "events": [
        {"shape": 6, "pinnedFiles": ["/no/such.wav"]},
        {"shape": 5, "pinnedFile": "/y.wav", "pinnedFileId": "1", "placeFadeIn": 0.2, "clipWeight": 0.4},
        {"hero": true},
        {"relTime": -5, "syncOffset": 1e30},
        {"relTime": 1e30}]})");
    ASSERT_EQ(chain.events.size(), 5u);
    // The file gives a path without an id. The id list is still filled to the length of the path
    // list, with an empty string, so both can be walked with one index.
    EXPECT_EQ(chain.events[0].preset.pinnedFileIds, (std::vector<std::string>{""}));
    // The key placeFadeIn is ignored, so the fade keeps its unset value of -1.
    EXPECT_FLOAT_EQ(chain.events[1].preset.clipFadeIn, -1.0f);
    // A clipWeight that does stand in a file is ignored as well, in line with the writer leaving
    // it out.
    EXPECT_FLOAT_EQ(chain.events[1].preset.clipWeight, -1.0f);
    // This event holds a single key, so its other values show the reader's defaults.
    const ChainEvent& plain = chain.events[2];
    EXPECT_TRUE(plain.hero);
    EXPECT_FLOAT_EQ(plain.syncOffset, 0.0f);
    EXPECT_FLOAT_EQ(plain.preset.gain, 1.0f);
    EXPECT_EQ(plain.preset.shape, kShapeBloom);
    EXPECT_FLOAT_EQ(plain.preset.alloyMorph, 0.35f);
    // Times are held to the range from 0 to kMaxProjectSeconds: -5 becomes 0 and 1e30 becomes the
    // maximum.
    EXPECT_FLOAT_EQ(chain.events[3].relTime, 0.0f);
    EXPECT_FLOAT_EQ(chain.events[3].syncOffset, kMaxProjectSeconds);
    EXPECT_FLOAT_EQ(chain.events[4].relTime, kMaxProjectSeconds);
}

TEST_F(ChainFileTest, DamagedFilesLoadWhatTheyHold) {
    // The events are an object where an array is expected. The reader keeps the name it could read
    // and returns no events.
    const Chain notArray = Read(R"({"name": "Hits", "events": {"relTime": 1}})");
    EXPECT_STREQ(notArray.name, "Hits");
    EXPECT_TRUE(notArray.events.empty());
    EXPECT_TRUE(Read("").filePath.empty());
    EXPECT_EQ(LoadChain(dir_.File("none.qvchain"), registry_).filePath, dir_.File("none.qvchain"));

    const std::string path = dir_.File("c.qvchain");
    ::testing::internal::CaptureStderr();
    const Chain newer = Read(R"({"version": 7, "name": "Next", "events": [{}]})");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Chain '" + path + "' was saved by a newer version (format 7, this build supports 1). Loading what we can.\n");
    EXPECT_EQ(newer.events.size(), 1u);
}

// The flag reports damage without discarding what was read: a damaged chain still comes back with
// the events that could be recovered.
TEST_F(ChainFileTest, DamagedFilesAreToldFromHealthyOnes) {
    const std::vector<Event> events = {MakeEvent(kShapeBloom, 2.0f), MakeEvent(kShapeSpot, 3.0f)};
    const std::string healthy = BuildChainFileText("Hits", events, {0, 1}, registry_);
    std::string tooMany = R"({"name": "Many", "events": [{})";
    // The text already starts with one empty event, so the loop brings the total to one more than
    // the limit, the smallest number that must count as damage.
    for (std::size_t i = 0; i < kMaxChainEvents; ++i) tooMany += ", {}";
    tooMany += "]}";
    const struct Case {
        const char* name;
        std::string text;
        bool damaged;
        std::size_t events;
    } cases[] = {
        {"written", healthy, false, 2},
        {"no events", R"({"name": "None"})", false, 0},
        {"cut short", healthy.substr(0, healthy.size() - 40), true, 2},
        {"text for an event's gain", R"({"events": [{"gain": "loud"}, {"gain": 0.5}]})", true, 2},
        {"text for an event", R"({"events": ["hit"]})", true, 1},
        {"an object for the events", R"({"events": {"relTime": 1}})", true, 0},
        {"more events than are read", tooMany, true, kMaxChainEvents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_.File("d.qvchain");
        ASSERT_TRUE(qvtest::WriteFileBytes(path, c.text));
        // Starting from the opposite of the expected answer makes the check fail unless LoadChain
        // sets the flag, also when the file is healthy.
        bool damaged = !c.damaged;
        // Captured to keep the loader's messages out of the test log; their text is not checked
        // here.
        testing::internal::CaptureStdout();
        const Chain chain = LoadChain(path, registry_, &damaged);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(chain.events.size(), c.events);
    }
    // The mistyped gain takes its default; the next event keeps its own.
    ASSERT_TRUE(qvtest::WriteFileBytes(dir_.File("g.qvchain"), R"({"events": [{"gain": "loud"}, {"gain": 0.5}]})"));
    testing::internal::CaptureStdout();
    const Chain gains = LoadChain(dir_.File("g.qvchain"), registry_);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(gains.events.size(), 2u);
    EXPECT_FLOAT_EQ(gains.events[0].preset.gain, InitEventPreset().gain);
    EXPECT_FLOAT_EQ(gains.events[1].preset.gain, 0.5f);

    // The folder names its damaged files.
    const std::string folder = dir_.File("Chains");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/Good.qvchain", healthy));
    // The first 100 bytes end long before the closing brackets, so the file is cut short.
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/Cut.qvchain", healthy.substr(0, 100)));
    std::vector<Chain> list;
    std::vector<std::string> damaged;
    testing::internal::CaptureStdout();
    LoadChainsFolder(folder, list, registry_, &damaged);
    testing::internal::GetCapturedStdout();
    // The damaged chain is listed too; being named as damaged does not keep it out of the list.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(damaged, std::vector<std::string>{folder + "/Cut.qvchain"});
}

TEST_F(ChainFileTest, FolderListsChainsAndSortsByName) {
    const std::string folder = dir_.File("Chains");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/1.qvchain", R"({"name": "zeta"})"));
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/2.json", R"({"name": "Alpha"})"));
    // The folder scan goes by extension: .qvchain and .json files are read, and this one is
    // skipped although its content would parse.
    ASSERT_TRUE(qvtest::WriteFileBytes(folder + "/3.qvrecipe", R"({"name": "beta"})"));
    std::vector<Chain> chains;
    LoadChainsFolder(folder, chains, registry_);
    SortChainsByName(chains);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_STREQ(chains[0].name, "Alpha");
    EXPECT_STREQ(chains[1].name, "zeta");
    // Nothing usable remains after the unwanted characters are dropped, so a fixed name takes over
    // and the result is never an empty file name here.
    EXPECT_EQ(SanitiseChainFileName("#/#"), "group");
    // The slash is dropped, not replaced, so the spaces on both sides of it remain.
    EXPECT_EQ(SanitiseChainFileName("Door / Slam"), "Door  Slam");
}

TEST(ChainGroupName, FindsTheFirstFreeNumberWithinSixtyThreeBytes) {
    std::vector<Event> events(3);
    CopyFixedText(events[0].folder, "Hits");
    EXPECT_EQ(UniqueChainGroupName(events, "Door"), "Door");
    EXPECT_EQ(UniqueChainGroupName(events, "Hits"), "Hits 2");
    CopyFixedText(events[1].folder, "Hits 2");
    EXPECT_EQ(UniqueChainGroupName(events, "Hits"), "Hits 3");
    // Folder names are compared with their case, so \"hits\" is free although \"Hits\" is taken.
    EXPECT_EQ(UniqueChainGroupName(events, "hits"), "hits");

    const std::string longName(63, 'x');
    CopyFixedText(events[2].folder, longName);
    const std::string unique = UniqueChainGroupName(events, longName);
    // The number has to fit within the 63 bytes, so the name gives way: 61 characters plus the two
    // of \" 2\".
    EXPECT_EQ(unique, std::string(61, 'x') + " 2");
    // A cut never splits a UTF-8 sequence.
    std::string accented(60, 'y');
    accented += "\xC3\xA9";  // 62 bytes
    CopyFixedText(events[2].folder, accented);
    // Room for \" 2\" leaves 61 bytes, which would keep the first half of the accented letter. The
    // cut therefore moves back to 60, and the result is 62 bytes long.
    EXPECT_EQ(UniqueChainGroupName(events, accented), std::string(60, 'y') + " 2");
}

}  // namespace
