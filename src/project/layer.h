#pragma once
// One layer: a clip of one sound placed on the timeline by building an event.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "project/layer_curve.h"

// How a layer's audio is produced.
enum LayerProcMode : int {
    kProcRegion = 0,  // a region of one library file
    kProcFill = 1,    // a source stretched over the layer, optionally spliced from fillChunks
    kProcClip = 2,    // the file of a Clip event
    kProcAlloy = 3,   // a primary source blended with three more
};

// Channel format of layers and delivery tracks.
enum ChannelFormat : int {
    kFormatMono = 0,
    kFormatStereo = 1,
    kFormat51 = 2,
    kFormat71 = 3,
};

// A layer's delivery pin.
enum FoldPin : int8_t {
    kFoldPinNone = 0,
    kFoldPinNever = 1,   // always a delivery track of its own
    kFoldPinTarget = 2,  // fold into foldTarget first
};

// Run-time state of the delivery fit.
enum FoldState : int8_t {
    kFoldNone = 0,
    kFoldFolded = 1,    // folded into a fold comp
    kFoldComp = 2,      // is a fold comp
    kFoldDeferred = 3,  // not placed in the delivery
};

constexpr int kBandCount = 5;
constexpr int kFillGainPoints = 128;
constexpr int kShortCurvePoints = 32;     // deconGain, crowdGain, alloy curves
constexpr int kLayerCurvePoints = 256;    // intGain
constexpr int kSoundHistoryMax = 20;

// One chunk of a spliced fill, in samples of the loaded source region.
struct FillChunk {
    int start = 0;      // first sample; stored as "s"
    int length = 0;     // stored as "l"
    int crossfade = 0;  // equal-power crossfade with which the chunk enters, 0..length; stored as "x"
};
// The most chunks a fill keeps (a voice's table, and the stored list when read back).
constexpr int kMaxVoiceFillChunks = 65;

// A further source of an alloy layer.
struct LayerSource {
    std::string filepath;
    std::string fileId;
    float offset = 0.0f;
    float duration = 0.0f;
    std::string name;
};

// An earlier sound of a layer, for stepping back and forth through sound swaps.
struct SoundHistoryEntry {
    std::string name;
    std::string filepath;
    std::string fileId;
    float sourceOffset = 0.0f;
    float sourceDuration = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float audioSyncOffset = 0.0f;
};

// Process-wide source of layer ids; the first layer of a run gets 1.
extern std::atomic<int> layerIdCounter;

// Takes the next layer id. Only a layer's construction calls it.
int TakeLayerId();

struct Layer {
    // Compiled once, in layer.cpp, for the same reason as Event's.
    Layer();
    Layer(const Layer&);
    Layer(Layer&&) noexcept;
    Layer& operator=(const Layer&);
    Layer& operator=(Layer&&) noexcept;
    ~Layer();

    int id = TakeLayerId();       // a copy keeps the id of its source; not persisted
    std::string name;
    std::string filepath;
    std::string fileId;
    float sourceOffset = 0.0f;
    float sourceDuration = 0.0f;
    float startTime = 0.0f;       // set by the creator
    float duration = 0.0f;        // set by the creator
    float weight = 0.5f;          // set by the creator; rendering clamps it to 0..1
    float bandEnergy[kBandCount] = {};  // sums to 1 once filled; not persisted
    int eventIdx = -1;            // owning event; set by the creator
    int track = 0;                // global lane, set by the track repack
    int group = 0;                // bus index
    int groupTrack = 0;           // lane within the bus
    int procMode = kProcRegion;   // LayerProcMode
    float fadeIn = 0.01f;
    float fadeOut = 0.05f;
    float sourceCharacter = 0.3f; // 0..1; not persisted
    float audioSyncOffset = 0.0f;
    bool transient = false;       // region fitted around a sync point; not persisted
    int fmt = kFormatMono;        // ChannelFormat rendered
    int srcFmt = -1;              // ChannelFormat of the source, -1 unknown
    bool muted = false;
    bool placeholder = false;     // render as silence; not persisted
    bool sourceMissing = false;   // not found at the last render; not persisted
    int8_t foldState = kFoldNone; // not persisted
    int foldIndex = -1;           // not persisted
    int8_t foldPin = kFoldPinNone;
    int foldTarget = -1;          // layer id, with foldPin 2
    float layerGain = 1.0f;
    float userVolume = 1.0f;      // 0..2
    float normGain = 1.0f;        // 0.001..8
    bool hasCrowdGain = false;    // crowdGain is filled
    // What shapes the layer's own sound, up to the pitch shift (CopyLayerSettings leaves it).
    bool hasFillGain = false;     // fillGain is filled
    bool hasDeconGain = false;    // deconGain is filled
    bool hasIntGain = false;      // intGain is filled
    bool hasEqGains = false;      // eqGains are set
    float deconOffset = 0.0f;     // the layer sounds at startTime + deconOffset
    float eqGains[kBandCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float pitchShift = 0.0f;      // semitones
    float pitchVarShift = 0.0f;   // semitones
    float detectedPitch = 0.0f;   // Hz; not persisted
    int detectedNote = -1;        // MIDI 0..127, -1 none; not persisted
    float detectedCents = 0.0f;   // not persisted
    float pitchConfidence = 0.0f; // not persisted
    float scaleSnap = 0.0f;       // semitones -6..6; not persisted
    bool fillLoop = false;
    // The curves, whose points copies of the layer share (project/layer_curve.h); each has its flag above
    // or below. Written through Edit(), Assign(), Fill() or Reset().
    LayerCurve<kFillGainPoints> fillGain;
    LayerCurve<kShortCurvePoints> deconGain;
    LayerCurve<kShortCurvePoints> crowdGain;       // not persisted
    LayerCurve<kLayerCurvePoints> intGain;
    LayerCurve<kShortCurvePoints> alloyWeight;     // not persisted
    LayerCurve<kShortCurvePoints> alloyIntensity;  // not persisted
    std::vector<FillChunk> fillChunks;
    LayerSource alloyMid;
    LayerSource alloyHigh;
    LayerSource alloyEnv;
    bool alloyCurves = false;     // alloyWeight and alloyIntensity are filled
    float alloyMorph = 1.0f;
    int alloyAlgo = 2;            // 0..3
    float alloyTransferDepth = 0.2f;  // copies of the project's alloy settings; not persisted
    float alloyAttackGraft = 0.03f;
    float alloyMicroPitch = 0.03f;
    int alloyFilterBands = 10;
    std::vector<SoundHistoryEntry> soundHistory;  // at most kSoundHistoryMax; not persisted
    int historyCursor = -1;       // -1 the live sound
};

// Puts every field back to its default and gives the layer a fresh id.
void InitLayer(Layer& layer);

// True when an earlier sound of the layer can be stepped back to.
bool CanStepSoundBack(const Layer& layer);
// True when a later sound of the layer can be stepped forward to.
bool CanStepSoundForward(const Layer& layer);

// The layer's level before its weight, curves and event gain: its generated gain times the user's
// volume. Every reader of a layer's loudness takes it from here.
inline float LayerLevel(const Layer& layer) { return layer.layerGain * layer.userVolume; }
