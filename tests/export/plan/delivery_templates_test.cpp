/*
 * Checks how old delivery templates become bus layouts, at two levels. The first test passes
 * section and bus-map lists straight to ConvertDeliveryTemplate and compares a short text of the
 * resulting busses. The fixture tests write a legacy JSON file into a temporary folder, run load
 * then migrate through Start, and check the printed messages, the templates in memory and the
 * bytes on disk. Starts are repeated on one folder because migration must not happen twice.
 */
#include "export/plan/delivery_templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/plan/track_list_text.h"
#include "foundation/fixed_text.h"
#include "support/temp_dir.h"

namespace {

TEST(DeliveryTemplateConversion, SectionsGoToTheirMappedBussesOrBecomeBussesOfTheirOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> sections;
        std::vector<int> counts;
        std::vector<int> formats;
        std::vector<std::string> busNames;
        // Index of the first section each named bus takes; it keeps taking sections until the next
        // start. With {0, 2} over A, B, C, Dialog gets A and B, and FX gets C.
        std::vector<int> busStarts;
        // Expected busses in order, joined by semicolons: a name, then one tracks-x-format entry
        // per slot, so 2x0,1x1 is two tracks of format 0 and one of format 1.
        const char* busses;
    };
    // One more than a bus can hold twice over is not needed: S0 to S7 fill the eight slots of
    // "All", and S8 and S9 spill into busses of their own.
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("S" + std::to_string(i));
    const std::vector<std::string> seventeen(17, "Sec");
    // Mapped busses come first, then the uncovered sections. In the invalid-entries case "Out"
    // starts at 2 although only sections 0 and 1 exist, "Neg" starts below 0 and "NoStart" has no
    // start at all, so "Ok" takes B and A gets its own bus. In the sixteen case one mapped bus
    // plus fifteen uncovered sections just reaches the limit.
    const Case cases[] = {
        {"a bus map", {"A", "B", "C"}, {2, 1, 4}, {0, 1, 1}, {"Dialog", "FX"}, {0, 2}, "Dialog=2x0,1x1;FX=4x1"},
        {"no bus map", {"A", "B", "C"}, {2, 1, 4}, {0, 1, 1}, {}, {}, "A=2x0;B=1x1;C=4x1"},
        {"an unnamed section no bus covers", {"A", "", "C"}, {1, 1, 1}, {0, 0, 0}, {"Main"}, {2}, "Main=1x0;A=1x0;Section 2=1x0"},
        {"ten sections under one bus", ten, std::vector<int>(10, 1), std::vector<int>(10, 3), {"All"}, {0},
         "All=1x3,1x3,1x3,1x3,1x3,1x3,1x3,1x3;S8=1x3;S9=1x3"},
        {"two entries at one section: the later in name order takes it", {"A", "B"}, {1, 1}, {0, 0}, {"Beta", "Alpha"},
         {0, 0}, "Beta=1x0,1x0"},
        {"entries sorted by start", {"A", "B", "C"}, {1, 1, 1}, {0, 0, 0}, {"Late", "Early"}, {2, 0}, "Early=1x0,1x0;Late=1x0"},
        {"invalid entries are ignored", {"A", "B"}, {1, 1}, {0, 0}, {"", "Out", "Neg", "Ok", "NoStart"}, {0, 2, -1, 1},
         "Ok=1x0;A=1x0"},
        {"counts and formats are brought into range", {"A", "B"}, {0, 200}, {-2, 7}, {}, {}, "A=1x0;B=32x3"},
        {"seventeen busses are too many", seventeen, std::vector<int>(17, 1), std::vector<int>(17, 0), {}, {}, ""},
        {"sixteen are not", std::vector<std::string>(16, "Sec"), std::vector<int>(16, 1), std::vector<int>(16, 0),
         {"Sec"}, {15},
         "Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;Sec=1x0;"
         "Sec=1x0;Sec=1x0;Sec=1x0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qvtest::DescribeTrackListBusses(ConvertDeliveryTemplate(c.sections, c.counts, c.formats, c.busNames, c.busStarts)),
                  c.busses);
    }
}

class DeliveryTemplateMigration : public ::testing::Test {
protected:
    std::string Folder() const { return dir_.path().string(); }
    std::string LegacyPath() const { return dir_.File("qv_delivery_templates.json"); }
    void WriteLegacy(const std::string& text) const { qvtest::PutFile(dir_, "qv_delivery_templates.json", text); }

    // Runs the migration as a start does: the bus templates read first.
    std::string Start(std::vector<BusTemplate>& templates) const {
        LoadBusTemplates(Folder(), templates);
        // Capture begins after the load, so the returned text holds only what the migration
        // prints.
        testing::internal::CaptureStdout();
        MigrateDeliveryTemplates(Folder(), templates);
        return testing::internal::GetCapturedStdout();
    }

    qvtest::TempDir dir_;
};

// Comma-joined section objects without the enclosing brackets. Used with no bus map, each section
// needs its own bus, one over the limit of 16.
std::string SeventeenSections() {
    std::string sections;
    for (int i = 0; i < 17; ++i) sections += std::string(i ? "," : "") + "{\"name\": \"S\", \"n\": 1}";
    return sections;
}

TEST_F(DeliveryTemplateMigration, EachTemplateIsMigratedOnceAndTheLegacyFileIsNeverWritten) {
    // "Zero" has no tracks and is dropped before busMap indices apply: A, B, C become sections 0,
    // 1, 2, so FX at 2 takes C alone. Counted with "Zero", it would take B and C and have two
    // slots. "Gone" has no numeric section and is ignored. "Empty" has no usable count, as "2" is
    // a string, and the second "Film" finds its name taken.
    const std::string legacy = R"({"templates": [
        {"name": "Film", "sections": [{"name": "A", "n": 2, "fmt": 0}, {"name": "Zero", "n": 0},
            {"name": "B", "n": 1, "fmt": 1}, {"name": "C", "n": 200.9, "fmt": 1}],
         "busMap": [{"bus": "Dialog", "section": 0}, {"bus": "FX", "section": 2}, {"bus": "Gone", "section": "x"}]},
        {"name": "", "sections": [{"n": 1}]},
        {"name": "Empty", "sections": [{"name": "A", "n": 0}, {"name": "B", "n": "2"}]},
        {"name": "Film", "sections": [{"name": "Twice", "n": 1}]},
        {"name": "Huge", "sections": [)" + SeventeenSections() + R"(]},
        {"name": "Kept", "sections": [{"n": 1}]}
    ]})";
    WriteLegacy(legacy);
    // Saved beforehand, so the legacy "Kept" is passed over. It stays at index 0, which puts Film
    // at index 1.
    BusTemplate existing;
    existing.name = "Kept";
    existing.busCount = 1;
    ASSERT_TRUE(SaveBusTemplates(Folder(), {existing}));

    std::vector<BusTemplate> templates;
    const std::string firstStart = Start(templates);
    // The literal is split before 4b because a hex escape takes in every hex digit that follows
    // it.
    EXPECT_EQ(firstStart,
              "[Layout] delivery template \"Huge\" needs 17 busses (max 16) - NOT migrated. It remains in "
              "qv_delivery_templates.json.\n"
              "[Layout] migrated 1 delivery template into bus layouts (\xC2\xA7" "4b)\n");
    ASSERT_EQ(templates.size(), 2u);
    const BusTemplate& film = templates[1];
    EXPECT_EQ(film.name, "Film");
    EXPECT_EQ(film.busCount, 2);
    for (int s = 0; s < kEventShapeCount; ++s) EXPECT_EQ(film.shapeHome[s], 0);
    EXPECT_EQ(FixedTextView(film.buses[0].name), "Dialog");
    EXPECT_EQ(film.buses[0].colorIdx, 0);
    EXPECT_EQ(film.buses[0].targetLUFS, -24.0f);
    ASSERT_EQ(film.buses[0].slotCount, 2);
    EXPECT_EQ(film.buses[0].slots[0].trackCount, 2);
    EXPECT_EQ(film.buses[0].slots[0].fmt, 0);
    EXPECT_EQ(film.buses[0].slots[1].fmt, 1);
    EXPECT_EQ(FixedTextView(film.buses[1].name), "FX");
    EXPECT_EQ(film.buses[1].colorIdx, 1);
    ASSERT_EQ(film.buses[1].slotCount, 1);
    // 200 tracks are more than a slot declares: the migrated slot holds what the file keeps.
    EXPECT_EQ(film.buses[1].slots[0].trackCount, 32);

    // What was migrated is what the saved file gives back.
    std::vector<BusTemplate> reread;
    LoadBusTemplates(Folder(), reread);
    EXPECT_EQ(BuildBusTemplatesText(reread), BuildBusTemplatesText(templates));

    // A second start finds every migrated name and writes nothing; the unmigrated one is reported again.
    const std::string savedBytes = qvtest::ReadFileBytes(GetBusTemplatesPath(Folder()));
    const std::string secondStart = Start(templates);
    EXPECT_EQ(secondStart.find("[Layout] migrated"), std::string::npos) << secondStart;
    EXPECT_NE(secondStart.find("\"Huge\""), std::string::npos);
    EXPECT_EQ(templates.size(), 2u);
    EXPECT_EQ(qvtest::ReadFileBytes(GetBusTemplatesPath(Folder())), savedBytes);
    EXPECT_EQ(qvtest::ReadFileBytes(LegacyPath()), legacy);
}

TEST_F(DeliveryTemplateMigration, ANameThatIsNotUtf8IsMigratedOnlyOnce) {
    // Bytes FF and FE are never valid in UTF-8. The saved file holds FF as U+00FF, bytes C3 BF, so
    // the second start must still recognise the raw legacy name as that saved one.
    WriteLegacy("{\"templates\": [{\"name\": \"Reel \xFF\", \"sections\": [{\"name\": \"Fx \xFE\", \"n\": 1}]}]}");
    std::vector<BusTemplate> templates;
    EXPECT_NE(Start(templates).find("[Layout] migrated 1 "), std::string::npos);
    EXPECT_EQ(Start(templates), "");
    ASSERT_EQ(templates.size(), 1u);
    EXPECT_EQ(templates[0].name, "Reel \xC3\xBF");  // as the saved file holds it
}

TEST_F(DeliveryTemplateMigration, MissingOrBrokenLegacyFilesChangeNothing) {
    std::vector<BusTemplate> templates;
    EXPECT_EQ(Start(templates), "");
    // In turn: JSON cut off midway, "templates" as an object instead of an array, and bytes that
    // are not JSON.
    for (const std::string& text : {std::string("{\"templates\": [{\"name\": \"Cut\", \"sections\": [{\"n\": 1}"),
                                   std::string("{\"templates\": {\"name\": \"x\"}}"), std::string("\x01\x02")}) {
        WriteLegacy(text);
        EXPECT_EQ(Start(templates), "") << text;
        EXPECT_TRUE(templates.empty()) << text;
    }
    // None of these starts may leave a bus templates file behind, not even one without templates.
    EXPECT_FALSE(std::filesystem::exists(GetBusTemplatesPath(Folder())));
    MigrateDeliveryTemplates("", templates);
    EXPECT_TRUE(templates.empty());
}

}  // namespace
