/*
 * Checks how bus templates are written as text, read back and kept in a list, and how a track
 * layout is turned into one. SampleTemplates supplies two contrasting templates; the file tests
 * turn them into text, save them in a temporary folder and load them again, with DescribeTemplate
 * reducing each to a string for comparison. FileOf wraps template JSON for the parser tests, where
 * a table pairs each input with a check on the single template that comes out. Two of the save
 * tests capture stdout, since the printed messages are part of what they check. Each test builds
 * its own lists, so no state passes between them.
 */
#include "export/plan/bus_templates.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/fixed_text.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace {

// Every field of a template as one comparable text.
std::string DescribeTemplate(const BusTemplate& t) {
    // Goes through the whole bus array rather than the first busCount entries, so a stray value in
    // an unused bus also makes two templates differ. Slots are read only up to slotCount.
    // std::to_string gives floats six decimals, so -24.5 becomes "-24.500000" and a smaller
    // difference would not show.
    std::string text = t.name + "|" + std::to_string(t.busCount) + "|o";
    for (int v : t.busOrder) text += std::to_string(v) + ",";
    text += "|h";
    for (int v : t.shapeHome) text += std::to_string(v) + ",";
    for (const TemplateBus& bus : t.buses) {
        text += "|" + std::string(FixedTextView(bus.name)) + "/" + std::to_string(bus.targetLUFS) + "/" +
                std::to_string(bus.colorIdx) + "/" + std::to_string(bus.slotCount);
        for (int k = 0; k < bus.slotCount; ++k) {
            const BusSlot& slot = bus.slots[k];
            text += "[" + std::to_string(slot.trackCount) + "x" + std::to_string(slot.fmt) + " " +
                    std::string(FixedTextView(slot.label)) + "]";
        }
    }
    return text;
}

// Appends at slotCount and then raises it, so slots stay packed from index 0. The caller must
// leave room in the bus: the index is used as it stands.
void AddTemplateSlot(TemplateBus& bus, int n, int fmt, const char* label) {
    BusSlot& slot = bus.slots[bus.slotCount++];
    slot.trackCount = n;
    slot.fmt = fmt;
    CopyFixedText(slot.label, label);
}

// Two templates: "Mix" (FX A with a labelled stereo slot, Amb without slots, reversed order) and
// "Big" (16 busses, eight slots on the first).
std::vector<BusTemplate> SampleTemplates() {
    BusTemplate mix;
    InitBusTemplate(mix);
    mix.name = "Mix";
    mix.busCount = 2;
    mix.busOrder[0] = 1;
    mix.busOrder[1] = 0;
    // One bus position per event shape. Both values name one of the two busses, so they need no
    // clamping when they are loaded back.
    const int homes[kEventShapeCount] = {0, 1, 1, 1, 0, 0, 1};
    std::copy(std::begin(homes), std::end(homes), mix.shapeHome);
    CopyFixedText(mix.buses[0].name, "FX A");
    mix.buses[0].targetLUFS = -16.0f;
    mix.buses[0].colorIdx = 1;
    AddTemplateSlot(mix.buses[0], 2, kFormatStereo, "Hits");
    CopyFixedText(mix.buses[1].name, "Amb");
    mix.buses[1].targetLUFS = -24.5f;
    mix.buses[1].colorIdx = 3;

    BusTemplate big;
    InitBusTemplate(big);
    // The quotes in the name must be escaped when written and restored when read, or the round
    // trip gives another name.
    big.name = "Big \"quoted\"";
    big.busCount = 16;
    for (int b = 0; b < 16; ++b) {
        // Position 0 holds bus 15 and position 15 holds bus 0, so the order is a full permutation
        // that differs from the default 0, 1, 2 order.
        big.busOrder[b] = 15 - b;
        CopyFixedText(big.buses[b].name, "Bus " + std::to_string(b));
        big.buses[b].colorIdx = -b;  // colours are kept as they are
    }
    // Slot k gets k + 1 tracks, the formats cycle through 0 to 3, and odd slots have an empty
    // label, so the round trip covers every format with and without text.
    for (int k = 0; k < kMaxBusSlots; ++k) AddTemplateSlot(big.buses[0], k + 1, k % 4, k % 2 ? "" : "Lbl");
    SetDefaultTemplateShapeHomes(big);
    return {mix, big};
}

// The line end goes in front of each line but the first, so nothing follows the last one. A
// leading "" therefore yields text that begins with CR LF, as {"", "{"} gives "\r\n{".
std::string CrLfLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\r\n" : "") + lines[i];
    return text;
}

TEST(BusTemplateFile, WrittenTextHasTheExactLayoutWithCrLfLineEnds) {
    std::vector<BusTemplate> list = SampleTemplates();
    // Only "Mix" is kept, which is small enough to spell out in full below.
    list.resize(1);
    const std::string expected = CrLfLines({
        "",
        "{",
        "  \"qv_bus_templates_version\": 1,",
        "  \"templates\": ",
        "  [",
        "    {",
        "      \"name\": \"Mix\",",
        "      \"busCount\": 2,",
        "      \"busOrder\": ",
        "      [",
        "        1,",
        "        0",
        "      ],",
        "      \"shapeHome\": ",
        "      [",
        "        0,",
        "        1,",
        "        1,",
        "        1,",
        "        0,",
        "        0,",
        "        1",
        "      ],",
        "      \"buses\": ",
        "      [",
        "        {",
        "          \"name\": \"FX A\",",
        "          \"targetLUFS\": -16,",
        "          \"colorIdx\": 1,",
        "          \"slots\": ",
        "          [",
        "            { ",
        "            \"n\": 2,",
        "            \"fmt\": 1,",
        "            \"label\": \"Hits\" }",
        "          ]",
        "        },",
        "        {",
        "          \"name\": \"Amb\",",
        "          \"targetLUFS\": -24.5,",
        "          \"colorIdx\": 3,",
        "          \"slots\": ",
        "          [",
        "          ]",
        "        }",
        "      ]",
        "    }",
        "  ]",
        "}",
    });
    // The comparison is byte for byte, so it also pins the number format (-16.0f is written as
    // -16, -24.5f as -24.5) and the brackets that an empty slot list still gets.
    EXPECT_EQ(BuildBusTemplatesText(list), expected);
}

TEST(BusTemplateFile, SavedTemplatesLoadBackEqual) {
    qvtest::TempDir dir;
    const std::string folder = dir.File("prefs");
    const std::vector<BusTemplate> saved = SampleTemplates();
    ASSERT_TRUE(SaveBusTemplates(folder, saved));  // the folder is made
    const std::string path = GetBusTemplatesPath(folder);
    EXPECT_EQ(path, folder + "/qv_bus_templates.json");
    const std::string bytes = qvtest::ReadFileBytes(path);
    EXPECT_EQ(bytes, BuildBusTemplatesText(saved));
    // With CR LF line ends a line feed is followed by a CR or by a line's own text, so two in a
    // row would mean bare line feeds had got in.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
    EXPECT_NE(bytes.back(), '\n');

    std::vector<BusTemplate> loaded = {BusTemplate{}};  // cleared by the load
    LoadBusTemplates(folder, loaded);
    // Must stop the test on a mismatch, because the loop below indexes the loaded list by the
    // saved list's size.
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(DescribeTemplate(loaded[i]), DescribeTemplate(saved[i])) << i;
}

TEST(BusTemplateFile, AnEmptyFolderMeansNoFile) {
    EXPECT_EQ(GetBusTemplatesPath(""), "");
    // A folder that already ends in a slash or backslash gets no second separator.
    EXPECT_EQ(GetBusTemplatesPath("/p/"), "/p/qv_bus_templates.json");
    EXPECT_EQ(GetBusTemplatesPath("C:\\P\\"), "C:\\P\\qv_bus_templates.json");
    // The list starts with two templates, so finding it empty afterwards proves that the load
    // cleared it.
    std::vector<BusTemplate> list = SampleTemplates();
    LoadBusTemplates("", list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(SaveBusTemplates("", SampleTemplates()));
    // A bare file name would land in the working directory; this shows that the refused save did
    // not write there.
    EXPECT_FALSE(std::filesystem::exists("qv_bus_templates.json"));
}

// One template's JSON inside a file.
std::string FileOf(const std::string& templateJson) {
    // The text goes in unchecked, so callers can pass several templates parted by commas, or one
    // that is cut short.
    return "{\"qv_bus_templates_version\": 1, \"templates\": [" + templateJson + "]}";
}

TEST(BusTemplateFile, MembersAreClampedAndDefaultedAsTheyAreRead) {
    struct Case {
        const char* name;
        std::string json;
        std::function<void(const BusTemplate&)> check;
    };
    // Each row feeds one template to the parser. A bus order counts only if every bus appears
    // once, where an entry beyond the busses stands for its own position: with 3 busses [0, 9, 2]
    // reads as 0, 1, 2 and is kept with its raw 9, while [1, 15, 2] reads as 1, 1, 2, names bus 1
    // twice and falls back to 0, 1, 2.
    const Case cases[] = {
        {"busCount above 16", R"({"name": "a", "busCount": 20})", [](const BusTemplate& t) { EXPECT_EQ(t.busCount, 16); }},
        {"busCount 0", R"({"name": "a", "busCount": 0})", [](const BusTemplate& t) { EXPECT_EQ(t.busCount, 1); }},
        {"busCount huge", R"({"name": "a", "busCount": 1e300})", [](const BusTemplate& t) { EXPECT_EQ(t.busCount, 16); }},
        {"busCount not a number", R"({"name": "a", "busCount": "7"})",
         [](const BusTemplate& t) { EXPECT_EQ(t.busCount, 3); }},
        {"no shape homes, 4 busses", R"({"name": "a", "busCount": 4})",
         [](const BusTemplate& t) {
             const std::vector<int> homes(t.shapeHome, t.shapeHome + kEventShapeCount);
             EXPECT_EQ(homes, (std::vector<int>{0, 1, 1, 3, 0, 0, 3}));
         }},
        {"no shape homes, 1 bus", R"({"name": "a", "busCount": 1})",
         [](const BusTemplate& t) {
             for (int s = 0; s < kEventShapeCount; ++s) EXPECT_EQ(t.shapeHome[s], 0) << s;
         }},
        {"shape homes clamped", R"({"name": "a", "busCount": 3, "shapeHome": [-4, 9, "x", 2, 1e30, 0, 1]})",
         [](const BusTemplate& t) {
             // With three busses the range is 0 to 2: -4 becomes 0, 9 and 1e30 become 2, and the
             // entry that is not a number becomes 0.
             const std::vector<int> homes(t.shapeHome, t.shapeHome + kEventShapeCount);
             EXPECT_EQ(homes, (std::vector<int>{0, 2, 0, 2, 2, 0, 1}));
         }},
        {"loudness and colours",
         R"({"name": "a", "busCount": 6, "buses": [{"targetLUFS": -80}, {"targetLUFS": 0}, {"targetLUFS": "x"},
             {"colorIdx": 1e300}, {"colorIdx": -30.7}, {"name": "Bus five is called by a name far too long"}]})",
         [](const BusTemplate& t) {
             // Loudness is held between -60 and -6, and a value of the wrong type gives the
             // default of -24.
             EXPECT_EQ(t.buses[0].targetLUFS, -60.0f);
             EXPECT_EQ(t.buses[1].targetLUFS, -6.0f);
             EXPECT_EQ(t.buses[2].targetLUFS, -24.0f);
             EXPECT_EQ(t.buses[3].colorIdx, INT_MAX);
             // The fraction is cut off towards zero, so -30.7 gives -30. A huge value stops at
             // INT_MAX above instead of overflowing.
             EXPECT_EQ(t.buses[4].colorIdx, -30);
             // A bus that is listed without a colour takes its own position as the colour, and its
             // name is cut to 31 characters.
             EXPECT_EQ(t.buses[5].colorIdx, 5);
             EXPECT_EQ(FixedTextView(t.buses[5].name), "Bus five is called by a name fa");
         }},
        {"busses beyond the array keep the defaults", R"({"name": "a", "busCount": 3, "buses": [{"name": "X"}]})",
         [](const BusTemplate& t) {
             EXPECT_EQ(FixedTextView(t.buses[0].name), "X");
             EXPECT_EQ(t.buses[2].name[0], '\0');
             // A bus that is not listed at all keeps colour 0, unlike a listed one, which would
             // get its position, 2.
             EXPECT_EQ(t.buses[2].colorIdx, 0);
             EXPECT_EQ(t.buses[2].targetLUFS, -24.0f);
         }},
        {"slots", R"({"name": "a", "busCount": 1, "buses": [{"slots": [
             {"n": 0, "fmt": 1}, {"n": 50, "fmt": 9, "label": "A label longer than twenty-three"}, {"n": 1},
             {"n": -1e300}, {"n": 2, "fmt": -3}, {"n": 3}, {"n": 4}, {"n": 5}, {"n": 6}, {"n": 7}, {"n": 8}]}]})",
         [](const BusTemplate& t) {
             const TemplateBus& bus = t.buses[0];
             // The entries with n 0 and n -1e300 are dropped. Nine remain, with n 50, 1, 2, 3, 4,
             // 5, 6, 7 and 8, and the first eight are kept: 50 is clamped to 32 at index 0, and
             // index 7 holds n 7.
             ASSERT_EQ(bus.slotCount, 8);
             EXPECT_EQ(bus.slots[0].trackCount, 32);
             EXPECT_EQ(bus.slots[0].fmt, 3);
             EXPECT_EQ(FixedTextView(bus.slots[0].label), "A label longer than twe");
             EXPECT_EQ(bus.slots[1].fmt, 1);  // no "fmt": stereo
             EXPECT_EQ(bus.slots[2].fmt, 0);
             EXPECT_EQ(bus.slots[7].trackCount, 7);  // the ninth kept slot (n 8) is ignored
         }},
        {"bus order kept", R"({"name": "a", "busCount": 3, "busOrder": [2, 0, 1]})",
         [](const BusTemplate& t) { EXPECT_EQ(std::vector<int>(t.busOrder, t.busOrder + 3), (std::vector<int>{2, 0, 1})); }},
        {"bus order entry beyond the busses stands for its position", R"({"name": "a", "busCount": 3, "busOrder": [0, 9, 2]})",
         [](const BusTemplate& t) { EXPECT_EQ(t.busOrder[1], 9); }},
        {"bus order with a bus twice falls back", R"({"name": "a", "busCount": 3, "busOrder": [1, 1, 0]})",
         [](const BusTemplate& t) { EXPECT_EQ(std::vector<int>(t.busOrder, t.busOrder + 3), (std::vector<int>{0, 1, 2})); }},
        {"bus order naming a bus and its own position falls back", R"({"name": "a", "busCount": 3, "busOrder": [1, 15, 2]})",
         [](const BusTemplate& t) { EXPECT_EQ(t.busOrder[0], 0); }},
        {"bus order too short", R"({"name": "a", "busCount": 3, "busOrder": [2, 1]})",
         [](const BusTemplate& t) { EXPECT_EQ(t.busOrder[0], 0); }},
    };
    for (const Case& c : cases) {
        // The checks run inside lambdas, so a failure there would not say which row it belongs to
        // without this.
        SCOPED_TRACE(c.name);
        std::vector<BusTemplate> list;
        ParseBusTemplatesText(FileOf(c.json), list);
        ASSERT_EQ(list.size(), 1u);
        c.check(list[0]);
    }
}

TEST(BusTemplateFile, TemplatesWithoutANameAndBrokenFilesGiveNothing) {
    std::vector<BusTemplate> list;
    bool damaged = true;
    ParseBusTemplatesText(FileOf(R"({"busCount": 2}, {"name": ""}, {"name": 5}, {"name": "kept"})"), list, &damaged);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");
    EXPECT_TRUE(damaged);  // the name of the wrong type

    // The first text finds "kept" still in the list, so it also tests the clearing. The cut file
    // is 62 characters long, and the first 60 end right after "cut", leaving the template, the
    // array and the file all unclosed.
    for (const std::string& text : {std::string(), std::string("not json"), FileOf(R"({"name": "cut")").substr(0, 60),
                                   std::string("[1, 2]"), std::string("{\"templates\": {\"name\": \"x\"}}")}) {
        ParseBusTemplatesText(text, list);
        EXPECT_TRUE(list.empty()) << text;
    }
}

TEST(BusTemplateFile, ASaveOverABrokenFileKeepsItAsideFirst) {
    qvtest::TempDir dir;
    const std::string folder = dir.path().string();
    // FileOf still adds the closing "]}", but the template's own brace is missing, so the text
    // does not parse.
    const std::string broken = FileOf(R"({"name": "Precious", "busCount": 2)");  // cut short
    qvtest::PutFile(dir, "qv_bus_templates.json", broken);
    std::vector<BusTemplate> list;
    LoadBusTemplates(folder, list);
    EXPECT_TRUE(list.empty());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(SaveBusTemplates(folder, SampleTemplates()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Layout] Kept the damaged file"), std::string::npos) << out;
    EXPECT_EQ(qvtest::ReadFileBytes(dir.File("qv_bus_templates.json.damaged")), broken);
    LoadBusTemplates(folder, list);
    EXPECT_EQ(list.size(), 2u);
}

TEST(BusTemplateFile, AFailedWriteSaysSoAndLeavesWhatWasThere) {
    qvtest::TempDir dir;
    const std::string folder = dir.path().string();
    // A folder in the file's place: the write cannot be committed over it, whoever runs the test.
    qvtest::PutFile(dir, "qv_bus_templates.json/inside", "x");
    const std::vector<BusTemplate> list = SampleTemplates();
    testing::internal::CaptureStdout();
    const bool saved = SaveBusTemplates(folder, list);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(saved);
    EXPECT_EQ(out, "[Layout] bus template store write failed: " + GetBusTemplatesPath(folder) + "\n");
    EXPECT_EQ(qvtest::ReadFileBytes(dir.File("qv_bus_templates.json/inside")), "x");
    // Counts the entries directly inside the folder. One means that only the blocking folder is
    // there and the failed write left no other file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(BusTemplateStore, SavingUnderAnExistingNameReplacesItInPlace) {
    std::vector<BusTemplate> list = SampleTemplates();
    TrackLayout layout;
    // The default layout has three busses and the sample "Mix" has two, so busCount 3 at index 0
    // shows that the entry was replaced where it stood.
    StoreBusTemplate(list, MakeBusTemplate(layout, "Mix"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Mix");
    EXPECT_EQ(list[0].busCount, 3);
    StoreBusTemplate(list, MakeBusTemplate(layout, "mix"));  // names compare byte for byte
    EXPECT_EQ(list.size(), 3u);
}

TEST(BusTemplateStore, ALayoutBecomesATemplateWithPositionsForIds) {
    TrackLayout layout;  // FX A (id 0), FX B (id 1), FX C (id 2)
    // The ids differ from the positions 0 to 2, so an id copied without being translated would
    // show up in the template.
    layout.buses[0].busId = 40;
    layout.buses[1].busId = 41;
    layout.buses[2].busId = 42;
    layout.buses[1].tracksUsed = 5;
    layout.busOrder[0] = 2;
    layout.busOrder[2] = 0;
    // Ids 40, 41 and 42 translate to positions 0, 1 and 2. The -1 and the 7 match no bus and both
    // give position 0.
    const int homes[kEventShapeCount] = {42, 41, -1, 7, 40, 42, 41};
    std::copy(std::begin(homes), std::end(homes), layout.shapeHome);
    layout.buses[2].slotCount = 1;
    layout.buses[2].slots[0].trackCount = 4;
    layout.buses[2].slots[0].fmt = kFormat51;

    const BusTemplate t = MakeBusTemplate(layout, "Saved");
    EXPECT_EQ(t.name, "Saved");
    EXPECT_EQ(t.busCount, 3);
    EXPECT_EQ(std::vector<int>(t.busOrder, t.busOrder + 3), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(std::vector<int>(t.shapeHome, t.shapeHome + kEventShapeCount), (std::vector<int>{2, 1, 0, 0, 0, 2, 1}));
    EXPECT_EQ(FixedTextView(t.buses[1].name), "FX B");
    EXPECT_EQ(t.buses[1].targetLUFS, -25.0f);
    EXPECT_EQ(t.buses[1].colorIdx, 2);
    EXPECT_EQ(t.buses[2].slotCount, 1);
    EXPECT_EQ(t.buses[2].slots[0].trackCount, 4);
    EXPECT_EQ(t.buses[2].slots[0].fmt, kFormat51);
}

}  // namespace
