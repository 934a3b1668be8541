/*
 * Checks the main window's layout as plain arithmetic on display size, font size and video aspect,
 * with no ImGui context.
 */
#include "ui/widgets/ui_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(UILayout, FiguresOfTheMainWindow) {
    struct Case {
        const char* name;
        bool captionButtons;
        bool hasVideo;
        float aspect;
        float titleH, timelineH, videoW;
    } cases[] = {
        {"no video", false, false, 0, 32, 350.4f, 672.64f},
        {"2.39:1 video", false, true, 2.39f, 32, 350.4f, 653.904f},
        {"4:3 video", false, true, 4.0f / 3.0f, 32, 350.4f, 672.64f},
        {"wide aspect without a video", false, false, 2.39f, 32, 350.4f, 672.64f},
        {"caption buttons", true, false, 0, 40, 342.4f, 672.64f},
    };
    for (const Case& c : cases) {
        const UILayout layout = ComputeUILayout(1280, 720, 17, c.captionButtons, c.hasVideo, c.aspect);
        EXPECT_FLOAT_EQ(layout.titleH, c.titleH) << c.name;
        EXPECT_FLOAT_EQ(layout.topH, 273.6f) << c.name;
        EXPECT_FLOAT_EQ(layout.transportH, 40) << c.name;
        EXPECT_FLOAT_EQ(layout.footerH, 24) << c.name;
        // The timeline gets what is left: 720 - 32 - 273.6 - 40 - 24 = 350.4.
        EXPECT_NEAR(layout.timelineH, c.timelineH, 1e-3) << c.name;
        // The default is 2.4 x 273.6 + 16 = 672.64. A 2.39:1 video narrows it to 2.39 x 273.6 =
        // 653.904, while 4:3 keeps the default.
        EXPECT_NEAR(layout.videoW, c.videoW, 1e-3) << c.name;
        EXPECT_NEAR(layout.panelW, 1280 - c.videoW, 1e-3) << c.name;
        EXPECT_NEAR(layout.panelLeftW + layout.panelRightW, layout.panelW, 1e-4) << c.name;
        EXPECT_EQ(layout.hasVideo, c.hasVideo) << c.name;
    }
    const UILayout plain = ComputeUILayout(1280, 720, 17, false, false, 0);
    // Half of 1280 - 672.64.
    EXPECT_NEAR(plain.panelLeftW, 303.68f, 1e-3);
    EXPECT_NEAR(TimelineTop(plain), 32 + 273.6f + 40, 1e-3);
}

TEST(UILayout, LargeFontsAndNarrowDisplays) {
    const UILayout big = ComputeUILayout(1000, 800, 26, false, false, 0);
    // Above the minimums, heights grow with the font: 1.8 x 26 = 46.8, 2.3 x 26 = 59.8 and 1.4 x
    // 26 = 36.4.
    EXPECT_NEAR(big.titleH, 46.8f, 1e-4);
    EXPECT_NEAR(big.transportH, 59.8f, 1e-4);
    EXPECT_NEAR(big.footerH, 36.4f, 1e-4);
    EXPECT_FLOAT_EQ(big.videoW, 600);  // 0.6 of the width is less than 2.4 x 304 + 16
}

}  // namespace
