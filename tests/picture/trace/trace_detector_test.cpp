// The trace detector on synthetic frame tables: a still picture, isolated flashes, a regular run
// of hits, a slow swell, a cut between two shots and noise, with the kinds, times, tiers and ranks
// of the events it suggests; the shot lookup and the merging of regular runs on their own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "picture/trace/trace_detector.h"

namespace {

// Frame tables are filled by hand, without any video, and handed to AnalyseTraceFrames, whose
// events are then checked for time, kind, tier, layer and scores. MakeRows has to come first,
// since it replaces all rows, and the Add helpers then lay flashes, swells, a cut or noise on top.
// The analysis reads its input from the TraceAnalysis and writes the events back into it, so one
// object carries a test from start to end. Shot lookup and run merging are also called directly,
// with shots or events made up for the purpose.
constexpr float kFps = 10.0f;
// Also serves as the tolerance for event times: one row either way.
constexpr float kFrame = 1.0f / kFps;

// n rows at 10 a second with only their times set, as a read leaves them.
void MakeRows(TraceAnalysis& ta, int n) {
    ta.frames.assign(static_cast<size_t>(n), TraceFrame{});
    for (int i = 0; i < n; ++i) ta.frames[i].time = static_cast<float>(i) * kFrame;
    // The analysis drops rows beyond this count, so a test that wants unread rows lowers it
    // afterwards.
    ta.framesRead.store(n);
    ta.analysisFps = kFps;
    ta.durationSec = static_cast<float>(n) * kFrame;
    ta.events.clear();
}

// A flash at row k: the brightness jumps by `jump` for that one row.
void AddFlash(TraceAnalysis& ta, int k, float jump) {
    // Row k must exist. A flash of 0.3 at row 30 gives a change of +0.3 in row 30 and -0.3 in row
    // 31, and the last row has no successor to fall back in. Adding instead of assigning lets a
    // flash sit on top of noise or a cut.
    ta.frames[k].brightness += jump;
    ta.frames[k].brightnessDelta += jump;
    if (k + 1 < static_cast<int>(ta.frames.size())) ta.frames[k + 1].brightnessDelta -= jump;
}

// A motion bump centred on row c with a spread of sigma rows.
void AddSwell(TraceAnalysis& ta, int c, float sigma, float height) {
    for (size_t i = 0; i < ta.frames.size(); ++i) {
        const float d = (static_cast<float>(i) - static_cast<float>(c)) / sigma;
        // A bell curve: the full height at row c, about 0.61 of it one sigma away. The height must
        // not be zero, as the foreground share below divides by it.
        const float m = height * std::exp(-0.5f * d * d);
        ta.frames[i].motion += m;
        ta.frames[i].localMotionPeak += m;
        ta.frames[i].foregroundMass = std::max(ta.frames[i].foregroundMass, std::min(1.0f, m / height));
    }
}

// A cut at row k: the colours change at once and the brightness steps.
void AddCut(TraceAnalysis& ta, int k) {
    // Overwrites the brightness of all rows, so flashes have to be added after the cut. The step
    // from 0.3 to 0.6 matches the change of 0.3 set for row k.
    for (size_t i = 0; i < ta.frames.size(); ++i) ta.frames[i].brightness = static_cast<int>(i) < k ? 0.3f : 0.6f;
    ta.frames[k].brightnessDelta = 0.3f;
    ta.frames[k].histogramDiff = 0.8f;
}

void AddNoise(TraceAnalysis& ta, unsigned seed, float level) {
    // A fixed seed repeats the same noise on each run. The values may still differ between
    // standard libraries, since the distribution's algorithm is left to them.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> u(0.0f, level);
    for (TraceFrame& f : ta.frames) {
        f.motion += u(random);
        f.localMotionPeak += u(random);
        f.histogramDiff += 0.1f * u(random);
        f.foregroundMass = std::min(1.0f, f.foregroundMass + u(random));
    }
}

// The events of the foreground layer; the background holds what the passes found beside them.
std::vector<TraceEvent> Foreground(const TraceAnalysis& ta) {
    std::vector<TraceEvent> events;
    for (const TraceEvent& e : ta.events) {
        if (e.layer == 0) events.push_back(e);
    }
    return events;
}

// Every background event is of tier 1 and falls below the keep line's default.
void ExpectBackgroundWeak(const TraceAnalysis& ta, const char* name) {
    for (const TraceEvent& e : ta.events) {
        if (e.layer == 0) continue;
        EXPECT_EQ(e.tier, 1) << name << " at " << e.time;
        EXPECT_LT(e.keepScore, 0.5f) << name << " at " << e.time;
    }
}

const TraceEvent* NearestEvent(const TraceAnalysis& ta, float time) {
    const TraceEvent* best = nullptr;
    for (const TraceEvent& e : ta.events) {
        // The strict comparison lets the earlier event win a tie. The pointer leads into ta.events
        // and does not outlive the next analysis; without events it is null.
        if (!best || std::fabs(e.time - time) < std::fabs(best->time - time)) best = &e;
    }
    return best;
}

TEST(TraceDetector, TooFewRowsAndAStillPictureGiveNoEventsAndAValidAnalysis) {
    struct Case {
        const char* name;
        int rows;
        int readRows;  // framesRead
        int numFrames;
        float maxComposite;
    };
    const Case cases[] = {
        {"no rows", 0, 0, 0, 0.0f},
        {"four rows", 4, 4, 4, 0.0f},
        {"rows beyond those read are cut", 12, 4, 4, 0.0f},
        {"a still picture of a minute", 600, 600, 600, 1.0f},
    };
    for (const Case& c : cases) {
        TraceAnalysis ta;
        MakeRows(ta, c.rows);
        ta.framesRead.store(c.readRows);
        for (TraceFrame& f : ta.frames) f.brightness = 0.4f;
        // True for the third case alone: its flash lies in row 8 while four rows count as read, so
        // an event would show that unread rows were used.
        if (c.rows > 8 && c.readRows <= 8) AddFlash(ta, 8, 0.5f);  // a flash in rows never read
        AnalyseTraceFrames(ta, TraceParams{});
        EXPECT_TRUE(ta.valid) << c.name;
        EXPECT_TRUE(ta.events.empty()) << c.name;
        EXPECT_EQ(ta.numFrames, c.numFrames) << c.name;
        EXPECT_EQ(ta.frames.size(), static_cast<size_t>(c.numFrames)) << c.name;
        // A still picture reports 1 and not 0, while a table with too few rows leaves 0.
        EXPECT_EQ(ta.maxComposite, c.maxComposite) << c.name;
    }
}

TEST(TraceDetector, IsolatedFlashesBecomeSpotsAtTheirRows) {
    TraceAnalysis ta;
    MakeRows(ta, 300);
    // The flashes are at least 6.5 s apart and just four, one fewer than a run needs to be merged,
    // so each stays an event of its own.
    const int rows[] = {30, 95, 170, 240};
    const float jumps[] = {0.3f, 0.2f, 0.25f, 0.15f};
    for (int k = 0; k < 4; ++k) AddFlash(ta, rows[k], jumps[k]);
    AnalyseTraceFrames(ta, TraceParams{});
    ExpectBackgroundWeak(ta, "flashes");
    const std::vector<TraceEvent> events = Foreground(ta);
    ASSERT_EQ(events.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        const TraceEvent& e = events[k];
        const float t = static_cast<float>(rows[k]) * kFrame;
        EXPECT_NEAR(e.time, t, kFrame) << k;
        EXPECT_EQ(e.type, 0) << k;
        EXPECT_EQ(e.suggestedShape, 0) << k;
        EXPECT_EQ(e.tier, 0) << k;
        EXPECT_EQ(e.layer, 0) << k;
        EXPECT_EQ(e.peelLayer, 0) << k;
        EXPECT_GE(e.suggestedDuration, 0.3f) << k;
        EXPECT_LE(e.suggestedDuration, 2.5f) << k;
        EXPECT_EQ(e.suggestedSyncOffset, 0.0f) << k;
        EXPECT_TRUE(e.hasIntensityCurve) << k;
        EXPECT_EQ(e.shotIndex, 0) << k;
        EXPECT_GT(e.keepScore, 0.0f) << k;
    }
    // The strongest flash has the whole keep score and ranks first; the weakest ranks last.
    EXPECT_FLOAT_EQ(events[0].keepScore, 1.0f);
    EXPECT_FLOAT_EQ(events[0].depthSalience, 1.0f);
    // Ranks run from 1 for the strongest to 0 for the weakest, here the flash of 0.15.
    EXPECT_FLOAT_EQ(events[3].depthSalience, 0.0f);
    // The flash's change spans two rows (up, then down): the parabola places it between them.
    EXPECT_NEAR(events[0].time, 3.05f, 1e-4f);
}

TEST(TraceDetector, RegularRunOfHitsMergesIntoOneCluster) {
    TraceAnalysis ta;
    MakeRows(ta, 200);
    const float jumps[] = {0.24f, 0.27f, 0.3f, 0.26f, 0.25f, 0.23f};  // the third is the strongest
    // Hits every 0.5 s from row 50 to row 75. The strongest is at row 60 and its time comes out as
    // 6.05 s, half a row later. The merged event keeps that time, spans the 2.5 s from first to
    // last hit, and has its sync point 1.0 s after the first.
    for (int k = 0; k < 6; ++k) AddFlash(ta, 50 + 5 * k, jumps[k]);
    AnalyseTraceFrames(ta, TraceParams{});
    ExpectBackgroundWeak(ta, "run");
    const std::vector<TraceEvent> events = Foreground(ta);
    ASSERT_EQ(events.size(), 1u);
    const TraceEvent& e = events[0];
    EXPECT_EQ(e.type, 1);
    EXPECT_EQ(e.suggestedShape, 1);
    EXPECT_EQ(e.tier, 1);
    EXPECT_NEAR(e.time, 6.05f, 1e-4f);
    EXPECT_NEAR(e.suggestedDuration, 2.5f, 0.01f);
    EXPECT_NEAR(e.suggestedSyncOffset, 1.0f, 0.01f);
}

TEST(TraceDetector, SlowSwellBecomesOneClusterCentredOnItsPeak) {
    TraceAnalysis ta;
    MakeRows(ta, 300);
    // The peak is at 15 s and sigma is 0.6 s, so the window of 13 to 17 s below reaches more than
    // three sigmas to each side.
    AddSwell(ta, 150, 6.0f, 0.5f);
    AnalyseTraceFrames(ta, TraceParams{});
    // The first pass finds the swell; later passes may find its notched shoulders, all Clusters.
    int firstPass = 0;
    for (const TraceEvent& other : ta.events) {
        EXPECT_EQ(other.type, 1) << other.time;
        // Counts the events of the first pass; the comparison adds 0 or 1.
        firstPass += other.peelLayer == 0;
        EXPECT_GT(other.time, 13.0f);
        EXPECT_LT(other.time, 17.0f);
    }
    EXPECT_EQ(firstPass, 1);
    const TraceEvent* top = NearestEvent(ta, 15.0f);
    ASSERT_NE(top, nullptr);
    const TraceEvent& e = *top;
    EXPECT_EQ(e.peelLayer, 0);
    EXPECT_EQ(e.tier, 0);
    EXPECT_FLOAT_EQ(e.depthSalience, 1.0f);
    EXPECT_NEAR(e.time, 15.0f, kFrame);
    EXPECT_GE(e.suggestedDuration, 0.6f);
    // Half the duration, which puts the peak in the middle of the cluster.
    EXPECT_FLOAT_EQ(e.suggestedSyncOffset, 0.5f * e.suggestedDuration);
    EXPECT_GE(e.suggestedSpread, 0.1f);
}

TEST(TraceDetector, CutSplitsShotsAndIsAnEvent) {
    TraceAnalysis ta;
    MakeRows(ta, 300);
    // Goes before the flashes, because AddCut would wipe out their brightness.
    AddCut(ta, 120);
    AddFlash(ta, 60, 0.2f);
    AddFlash(ta, 220, 0.2f);
    const TraceShots shots = FindTraceShots(ta.frames, kFps);
    // The list holds the start of each shot and, at the end, the number of rows: two shots, rows 0
    // to 119 and 120 to 299.
    EXPECT_EQ(shots.cuts, (std::vector<int>{0, 120, 300}));
    AnalyseTraceFrames(ta, TraceParams{});
    ExpectBackgroundWeak(ta, "cut");
    const std::vector<TraceEvent> events = Foreground(ta);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NEAR(events[0].time, 6.0f, kFrame);
    EXPECT_NEAR(events[1].time, 12.0f, kFrame);
    EXPECT_NEAR(events[2].time, 22.0f, kFrame);
    EXPECT_EQ(events[0].shotIndex, 0);
    // The cut's own row already belongs to the new shot.
    EXPECT_EQ(events[1].shotIndex, 1);
    EXPECT_EQ(events[2].shotIndex, 1);
    for (const TraceEvent& e : ta.events) EXPECT_EQ(e.shotIndex, e.time < 12.0f ? 0 : 1) << e.time;
}

TEST(TraceDetector, NoiseGivesTheSameEventsOnASecondRun) {
    TraceAnalysis ta;
    MakeRows(ta, 1200);
    AddNoise(ta, 7, 0.05f);
    const int hits[] = {100, 400, 777, 1050};
    for (int k : hits) AddFlash(ta, k, 0.35f);
    AnalyseTraceFrames(ta, TraceParams{});
    // Copies, because the second run below replaces the events and works on the same rows.
    const std::vector<TraceEvent> first = ta.events;
    const std::vector<TraceFrame> frames = ta.frames;
    for (int k : hits) {
        const TraceEvent* e = NearestEvent(ta, static_cast<float>(k) * kFrame);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(e->time, static_cast<float>(k) * kFrame, kFrame) << k;
        EXPECT_EQ(e->layer, 0) << k;
        EXPECT_GT(e->keepScore, 0.5f) << k;
    }
    for (const TraceEvent& e : ta.events) {
        if (e.layer == 1) {
            EXPECT_EQ(e.tier, 1) << e.time;
        }
        EXPECT_GE(e.depthSalience, 0.0f);
        EXPECT_LE(e.depthSalience, 1.0f);
        EXPECT_GE(e.keepScore, 0.0f);
        EXPECT_LE(e.keepScore, 1.0f);
    }
    for (size_t k = 1; k < ta.events.size(); ++k) EXPECT_LE(ta.events[k - 1].time, ta.events[k].time);

    // Runs on a table that already holds the results of the first run. Derived values therefore
    // have to be computed afresh: anything added to an old value would show in the byte
    // comparison, which allows no tolerance.
    AnalyseTraceFrames(ta, TraceParams{});
    ASSERT_EQ(ta.events.size(), first.size());
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(std::memcmp(&ta.events[k], &first[k], sizeof(TraceEvent)), 0) << k;
    }
    ASSERT_EQ(ta.frames.size(), frames.size());
    EXPECT_EQ(std::memcmp(ta.frames.data(), frames.data(), frames.size() * sizeof(TraceFrame)), 0);
}

TEST(TraceDetector, WeakEventsInABusyShotGoToTheBackground) {
    // With the model's weights on the brightness change alone, the composite is that change (then
    // smoothed): a restless shot with one strong flash.
    TraceAnalysis ta;
    MakeRows(ta, 400);
    ta.model.tm_valid = true;
    // Clears the weights first, so that whatever the model has by default cannot mix into the
    // composite.
    for (float& w : ta.model.tm_w) w = 0;
    ta.model.tm_w[2] = 1;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> jitter(-0.06f, 0.06f);
    // Assigns the jitter, so the flash has to be added after it. At row 200 the change is then
    // about 1, against 0.06 at most elsewhere but for the fall in row 201.
    for (TraceFrame& f : ta.frames) f.brightnessDelta = jitter(random);
    AddFlash(ta, 200, 1.0f);
    AnalyseTraceFrames(ta, TraceParams{});
    const TraceEvent* peak = NearestEvent(ta, 20.0f);
    ASSERT_NE(peak, nullptr);
    EXPECT_EQ(peak->layer, 0);
    EXPECT_EQ(peak->tier, 0);
    EXPECT_FLOAT_EQ(peak->keepScore, 1.0f);
    int background = 0;
    for (const TraceEvent& e : ta.events) {
        if (e.layer == 0) continue;
        ++background;
        EXPECT_EQ(e.tier, 1);
        EXPECT_GE(e.depthSalience, 0.1f);
        // Under 0.35 of the shot's peak.
        EXPECT_LT(e.keepScore, std::pow(0.35f, 0.72f));
    }
    // Without this the loop above would pass even if no event had gone to the background.
    EXPECT_GT(background, 0);
}

TEST(TraceDetector, ModelWeightsMakeTheCompositeTheImpactScaledToItsMean) {
    TraceAnalysis ta;
    MakeRows(ta, 200);
    AddFlash(ta, 50, 0.2f);
    AddFlash(ta, 120, 0.1f);
    ta.model.tm_valid = true;
    ta.model.tm_w[0] = 1;
    ta.model.tm_w[1] = 0;
    // The composite is scaled until its mean over all rows equals this value.
    ta.model.tm_defaultCompositeMean = 0.2f;
    AnalyseTraceFrames(ta, TraceParams{});
    float impactSum = 0, compositeSum = 0;
    for (const TraceFrame& f : ta.frames) {
        impactSum += f.impact;
        compositeSum += f.composite;
    }
    // The three-point mean keeps the sum apart from the two end rows, which are still.
    EXPECT_NEAR(compositeSum / 200.0f, 0.2f, 1e-4f);
    // Works the scale out again from the impacts. The composite of row 50 is then the mean of rows
    // 49 to 51 times that scale.
    const float scale = 0.2f / (impactSum / 200.0f);
    EXPECT_NEAR(ta.frames[50].composite, scale * (ta.frames[49].impact + ta.frames[50].impact + ta.frames[51].impact) / 3,
                1e-4f);
}

TEST(TraceDetector, ShotIndexOfTime) {
    TraceShots shots;
    // At 10 rows a second the three shots start at 0, 2 and 5 s. A start belongs to its own shot,
    // so 1.99 s is shot 0 and 2.0 s is shot 1. Times outside the table go to the first or last
    // shot.
    shots.cuts = {0, 20, 50, 100};
    shots.analysisFps = 10;
    const struct {
        float time;
        int shot;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {1.99f, 0}, {2.0f, 1}, {4.99f, 1}, {5.0f, 2}, {9.9f, 2}, {500.0f, 2}};
    for (const auto& c : cases) EXPECT_EQ(ShotIndexOfTime(shots, c.time), c.shot) << c.time;
    // Without any cuts the answer is shot 0.
    EXPECT_EQ(ShotIndexOfTime(TraceShots{}, 3.0f), 0);
}

TEST(TraceDetector, ScoreTraceSegmentMergesOnlyRegularRuns) {
    struct Case {
        const char* name;
        std::vector<float> times;
        std::vector<float> intensities;
        int standing;  // index of the merged event, -1 when left alone
    };
    // Five hits are enough and four are not. The uneven case alternates gaps of 0.2 and 0.8 s, and
    // the outlier of 0.9 stands at 1.8 times the median of 0.5. In the first case the hit at 2 s
    // stays, with a duration of 2.5 s and a sync offset of 1.0 s.
    const Case cases[] = {
        {"six even hits", {1, 1.5f, 2, 2.5f, 3, 3.5f}, {0.8f, 0.9f, 1.0f, 0.85f, 0.9f, 0.8f}, 2},
        {"a tie goes to the earliest", {1, 1.5f, 2, 2.5f, 3}, {0.9f, 1, 0.9f, 1, 0.9f}, 1},
        {"four hits are too few", {1, 1.5f, 2, 2.5f}, {1, 1, 1, 1}, -1},
        {"uneven spacing", {1, 1.2f, 2, 2.2f, 3, 3.2f}, {1, 1, 1, 1, 1, 1}, -1},
        {"one hit far above the median", {1, 1.5f, 2, 2.5f, 3, 3.5f}, {0.5f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f}, -1},
        {"intensities spread too wide", {1, 1.5f, 2, 2.5f, 3, 3.5f}, {0.1f, 1, 0.1f, 1, 0.1f, 1}, -1},
        {"all silent", {1, 1.5f, 2, 2.5f, 3}, {0, 0, 0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        TraceAnalysis ta;
        MakeRows(ta, 60);
        for (size_t k = 0; k < c.times.size(); ++k) {
            TraceEvent e;
            e.time = c.times[k];
            e.intensity = c.intensities[k];
            ta.events.push_back(e);
        }
        // The segment includes both ends, so this is the index of the last event and not the
        // count.
        const int last = static_cast<int>(c.times.size()) - 1;
        EXPECT_EQ(ScoreTraceSegment(ta, 0, last), c.standing) << c.name;
        if (c.standing < 0) continue;
        const TraceEvent& e = ta.events[c.standing];
        EXPECT_EQ(e.type, 1) << c.name;
        EXPECT_EQ(e.tier, 1) << c.name;
        EXPECT_FLOAT_EQ(e.suggestedDuration, c.times.back() - c.times.front()) << c.name;
        // Measured from the first hit to the one that stays: 0.5 s in the tie, where the event at
        // 1.5 s wins.
        EXPECT_FLOAT_EQ(e.suggestedSyncOffset, c.times[c.standing] - c.times.front()) << c.name;
        EXPECT_TRUE(e.hasIntensityCurve) << c.name;
    }
}

}  // namespace
