/*
 * Decides what each channel of a file stands for: a speaker role, a discrete channel or an
 * ambisonic component. ResolveChannelRoles asks libsndfile for the channel map and the B-format
 * mark, then hands them to ResolveChannelRolesFromMap, which needs no file. That one tries its
 * sources in a fixed order and returns at the first that settles the matter: channel count 1, the
 * user's choice, channel count 2, the file's map, the B-format mark, and last the count tables.
 */
#include "audio/source/channel_roles.h"

#include <cstddef>

#include "audio/source/channel_interpret_map.h"

namespace {

bool IsBFormatValue(int mapValue) {
    return mapValue == SF_CHANNEL_MAP_AMBISONIC_B_W || mapValue == SF_CHANNEL_MAP_AMBISONIC_B_X ||
           mapValue == SF_CHANNEL_MAP_AMBISONIC_B_Y || mapValue == SF_CHANNEL_MAP_AMBISONIC_B_Z;
}

// The table must not be longer than the roles vector, which already has one entry per channel; the
// callers pick tables by that count.
void SetTable(ChannelRoles& result, std::initializer_list<int> table) {
    std::size_t i = 0;
    for (int role : table) result.roles[i++] = role;
    result.hasLayout = true;
}

// Roles by channel count alone, for files whose map says nothing usable.
void ApplyCountFallback(ChannelRoles& result, int channels, int channelOrder, int interpret) {
    // 9 and 16 are the channel counts of full second- and third-order ambisonics, (order + 1)
    // squared. Four channels would fit first order too, but are taken as quad below.
    if (interpret != kInterpretSurround && (channels == 9 || channels == 16)) {
        result.ambisonic = true;
        return;
    }
    if (channels == 4) {
        SetTable(result, {kRoleL, kRoleR, kRoleLs, kRoleRs});
        return;
    }
    if (channelOrder == 1) {
        switch (channels) {
            case 3: SetTable(result, {kRoleL, kRoleC, kRoleR}); break;
            case 5: SetTable(result, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs}); break;
            case 6: SetTable(result, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLFE}); break;
            case 8:
                SetTable(result, {kRoleL, kRoleC, kRoleR, kRoleLs, kRoleRs, kRoleLrs, kRoleRrs, kRoleLFE});
                break;
            // Counts without a film-order table, such as 7 or 12, keep kRoleNone throughout and
            // get no layout.
            default: break;
        }
        return;
    }
    switch (channels) {
        case 3: SetTable(result, {kRoleL, kRoleR, kRoleC}); break;
        case 5: SetTable(result, {kRoleL, kRoleR, kRoleC, kRoleLs, kRoleRs}); break;
        case 6: SetTable(result, {kRoleL, kRoleR, kRoleC, kRoleLFE, kRoleLs, kRoleRs}); break;
        case 8:
        case 10:
        case 12:
            // Uses the channel index as the role number, so these layouts depend on the numeric
            // order of the speaker roles.
            for (int c = 0; c < channels; ++c) result.roles[static_cast<std::size_t>(c)] = c;
            result.hasLayout = true;
            break;
        default: break;
    }
}

}  // namespace

// Side and rear speakers stay apart: a 5.1 map that names its surrounds rear gives Lrs and Rrs,
// not Ls and Rs.
int SpeakerRoleOfChannelMapValue(int mapValue) {
    switch (mapValue) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT: return kRoleL;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT: return kRoleR;
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER: return kRoleC;
        case SF_CHANNEL_MAP_LFE: return kRoleLFE;
        case SF_CHANNEL_MAP_SIDE_LEFT: return kRoleLs;
        case SF_CHANNEL_MAP_SIDE_RIGHT: return kRoleRs;
        case SF_CHANNEL_MAP_REAR_LEFT: return kRoleLrs;
        case SF_CHANNEL_MAP_REAR_RIGHT: return kRoleRrs;
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT: return kRoleLtf;
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: return kRoleRtf;
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return kRoleLtr;
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return kRoleRtr;
        default: return kRoleNone;
    }
}

ChannelRoles ResolveChannelRolesFromMap(const std::vector<int>* map, bool declaredBFormat, int channels,
                                        int channelOrder, int interpret) {
    ChannelRoles result;
    if (channels < 1) return result;
    result.roles.assign(static_cast<std::size_t>(channels), kRoleNone);

    // Comes before the user's choice, so a mono file is a centre channel even when set to Discrete
    // or Ambisonic.
    if (channels == 1) {
        result.roles[0] = kRoleC;
        result.hasLayout = true;
        return result;
    }
    if (interpret == kInterpretDiscrete) {
        result.discrete = true;
        return result;
    }
    if (interpret == kInterpretAmbisonic) {
        result.ambisonic = true;
        return result;
    }
    if (channels == 2) {
        result.roles[0] = kRoleL;
        result.roles[1] = kRoleR;
        result.hasLayout = true;
        return result;
    }
    // A map shorter than the channel count is ignored whole rather than applied to the first
    // channels.
    if (map != nullptr && map->size() >= static_cast<std::size_t>(channels)) {
        bool bFormat = false;
        bool anyRole = false;
        for (int c = 0; c < channels; ++c) {
            const int value = (*map)[static_cast<std::size_t>(c)];
            bFormat = bFormat || IsBFormatValue(value);
            const int role = SpeakerRoleOfChannelMapValue(value);
            result.roles[static_cast<std::size_t>(c)] = role;
            anyRole = anyRole || role != kRoleNone;
        }
        // Checked before the roles, so a single B-format entry makes the whole file ambisonic,
        // unless the user chose Surround.
        if (bFormat && interpret != kInterpretSurround) {
            result.ambisonic = true;
            result.fromFileMap = true;
            return result;
        }
        // One known role is enough to accept the map; channels it leaves unnamed keep kRoleNone.
        if (anyRole) {
            result.hasLayout = true;
            result.fromFileMap = true;
            return result;
        }
    }
    // WAVEX marks B-format by its format GUID, and libsndfile then reports no channel map.
    if (declaredBFormat && interpret != kInterpretSurround) {
        result.ambisonic = true;
        result.fromFileMap = true;
        return result;
    }
    // The roles are still all kRoleNone here, since a map with any role has returned above. Four
    // B-format channels read as Surround therefore end up as L, R, Ls, Rs.
    ApplyCountFallback(result, channels, channelOrder, interpret);
    return result;
}

ChannelRoles ResolveChannelRoles(SNDFILE* file, int channels, int channelOrder, int interpret) {
    std::vector<int> map;
    bool haveMap = false;
    bool declaredBFormat = false;
    // Mono, stereo and the user's own interpretations never look at the file.
    const bool readsFile = channels > 2 && interpret != kInterpretDiscrete && interpret != kInterpretAmbisonic;
    if (file != nullptr && readsFile) {
        map.assign(static_cast<std::size_t>(channels), 0);
        // libsndfile takes the size in bytes and answers SF_TRUE only when it has filled in the
        // map.
        haveMap = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                             static_cast<int>(map.size() * sizeof(int))) == SF_TRUE;
        declaredBFormat = sf_command(file, SFC_WAVEX_GET_AMBISONIC, nullptr, 0) == SF_AMBISONIC_B_FORMAT;
    }
    return ResolveChannelRolesFromMap(haveMap ? &map : nullptr, declaredBFormat, channels, channelOrder,
                                      interpret);
}
