#pragma once
// The mixer's reverb controls over the engine's ReverbSettings: the "space" macro that sweeps all
// six parameters through a table of five rooms, and the six knobs, each over one field and its
// range. Values are clamped to their ranges before they are stored; with the reverb off nothing
// here changes a value. UI thread.

#include "project/reverb_settings.h"

struct ReverbSpace {
    const char* name;
    float size;
    float decay;
    float damping;
    float preDelay;  // seconds
    float diffusion;
    float modulation;
};
inline constexpr int kReverbSpaceCount = 5;
extern const ReverbSpace kReverbSpaces[kReverbSpaceCount];

// The space nearest the macro: round(macro x 4), clamped to 0..4.
int NearestReverbSpace(float macro);

// The six parameters at a macro position: linear between the two neighbouring rows (1 gives the
// last row exactly). The macro is clamped to 0..1 first and stored too.
void ApplyReverbMacro(ReverbSettings& settings, float macro);

// A horizontal drag of dx pixels over a picture of the given width: macro += dx / (2 width), then
// ApplyReverbMacro. Nothing while the reverb is off or for a width that is not positive.
void DragReverbMacro(ReverbSettings& settings, float dx, float width);

struct ReverbKnob {
    const char* label;
    const char* id;
    RelaxedAtomic<float> ReverbSettings::*field;
    float min;
    float max;
    float reset;
    bool milliseconds;  // shown as ms of the value instead of percent of the range
};
inline constexpr int kReverbKnobCount = 6;
extern const ReverbKnob kReverbKnobs[kReverbKnobCount];

// The knob's value as a fraction of its range, clamped to 0..1.
float ReverbKnobFraction(const ReverbSettings& settings, const ReverbKnob& knob);

// Stores min + fraction x (max - min), the fraction clamped to 0..1. Nothing while the reverb is off.
void SetReverbKnobFraction(ReverbSettings& settings, const ReverbKnob& knob, float fraction);

// A vertical drag of dy pixels (downward positive): 250 px cover the range. Nothing while off.
void DragReverbKnob(ReverbSettings& settings, const ReverbKnob& knob, float dy);

// The knob's reset value. Nothing while off.
void ResetReverbKnob(ReverbSettings& settings, const ReverbKnob& knob);
