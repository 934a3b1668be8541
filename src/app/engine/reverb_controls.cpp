/*
 * Turns drags and resets of the reverb controls into changes of one shared ReverbSettings. A macro
 * drag ends in ApplyReverbMacro, which rewrites the macro and all six parameters from two
 * neighbouring table rows. The knob functions reach a single field through its member pointer and
 * leave the macro as it was, so after a knob edit the six values need not match the macro's
 * position.
 */
#include "app/engine/reverb_controls.h"

#include <algorithm>
#include <cmath>

// The rows stand at macro 0, 0.25, 0.5, 0.75 and 1, so their order is the order of the sweep, and
// the factor 4 below depends on there being five.
const ReverbSpace kReverbSpaces[kReverbSpaceCount] = {
    {"Booth", 0.0f, 0.0f, 0.0f, 0.0f, 0.4f, 0.0f},
    {"Room", 0.4f, 0.1f, 0.4f, 0.01f, 0.7f, 0.25f},
    {"Warehouse", 0.6f, 0.35f, 0.2f, 0.015f, 0.7f, 0.3f},
    {"Cathedral", 0.75f, 0.65f, 0.45f, 0.026f, 0.8f, 0.5f},
    {"Sky", 1.0f, 1.0f, 0.08f, 0.06f, 0.9f, 0.8f},
};

const ReverbKnob kReverbKnobs[kReverbKnobCount] = {
    {"Size", "##kSize", &ReverbSettings::size, 0.0f, 1.0f, 0.5f, false},
    {"Decay", "##kDecay", &ReverbSettings::decay, 0.0f, 1.0f, 0.5f, false},
    {"Damp", "##kDamp", &ReverbSettings::damping, 0.0f, 1.0f, 0.5f, false},
    {"Pre-Dly", "##kPreDly", &ReverbSettings::preDelay, 0.0f, 0.2f, 0.015f, true},
    {"Density", "##kDiffuse", &ReverbSettings::diffusion, 0.0f, 1.0f, 0.5f, false},
    {"Mod", "##kMod", &ReverbSettings::modulation, 0.0f, 1.0f, 0.5f, false},
};

namespace {

// std::clamp would hand NaN back, and a NaN must not reach the conversion to a table index.
float Unit(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

float Between(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

int NearestReverbSpace(float macro) {
    // A macro of 0.4 gives 1.6, which rounds to row 2, Warehouse.
    return std::clamp(static_cast<int>(std::lround(Unit(macro) * 4.0f)), 0, kReverbSpaceCount - 1);
}

void ApplyReverbMacro(ReverbSettings& settings, float macro) {
    const float m = Unit(macro);
    const float h = m * 4.0f;
    // The cap keeps i + 1 inside the table: at macro 1, h is 4 but i stays 3, so t is 1. At 0.6, h
    // is 2.4, i is 2 and the size becomes 0.6 + 0.15 * 0.4 = 0.66.
    const int i = std::min(static_cast<int>(std::floor(h)), kReverbSpaceCount - 2);
    const float t = h - static_cast<float>(i);
    const ReverbSpace& a = kReverbSpaces[i];
    const ReverbSpace& b = kReverbSpaces[i + 1];
    settings.macro = m;
    settings.size = Between(a.size, b.size, t);
    settings.decay = Between(a.decay, b.decay, t);
    settings.damping = Between(a.damping, b.damping, t);
    settings.preDelay = Between(a.preDelay, b.preDelay, t);
    settings.diffusion = Between(a.diffusion, b.diffusion, t);
    settings.modulation = Between(a.modulation, b.modulation, t);
}

void DragReverbMacro(ReverbSettings& settings, float dx, float width) {
    // Written as !(width > 0) so that a NaN width is turned away too.
    if (!settings.enabled || !(width > 0.0f) || !std::isfinite(dx)) return;
    ApplyReverbMacro(settings, settings.macro + dx / (2.0f * width));
}

float ReverbKnobFraction(const ReverbSettings& settings, const ReverbKnob& knob) {
    return Unit(((settings.*knob.field).Load() - knob.min) / (knob.max - knob.min));
}

void SetReverbKnobFraction(ReverbSettings& settings, const ReverbKnob& knob, float fraction) {
    if (!settings.enabled) return;
    (settings.*knob.field) = knob.min + Unit(fraction) * (knob.max - knob.min);
}

void DragReverbKnob(ReverbSettings& settings, const ReverbKnob& knob, float dy) {
    if (!std::isfinite(dy)) return;
    // Subtracted because dy grows downward: a drag of 50 px up adds 0.2 of the range.
    SetReverbKnobFraction(settings, knob, ReverbKnobFraction(settings, knob) - dy * 0.004f);
}

void ResetReverbKnob(ReverbSettings& settings, const ReverbKnob& knob) {
    if (settings.enabled) (settings.*knob.field) = knob.reset;
}
