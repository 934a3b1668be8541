// The bus templates at start: read from the preferences folder before the preferences, the legacy
// delivery templates migrated once, and the layouts the user saves kept there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/edit/bus_template_commands.h"
#include "app/prefs/preferences_read.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "export/plan/bus_templates.h"
#include "foundation/fixed_text.h"
#include "prefs_environment.h"
#include "project/project_document.h"

namespace {

using qvtest::PrefsTest;

// Two starts run over the same folder. The first turns the legacy file into bus layouts and saves
// them, and the second must read the saved file and leave both files alone.
TEST_F(PrefsTest, EveryStartReadsTheTemplatesAndMigratesTheLegacyOnesOnce) {
    std::filesystem::create_directories(AppDataDir());
    // One template with two sections, so the result should be one layout with two buses.
    const std::string legacy =
        R"({"templates": [{"name": "TV", "sections": [{"name": "Dx", "n": 2}, {"name": "Fx", "n": 4, "fmt": 1}]}]})";
    ASSERT_TRUE(qvtest::WriteFileBytes(AppDataDir() + "/qv_delivery_templates.json", legacy));
    const std::string templatesPath = AppDataDir() + "/qv_bus_templates.json";

    // Standard output is captured around the start because the log line shows whether a migration
    // ran.
    testing::internal::CaptureStdout();
    Restart();
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_EQ(first.find("not available"), std::string::npos) << first;
    EXPECT_NE(first.find("[Layout] migrated 1 delivery template into bus layouts"), std::string::npos) << first;
    ASSERT_EQ(gApp.busTemplates.size(), 1u);
    EXPECT_EQ(gApp.busTemplates[0].name, "TV");
    EXPECT_EQ(gApp.busTemplates[0].busCount, 2);
    // Sections become buses in their order, so Fx, the second, is at index 1.
    EXPECT_EQ(FixedTextView(gApp.busTemplates[0].buses[1].name), "Fx");
    // Kept to compare byte for byte after the second start.
    const std::string saved = qvtest::ReadFileBytes(templatesPath);
    ASSERT_FALSE(saved.empty());

    testing::internal::CaptureStdout();
    Restart();
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.find("[Layout]"), std::string::npos) << second;
    // Still one: a repeated migration would have added TV again.
    EXPECT_EQ(gApp.busTemplates.size(), 1u);
    EXPECT_EQ(qvtest::ReadFileBytes(templatesPath), saved);
    EXPECT_EQ(qvtest::ReadFileBytes(AppDataDir() + "/qv_delivery_templates.json"), legacy);
}

TEST_F(PrefsTest, ALayoutSavedAsATemplateIsThereAtTheNextStart) {
    Restart();
    CopyFixedText(gDoc.trackLayout.buses[1].name, "Foley");
    SaveBusesAsTemplate("");  // no name: nothing
    EXPECT_TRUE(gApp.busTemplates.empty());
    // The refused save must not even create the file.
    EXPECT_FALSE(std::filesystem::exists(AppDataDir() + "/qv_bus_templates.json"));
    SaveBusesAsTemplate("Layout 1");
    SaveBusesAsTemplate("Layout 2");
    CopyFixedText(gDoc.trackLayout.buses[1].name, "Walla");
    // After this save Layout 1 holds Walla at index 0, while Layout 2 keeps the Foley it was saved
    // with, as a template is a copy of the buses at that moment.
    SaveBusesAsTemplate("Layout 1");  // replaces the first in its place
    ASSERT_EQ(gApp.busTemplates.size(), 2u);

    // The names checked below must come back from the preferences folder.
    Restart();
    ASSERT_EQ(gApp.busTemplates.size(), 2u);
    EXPECT_EQ(gApp.busTemplates[0].name, "Layout 1");
    EXPECT_EQ(FixedTextView(gApp.busTemplates[0].buses[1].name), "Walla");
    EXPECT_EQ(gApp.busTemplates[1].name, "Layout 2");
    EXPECT_EQ(FixedTextView(gApp.busTemplates[1].buses[1].name), "Foley");
}

}  // namespace
