/*
 * Turns column lists into the clip records and the session that the AAF writer takes. Each public
 * function gathers its arguments in a ClipLists, zips that into clips, puts the values that hold
 * for the whole timeline into a session, and calls the overload of its own name that takes these.
 * The essence paths set the number of clips; surplus entries in other lists are ignored. The
 * bundle holds references, so it must not outlive the call whose arguments it points to.
 */
#include "support/aaf_clip_lists.h"

namespace {

// T is deduced from both the list and the fallback, and a plain 0 is an int; calls with such a
// literal therefore name T themselves.
template <typename T>
T ListItem(const std::vector<T>& list, std::size_t k, T fallback) {
    return k < list.size() ? list[k] : fallback;
}

// Filled by position in braces, and several neighbours have the same type: swapping positions with
// lengths, or fadeIns with fadeOuts, would still compile and only show in the written file. A new
// member has to be added at the same place in both initialisers below.
struct ClipLists {
    const std::vector<std::string>& essencePaths;
    const std::vector<std::string>& sourceNames;
    const std::vector<std::int64_t>& positions;
    const std::vector<std::int64_t>& lengths;
    const std::vector<std::int64_t>& sourceOffsets;
    const std::vector<std::int64_t>& essenceLengths;
    const std::vector<std::int32_t>& tracks;
    const std::vector<std::int32_t>& fadeIns;
    const std::vector<std::int32_t>& fadeOuts;
    const std::vector<AafVolumeEnvelope>& volumeEnvelopes;
    const std::vector<float>& gains;
    const AafChannelLayout& layout;
};

// Each list is looked up on its own, so they may differ in length: with three paths and gains
// {0.5}, clip 0 gets gain 0.5 and clips 1 and 2 get 1.0.
std::vector<AafClip> ZipClips(const ClipLists& lists) {
    std::vector<AafClip> clips(lists.essencePaths.size());
    for (std::size_t k = 0; k < clips.size(); ++k) {
        AafClip& clip = clips[k];
        clip.essencePath = lists.essencePaths[k];
        // The path has to be set before this line, because it is the fallback for the name.
        clip.sourceName = ListItem(lists.sourceNames, k, clip.essencePath);
        clip.position = ListItem<std::int64_t>(lists.positions, k, 0);
        clip.length = ListItem<std::int64_t>(lists.lengths, k, 0);
        clip.sourceOffset = ListItem<std::int64_t>(lists.sourceOffsets, k, 0);
        clip.essenceLength = ListItem<std::int64_t>(lists.essenceLengths, k, 0);
        clip.track = ListItem<std::int32_t>(lists.tracks, k, 0);
        clip.fadeIn = ListItem<std::int32_t>(lists.fadeIns, k, 0);
        clip.fadeOut = ListItem<std::int32_t>(lists.fadeOuts, k, 0);
        clip.envelope = ListItem(lists.volumeEnvelopes, k, AafVolumeEnvelope{});
        clip.gain = ListItem(lists.gains, k, 1.0f);
        // With no groups given, every clip gets its own index and so stands alone in its group.
        clip.group = ListItem(lists.layout.clipGroups, k, static_cast<std::int64_t>(k));
        clip.channel = ListItem<std::int32_t>(lists.layout.clipChannels, k, 0);
    }
    return clips;
}

// The channel layout is used in two places: its per-clip lists go into the clips above, its track
// map and switch into the session here.
AafSession MakeSession(const std::vector<std::string>& trackNames, std::int32_t sampleRate,
                       const std::vector<AafMarker>& markers, const AafChannelLayout& layout, float fps,
                       float startSeconds) {
    AafSession session;
    session.trackNames = trackNames;
    session.sampleRate = sampleRate;
    session.markers = markers;
    session.trackChannels = layout.trackChannels;
    session.multichannelTracks = layout.enabled;
    session.fps = fps;
    session.startSeconds = startSeconds;
    return session;
}

}  // namespace

bool WriteAafSimple(const std::string& aafPath, const std::vector<std::string>& essencePaths,
                    const std::vector<std::string>& sourceNames, const std::vector<std::int64_t>& positions,
                    const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& essenceLengths,
                    const std::vector<std::int32_t>& tracks, const std::vector<std::string>& trackNames,
                    std::int32_t sampleRate, const std::vector<AafMarker>& markers,
                    const std::vector<AafVolumeEnvelope>& volumeEnvelopes, const std::vector<float>& gains,
                    const AafChannelLayout& channelLayout, float fps, float startSeconds) {
    // Empty lists make the zip fall back to 0, so every clip starts at the beginning of its source
    // and has no fades.
    const std::vector<std::int64_t> noOffsets;
    const std::vector<std::int32_t> noFades;
    const ClipLists lists{essencePaths, sourceNames, positions, lengths, noOffsets, essenceLengths,
                          tracks,       noFades,     noFades,   volumeEnvelopes, gains, channelLayout};
    std::string error;
    // The second argument is a list of AafClip, so this picks the record overload and doesn't call
    // itself. The error text stays in this function; the caller learns only success or failure.
    return WriteAafSimple(aafPath, ZipClips(lists),
                          MakeSession(trackNames, sampleRate, markers, channelLayout, fps, startSeconds), error);
}

bool WriteAafWithHandles(const std::string& aafPath, const std::vector<std::string>& essencePaths,
                         const std::vector<std::string>& sourceNames, const std::vector<std::int64_t>& positions,
                         const std::vector<std::int64_t>& lengths, const std::vector<std::int64_t>& sourceOffsets,
                         const std::vector<std::int64_t>& essenceLengths, const std::vector<std::int32_t>& tracks,
                         const std::vector<std::string>& trackNames, std::int32_t sampleRate,
                         const std::vector<std::int32_t>& fadeIns, const std::vector<std::int32_t>& fadeOuts,
                         const std::vector<AafMarker>& markers, const std::vector<AafVolumeEnvelope>& volumeEnvelopes,
                         const std::vector<float>& gains, const AafChannelLayout& channelLayout, float fps,
                         float startSeconds) {
    // Same order as in the struct, here with real offsets and fades in the places that are empty
    // above.
    const ClipLists lists{essencePaths, sourceNames, positions, lengths, sourceOffsets, essenceLengths,
                          tracks,       fadeIns,     fadeOuts,  volumeEnvelopes, gains, channelLayout};
    std::string error;
    return WriteAafWithHandles(aafPath, ZipClips(lists),
                               MakeSession(trackNames, sampleRate, markers, channelLayout, fps, startSeconds), error);
}
