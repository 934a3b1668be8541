#include "app/frame/variation_export_queue.h"

#include <gtest/gtest.h>

#include <string>

#include "app/prefs/prefs_environment.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "foundation/fixed_text.h"
#include "project/project_document.h"

namespace {

// Per-user folders in a temporary folder: queueing saves the preferences and makes the folder.
class VariationExportQueue : public qvtest::PrefsTest {};

TEST_F(VariationExportQueue, ATypedNameIsCleanedBeforeTheFolderIsResolved) {
    gDoc.events.resize(2);
    gApp.selectedEvents = {0, 1, 99};
    CopyFixedText(gApp.variationName, "../outside: take ");
    QueueVariationExport();
    EXPECT_STREQ(gApp.variationName, "..outside take");
    EXPECT_TRUE(gApp.variationExportRequested);
    EXPECT_EQ(gApp.variationEvents, gApp.selectedEvents);
    EXPECT_EQ(gApp.variationFolder.rfind(ContentDir(), 0), 0u) << gApp.variationFolder;
    EXPECT_EQ(gApp.variationFolder.find("/../"), std::string::npos);
    // A name of dots only is refused for "variation".
    CopyFixedText(gApp.variationName, "..");
    QueueVariationExport();
    EXPECT_STREQ(gApp.variationName, "variation");
    EXPECT_NE(gApp.variationFolder.find("/Variations/variation"), std::string::npos);
}

}  // namespace
