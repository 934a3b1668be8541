#pragma once
// The audio of one fold comp: its members' rendered Voices mixed into one new Voice in the comp's
// delivered channel format, peak-normalised, with the fades (and, where the members share one,
// the clip gain curve) that the comp layer carries. The plan builder calls it once per Fold when
// comps are rendered (export and delivery preview).
//
// Design note: the render reads the engine's Voices without the engine mutex. Its callers make
// sure nothing replaces them meanwhile: the export job works while the user interface refuses
// edits, and the preview skips its rebuild while a busy task runs. The member Voices are only read;
// the result belongs to the caller.
//
// A member that starts at the comp's start is mixed without its fade-in, and one that ends at the
// comp's end without its fade-out: the comp carries those fades. When every member is one voice
// of one event (same start, length and intensity curve), the curve can travel as the comp's clip
// gain curve instead of being baked in; the members are then mixed without it.

#include <vector>

#include "audio/render/voice.h"
#include "export/plan/delivery_plan.h"

struct MixEngine;

// Headroom of a normalised comp: its peak lands at -1 dBFS, lifted by at most +24 dB.
constexpr float kCompPeakTarget = 0.8913f;
constexpr float kCompMaxLift = 15.85f;

// Renders `fold`'s comp at `sampleRate` in `compFormat` (a ChannelFormat; above 7.1 is 7.1, below
// mono is mono) with `lfeGain` sent to the LFE of a 5.1 or 7.1 comp. Every output may be null;
// `fadeIn`, `fadeOut` and `curveCarried` are cleared first, `voice` is reset, and members without
// rendered audio are appended to `missingMembers`. With `clipGain` and a curve output, `curve`
// (kLayerCurvePoints values) gets the carried curve when `curveCarried` is set. Nothing is rendered
// (the voice stays without samples) for a Fold without members, a rate of 0 or less, no member
// audio or an empty span.
void RenderFoldComps(const DeliveryPlan& plan, const Fold& fold, const MixEngine& engine, int sampleRate,
                     int compFormat, float lfeGain, Voice* voice, float* fadeIn, float* fadeOut, bool clipGain,
                     bool* curveCarried, float* curve, std::vector<int>* missingMembers);
