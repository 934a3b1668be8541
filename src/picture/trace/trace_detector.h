#pragma once
// The trace detector: from the frame features of a picture read it derives its own columns (impact,
// flow), one energy curve (composite) with adaptive thresholds within each shot, and suggested events.
//
// Design note (peeling): events are taken off the composite in up to four passes. Each pass finds
// peaks of the curve left by the earlier ones (short peaks become Spots, wide ones and slow swells
// Clusters), drops what lies too near an event of an earlier pass or a stronger one of its own, and
// notches the curve around what it kept, so the next pass sees the quieter picture underneath. After
// the passes the weak events go to the background layer, regular runs of like events merge into one
// Cluster, and every event gets its rank within its shot and its keep score.
//
// Arithmetic is single precision throughout; medians are the element at count / 2 of the ordered
// values, found by selection, and the robust spread is 1.4826 x the median absolute deviation.

#include <vector>

#include "picture/trace/trace_analysis.h"

// The shots of a read: the cut list starts with 0, holds every cut frame in order and ends with the
// row count; shot k runs from cuts[k] to cuts[k + 1] - 1.
struct TraceShots {
    std::vector<int> cuts;
    float analysisFps = 0;
};

// The defaults of a suggested event (as TraceEvent's own initialisers).
void InitTraceEvent(TraceEvent& event);

// Finds the cuts of the rows: a row (not the first or last) whose histogramDiff exceeds
// max(0.25, median + 5 robust spreads), is not below the row before and above the row after, and
// lies more than 2 rows after the previous cut.
TraceShots FindTraceShots(const std::vector<TraceFrame>& frames, float analysisFps);

// The shot holding video time `time` (its row truncated toward zero, 0 when negative, at most the
// last row); 0 when none does.
int ShotIndexOfTime(const TraceShots& shots, float time);

// The ranking key of a foreground event: half its strength b = 0.6 intensity + 0.4 confidence over
// its shot's best b (the half is whole when that best is not above 0.00001), half b over the best of
// all events.
float ScoreTraceCandidate(const TraceEvent& event, float shotBest, float best);

// Merges a run of events first..last (sorted by time, of one type) into its strongest event when the
// run is regular: at least 5 events, spacing spread at most 22 % of the mean spacing, intensities
// within a standard deviation of half their mean and none above 1.6 x their median. The strongest
// becomes a Cluster of tier 1 spanning the run, with its curve resampled from the composite. Returns
// its index, or -1 when the run is left alone; the caller removes the others.
int ScoreTraceSegment(TraceAnalysisHead& analysis, int first, int last);

// The detector. Trims the frames to framesRead rows, rewrites their impact, flow, composite,
// adaptiveThr and accentThr, and fills events (sorted by time), maxComposite, numFrames and valid.
// Five rows or more are needed for any event; with fewer the analysis is valid and empty.
void AnalyseTraceFrames(TraceAnalysis& analysis, const TraceParams& params);
