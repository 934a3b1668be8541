/*
 * Checks the reverb macro and its knobs against fixed expected values. A macro position is turned
 * into a blend of two neighbouring spaces and written into the settings, while a knob drag, reset
 * or fraction changes one field on its own. Both routes end in the same ReverbSettings, so the
 * tests read the fields back through one helper. Within a test the order of calls matters, because
 * each step starts from what the last one left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/engine/reverb_controls.h"

namespace {

struct Parameters {
    float size, decay, damping, preDelay, diffusion, modulation;
};

// The braces fill Parameters by position, so this order must match the order in which its fields
// are declared.
Parameters Read(const ReverbSettings& s) {
    return {s.size, s.decay, s.damping, s.preDelay, s.diffusion, s.modulation};
}

void ExpectParameters(const ReverbSettings& s, const Parameters& want, const std::string& what) {
    const Parameters got = Read(s);
    EXPECT_NEAR(got.size, want.size, 1e-5f) << what;
    EXPECT_NEAR(got.decay, want.decay, 1e-5f) << what;
    EXPECT_NEAR(got.damping, want.damping, 1e-5f) << what;
    // Pre-delay values are hundredths, so their tolerance is ten times tighter than the others.
    EXPECT_NEAR(got.preDelay, want.preDelay, 1e-6f) << what;
    EXPECT_NEAR(got.diffusion, want.diffusion, 1e-5f) << what;
    EXPECT_NEAR(got.modulation, want.modulation, 1e-5f) << what;
}

TEST(ReverbControls, TheMacroInterpolatesBetweenNeighbouringSpaces) {
    // 0.6 lies two fifths of the way from 0.5 to 0.75, and 0.625 is the midpoint, where the tie
    // goes to the upper space. Positions outside 0 to 1 must give the same result as the nearer
    // end.
    const struct {
        float macro;
        Parameters want;
        const char* nearest;
    } cases[] = {
        {0.0f, {0, 0, 0, 0, 0.4f, 0}, "Booth"},
        {0.25f, {0.4f, 0.1f, 0.4f, 0.01f, 0.7f, 0.25f}, "Room"},
        {0.5f, {0.6f, 0.35f, 0.2f, 0.015f, 0.7f, 0.3f}, "Warehouse"},
        {0.6f, {0.66f, 0.47f, 0.3f, 0.0194f, 0.74f, 0.38f}, "Warehouse"},
        {0.625f, {0.675f, 0.5f, 0.325f, 0.0205f, 0.75f, 0.4f}, "Cathedral"},
        {1.0f, {1, 1, 0.08f, 0.06f, 0.9f, 0.8f}, "Sky"},
        {1.7f, {1, 1, 0.08f, 0.06f, 0.9f, 0.8f}, "Sky"},
        {-2.0f, {0, 0, 0, 0, 0.4f, 0}, "Booth"},
    };
    for (const auto& c : cases) {
        ReverbSettings settings;
        ApplyReverbMacro(settings, c.macro);
        ExpectParameters(settings, c.want, std::to_string(c.macro));
        EXPECT_GE(settings.macro, 0.0f);
        EXPECT_LE(settings.macro, 1.0f);
        EXPECT_STREQ(kReverbSpaces[NearestReverbSpace(settings.macro)].name, c.nearest) << c.macro;
    }
}

TEST(ReverbControls, DragsMoveTheMacroAndKnobsOnlyWhileTheReverbIsOn) {
    ReverbSettings settings;
    settings.macro = 0.5f;
    DragReverbMacro(settings, 20.0f, 100.0f);  // 20 / 200
    EXPECT_NEAR(settings.macro, 0.6f, 1e-6f);
    EXPECT_NEAR(settings.size, 0.66f, 1e-5f);

    const ReverbKnob& preDelay = kReverbKnobs[3];
    DragReverbKnob(settings, preDelay, -50.0f);  // 50 px up: a fifth of the range
    EXPECT_NEAR(settings.preDelay, 0.0194f + 0.04f, 1e-5f);
    DragReverbKnob(settings, preDelay, 1000.0f);
    EXPECT_EQ(settings.preDelay, 0.0f);
    // The macro is at 0.6, where it gave a pre-delay of 0.0194, so 0.015 shows that a reset goes
    // to the knob's own default and not back to the macro's value.
    ResetReverbKnob(settings, preDelay);
    EXPECT_FLOAT_EQ(settings.preDelay, 0.015f);
    ResetReverbKnob(settings, kReverbKnobs[0]);
    EXPECT_FLOAT_EQ(settings.size, 0.5f);

    settings.enabled = false;
    const ReverbSettings before = settings;
    DragReverbMacro(settings, 50.0f, 100.0f);
    DragReverbKnob(settings, kReverbKnobs[1], -100.0f);
    ResetReverbKnob(settings, kReverbKnobs[2]);
    SetReverbKnobFraction(settings, kReverbKnobs[5], 1.0f);
    EXPECT_EQ(settings.macro, before.macro);
    ExpectParameters(settings, Read(before), "off");
}

TEST(ReverbControls, KnobValuesAreClampedToTheirRanges) {
    ReverbSettings settings;
    for (const ReverbKnob& knob : kReverbKnobs) {
        SetReverbKnobFraction(settings, knob, 3.0f);
        EXPECT_FLOAT_EQ((settings.*knob.field).Load(), knob.max) << knob.label;
        SetReverbKnobFraction(settings, knob, std::nanf(""));
        EXPECT_FLOAT_EQ((settings.*knob.field).Load(), knob.min) << knob.label;
        (settings.*knob.field) = 99.0f;  // a value from elsewhere shows as full
        EXPECT_FLOAT_EQ(ReverbKnobFraction(settings, knob), 1.0f) << knob.label;
    }
    // Neither call may shift the macro: the first distance is not a number, and the second would
    // be divided by a zero width.
    DragReverbMacro(settings, std::nanf(""), 100.0f);
    DragReverbMacro(settings, 10.0f, 0.0f);
    EXPECT_FLOAT_EQ(settings.macro, 0.65f);
}

}  // namespace
