#include "audio/mix/headphone_virtualizer.h"

#include <cstdio>

// Interim: says the headphone monitor is not available until the binaural mix lands.
void SetupHeadphoneVirtualizer(HeadphoneVirtualizer&, SpeakerLayout layout, int) {
    std::printf("[Audio] Headphone monitoring on %d virtual speakers is not available yet\n",
                static_cast<int>(layout.size()));
}

// Interim: nothing to clear until the binaural mix lands.
void ResetHeadphoneVirtualizer(HeadphoneVirtualizer&) {}

// Interim: nothing to set up until the binaural mix lands.
void SetupEarlyReflections(EarlyReflections&, int) {}
