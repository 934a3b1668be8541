/*
 * Finds sets of mono files that together make one multichannel sound, and words the channel label
 * shown for a library file. GroupMultiMonoFiles resets each row and collects candidates by their
 * name suffix; GroupMultiMonoCandidates then gathers them by folder and base name and marks the
 * rows of a set that passes its checks. The label path is separate: a lookup by path rebuilds the
 * library's index when it is dirty, settles a layout class and turns it into text.
 */
#include "library/records/multi_mono_groups.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <string_view>
#include <utility>

#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"
#include "foundation/path_parts.h"
#include "foundation/quick_file_hash.h"
#include "library/records/sound_library.h"

namespace {

// The position in this table is the channel number that ParseChannelSuffix returns, so reordering
// it renumbers the channels. An entry longer than three letters would never match, as the parser
// looks no further back.
constexpr const char* kChannelSuffixes[12] = {"L",   "R",   "C",   "LFE", "LS",  "RS",
                                              "LRS", "RRS", "LTF", "RTF", "LTR", "RTR"};

std::uint64_t GroupIdentity(const std::string& key) {
    std::uint64_t hash = HashBytesFnv1a(kQuickHashBasis, reinterpret_cast<const std::uint8_t*>(key.data()),
                                        key.size());
    // A groupHash of 0 marks an ungrouped row, so a key that happens to hash to 0 takes 1 instead.
    return hash == 0 ? 1 : hash;
}

struct GroupMember {
    std::size_t row;
    int channel;
};

}  // namespace

int ParseChannelSuffix(const std::string& stem, std::string& base) {
    // Only the last separator counts, and no suffix of the table is longer than three letters: a
    // separator further back than the last four bytes leaves a suffix too long.
    std::size_t sep = std::string::npos;
    for (std::size_t i = stem.size(); i > 0 && stem.size() - i < 4; --i) {
        const char c = stem[i - 1];
        if (c == '.' || c == '_' || c == '-') {
            sep = i - 1;
            break;
        }
    }
    // Rejects a stem without a separator near its end, one that starts with it ("_L" has no base
    // name) and one that ends with it ("Rain_" has no suffix).
    if (sep == std::string::npos || sep == 0 || sep + 1 >= stem.size()) return -1;
    // Upper-cased on the stack.
    const std::size_t length = stem.size() - sep - 1;
    // Three bytes are enough because the search stops at the fourth byte from the end: "Rain_lfe"
    // has its separator at 4, so length is 8 - 4 - 1 = 3 and the result is channel 3 with base
    // "Rain".
    char upper[3] = {};
    for (std::size_t i = 0; i < length; ++i) {
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(stem[sep + 1 + i])));
    }
    const std::string_view suffix(upper, length);
    for (int channel = 0; channel < 12; ++channel) {
        if (suffix == kChannelSuffixes[channel]) {
            base = stem.substr(0, sep);
            return channel;
        }
    }
    return -1;
}

bool FindMultiMonoCandidate(const LibraryFile& row, std::size_t index, MultiMonoCandidate& candidate) {
    if (row.channels != 1) return false;
    std::string base;
    const int channel = ParseChannelSuffix(row.name, base);
    if (channel < 0) return false;
    candidate.row = index;
    candidate.channel = channel;
    // The line break keeps folder and base name apart within the key, so equal names in different
    // folders do not meet. The separator before the suffix is not part of the key: Rain_L and
    // Rain-R in one folder share a set.
    candidate.key = PathParent(row.path) + "\n" + base;
    return true;
}

void GroupMultiMonoFiles(std::vector<LibraryFile>& rows) {
    std::vector<MultiMonoCandidate> candidates;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        LibraryFile& row = rows[i];
        row.groupHash = 0;
        row.groupChannel = -1;
        MultiMonoCandidate candidate;
        if (FindMultiMonoCandidate(row, i, candidate)) candidates.push_back(std::move(candidate));
    }
    GroupMultiMonoCandidates(rows, candidates);
}

// Candidates refer to rows by index, so the vector must not be reordered or shortened between
// finding them and this call. Their channels must lie in 0..11, since they index `seen`.
void GroupMultiMonoCandidates(std::vector<LibraryFile>& rows, std::vector<MultiMonoCandidate>& candidates) {
    std::map<std::string, std::vector<GroupMember>> groups;
    for (MultiMonoCandidate& candidate : candidates) {
        groups[std::move(candidate.key)].push_back({candidate.row, candidate.channel});
    }
    for (const auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        const LibraryFile& first = rows[members[0].row];
        const long long rate = std::llround(static_cast<double>(first.sampleRate));
        // Length is compared in whole sample frames, which absorbs small rounding in the stored
        // duration: 2.0 s at 48000 Hz gives 96000.
        const long long length =
            std::llround(static_cast<double>(first.duration) * static_cast<double>(first.sampleRate));
        if (rate < 1 || length < 1) continue;
        bool accepted = true;
        bool seen[12] = {};
        for (const GroupMember& member : members) {
            const LibraryFile& row = rows[member.row];
            const long long memberRate = std::llround(static_cast<double>(row.sampleRate));
            const long long memberLength =
                std::llround(static_cast<double>(row.duration) * static_cast<double>(row.sampleRate));
            // One misfit rejects the whole set, not just that row. Rain_L and Rain-L in one folder
            // both claim channel 0 of the same key, so neither they nor a matching Rain_R are
            // grouped.
            if (memberRate != rate || memberLength != length || seen[member.channel]) {
                accepted = false;
                break;
            }
            seen[member.channel] = true;
        }
        if (!accepted) continue;
        const std::uint64_t identity = GroupIdentity(key);
        for (const GroupMember& member : members) {
            rows[member.row].groupHash = identity;
            rows[member.row].groupChannel = member.channel;
        }
    }
}

int ChannelLayoutClass(int channels, const ChannelRoles& roles) {
    // Tested before the count, so a four-channel ambisonic file is not taken for quad.
    if (roles.ambisonic) return kLayoutAmbisonic;
    if (channels <= 0) return kLayoutUnrecognised;
    // Returns the count itself as the class, which relies on classes 1 and 2 being mono and
    // stereo, as in the label table.
    if (channels == 1 || channels == 2) return channels;
    if (!roles.hasLayout) return kLayoutUnrecognised;
    switch (channels) {
        case 3: return kLayoutLCR;
        case 4: return kLayoutQuad;
        case 5: return kLayout50;
        case 6: return kLayout51;
        case 8: return kLayout71;
        case 10: return kLayout712;
        case 12: return kLayout714;
        default: return kLayoutUnrecognised;
    }
}

std::string ChannelLayoutLabel(int layoutClass, int channels) {
    static constexpr const char* kLabels[11] = {nullptr, "mono", "stereo", "LCR",   "quad",     "5.0",
                                                "5.1",   "7.1",  "7.1.2",  "7.1.4", "ambisonic"};
    // The range test also keeps the null entry at index 0 from being turned into a string. Six
    // channels without a recognised layout give "6ch".
    if (layoutClass >= 1 && layoutClass <= 10) return kLabels[layoutClass];
    char text[24];
    std::snprintf(text, sizeof(text), "%dch", channels < 0 ? 0 : channels);
    return text;
}

void RebuildFileInfoIndex(SoundLibrary& library) {
    if (!library.fileInfoDirty) return;
    library.fileInfo.clear();
    for (const LibraryPalette& palette : library.palettes) {
        for (const LibraryFile& file : palette.files) {
            // When two palettes hold the same path, the later one in library order wins.
            library.fileInfo[file.path] = {file.channels, file.layoutClass, file.groupHash, file.groupChannel};
        }
    }
    library.fileInfoDirty = false;
}

std::string GetFileChannelLabel(SoundLibrary& library, const std::string& path) {
    if (path.empty()) return "";
    RebuildFileInfoIndex(library);
    const auto it = library.fileInfo.find(path);
    if (it == library.fileInfo.end()) return "";
    const int channels = it->second.channels;
    const int interpret = GetFileChannelInterpret(path);
    if (interpret == kInterpretAmbisonic) return "ambisonic";
    if (interpret == kInterpretDiscrete) return std::to_string(channels) + "ch";
    int layoutClass = it->second.layoutClass;
    // The class stored with the row serves unless it was never determined or the user's surround
    // reading overrides it; then it is worked out anew from the count and the current fallback
    // channel order.
    if (layoutClass == kLayoutUndetermined || interpret == kInterpretSurround) {
        layoutClass = ChannelLayoutClass(
            channels, ResolveChannelRoles(nullptr, channels, channelOrderFallback.load(), interpret));
    }
    return ChannelLayoutLabel(layoutClass, channels);
}
