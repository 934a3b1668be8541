// Trace files: the writer's fixed layout, timecodes and frame summaries; reading back what was
// written; hand-made files with legacy names, missing or wrong members, empty arrays and CRLF line
// ends; damaged and hostile files; and where a read's file goes.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/json_reader.h"
#include "foundation/path_parts.h"
#include "picture/trace/trace_file.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace {

// The source block shared by the tests. The backslashes in the path make the writer escape them,
// and the start of 3600 s puts the first timecode at 01:00:00:00.
TraceSource Source() {
    TraceSource source;
    source.path = "C:\\v\\a.mov";
    source.appVersion = "1.2.3";
    source.sourceFps = 25;
    source.tcStartSec = 3600;
    source.width = 160;
    source.height = 90;
    return source;
}

// Two rows and one Cluster event at the second row.
void SmallAnalysis(TraceAnalysisHead& a) {
    // The second row gets a distinct value in most columns, so a swapped column or a wrong number
    // of decimals shows in the layout test. The rows lie 0.1 s apart, which matches the rate of
    // 10.
    a.analysisFps = 10;
    a.durationSec = 0.2f;
    a.numFrames = 2;
    a.maxComposite = 0.5f;
    TraceFrame f0;
    f0.brightness = 0.5f;
    f0.composite = 0.2f;
    TraceFrame f1;
    f1.time = 0.1f;
    f1.brightness = 0.6f;
    f1.brightnessDelta = 0.1f;
    f1.cameraMotion = 0.1f;
    f1.foregroundMass = 0.4f;
    f1.panX = -0.5f;
    f1.spatialSpread = 0.2f;
    f1.impact = 0.3f;
    f1.flow = 0.25f;
    f1.composite = 0.5f;
    f1.adaptiveThr = 0.1f;
    f1.accentThr = 0.2f;
    f1.localMotionPeak = 0.3f;
    f1.histogramDiff = 0.05f;
    a.frames = {f0, f1};
    // The event sits on the second row, which also holds the highest composite, so its summary is
    // taken from that row.
    TraceEvent e;
    e.time = 0.1f;
    e.type = 1;
    e.intensity = 0.75f;
    e.confidence = 0.5f;
    e.suggestedDuration = 1.2f;
    e.shotIndex = 0;
    a.events = {e};
}

TEST(TraceFile, WriterPrintsTheFixedLayout) {
    qvtest::TempDir dir;
    TraceAnalysisHead a;
    SmallAnalysis(a);
    const std::string path = dir.File("small.qvtrace");
    ASSERT_TRUE(WriteTraceFile(path, a, TraceParams{}, Source()));
    // The timecode adds the event's 0.1 s to the start of one hour: 0.1 * 25 = 2.5 frames, rounded
    // to 3, hence 01:00:00:03. The params line shows the defaults of TraceParams, so changing a
    // default changes this text. brightnessDelta appears in an event's "obj" but not among the
    // frame columns, which is why the loader computes it again.
    const std::string expected =
        "{\n"
        "  \"qvtrace_version\": 1,\n"
        "  \"note\": \"work-in-progress internal format\",\n"
        "  \"source\": { \"path\": \"C:\\\\v\\\\a.mov\", \"appVersion\": \"1.2.3\", \"sourceFps\": 25.0000, "
        "\"tcStartSec\": 3600.0000, \"width\": 160, \"height\": 90 },\n"
        "  \"analysis\": { \"analysisFps\": 10.0000, \"durationSec\": 0.2000, \"numFrames\": 2, \"maxComposite\": 0.500000 },\n"
        "  \"params\": { \"sensitivity\": 0.9000, \"minEventGap\": 0.2500, \"adaptiveWindowSec\": 4.0000 },\n"
        "  \"frame_columns\": [\"time\",\"brightness\",\"motion\",\"cameraMotion\",\"foregroundMass\",\"panX\",\"panY\","
        "\"spatialSpread\",\"impact\",\"flow\",\"composite\",\"adaptiveThr\",\"accentThr\",\"localMotionPeak\","
        "\"histogramDiff\",\"colorTemp\",\"saturation\"],\n"
        "  \"frames\": [\n"
        "    [0.000,0.5000,0.0000,0.0000,0.0000,0.000,0.000,0.000,0.0000,0.0000,0.20000,0.00000,0.00000,0.0000,0.0000,"
        "0.000,0.000],\n"
        "    [0.100,0.6000,0.0000,0.1000,0.4000,-0.500,0.000,0.200,0.3000,0.2500,0.50000,0.10000,0.20000,0.3000,0.0500,"
        "0.000,0.000]\n"
        "  ],\n"
        "  \"events\": [\n"
        "    { \"id\": 0, \"time\": 0.100, \"timecode\": \"01:00:00:03\", \"layer\": \"FG\", \"type\": \"Cluster\", "
        "\"depthSalience\": 1.000, \"intensity\": 0.750, \"confidence\": 0.500, \"duration\": 1.200, \"shotIndex\": 0, "
        "\"obj\": { \"composite\": 0.50000, \"adaptiveThr\": 0.10000, \"accentThr\": 0.20000, \"foregroundMass\": 0.400, "
        "\"impact\": 0.3000, \"brightnessDelta\": 0.1000, \"histDiff\": 0.0500, \"flow\": 0.2500, \"cameraMotion\": 0.100, "
        "\"spatialSpread\": 0.200, \"brightness\": 0.600, \"localMotionPeak\": 0.3000, \"panX\": -0.500 }, "
        "\"annotation\": { \"user_layer\": \"\", \"user_action\": \"\", \"note\": \"\" } }\n"
        "  ]\n"
        "}\n";
    // The comparison is of bytes, so the file must have plain \n line ends on each platform.
    EXPECT_EQ(qvtest::ReadFileBytes(path), expected);
}

// The "timecode" and "obj" members the writer gives an event.
JsonValue WrittenEvent(const TraceAnalysisHead& a, const TraceSource& source, int index = 0) {
    qvtest::TempDir dir;
    const std::string path = dir.File("one.qvtrace");
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_TRUE(WriteTraceFile(path, a, TraceParams{}, source));
    JsonValue root;
    EXPECT_TRUE(ParseJsonDocument(qvtest::ReadFileBytes(path), root));
    return root.GetMember("events").GetElement(index);
}

TEST(TraceFile, TimecodesOfEvents) {
    // The time is turned into a rounded count of frames, which is then split by a whole number of
    // frames per second. At 25 fps from one hour, 3603.5 s is 90087.5 frames, rounded to 90088,
    // which is 3603 s and 13 frames. At 23.976 an hour is 86313.6, rounded to 86314, and split by
    // 24 gives 3596 s and 10 frames, so it reads 00:59:56:10. Counts below zero become 0. The last
    // case stops at 1073741824 frames (2^30), which is 42949672 s and 24 frames.
    const struct {
        const char* name;
        float fps, start, time;
        const char* timecode;
    } cases[] = {
        {"25 fps from one hour", 25, 3600, 3.5f, "01:00:03:13"},
        {"23.976 counts frames to 24", 23.976f, 0, 3.5f, "00:00:03:12"},
        {"an hour at 23.976", 23.976f, 0, 3600, "00:59:56:10"},
        {"below 1 fps counts 30", 0.5f, 0, 2.0f, "00:00:02:00"},
        {"before the timecode start", 25, 10, -20, "00:00:00:00"},
        {"hours are not wrapped", 25, 0, 108000, "30:00:00:00"},
        {"a time beyond any count", 25, 0, 1e30f, "11930:27:52:24"},
    };
    for (const auto& c : cases) {
        // The analysis has an event but no frames, so these cases also show that the writer copes
        // with an event that has no row to summarise.
        TraceAnalysisHead a;
        TraceEvent e;
        e.time = c.time;
        a.events = {e};
        TraceSource source = Source();
        source.sourceFps = c.fps;
        source.tcStartSec = c.start;
        EXPECT_EQ(WrittenEvent(a, source).GetMember("timecode").text(), c.timecode) << c.name;
    }
}

TEST(TraceFile, FrameSummaryOfEvents) {
    TraceAnalysisHead a;
    a.analysisFps = 10;
    // Each feature peaks on a different row: composite on 5 with a lower peak on 7, impact on 6,
    // brightnessDelta on 7. Brightness grows by 0.05 per row, so the brightness that comes out
    // tells which row was picked.
    for (int i = 0; i < 10; ++i) {
        TraceFrame f;
        f.time = 0.1f * static_cast<float>(i);
        f.brightness = 0.05f * static_cast<float>(i);
        f.impact = i == 6 ? 0.9f : 0.1f;
        f.brightnessDelta = i == 7 ? -0.4f : 0.0f;
        f.composite = i == 5 ? 0.6f : (i == 7 ? 0.3f : 0.0f);
        a.frames.push_back(f);
    }
    struct Case {
        const char* name;
        float time;
        float composite, impact, brightnessDelta, brightness;
    };
    // The window is the event's row and two rows to each side, cut off at the ends. At 0.6 s it
    // covers rows 4 to 8: brightness 0.25 comes from row 5, where composite peaks, while impact
    // 0.9 from row 6 and delta 0.4 from row 7 are the window's largest, the delta by size without
    // its sign. At 0.9 s it covers rows 7 to 9, so the 0.9 impact on row 6 is just outside. At 0.2
    // s rows 0 to 4 have no composite, and row 2 itself is used.
    const Case cases[] = {
        {"the peak frame's own values", 0.6f, 0.6f, 0.9f, 0.4f, 0.25f},
        {"the last frame's window is three frames", 0.9f, 0.3f, 0.1f, 0.4f, 0.35f},
        {"no composite above 0: the nearest frame", 0.2f, 0.0f, 0.1f, 0.0f, 0.1f},
        {"before the first frame", -3.0f, 0.0f, 0.1f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TraceEvent e;
        e.time = c.time;
        a.events = {e};
        const JsonValue obj = WrittenEvent(a, Source()).GetMember("obj");
        // The tolerances follow the number of decimals the writer prints: five for composite, four
        // for impact and brightnessDelta, three for brightness.
        EXPECT_NEAR(obj.GetMember("composite").number(), c.composite, 1e-5) << c.name;
        EXPECT_NEAR(obj.GetMember("impact").number(), c.impact, 1e-4) << c.name;
        EXPECT_NEAR(obj.GetMember("brightnessDelta").number(), c.brightnessDelta, 1e-4) << c.name;
        EXPECT_NEAR(obj.GetMember("brightness").number(), c.brightness, 1e-3) << c.name;
    }
}

TEST(TraceFile, ReadsBackWhatItWrote) {
    qvtest::TempDir dir;
    TraceAnalysisHead a;
    a.analysisFps = 10;
    a.durationSec = 3;
    a.maxComposite = 0.8f;
    // The columns repeat with different periods, so a column read into the wrong member would not
    // match over 30 rows. Composite climbs from 0 to 0.8 every ten rows, which makes its peak of
    // 0.8 equal to maxComposite.
    for (int i = 0; i < 30; ++i) {
        TraceFrame f;
        f.time = 0.1f * static_cast<float>(i);
        f.brightness = 0.5f + 0.01f * static_cast<float>(i % 7);
        f.motion = 0.02f * static_cast<float>(i % 5);
        f.composite = 0.8f * static_cast<float>(i % 10) / 9.0f;
        f.spatialSpread = 0.1f * static_cast<float>(i % 4);
        f.colorTemp = -0.25f;
        f.saturation = 0.125f;
        a.frames.push_back(f);
    }
    a.numFrames = 30;
    // The three events cover the three types, both layers and different places on the composite
    // ramp: the first sits on a peak, the other two on the way up.
    const struct {
        float time;
        int type, layer, shot;
        float confidence, intensity, duration, depth;
    } events[] = {
        {0.9f, 0, 0, 0, 0.9f, 1.0f, 0.3f, 1.0f},
        {1.5f, 1, 1, 1, 0.25f, 0.5f, 2.5f, 0.1f},
        {2.2f, 2, 0, 2, 0.5f, 0.333f, 1.0f, 0.5f},
    };
    for (const auto& listed : events) {
        TraceEvent e;
        e.time = listed.time;
        e.type = listed.type;
        e.layer = listed.layer;
        e.shotIndex = listed.shot;
        e.confidence = listed.confidence;
        e.intensity = listed.intensity;
        e.suggestedDuration = listed.duration;
        e.depthSalience = listed.depth;
        e.accepted = false;  // every event is written and reads as accepted
        a.events.push_back(e);
    }
    const std::string path = dir.File("round.qvtrace");
    ASSERT_TRUE(WriteTraceFile(path, a, TraceParams{}, Source()));

    TraceAnalysis b;
    ASSERT_TRUE(LoadTraceFile(path, b));
    EXPECT_TRUE(b.valid);
    EXPECT_FLOAT_EQ(b.analysisFps, 10);
    EXPECT_FLOAT_EQ(b.durationSec, 3);
    EXPECT_EQ(b.numFrames, 30);
    EXPECT_FLOAT_EQ(b.maxComposite, 0.8f);
    ASSERT_EQ(b.frames.size(), a.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        // Each tolerance is half of the last decimal printed for that column, the most that
        // rounding to text can take away: 5e-4 for three decimals, 5e-5 for four, 5e-6 for five.
        EXPECT_NEAR(b.frames[i].time, a.frames[i].time, 5e-4) << i;
        EXPECT_NEAR(b.frames[i].brightness, a.frames[i].brightness, 5e-5) << i;
        EXPECT_NEAR(b.frames[i].motion, a.frames[i].motion, 5e-5) << i;
        EXPECT_NEAR(b.frames[i].composite, a.frames[i].composite, 5e-6) << i;
        EXPECT_NEAR(b.frames[i].spatialSpread, a.frames[i].spatialSpread, 5e-4) << i;
        EXPECT_NEAR(b.frames[i].colorTemp, a.frames[i].colorTemp, 5e-4) << i;
        EXPECT_NEAR(b.frames[i].saturation, a.frames[i].saturation, 5e-4) << i;
        // rawMotion has no column in the file and so comes back as 0.
        EXPECT_EQ(b.frames[i].rawMotion, 0.0f) << i;
        // The expected delta is taken from the brightness that was read, already rounded, because
        // that is all the loader has to work with. The first row gets 0.
        const float delta = i == 0 ? 0.0f : b.frames[i].brightness - b.frames[i - 1].brightness;
        EXPECT_FLOAT_EQ(b.frames[i].brightnessDelta, delta) << i;
    }
    ASSERT_EQ(b.events.size(), a.events.size());
    // The shape isn't in the file; the loader derives it from the type. The events have types 0, 1
    // and 2 in this order, and type 2 maps to shape 3.
    const int shapes[] = {0, 1, 3};
    for (size_t k = 0; k < a.events.size(); ++k) {
        const TraceEvent& x = a.events[k];
        const TraceEvent& y = b.events[k];
        EXPECT_NEAR(y.time, x.time, 5e-4) << k;
        EXPECT_EQ(y.type, x.type) << k;
        EXPECT_EQ(y.suggestedShape, shapes[k]) << k;
        EXPECT_EQ(y.layer, x.layer) << k;
        EXPECT_EQ(y.shotIndex, x.shotIndex) << k;
        EXPECT_NEAR(y.confidence, x.confidence, 5e-4) << k;
        EXPECT_NEAR(y.intensity, x.intensity, 5e-4) << k;
        EXPECT_NEAR(y.suggestedDuration, x.suggestedDuration, 5e-4) << k;
        EXPECT_NEAR(y.depthSalience, x.depthSalience, 5e-4) << k;
        EXPECT_TRUE(y.accepted) << k;
        // The peak frame's spread, and the keep score of the window's composite.
        const int row = static_cast<int>(x.time * 10 + 0.5f);
        // Works out the loader's result independently, with the same window of two rows to each
        // side. Starting from the event's own row keeps that row when no composite is above 0, and
        // the strict comparison keeps the first of equal peaks.
        float peak = 0;
        int peakRow = row;
        for (int i = std::max(0, row - 2); i <= std::min(row + 2, 29); ++i) {
            if (a.frames[i].composite > peak) {
                peak = a.frames[i].composite;
                peakRow = i;
            }
        }
        EXPECT_NEAR(y.suggestedSpread, a.frames[peakRow].spatialSpread, 5e-4) << k;
        EXPECT_NEAR(y.objSpatialSpread, a.frames[peakRow].spatialSpread, 5e-4) << k;
        // The keep score is the window's peak relative to maxComposite, raised to 0.72. For the
        // event at 1.5 s the window is rows 13 to 17, the peak on row 17 is 7/9 of the maximum,
        // and the score is about 0.83. The event at 0.9 s sits on the maximum and gets 1.
        EXPECT_NEAR(y.keepScore, std::pow(peak / 0.8f, 0.72f), 1e-4) << k;
    }
}

// The four events cover an old type name, names in the wrong letter case, a missing layer and an
// object with no members at all. The frames array is empty, so no values can come from rows.
const char* kLegacyEvents =
    "{\"frames\": [], \"events\": [\n"
    "  {\"time\": 1.5, \"type\": \"Sweep\", \"layer\": \"BG\"},\n"
    "  {\"time\": 2.5, \"type\": \"fill\", \"layer\": \"bg\"},\n"
    "  {\"time\": 3.5, \"type\": \"Fill\"},\n"
    "  {}\n"
    "]}";

TEST(TraceFile, ReadsHandMadeFilesLeniently) {
    qvtest::TempDir dir;
    const std::string path = dir.File("made.qvtrace");
    ASSERT_TRUE(qvtest::WriteFileBytes(path, kLegacyEvents));
    TraceAnalysis a;
    // An empty frames array alone doesn't make a file unreadable as long as there are events.
    ASSERT_TRUE(LoadTraceFile(path, a));
    ASSERT_EQ(a.events.size(), 4u);
    EXPECT_EQ(a.events[0].type, 1);  // the legacy name of a Cluster
    EXPECT_EQ(a.events[0].suggestedShape, 1);
    EXPECT_EQ(a.events[0].layer, 1);
    EXPECT_EQ(a.events[1].type, 0);  // names are compared exactly
    // The same holds for the layer: "bg" isn't "BG", so it reads as 0.
    EXPECT_EQ(a.events[1].layer, 0);
    EXPECT_EQ(a.events[2].type, 2);
    EXPECT_EQ(a.events[2].suggestedShape, 3);
    const TraceEvent& d = a.events[3];  // every member missing
    EXPECT_EQ(d.time, 0.0f);
    EXPECT_EQ(d.confidence, 0.5f);
    EXPECT_EQ(d.intensity, 1.0f);
    EXPECT_EQ(d.suggestedDuration, 1.0f);
    EXPECT_EQ(d.depthSalience, 1.0f);
    EXPECT_EQ(d.shotIndex, -1);
    EXPECT_EQ(d.suggestedSpread, 0.3f);
    EXPECT_EQ(d.keepScore, 0.0f);  // no maxComposite
    EXPECT_TRUE(d.accepted);
}

TEST(TraceFile, ReadsMembersThatAreNotNumbersAsDefaults) {
    qvtest::TempDir dir;
    // A member of the wrong type counts as missing and gets its default, while a number out of
    // range is clamped: shotIndex -1e20 becomes INT_MIN and not the default of -1. The text has
    // CRLF line ends, which must not disturb the reading.
    const std::string path = qvtest::PutFile(
        dir, "wrong.qvtrace",
        "{\r\n\"analysis\": {\"analysisFps\": \"ten\", \"numFrames\": 1e30, \"maxComposite\": 1e999},\r\n"
        "\"frames\": [[0.0, \"x\", null, 0.5], \"row\", [0.1, 0.4]],\r\n"
        "\"events\": [{\"time\": \"soon\", \"confidence\": true, \"shotIndex\": -1e20, \"duration\": null,\r\n"
        "  \"obj\": {\"spatialSpread\": \"wide\", \"composite\": 0.5}}]\r\n}\r\n");
    TraceAnalysis a;
    ASSERT_TRUE(LoadTraceFile(path, a));
    EXPECT_EQ(a.numFrames, INT_MAX);     // clamped before it became an integer
    EXPECT_EQ(a.maxComposite, 0.0f);      // an infinity is no number
    EXPECT_FLOAT_EQ(a.analysisFps, 0.0f);  // three rows, but the second row's time is 0
    // The string "row" still takes up a place among the frames as a row of defaults, so the rows
    // after it keep their index.
    ASSERT_EQ(a.frames.size(), 3u);
    EXPECT_EQ(a.frames[0].brightness, 0.0f);
    // Cells are read by position, so the two unusable cells before this one don't shift it into
    // another column.
    EXPECT_EQ(a.frames[0].cameraMotion, 0.5f);
    EXPECT_EQ(a.frames[1].time, 0.0f);
    // The difference to the replaced row, whose brightness is 0: 0.4 - 0.
    EXPECT_FLOAT_EQ(a.frames[2].brightnessDelta, 0.4f);
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events[0].time, 0.0f);
    // true isn't converted to 1; the default of 0.5 applies.
    EXPECT_EQ(a.events[0].confidence, 0.5f);
    EXPECT_EQ(a.events[0].shotIndex, INT_MIN);
    EXPECT_EQ(a.events[0].suggestedDuration, 1.0f);
    EXPECT_EQ(a.events[0].suggestedSpread, 0.3f);
}

TEST(TraceFile, DerivesTheRateFromTheFirstTwoRows) {
    qvtest::TempDir dir;
    const std::string path =
        qvtest::PutFile(dir, "rate.qvtrace", "{\"frames\": [[0.0, 0.2], [0.1, 0.3], [0.2, 0.1]], \"events\": []}");
    TraceAnalysis a;
    ASSERT_TRUE(LoadTraceFile(path, a));
    // With no "analysis" member, the rate is one over the time between the first two rows, 1 / 0.1
    // = 10, and numFrames is the count of rows.
    EXPECT_NEAR(a.analysisFps, 10.0f, 1e-4);
    EXPECT_EQ(a.numFrames, 3);
    EXPECT_FLOAT_EQ(a.frames[2].brightnessDelta, -0.2f);
}

TEST(TraceFile, FilesThatCannotBeReadLeaveOrClearTheAnalysis) {
    qvtest::TempDir dir;
    std::string manyEvents = "{\"frames\": [], \"events\": [{}";
    // Each further event takes only three bytes, so the file stays near 600 KB while asking for
    // 200001 events.
    for (int i = 0; i < 200000; ++i) manyEvents += ",{}";
    manyEvents += "]}";
    // Two kinds of failure are told apart. If the file can't be read, isn't a JSON object, lacks
    // one of the two arrays or holds too many events for its size, the analysis given by the
    // caller stays as it was. If both members are there but yield neither a frame nor an event,
    // the analysis is cleared. Members that are not arrays count as empty ones, so they belong to
    // the second kind.
    const struct {
        const char* name;
        std::string text;
        bool untouched;
        bool exists = true;
    } cases[] = {
        {"no file", "", true, false},
        {"an empty file", "", true},
        {"not JSON", "qvtrace", true},
        {"an array", "[1, 2]", true},
        {"no events member", "{\"frames\": [[0, 0.5]]}", true},
        {"no frames member", "{\"events\": [{}]}", true},
        {"more events than its size can hold", manyEvents, true},
        {"both arrays empty", "{\"analysis\": {\"analysisFps\": 10}, \"frames\": [], \"events\": []}", false},
        {"members that are not arrays", "{\"frames\": 3, \"events\": \"none\"}", false},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".qvtrace");
        if (c.exists) {
            ASSERT_TRUE(qvtest::WriteFileBytes(path, c.text));
        }
        TraceAnalysis a;
        // The analysis is filled first, with values that differ from the defaults, so that
        // untouched and cleared can be told apart in each check below. viewScale, for instance,
        // stays 3 or goes back to 1.
        SmallAnalysis(a);
        a.valid = true;
        a.viewScale = 3;
        EXPECT_FALSE(LoadTraceFile(path, a)) << c.name;
        EXPECT_EQ(a.valid, c.untouched) << c.name;
        EXPECT_EQ(a.frames.size(), c.untouched ? 2u : 0u) << c.name;
        EXPECT_EQ(a.events.size(), c.untouched ? 1u : 0u) << c.name;
        EXPECT_EQ(a.viewScale, c.untouched ? 3.0f : 1.0f) << c.name;
        EXPECT_EQ(a.maxComposite, c.untouched ? 0.5f : 0.0f) << c.name;
    }
}

TEST(TraceFile, ControlCharactersInThePathStillGiveValidJson) {
    qvtest::TempDir dir;
    TraceAnalysisHead a;
    SmallAnalysis(a);
    TraceSource source = Source();
    // The name holds control characters with a short JSON escape (\t, \r, \n) and without one
    // (0x01, 0x1f), as well as quotes, a backslash and a two-byte UTF-8 letter. The space after
    // \x01 also ends that hex escape.
    source.path = std::string("reel\x01 \"2\"\t\r\n\\x\x1f\xc3\xa9.mov");
    const std::string path = dir.File("odd.qvtrace");
    ASSERT_TRUE(WriteTraceFile(path, a, TraceParams{}, source));
    const std::string text = qvtest::ReadFileBytes(path);
    // JSON allows no raw control character in a string: only the layout's line ends remain.
    for (const char ch : text) {
        // The cast is needed where char is signed: the UTF-8 bytes 0xc3 and 0xa9 would be negative
        // there and count as control characters.
        if (static_cast<unsigned char>(ch) < 0x20) {
            EXPECT_EQ(ch, '\n');
        }
    }
    JsonValue root;
    ASSERT_TRUE(ParseJsonDocument(text, root));
    // Escaping must lose nothing: the parsed path equals the original byte for byte.
    EXPECT_EQ(root.GetMember("source").GetMember("path").text(), source.path);
    TraceAnalysis b;
    EXPECT_TRUE(LoadTraceFile(path, b));
}

TEST(TraceFile, TargetThatCannotBeOpenedWritesNothing) {
    qvtest::TempDir dir;
    TraceAnalysisHead a;
    SmallAnalysis(a);
    // The folder doesn't exist, and the writer is expected to report failure instead of creating
    // it.
    const std::string path = dir.File("no-such-folder/x.qvtrace");
    EXPECT_FALSE(WriteTraceFile(path, a, TraceParams{}, Source()));
    EXPECT_FALSE(PathExists(path));
    // An existing file is replaced whole.
    const std::string there = qvtest::PutFile(dir, "there.qvtrace", std::string(100000, 'x'));
    // The old content is much longer than the new, so a write that didn't cut the file would leave
    // a tail of x after the closing brace, and the text would no longer be the JSON parsed below.
    ASSERT_TRUE(WriteTraceFile(there, a, TraceParams{}, Source()));
    JsonValue root;
    EXPECT_TRUE(ParseJsonDocument(qvtest::ReadFileBytes(there), root));
}

TEST(TraceFile, PathParts) {
    // Both kinds of slash separate folders on each platform, and the last one of either kind
    // counts: "/a\\b/c.d\\e" splits before "e", and the dot in the folder name doesn't start an
    // extension. Only the last dot of the file name is cut, so "clip.final.mov" keeps
    // "clip.final", and ".mov" has an empty stem. Without a folder the parent is ".".
    const struct {
        const char* path;
        const char* stem;
        const char* parent;
    } cases[] = {
        {"D:\\Proj\\Reel 2.mov", "Reel 2", "D:\\Proj"},
        {"/films/clip.final.mov", "clip.final", "/films"},
        {"/films/.mov", "", "/films"},
        {"clip", "clip", "."},
        {"", "", "."},
        {"/a\\b/c.d\\e", "e", "/a\\b/c.d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileStemOfPath(c.path), c.stem) << c.path;
        EXPECT_EQ(ParentFolderOfPath(c.path), c.parent) << c.path;
    }
    // With a project path the trace goes into the project's folder, and its name comes from the
    // stem of the video. The parts are joined with "/", even after a path with backslashes.
    EXPECT_EQ(TraceFilePath(TraceFileFolder("D:\\Proj\\reel.qvproj", "/data"), "D:\\Proj\\Reel 2.mov"),
              "D:\\Proj/Reel 2_trace.qvtrace");
    // Without a project the trace goes into a Traces folder under the data folder. With neither,
    // the result is empty and not "/Traces", which would point to the root of the file system.
    EXPECT_EQ(TraceFileFolder("", "/home/u/.local/share/Q"), "/home/u/.local/share/Q/Traces");
    EXPECT_EQ(TraceFileFolder("", ""), "");
}

}  // namespace
