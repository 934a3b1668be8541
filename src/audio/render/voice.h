#pragma once
// One layer's rendered audio with everything the real-time mix needs to place it.

#include <cstdint>
#include <vector>

#include "project/layer.h"

constexpr int kOverviewPoints = 2048;
constexpr int kMaxSplices = 256;
constexpr int kMemoSpeakers = 12;  // the largest monitor layout

// The speaker gains the live speaker-layout mix last worked out for a voice, with what they were
// worked out from. Panning every voice again every block cost the mix a tenth of its time though
// placements seldom change; the mix writes this under the engine mutex, as it reads the voice.
struct SpatialGainMemo {
    bool valid = false;
    bool stereo = false;
    bool manual = false;
    uint32_t azimuthBits = 0, spreadBits = 0, elevationBits = 0, amountBits = 0;
    int roleCount = 0;
    int roles[kMemoSpeakers] = {};
    float gainsA[kMemoSpeakers] = {};
    float gainsB[kMemoSpeakers] = {};
};

struct Voice {
    std::vector<float> left;                    // mono samples, or the left channel
    std::vector<float> right;                   // right channel of a stereo voice
    bool stereo = false;
    std::vector<std::vector<float>> channelData; // 3- to 12-channel or AmbiX audio
    std::vector<int> channelRoles;              // SpeakerRole per channelData entry; empty for AmbiX
    bool hasChannelData = false;
    bool channelsAmbix = false;                 // channelData holds first-order AmbiX W, Y, Z, X
    double start = 0.0;                         // sounding start: LayerSoundingStart of its layer
    float placedStart = 0.0f;                   // startTime without deconOffset
    float syncOffset = 0.0f;                    // sync point inside the audio
    bool transient = false;
    float duration = 0.0f;
    int frameCount = 0;                         // valid frames in left (and right)
    float gain = 1.0f;                          // after NormalizeVoiceGains
    float baseGain = 1.0f;                      // as rendered
    float loudnessGain = 1.0f;
    float loudness = -1000.0f;                  // LUFS; below -900 not measured
    float samplePeak = -1.0f;                   // -1 not measured
    float eventGain = 1.0f;
    float azimuth = 0.0f;                       // radians, positive to the left
    float elevation = 0.0f;                     // radians
    float spread = 0.0f;                        // radians, angular half-width
    float weight = 0.5f;                        // the layer's weight clamped to 0..1
    float bandEnergy[kBandCount] = {};
    uint32_t placementSeed = 0;
    float rearAmount = 0.0f;
    float placementAmount = 1.0f;
    bool manualPlacement = false;
    int group = 0;                              // bus index; the mix clamps it to 0..15
    int track = 0;
    bool muted = false;
    int eventIdx = -1;
    float peakOverview[kOverviewPoints] = {};
    float overviewPeak = 0.0f;                  // the largest value of peakOverview
    float rmsOverview[kOverviewPoints] = {};
    int layerIndex = -1;                        // recomputed from layerId when layers change
    int layerId = 0;
    float fillGain[kFillGainPoints] = {};
    bool hasFillGain = false;
    float fillGainSpan = 0.0f;                  // seconds fillGain spans; 0 or less: duration
    float intGain[kLayerCurvePoints] = {};
    bool hasIntGain = false;
    float deconGain[kShortCurvePoints] = {};
    bool hasDeconGain = false;
    float splicePos[kMaxSplices] = {};          // fractions of the voice length
    float spliceFade[kMaxSplices] = {};
    int spliceCount = 0;
    FillChunk fillChunks[kMaxVoiceFillChunks] = {};
    int fillChunkCount = 0;
    // Borrows the owning Fill or Bed event's intensity curve; valid only while the events
    // vector does not move, which UnlockEngine and the undo restore take care of.
    const float* eventIntensity = nullptr;
    int eventIntensityCount = 0;
    bool eventIsBed = false;
    float intensityScale = 1.0f;
    float reverbSend = -1.0f;                   // below 0: the bus's send
    bool evicted = false;                       // audio freed; re-render before use
    mutable SpatialGainMemo spatialMemo;        // the live mix's, not part of the voice's state
};

// Puts every field of the voice back to its default.
void InitVoice(Voice& voice);

// Fills the voice's peakOverview and rmsOverview from left (and right when stereo): the peak and
// the RMS of the louder channel of each frame over 2048 equal bins, and overviewPeak, their largest
// peak (the gain steps read it for every voice at each row edit). Touches only this voice.
void BuildWaveformOverview(Voice& voice);
