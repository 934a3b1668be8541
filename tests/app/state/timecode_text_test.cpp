#include "app/state/timecode_text.h"

#include <gtest/gtest.h>


namespace {

TEST(Timecode, FormatsFramesAtTheRate) {
    struct Case {
        float fps;
        float seconds;
        const char* text;
    };
    const Case cases[] = {
        {25, 0, "00:00:00:00"},
        {25, 3723.52f, "01:02:03:13"},
        {25, -4, "00:00:00:00"},
        {24, 59.99f, "00:01:00:00"},           // rounds to the nearest frame
        {29.97f, 1, "00:00:01:01"},            // 30 frames counted modulo 29
        {0, 2, "00:00:02:00"},                 // no rate: 25
        {0.5f, 2, "00:00:02:00"},              // below one frame a second: 25, no division by zero
        {-3, 1, "00:00:01:00"},
        {25, 1e12f, "23860:55:45:22"},         // frames saturate at the int range
    };
    for (const Case& c : cases) {
        char text[32];
        FormatTimecode(c.fps, c.seconds, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.fps << " fps, " << c.seconds << " s";
    }
    char shortText[6];
    FormatTimecode(25, 3723, shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "01:02");
    FormatTimecode(25, 1, nullptr, 10);  // no buffer: nothing happens
}

TEST(Timecode, ReadsTextClampingEachField) {
    struct Case {
        float fps;
        const char* text;
        float seconds;
    };
    const Case cases[] = {
        {25, "01:02:03", 3723},
        {25, "01:02:03:05", 3723.2f},
        {25, "25:00:00:00", 23 * 3600},        // hours held to 23
        {25, "00:75:99:00", 59 * 60 + 59},
        {25, "00:00:01:40", 1 + 24.0f / 25},   // a frame above the rate is the last frame
        {25, "00:00:01:-3", 1},                // a negative frame is 0
        {25, "-1:-1:-1", 0},
        {0.5f, "00:00:00:30", 24.0f / 25},     // below one frame a second: 25
        {1, "00:00:00:9", 0},                  // one frame a second: frame 0 only
        {25, "99999999999999:0:0", 23 * 3600}, // huge numbers saturate before the clamp
        {25, "01:02", -1},
        {25, "", -1},
        {25, "ab:cd:ef", -1},
        {25, "1:2:3x", 3723},                  // reading stops at the first thing that is not a field
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ParseTimecode(c.fps, c.text), c.seconds) << c.text;
    EXPECT_FLOAT_EQ(ParseTimecode(25, nullptr), -1);
}

}  // namespace
