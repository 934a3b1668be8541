#pragma once
// Speaker roles of output layouts and multichannel sources, and the direction of each speaker.
// Angles are radians; positive azimuth is to the left, 0 straight ahead. A layout is the list of
// roles of its channels, in channel order.

#include <cstdint>
#include <span>
#include <vector>

enum SpeakerRole : int {
    kRoleL = 0,
    kRoleR = 1,
    kRoleC = 2,
    kRoleLFE = 3,
    kRoleLs = 4,
    kRoleRs = 5,
    kRoleLrs = 6,
    kRoleRrs = 7,
    kRoleLtf = 8,
    kRoleRtf = 9,
    kRoleLtr = 10,
    kRoleRtr = 11,
    kRoleNone = 12,  // no speaker: an AmbiX component or an unknown position
};

using SpeakerLayout = std::span<const int>;

// One row of output-channel gains per source channel.
using GainMatrix = std::vector<std::vector<float>>;

// Direction of a role: L +30, R -30, C 0, Ls +110, Rs -110, Lrs +150, Rrs -150 degrees at ear
// level; Ltf +45, Rtf -45, Ltr +135, Rtr -135 degrees at 36 degrees up. False (and zeros) for LFE,
// AmbiX components and any other value.
bool SpeakerDirection(int role, float& azimuth, float& elevation);

// Roles 8..11.
bool IsHeightRole(int role);

// Whether the layout has a height speaker.
bool LayoutHasHeight(SpeakerLayout layout);

// Index of the first channel with the role, or -1.
int FindRoleChannel(SpeakerLayout layout, int role);

// Output formats of the monitor and the exports.
enum OutputFormat : int {
    kOutputStereo = 0,
    kOutput51 = 1,
    kOutput714 = 2,
    kOutputAmbix = 3,
    kOutput71 = 4,
};

// One row of the output format table, which the monitor mixes and the exports share.
struct OutputFormatRow {
    const char* name;       // display name, also the channel layout text of exported files
    uint32_t channelMask;   // WAVE_FORMAT_EXTENSIBLE speaker mask; 0 when the format has none
    SpeakerLayout roles;    // role of each channel in channel order; its size is the channel count
    bool isAmbiX;           // first-order AmbiX components W, Y, Z, X (SN3D)
    bool extensible;        // written as WAVE_FORMAT_EXTENSIBLE with channelMask (unless AmbiX)
};

// The row of an output format; any unknown value reads as Stereo. Stereo "Stereo" 0x3 L R; 5.1
// "5.1" 0x3F L R C LFE Ls Rs; 7.1.4 "7.1.4" without a mask, the 7.1 roles and Ltf Rtf Ltr Rtr, not
// extensible; AmbiX "AmbiX" four components; 7.1 "7.1" 0x63F adds Lrs Rrs to 5.1.
const OutputFormatRow& OutputFormatDescription(int format);

// The channel roles of an output format's row.
SpeakerLayout OutputFormatLayout(int format);
