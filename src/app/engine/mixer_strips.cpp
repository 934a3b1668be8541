/*
 * Builds the mixer's strips as short-lived views: a MixerStrip carries pointers into the engine's
 * atomics and a name pointer taken from the layout, while its meter levels are copies from the
 * moment of building. The edit functions take such a strip, treat a null pointer as a control the
 * strip does not have, and store through the rest with relaxed ordering. Edits to the Ref strip go
 * one step further and push the result to the reference audio, reading it back from gEngine. The
 * placement functions need no strip and work on the two spatial globals.
 */
#include "app/engine/mixer_strips.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/source/render_preferences.h"
#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"

namespace {

// Both placement toggles share this threshold, so a value left just above 0 still counts as off.
constexpr float kPlacementOn = 1e-4f;

// NaN is caught first because std::clamp would hand it back unchanged. With hi = 2, a value of 3
// gives 2 and -0.5 gives 0.
float Clamped(float value, float hi) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, hi); }

MixerStrip BusStrip(const TrackLayout& layout, MixEngine& engine, const MixerMeterState& meters, int bus) {
    MixerStrip strip;
    strip.name = layout.buses[bus].name;
    strip.index = bus;
    strip.gain = &engine.groupGain[bus];
    strip.maxGain = kBusStripMaxGain;
    strip.levelL = meters.levelL[bus];
    strip.levelR = meters.levelR[bus];
    strip.holdL = meters.holdL[bus];
    strip.holdR = meters.holdR[bus];
    strip.hasSend = true;
    strip.send = &engine.reverbSettings.groupSends[bus];
    strip.mute = &engine.busMute[bus];
    strip.solo = &engine.busSolo[bus];
    return strip;
}

}  // namespace

// The range check comes before the array read. With 4 live busses, busOrder[1] = 6 names no live
// bus, so position 1 shows bus 1. The fallback is a live bus only for positions below the live
// count, which is the range BuildMixerStrips passes.
int MixerStripBus(const TrackLayout& layout, int position) {
    const int count = LiveBusCount(layout);
    if (position < 0 || position >= kMaxBusses) return 0;
    const int bus = layout.busOrder[position];
    return bus >= 0 && bus < count ? bus : position;
}

std::vector<MixerStrip> BuildMixerStrips(const TrackLayout& layout, MixEngine& engine, const MixerMeterState& meters,
                                         bool pictureLoaded) {
    const int count = LiveBusCount(layout);
    std::vector<MixerStrip> strips;
    // The two extra places are for Ref and Master.
    strips.reserve(static_cast<std::size_t>(count) + 2);
    for (int i = 0; i < count; ++i) strips.push_back(BusStrip(layout, engine, meters, MixerStripBus(layout, i)));

    // Send and solo stay null and the levels stay 0, so the send and solo edits do nothing on this
    // strip. Its negative index cannot be mistaken for a bus.
    MixerStrip ref;
    ref.name = "Ref";
    ref.index = kRefStripIndex;
    ref.gain = &engine.refGain;
    ref.maxGain = kRefStripMaxGain;
    ref.enabled = pictureLoaded;
    ref.mute = &engine.refMute;
    strips.push_back(ref);

    MixerStrip master;
    master.name = "Master";
    master.index = kMasterStripIndex;
    master.gain = &engine.masterGain;
    master.maxGain = kMasterStripMaxGain;
    // The master's levels sit in the same meter arrays as the busses, at their own index.
    master.levelL = meters.levelL[kMixerMasterMeter];
    master.levelR = meters.levelR[kMixerMasterMeter];
    master.holdL = meters.holdL[kMixerMasterMeter];
    master.holdR = meters.holdR[kMixerMasterMeter];
    master.mute = &engine.masterMute;
    strips.push_back(master);
    return strips;
}

MixerStripRow LayOutMixerStrips(float stripArea, int busCount, float storedOffset) {
    MixerStripRow row;
    const int busses = std::clamp(busCount, 0, kMaxBusses);
    // Shares what the gaps leave among the busses, Ref and Master; the 9 is the gap of 3 + 6
    // before Master. For an area of 500 and 6 busses: (500 - 27) / 8 = 59.125, which puts Master
    // at 440.875 and its right edge at exactly 500.
    const float natural = (stripArea - (static_cast<float>(busses) * kMixerStripGap + 9.0f)) / float(busses + 2);
    const float offset = std::isnan(storedOffset) ? 0.0f : std::max(0.0f, storedOffset);
    if (natural < kMixerMinStripWidth) {
        row.scrolling = true;
        row.width = kMixerMinStripWidth;
        row.stride = kMixerMinStripWidth + kMixerStripGap;
        // 104 is the fixed part on the right: gap 3, Ref 46, gap 9, Master 46. An area of 400 with
        // 8 busses leaves 296 for strips needing 8 * 49 = 392, so the overflow is 96. The lower
        // limit keeps room for one bus strip in a very narrow row.
        row.visibleBusWidth = std::max(kMixerMinStripWidth, stripArea - 104.0f);
        row.overflow = std::max(0.0f, static_cast<float>(busses) * row.stride - row.visibleBusWidth);
        // An offset stored when there were more busses or less room is pulled back to the present
        // overflow.
        row.offset = std::min(offset, row.overflow);
        row.refX = row.visibleBusWidth + kMixerStripGap;
    } else {
        row.width = natural;
        row.stride = natural + kMixerStripGap;
        row.visibleBusWidth = static_cast<float>(busses) * row.stride;
        row.refX = row.visibleBusWidth;
    }
    row.masterX = row.refX + row.width + kMixerStripGap + 6.0f;
    return row;
}

void ApplyReferenceStripGain(const MixEngine& engine) {
    if (!shownVideo.loaded) return;
    // Muting sends 0 but leaves refGain alone, so unmuting returns to the fader's value.
    SetReferenceAudioGain(engine.refMute.load(std::memory_order_relaxed) ? 0.0f
                                                                          : engine.refGain.load(std::memory_order_relaxed));
}

void SetMixerStripGain(const MixerStrip& strip, float gain) {
    if (strip.gain == nullptr) return;
    // The store must come first: ApplyReferenceStripGain reads the gain back from the engine
    // instead of taking it as an argument.
    strip.gain->store(Clamped(gain, strip.maxGain), std::memory_order_relaxed);
    if (strip.index == kRefStripIndex) ApplyReferenceStripGain(gEngine);
}

void BeginMixerStripGainEdit(const MixerStrip& strip) {
    if (strip.gain == nullptr) return;
    PushUndoSnapshot(std::string("Fader ") + strip.name);
}

void ToggleMixerStripMute(const MixerStrip& strip) {
    if (strip.mute == nullptr) return;
    // Load and store are two separate steps, so a flip is reliable only while a single thread
    // toggles.
    strip.mute->store(!strip.mute->load(std::memory_order_relaxed), std::memory_order_relaxed);
    if (strip.index == kRefStripIndex) ApplyReferenceStripGain(gEngine);
}

void ToggleMixerStripSolo(const MixerStrip& strip) {
    if (strip.solo != nullptr) strip.solo->store(!strip.solo->load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void SetMixerStripSend(const MixerStrip& strip, const MixEngine& engine, float send) {
    if (strip.send == nullptr || !engine.reverbSettings.enabled) return;
    strip.send->store(Clamped(send, 1.0f), std::memory_order_relaxed);
}

void TogglePlacementDiffuse() {
    // The earlier value is not kept: 0.4 goes to 0, and the next toggle gives 1.
    spatialDiffuse.store(spatialDiffuse.load() > kPlacementOn ? 0.0f : 1.0f);
    gApp.projectDirty = true;
}

void TogglePlacementBypass(PlacementBypassMemory& memory) {
    const float amount = spatialAmount.load();
    const float diffuse = spatialDiffuse.load();
    // Either value being on counts as on. An amount of 0.6 with diffuse 0 is remembered and both
    // become 0; the next call brings back 0.6 and 0.
    if (amount > kPlacementOn || diffuse > kPlacementOn) {
        memory.amount = amount;
        memory.diffuse = diffuse;
        spatialAmount.store(0.0f);
        spatialDiffuse.store(0.0f);
    } else {
        // With a fresh memory both remembered values are 0. Falling back to 1 makes the switch-on
        // take effect and lets the next call see the placement as on.
        spatialAmount.store(memory.amount > kPlacementOn ? Clamped(memory.amount, 1.0f) : 1.0f);
        spatialDiffuse.store(Clamped(memory.diffuse, 1.0f));
    }
    gApp.projectDirty = true;
}

void SetPlacementAmount(float amount) {
    spatialAmount.store(Clamped(amount, 1.0f));
    gApp.projectDirty = true;
}
