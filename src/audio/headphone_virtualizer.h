#pragma once
// Setting up the binaural monitor: the virtual speakers and their early reflections.

#include <string>
#include <vector>

#include "audio/monitor_records.h"

// A named speaker layout: one speaker role per virtual speaker.
struct SpeakerLayout {
    std::string name;
    std::vector<int> roles;
};

// Configures one virtual speaker per role of the layout for the sample rate.
void SetupHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer, const SpeakerLayout& layout, int sampleRate);

// Clears the state of the virtual speakers.
void ResetHeadphoneVirtualizer(HeadphoneVirtualizer& virtualizer);

// Configures the stereo early reflections for the sample rate.
void SetupEarlyReflections(EarlyReflections& reflections, int sampleRate);
