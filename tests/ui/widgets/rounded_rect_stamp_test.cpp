#include "ui/widgets/rounded_rect_stamp.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "ui/ui_harness.h"

namespace {

// The stamp draws what the library's own AddRectFilled draws: the same vertices (positions to a
// thousandth of a pixel, colours and atlas corners exactly) and the same triangles, in one draw list
// beside other shapes, for sizes met again and new ones.
TEST(RoundedRectStampTest, DrawsTheLibrarysOwnFilledRoundedRectangle) {
    qvtest::UiHarness ui(800, 600, 17);
    struct Case {
        ImVec2 min;
        ImVec2 size;
        ImU32 colour;
        float rounding;
    };
    const Case cases[] = {
        {{10.5f, 20.25f}, {8.8f, 8.8f}, IM_COL32(200, 40, 40, 255), 1.5f},  // a weight mark
        {{31.7f, 20.25f}, {8.8f, 8.8f}, IM_COL32(40, 200, 40, 120), 1.5f},  // the same size again
        {{8, 300}, {412, 34}, IM_COL32(90, 90, 90, 100), 5},                  // a list row
        {{8, 340}, {412, 28.9f}, IM_COL32(255, 128, 0, 25), 3},               // a header
        {{600, 500}, {3, 3}, IM_COL32(1, 2, 3, 4), 5},                        // rounding past the size
        {{700, 100}, {40, 20}, IM_COL32_WHITE, 0},                            // no rounding
        {{700, 200}, {40, 20}, IM_COL32(9, 9, 9, 0), 4},                      // transparent: nothing
    };
    RoundedRectStamp stamp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rounding);
        ImDrawList* expected = nullptr;
        ImDrawList* stamped = nullptr;
        int expectedStart = 0, stampedStart = 0, expectedIdxStart = 0, stampedIdxStart = 0;
        ui.FrameInWindow([&] {
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->AddCircleFilled(ImVec2(50, 50), 7, IM_COL32_WHITE);  // something before it
            expected = draw;
            expectedStart = draw->VtxBuffer.Size;
            expectedIdxStart = draw->IdxBuffer.Size;
            draw->AddRectFilled(c.min, ImVec2(c.min.x + c.size.x, c.min.y + c.size.y), c.colour, c.rounding);
            const int expectedVertices = draw->VtxBuffer.Size - expectedStart;
            const int expectedIndices = draw->IdxBuffer.Size - expectedIdxStart;
            stamped = draw;
            stampedStart = draw->VtxBuffer.Size;
            stampedIdxStart = draw->IdxBuffer.Size;
            stamp.Add(draw, c.min, c.size, c.colour, c.rounding);
            ASSERT_EQ(draw->VtxBuffer.Size - stampedStart, expectedVertices);
            ASSERT_EQ(draw->IdxBuffer.Size - stampedIdxStart, expectedIndices);
            for (int i = 0; i < expectedVertices; ++i) {
                const ImDrawVert& a = expected->VtxBuffer[expectedStart + i];
                const ImDrawVert& b = stamped->VtxBuffer[stampedStart + i];
                EXPECT_NEAR(a.pos.x, b.pos.x, 1e-3f) << i;
                EXPECT_NEAR(a.pos.y, b.pos.y, 1e-3f) << i;
                EXPECT_EQ(a.uv.x, b.uv.x);
                EXPECT_EQ(a.uv.y, b.uv.y);
                EXPECT_EQ(a.col, b.col) << i;
            }
            // Each triangle names the same corners, counted from where each shape's vertices start.
            for (int i = 0; i < expectedIndices; ++i) {
                EXPECT_EQ(expected->IdxBuffer[expectedIdxStart + i] - expectedStart,
                          stamped->IdxBuffer[stampedIdxStart + i] - stampedStart)
                    << i;
            }
        });
    }
}

}  // namespace
