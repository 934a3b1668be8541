#pragma once
// The channel layout of an exported mixdown or stem, as the WAV writers and the export renders need
// it: a value copy of the output format table that the monitor mixes use too.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp/speaker_roles.h"

struct OutputFormatInfo {
    std::string name;               // display name, also the channelLayout text of exported files
    uint32_t channelMask = 0x3;     // WAVE_FORMAT_EXTENSIBLE speaker mask
    std::vector<int> channelOrder;  // SpeakerRole of each output channel in file order
    bool isAmbiX = false;           // first-order AmbiX components (ACN W, Y, Z, X, SN3D)
    bool extensible = true;         // the multichannel writer uses WAVE_FORMAT_EXTENSIBLE (not for AmbiX)

    SpeakerLayout layout() const { return channelOrder; }
    int channelCount() const { return static_cast<int>(channelOrder.size()); }
};

// The row of `format` (an OutputFormat); any other value gives Stereo.
OutputFormatInfo GetOutputFormatInfo(int format);
