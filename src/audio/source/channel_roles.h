#pragma once
// Which speaker each channel of a source file feeds, from the file's channel map, the user's
// interpretation of the file and the channel count.

#include <sndfile.h>

#include <vector>

#include "audio/dsp/speaker_roles.h"

struct ChannelRoles {
    std::vector<int> roles;   // one SpeakerRole per file channel
    bool ambisonic = false;   // B-format sound field
    bool hasLayout = false;   // place or downmix the channels by `roles`
    bool fromFileMap = false; // the roles came from the file's own channel map
    bool discrete = false;    // independent mono sounds
};

// `file` may be null; its channel map (and a B-format flag of WAVEX) is read when given.
// `channelOrder` 1 selects the film order for files without a map; `interpret` is a ChannelInterpret.
ChannelRoles ResolveChannelRoles(SNDFILE* file, int channels, int channelOrder, int interpret);

// The same rules with the channel map already read (null when the file has none) and whether the
// file declares itself B-format. `map` holds libsndfile SF_CHANNEL_MAP_* values, one per channel.
ChannelRoles ResolveChannelRolesFromMap(const std::vector<int>* map, bool declaredBFormat, int channels,
                                        int channelOrder, int interpret);

// The role of one libsndfile channel-map value; kRoleNone for positions without a speaker here.
int SpeakerRoleOfChannelMapValue(int mapValue);
