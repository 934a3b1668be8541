/*
 * Answers questions about speaker roles and output formats from constant tables. A format number
 * selects a row, whose role list is the layout that the search functions walk; a role number then
 * indexes the direction table. Nothing here changes after initialisation, and the layouts are
 * views, not copies.
 */
#include "audio/dsp/speaker_roles.h"

#include <algorithm>
#include <numbers>

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

struct Direction {
    bool present;
    float azimuthDegrees;
    float elevationDegrees;
};

// Indexed by role, so the order must follow SpeakerRole; the absent entry at 3 is kRoleLFE.
constexpr Direction kDirections[12] = {
    {true, 30.0f, 0.0f},   {true, -30.0f, 0.0f},  {true, 0.0f, 0.0f},     {false, 0.0f, 0.0f},
    {true, 110.0f, 0.0f},  {true, -110.0f, 0.0f}, {true, 150.0f, 0.0f},   {true, -150.0f, 0.0f},
    {true, 45.0f, 36.0f},  {true, -45.0f, 36.0f}, {true, 135.0f, 36.0f},  {true, -135.0f, 36.0f},
};

}  // namespace

bool SpeakerDirection(int role, float& azimuth, float& elevation) {
    azimuth = 0.0f;
    elevation = 0.0f;
    // The range test must come first, as it guards the table index; kRoleNone, 12, fails it.
    if (role < 0 || role >= 12 || !kDirections[role].present) return false;
    azimuth = kDirections[role].azimuthDegrees * kDegrees;
    elevation = kDirections[role].elevationDegrees * kDegrees;
    return true;
}

bool IsHeightRole(int role) { return role >= kRoleLtf && role <= kRoleRtr; }

bool LayoutHasHeight(SpeakerLayout layout) { return std::any_of(layout.begin(), layout.end(), IsHeightRole); }

int FindRoleChannel(SpeakerLayout layout, int role) {
    const auto it = std::find(layout.begin(), layout.end(), role);
    return it == layout.end() ? -1 : static_cast<int>(it - layout.begin());
}

const OutputFormatRow& OutputFormatDescription(int format) {
    // The role arrays are static because the rows hold only spans of them, which callers may keep
    // after the call returns.
    static constexpr int kStereo[] = {kRoleL, kRoleR};
    static constexpr int k51[] = {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs};
    static constexpr int k714[] = {kRoleL,   kRoleR,   kRoleC,   kRoleLFE, kRoleLs,  kRoleRs,
                                   kRoleLrs, kRoleRrs, kRoleLtf, kRoleRtf, kRoleLtr, kRoleRtr};
    // Four placeholders give the format its channel count of 4, while a search for a real speaker
    // role finds nothing.
    static constexpr int kAmbix[] = {kRoleNone, kRoleNone, kRoleNone, kRoleNone};
    static constexpr int k71[] = {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs, kRoleLrs, kRoleRrs};
    // Indexed by OutputFormat.
    static const OutputFormatRow kRows[] = {
        {"Stereo", 0x3u, kStereo, false, true},
        {"5.1", 0x3Fu, k51, false, true},
        {"7.1.4", 0x0u, k714, false, false},
        {"AmbiX", 0x0u, kAmbix, true, true},
        {"7.1", 0x63Fu, k71, false, true},
    };
    constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));
    return kRows[format >= 0 && format < kRowCount ? format : kOutputStereo];
}

SpeakerLayout OutputFormatLayout(int format) { return OutputFormatDescription(format).roles; }
