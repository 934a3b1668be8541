#pragma once
// Records of the picture read that the application state holds: the analysed frames, the suggested
// events and the detector's tuning. Plain data; the read and the detector fill them.

#include <atomic>
#include <cstdint>
#include <vector>

// One analysed frame: 19 floats in this order.
struct TraceFrame {
    float time = 0;
    float brightness = 0;
    float brightnessDelta = 0;
    float motion = 0;
    float histogramDiff = 0;
    float colorTemp = 0;
    float saturation = 0;
    float cameraMotion = 0;
    float rawMotion = 0;
    float foregroundMass = 0;
    float panX = 0;
    float panY = 0;
    float spatialSpread = 0;
    float localMotionPeak = 0;
    float impact = 0;
    float flow = 0;
    float composite = 0;
    float adaptiveThr = 0;
    float accentThr = 0;
};

// One suggested event of the picture read.
struct TraceEvent {
    float time = 0;
    int32_t type = 0;  // 0 Spot, 1 Cluster, 2 Fill
    float confidence = 0;
    int32_t tier = 0;
    float suggestedDuration = 1.0f;
    int32_t suggestedShape = 0;
    float intensity = 1.0f;
    float suggestedGain = 1.0f;
    float suggestedSyncOffset = 0;
    float suggestedWeightCenter = 0.3f;
    float suggestedSpread = 0.3f;
    float intensityCurve[256] = {};
    bool hasIntensityCurve = false;
    char keywords[128] = {};
    char presetName[64] = {};
    bool accepted = true;
    int32_t peelLayer = 0;
    float objForegroundMass = 0;
    float objPanX = 0;
    float objSpatialSpread = 0;
    float objCameraMotion = 0;
    float objBrightness = 0;
    int32_t layer = 0;  // 0 foreground, 1 background
    int32_t shotIndex = -1;
    float depthSalience = 1.0f;
    float keepScore = 1.0f;
};

// The detector's tuning; each field is the preference key of the same name.
struct TraceModel {
    bool tm_valid = false;
    int32_t tm_totalSpots = 0;
    float tm_w[5] = {0.6f, 0.4f, 0.0f, 0.0f, 0.0f};
    float tm_defaultCompositeMean = 0;
    float tm_thresholdScale = 1.0f;
    float tm_subtleScale = 0.45f;
    float tm_spotCutoff = 0.5f;
    float tm_gainA = 0.85f;
    float tm_gainB = 0.15f;
    float tm_weightBias = 0;
    float tm_spotDurScale = 1.0f;
    float tm_sweepDurScale = 1.0f;
    float tm_minGap = 0.5f;
    int32_t tm_posCount = 0;
    float tm_posMean[5] = {};
    int32_t tm_negCount = 0;
    float tm_negMean[5] = {};
};

// The parameters of a read, which the application state holds: the detector takes the gap and the
// window, the trace file records all three.
struct TraceParams {
    float sensitivity = 0.9f;
    float minEventGap = 0.25f;        // seconds between events when the model is off
    float adaptiveWindowSec = 4.0f;   // seconds of the adaptive threshold's window
};

// What a project stores of a picture read: the head fields, the frames and the events. It is a
// plain copyable record, so a project reader can hand one over.
struct TraceAnalysisHead {
    bool valid = false;
    float durationSec = 0;
    float analysisFps = 0;
    int32_t numFrames = 0;
    float maxComposite = 0;
    float viewScale = 1.0f;
    float viewScale2 = 1.0f;
    std::vector<TraceFrame> frames;
    std::vector<TraceEvent> events;
};

// The one picture-read state: the head and what a read in progress keeps. framesRead is written
// by the read's worker.
struct TraceAnalysis : TraceAnalysisHead {
    std::atomic<int32_t> framesRead{0};
    TraceModel model;
    std::vector<uint8_t> prevRgba;
    std::vector<float> prevHistogram;
    std::vector<float> prevColumnProfile;
    std::vector<float> prevRowProfile;
    int32_t prevWidth = 0;
    int32_t prevHeight = 0;
};
