#pragma once
// The Mixer tab's channel strips without the window: one strip per bus in bus order, then the
// picture's sound ("Ref") and the master, rebuilt every frame from the track layout and pointing
// at the engine values they edit; the strip row's geometry with its scrolling; and the edits the
// strips make. Gains, mutes, solos and sends are engine atomics written without the engine mutex.
// A fader gesture is one undo step (the snapshot holds the faders), so that Ctrl+Z in the Mixer
// takes back the fader and not an older edit elsewhere; mutes, solos and sends take no snapshot and
// do not mark the project changed, and the placement controls only mark it. UI thread.

#include <atomic>
#include <vector>

#include "app/engine/mixer_meters.h"
#include "audio/mix/mix_engine.h"
#include "project/bus_layout.h"

inline constexpr int kRefStripIndex = -1;
inline constexpr int kMasterStripIndex = -2;
inline constexpr float kBusStripMaxGain = 2.0f;
inline constexpr float kRefStripMaxGain = 1.0f;
inline constexpr float kMasterStripMaxGain = 1.5f;

struct MixerStrip {
    const char* name = "";
    int index = 0;                       // bus index, kRefStripIndex or kMasterStripIndex
    std::atomic<float>* gain = nullptr;  // groupGain[bus], refGain or masterGain
    float maxGain = kBusStripMaxGain;
    float levelL = 0.0f;
    float levelR = 0.0f;
    float holdL = 0.0f;
    float holdR = 0.0f;
    bool hasSend = false;
    std::atomic<float>* send = nullptr;  // the bus's reverb send
    bool enabled = true;
    std::atomic<bool>* mute = nullptr;
    std::atomic<bool>* solo = nullptr;   // busses only
};

// The bus shown at a strip position: busOrder[position] when it names a live bus, else position.
int MixerStripBus(const TrackLayout& layout, int position);

// busCount bus strips in bus order, then Ref (enabled while the picture is loaded) and Master.
std::vector<MixerStrip> BuildMixerStrips(const TrackLayout& layout, MixEngine& engine, const MixerMeterState& meters,
                                         bool pictureLoaded);

// Where the strips of a row stripArea wide go. Without scrolling every strip is `width` wide at
// `stride` and the offset is 0. When the natural width falls under 46 px the bus strips scroll:
// 46 px at 49, inside `visibleBusWidth`, shifted left by `offset` (0..overflow); Ref and Master
// stay at the right of the visible bus area.
struct MixerStripRow {
    float width = 0.0f;
    float stride = 0.0f;
    bool scrolling = false;
    float visibleBusWidth = 0.0f;
    float overflow = 0.0f;
    float offset = 0.0f;
    float refX = 0.0f;     // from the row's left edge
    float masterX = 0.0f;
};
inline constexpr float kMixerMinStripWidth = 46.0f;
inline constexpr float kMixerStripGap = 3.0f;
MixerStripRow LayOutMixerStrips(float stripArea, int busCount, float storedOffset);

// Stores a strip's gain, clamped to 0..maxGain; the Ref strip passes it on to the picture's sound.
void SetMixerStripGain(const MixerStrip& strip, float gain);
// Called once by a fader gesture before its first change: the undo step "Fader <strip name>".
void BeginMixerStripGainEdit(const MixerStrip& strip);
// Flips the strip's mute; the Ref strip passes the result on to the picture's sound.
void ToggleMixerStripMute(const MixerStrip& strip);
void ToggleMixerStripSolo(const MixerStrip& strip);
// Stores a bus strip's send, clamped to 0..1. Nothing while the reverb is off.
void SetMixerStripSend(const MixerStrip& strip, const MixEngine& engine, float send);

// The picture's sound at refGain, or silent while refMute is set; nothing without a loaded picture.
void ApplyReferenceStripGain(const MixEngine& engine);

// The placement controls of the Master strip, over the spatialAmount and spatialDiffuse globals;
// each marks the project changed. The bypass remembers what it switched off.
struct PlacementBypassMemory {
    float amount = 0.0f;
    float diffuse = 0.0f;
};
// Diffuse off when it is on (above 1e-4), else fully on.
void TogglePlacementDiffuse();
// With placement or diffuse on: remembers both and sets both to 0. Otherwise puts the remembered
// values back, the amount as 1 when the remembered one is not above 1e-4.
void TogglePlacementBypass(PlacementBypassMemory& memory);
// Stores the amount clamped to 0..1.
void SetPlacementAmount(float amount);
