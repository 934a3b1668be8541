/*
 * Small stateless rules that turn times, channel roles and names into sample positions, track
 * slots and file names. A source's header gives a list of roles, which then decides both the
 * suffix of each channel's file and its slot on a multichannel track. Names are built in stages:
 * the track tag and the clip name replace forbidden characters first, and the essence file name
 * joins such parts and only limits their length. It replaces no characters itself, so its inputs
 * must already be safe.
 */
#include "aaf/write/aaf_export_names.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sndfile_open.h"
#include "export/job/export_delivery_folder.h"

namespace {

// Counted in bytes, as std::string::size does, and for the file name alone, without its folder.
constexpr std::size_t kMaxEssenceName = 255;

}  // namespace

int64_t SnapToFrameGrid(int64_t position, bool snap, double samplesPerFrame) {
    if (!snap || !(samplesPerFrame > 0.0)) return position;
    // The grid is a whole number of samples: 1601.6 samples per frame gives multiples of 1602.
    // With a frame of 2000, position 2900 shifts to 3900 and lands on 2000, while 3000 shifts to
    // 4000 and stays there.
    const int64_t frame = static_cast<int64_t>(samplesPerFrame + 0.5);
    if (frame <= 0) return position;
    const int64_t shifted = position + frame / 2;
    return shifted - shifted % frame;
}

bool LayerInExportRange(const Layer& layer, bool rangeOn, float workIn, float workOut) {
    if (!rangeOn) return true;
    // Where the layer sounds, as the WAV kinds and the reverb take it, not where it was placed.
    const double start = LayerSoundingStart(layer);
    // Both comparisons are strict, so a layer that only touches the range is out: one sounding
    // from 8 to 10 s fails a workIn of 10.
    return workIn < start + layer.duration && start < workOut;
}

bool IsFoldedOrDeferred(const Layer& layer) { return layer.foldState == kFoldFolded || layer.foldState == 3; }

std::string ChannelSuffix(const ChannelRoles& layout, int i) {
    // Indexed by role number, so the order of the entries must match the role values.
    static const char* const kSuffixes[] = {".L",   ".R",   ".C",   ".LFE", ".Ls",  ".Rs",
                                            ".Lrs", ".Rrs", ".Ltf", ".Rtf", ".Ltr", ".Rtr"};
    if (layout.roles.size() <= 1) return std::string();
    if (i < 0 || i >= static_cast<int>(layout.roles.size())) return "." + std::to_string(i + 1);
    const int role = layout.roles[static_cast<std::size_t>(i)];
    if (role >= 0 && role < 12) return kSuffixes[role];
    return "." + std::to_string(i + 1);
}

int ChannelOrderIndex(int role, int width) {
    if (width == 2) {
        if (role == kRoleL) return 0;
        if (role == kRoleR) return 1;
        return -1;
    }
    if (width != 6 && width != 8) return -1;
    switch (role) {
        case kRoleL: return 0;
        case kRoleC: return 1;
        case kRoleR: return 2;
        case kRoleLs: return 3;
        case kRoleRs: return 4;
        // LFE takes the last slot, so it moves from 5 to 7 when the rear pair takes 5 and 6.
        case kRoleLFE: return width == 6 ? 5 : 7;
        case kRoleLrs: return width == 8 ? 5 : -1;
        case kRoleRrs: return width == 8 ? 6 : -1;
        default: return -1;
    }
}

bool IsValidChannelOrder(const ChannelRoles& layout, int width) {
    if (width != 2 && width != 6 && width != 8) return false;
    if (layout.ambisonic || static_cast<int>(layout.roles.size()) < width) return false;
    std::vector<bool> taken(static_cast<std::size_t>(width), false);
    for (int i = 0; i < width; ++i) {
        const int position = ChannelOrderIndex(layout.roles[static_cast<std::size_t>(i)], width);
        // As many distinct slots as channels means none is left empty; a second L at width 2 finds
        // slot 0 taken and fails. Roles past the width are not looked at.
        if (position < 0 || position >= width || taken[static_cast<std::size_t>(position)]) return false;
        taken[static_cast<std::size_t>(position)] = true;
    }
    return true;
}

// The fallback index can equal a slot another role maps to; slots are sure to be distinct only for
// a layout that passes IsValidChannelOrder.
int ChannelOrderIndexOr(int role, int index, bool multichannelTrack, int width) {
    if (!multichannelTrack) return index;
    const int position = ChannelOrderIndex(role, width);
    return position >= 0 ? position : index;
}

ChannelRoles ReadSourceChannelLayout(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    const int channels = file != nullptr && info.channels >= 1 ? info.channels : 1;
    // Runs even with a null file, as one channel, and before sf_close because it is handed the
    // open handle.
    ChannelRoles roles = ResolveChannelRoles(file, channels, channelOrderFallback.load(std::memory_order_relaxed),
                                             GetFileChannelInterpret(path));
    if (file != nullptr) sf_close(file);
    return roles;
}

double SemitonesToRatio(float semitones) {
    // Exactly 1.0, so that callers testing ratio != 1.0 skip resampling; 12 semitones give 2.0 and
    // -12 give 0.5.
    if (std::fabs(semitones) <= 0.01f) return 1.0;
    return std::pow(2.0, static_cast<double>(semitones) / 12.0);
}

void RemoveTempFiles(std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::error_code error;
        std::filesystem::remove(std::filesystem::u8path(file), error);
    }
    files.clear();
}

std::string AafSessionName(const std::string& baseName, const std::string& outDir) {
    return ExportSessionName(baseName, outDir);
}

std::string AafSafeName(const std::string& name) {
    std::string safe = name;
    // Working byte by byte is fine for UTF-8, whose multi-byte sequences contain no ASCII bytes.
    // Different names can become equal: "a/b" and "a:b" both give "a_b".
    for (char& c : safe) {
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': c = '_'; break;
            default: break;
        }
    }
    return safe;
}

std::string AafSourceTrackTag(const std::vector<std::string>& busNames, int group, int groupTrack) {
    const std::string bus =
        group >= 0 && group < static_cast<int>(busNames.size()) ? busNames[static_cast<std::size_t>(group)] : "T";
    return AafSafeName(bus) + std::to_string(groupTrack + 1);
}

std::string AafClipName(const std::string& layerName, const std::string& printToken, double startSeconds) {
    char time[32];
    // 12.5 s becomes "-t000012500"; starts that round to the same millisecond get the same text.
    std::snprintf(time, sizeof(time), "-t%09lld", static_cast<long long>(std::llround(1000.0 * startSeconds)));
    return AafSafeName(layerName) + " " + printToken + time;
}

std::string AafEssenceFileName(const std::string& tag, int index, const std::string& clipName,
                               const std::string& suffix, bool sourceFile) {
    char number[16];
    std::snprintf(number, sizeof(number), "_%03d_", index);
    const std::string head = tag + number + (sourceFile ? "src_" : "");
    const std::string tail = suffix + ".wav";
    std::string clip = clipName;
    if (head.size() + clip.size() + tail.size() > kMaxEssenceName) {
        // The sizes are unsigned, so the comparison keeps the subtraction from wrapping; when head
        // and tail alone fill the limit, the clip part is dropped entirely.
        const std::size_t room = kMaxEssenceName > head.size() + tail.size() ? kMaxEssenceName - head.size() - tail.size() : 0;
        std::size_t cut = std::min(room, clip.size());
        // Never split a UTF-8 sequence: back off over continuation bytes.
        while (cut > 0 && cut < clip.size() && (static_cast<unsigned char>(clip[cut]) & 0xC0) == 0x80) --cut;
        clip.resize(cut);
    }
    return head + clip + tail;
}
