#include "platform/window_hit_test.h"

#include <gtest/gtest.h>

namespace {

struct HitCase {
    int x, y;
    float scale;
    bool maximised;
    WindowHit expected;
};

TEST(WindowHitTest, EdgesResizeAndTheCaptionBandDrags) {
    CustomTitleBar bar;
    bar.bandLeft = 100;
    bar.bandRight = 1100;
    bar.bandHeight = 32;
    const HitCase cases[] = {
        {500, 3, 1.0f, false, WindowHit::ResizeTop},          // top edge, even inside the band
        {500, 3, 1.0f, true, WindowHit::Caption},             // a maximised window has no edges
        {500, 6, 1.0f, false, WindowHit::Caption},
        {2, 2, 1.0f, false, WindowHit::ResizeTopLeft},
        {1278, 719, 1.0f, false, WindowHit::ResizeBottomRight},
        {0, 300, 1.0f, false, WindowHit::ResizeLeft},
        {1275, 300, 1.0f, false, WindowHit::ResizeRight},
        {640, 716, 1.0f, false, WindowHit::ResizeBottom},
        {99, 10, 1.0f, false, WindowHit::Client},             // left of the band: the menu button
        {1100, 10, 1.0f, false, WindowHit::Client},           // right of the band: caption buttons
        {500, 32, 1.0f, false, WindowHit::Client},            // below the title bar
        {149, 20, 1.5f, false, WindowHit::Client},            // band edges scale with the UI
        {150, 20, 1.5f, false, WindowHit::Caption},
        {500, 8, 1.5f, false, WindowHit::ResizeTop},          // 6 units at 1.5 are 9 pixels
        {500, 9, 1.5f, false, WindowHit::Caption},
    };
    for (const HitCase& c : cases) {
        const int width = static_cast<int>(1280 * c.scale), height = static_cast<int>(720 * c.scale);
        EXPECT_EQ(WindowHitAt(c.x, c.y, width, height, c.scale, c.maximised, bar), c.expected)
            << c.x << "," << c.y << " at " << c.scale;
    }
}

TEST(WindowHitTest, NoCaptionWithoutABand) {
    CustomTitleBar bar;
    EXPECT_EQ(WindowHitAt(500, 10, 1280, 720, 1.0f, false, bar), WindowHit::Client);
}

}  // namespace

namespace {

TEST(WindowHitTest, CaptionButtonsAreClientAreaBelowTheTopEdge) {
    CustomTitleBar bar;
    bar.bandLeft = 100;
    bar.bandRight = 1280;  // a band that reaches over the buttons still leaves them to the UI
    bar.bandHeight = 32;
    bar.captionButtonRects[0] = {1142, 0, 1188, 32};
    bar.captionButtonRects[2] = {1234, 0, 1280, 32};
    EXPECT_EQ(WindowHitAt(1250, 3, 1280, 720, 1.0f, false, bar), WindowHit::ResizeTop);  // the edge wins
    EXPECT_EQ(WindowHitAt(1250, 3, 1280, 720, 1.0f, true, bar), WindowHit::Client);      // maximised: the button
    EXPECT_EQ(WindowHitAt(1150, 20, 1280, 720, 1.0f, false, bar), WindowHit::Client);
    EXPECT_EQ(WindowHitAt(1188, 20, 1280, 720, 1.0f, false, bar), WindowHit::Caption);   // right edge exclusive
    EXPECT_EQ(WindowHitAt(1234, 31, 1280, 720, 1.0f, false, bar), WindowHit::Client);
    EXPECT_EQ(WindowHitAt(1234, 32, 1280, 720, 1.0f, false, bar), WindowHit::Client);    // below the title bar
}

}  // namespace
