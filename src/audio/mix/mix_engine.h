#pragma once
// The playback and mix engine: one voice per rendered layer, the mixer, reverb, monitor paths,
// limiter, meters and transport, and the one mutex between the audio thread and everything else.
//
// Design note: who writes what.
// - The stream thread (the device's render hook) mixes one block at a time. It never blocks: it
//   try-locks `mutex` a few times (TryLockEngineForAudio) and, when an edit holds it, counts the
//   block in blocksDropped and outputs silence. Under the lock it reads the voices, their curves
//   and the mix work buffers, and writes the reverb, monitor-path and limiter state.
// - The UI thread and the build workers change voices, attack/release tables, previews and the
//   sample rate only under `mutex` (LockEngine/UnlockEngine around an edit of events, layers or
//   voices); a render worker renders a layer outside it and takes it only to append the voice.
// - Fields the UI writes while the stream thread reads them without the mutex (mixer controls,
//   mutes and solos, the reverb settings and sends, transport, the recipe preview, the channel
//   map, the monitor format) and the meters and counters the stream thread writes for the UI are
//   atomics.
// - Lock order where both are held: the document's layers mutex first, then this mutex.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "audio/dsp/dsp_limiters.h"
#include "audio/dsp/reverb.h"
#include "audio/mix/monitor_records.h"
#include "audio/render/speaker_panning.h"
#include "audio/render/voice.h"
#include "project/event.h"

constexpr int kEngineBusses = 16;
constexpr int kMixBlockFrames = 4096;
constexpr int kReverbSpatialOutputs = 8;
// The speaker-layout mix adds each voice to up to 16 planes at once. Planes a multiple of 4 KB apart
// would share the same few sets of the processor's first-level cache and push each other out, so
// each starts 256 bytes further along in its 4 KB than the one before.
constexpr int kMonitorPlanes = kMonitorChannels + 4;
constexpr int kMonitorPlaneStride = kMixBlockFrames + 64;
constexpr int kDefaultReservedVoices = 256;
constexpr float kDefaultAttackSeconds = 0.04f;   // a voice without a fade entry
constexpr float kDefaultReleaseSeconds = 0.05f;

struct MixEngine {
    std::vector<Voice> voices;             // one per rendered Layer
    std::vector<float> attackTimes;        // per voice, seconds
    std::vector<float> releaseTimes;       // per voice, seconds
    std::vector<std::string> missingSources;  // file names that failed to load
    bool previewActive = false;            // delivery preview playing
    std::vector<Voice> previewVoices;
    std::vector<float> previewAttackTimes;
    std::vector<float> previewReleaseTimes;
    std::vector<uint8_t> hiddenByPreview;  // per voice: folded into the preview
    std::mutex mutex;                      // not recursive
    std::atomic<int64_t> playhead{0};      // frames at sampleRate
    std::atomic<bool> playing{false};
    float transportGain = 0.0f;            // the 6 ms start/stop ramp
    std::atomic<bool> voicesReady{false};
    std::atomic<int> voiceCount{0};
    std::atomic<int> voicesRendered{0};
    std::atomic<int> voiceMapGeneration{0};  // raised by NormalizeVoiceGains; the timeline reads it
    std::atomic<float> masterGain{1.0f};
    std::atomic<float> monitorGain{1.0f};
    std::atomic<bool> muted{false};
    std::atomic<int> isolatedVoice{-1};    // the one voice heard alone, -1 none
    std::atomic<float> groupGain[kEngineBusses];
    std::atomic<bool> busMute[kEngineBusses];
    std::atomic<bool> busSolo[kEngineBusses];
    std::atomic<bool> refMute{false};
    std::atomic<bool> masterMute{false};
    // Copies of the document's loudness settings; render workers read them without the mutex.
    std::atomic<float> busTargetLUFS[kEngineBusses] = {-48.0f, -16.0f, -25.0f, -24.0f, -24.0f, -24.0f,
                                                       -24.0f, -24.0f, -24.0f, -24.0f, -24.0f, -24.0f,
                                                       -24.0f, -24.0f, -24.0f, -24.0f};
    std::atomic<bool> normalizeLUFS{true};
    std::atomic<float> refGain{1.0f};
    std::atomic<bool> deconBypassRequested{false};
    bool deconBypassApplied = false;       // follows the request at the bottom of the A/B dip
    float abDipGain = 1.0f;
    float evictionWindow = 30.0f;          // seconds
    // Recipe preview: the UI loads the spare buffer, then publishes rate, buffer, position and
    // last the length; the audio thread reads them in the opposite order.
    std::vector<float> recipePreviewBuffers[2];
    std::atomic<int> recipePreviewBuffer{0};   // bit 0 picks the playing buffer
    std::atomic<int> recipePreviewPos{0};      // frames at sampleRate
    std::atomic<int> recipePreviewLength{0};   // frames at sampleRate
    std::atomic<int> recipePreviewRate{48000};
    std::atomic<int> recipePreviewReading{-1};  // buffer the audio thread reads in this block, -1 none
    // The reverb follows these; each field is a relaxed atomic that the mixer writes at any time.
    ReverbSettings reverbSettings;
    Reverb reverb;
    // Work buffers of the mixes, allocated once with the engine.
    std::vector<float> reverbSendL = std::vector<float>(kMixBlockFrames, 0.0f);
    std::vector<float> reverbSendR = std::vector<float>(kMixBlockFrames, 0.0f);
    std::vector<float> reverbReturnL = std::vector<float>(kMixBlockFrames, 0.0f);
    std::vector<float> reverbReturnR = std::vector<float>(kMixBlockFrames, 0.0f);
    std::vector<float> reverbOutputs =
        std::vector<float>(kReverbSpatialOutputs * kMixBlockFrames, 0.0f);
    // The speaker-layout mix's planes: its speakers, then its diffuse share and its reverb sends
    // (MonitorPlane).
    std::vector<float> speakerBuffers = std::vector<float>(kMonitorPlanes * kMonitorPlaneStride, 0.0f);
    std::vector<float> stereoScratchL = std::vector<float>(kMixBlockFrames, 0.0f);
    std::vector<float> stereoScratchR = std::vector<float>(kMixBlockFrames, 0.0f);
    std::atomic<int> monitorFormat{0};     // OutputFormat; 0 Stereo
    std::atomic<bool> binaural{false};
    std::atomic<int> virtualSpeakerCount{12};  // the headphone set-up writes it while the stream runs
    HeadphoneVirtualizer virtualizer;
    EarlyReflections reflections;
    std::vector<float> multichannelBuffer;  // 12 x 4096 once the monitor paths are set up
    ChannelTestNoise testNoise;
    // Output channel of each monitor channel; identity once the monitor paths are set up. The
    // settings write it while the audio thread reads it.
    std::atomic<int> channelMap[kMonitorChannels] = {};
    Decorrelator decorrelatorsA[kMonitorChannels];
    Decorrelator decorrelatorsB[kMonitorChannels];
    Biquad lowFilters[2];
    bool monitorPrepared = false;
    // Working gains of the multichannel mix, reserved to 12 speakers: the panning scratch vectors,
    // the two per-voice curves and the AmbiX decode table.
    SpatialCurveScratch spatialScratch;
    std::vector<float> spatialGains[2];
    std::vector<float> decodeTable;
    float limiterEnvelope = 0.0f;
    float binauralLimiterEnvelope = 0.0f;
    // Look-ahead state of the binaural limiter.
    float lookAheadL[48] = {};
    float lookAheadR[48] = {};
    int lookAheadPos = 0;
    float limiterThreshold = 0.85f;
    float limiterAttack = 0.0f;            // 2 ms at sampleRate; set by the constructor and ResetEngine
    float limiterRelease = 0.0f;           // 200 ms
    // Meters, written once per block by the audio thread and read by the UI.
    std::atomic<float> gainReduction{0.0f};
    std::atomic<float> peakLeft{0.0f};
    std::atomic<float> peakRight{0.0f};
    std::atomic<float> busPeakLeft[kEngineBusses];
    std::atomic<float> busPeakRight[kEngineBusses];
    std::atomic<uint64_t> blocksMixed{0};
    std::atomic<uint64_t> blocksDropped{0};
    std::atomic<uint64_t> voicesRestored{0};
    // Eviction statistics.
    double evictLastMs = 0.0;
    double evictMaxMs = 0.0;
    int lastRestored = 0;
    int pendingRestores = 0;
    // Diagnostics log state.
    bool diagStarted = false;
    int64_t diagStartTime = 0;             // monotonic ns
    int64_t diagLastTime = 0;
    uint64_t diagPrevMixed = 0;
    uint64_t diagPrevDropped = 0;
    uint64_t diagPrevRestored = 0;
    std::function<std::string()> avDiagnostics;  // extra text for each diagnostics line
    std::atomic<int> sampleRate{48000};  // written under the mutex, read by the stream thread before it locks
    std::atomic<bool> seekPending{false};

    MixEngine();
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;
};

// The playback engine, built before main runs and alive until exit.
extern MixEngine gEngine;

// Rebuilds the engine with every default. No other thread may use it meanwhile.
void InitMixEngine(MixEngine& engine);

// Points every linked voice (main and preview) at its event's intensity curve; a voice whose event
// index is out of range loses its link. Callers hold the engine mutex.
void RelinkVoiceEvents(MixEngine& engine, const std::vector<Event>& events);
// Drops every voice's link to its event's intensity curve. Callers hold the engine mutex.
void ClearVoiceEventLinks(MixEngine& engine);

// Locks the global engine around an edit of events, layers or voices.
void LockEngine();
// Re-points every voice's event intensity link at its event's curve, then unlocks. The only way
// to release the engine after an edit that may have moved the events vector.
void UnlockEngine();

// Empties the engine and its mix work buffers for a full render pass at sampleRate and reserves
// room for expectedVoices voices (256 when below 1). Mixer state, reverb and playhead stay. Takes
// the engine mutex.
void ResetEngine(MixEngine& engine, int sampleRate, int expectedVoices);

// Clears the mix work buffers (sends, returns, reverb outputs, diffuse and speaker buffers) without
// resizing them. The caller holds the engine mutex.
void ResetMixBuffers(MixEngine& engine);

// Sets the engine's rate and the limiter's coefficients for it; a headphone virtualiser set up for
// another rate is set up again. The caller holds the engine mutex, or no stream runs yet.
void SetEngineSampleRate(MixEngine& engine, int sampleRate);

// Gives the multichannel mix's gain vectors room for 12 speakers, so the stream thread never grows
// them.
void ReserveSpatialScratch(MixEngine& engine);

// Start-up preparation of the engine's monitor mix, before the audio stream exists: the identity
// channel map, both decorrelator sets from per-channel seeds, the panning scratch vectors and the
// 12-channel interleaved buffer; then marks the monitor paths prepared.
void InitChannelDecorrelators(MixEngine& engine);

// Ends the delivery preview inside the engine. Callers hold the engine mutex.
void ClearPreviewVoices(MixEngine& engine);

// Frees a voice's sample memory and marks it evicted; its metadata, curves and overviews stay.
// Callers hold the engine mutex.
void EvictVoiceAudio(MixEngine& engine, Voice& voice);

// The engine's limiter threshold and coefficients as the offline limiters take them.
LimiterSettings EngineLimiterSettings(const MixEngine& engine);

// The offline soft limiters with the engine's limiter settings.
void SoftLimitStereo(const MixEngine& engine, std::span<float> left, std::span<float> right, int count);
void SoftLimitChannels(const MixEngine& engine, std::vector<std::vector<float>>& channels, int count);
