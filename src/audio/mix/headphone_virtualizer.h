#pragma once
// Setting up the binaural monitor: the virtual speakers and their early reflections.

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/monitor_records.h"

// Configures one virtual speaker per role of the layout for the sample rate.
void SetupHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer, SpeakerLayout layout, int sampleRate);

// Clears the state of the virtual speakers.
void ResetHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer);

// Configures the stereo early reflections for the sample rate.
void SetupEarlyReflections(EarlyReflections& reflections, int sampleRate);
