/*
 * Turns one exported layer into single-channel essence files and the clip records that point into
 * them, by one of several treatments. A treatment first tests the layer and the export options,
 * then takes samples from the source file or the Voice, writes one file per channel and appends
 * clips only for files that were written. Returning false passes the layer on, so a treatment that
 * gives up leaves no clips of its own behind. The layer context must be filled beforehand; the
 * clip list, the track plan and the list of partial files belong to the whole run.
 */
#include "aaf/write/aaf_export_run.h"

#include <algorithm>
#include <cstdio>

#include "aaf/write/aaf_export.h"
#include "audio/mix/mix_engine.h"
#include "audio/render/spatial_placement.h"
#include "audio/source/render_preferences.h"
#include "export/plan/channel_conform.h"
#include "export/render/output_format_info.h"
#include "export/wav/export_failure.h"

namespace {

// An amplitude factor, 10^(-10/20). It is used only where ComputeChannelConform sets lfe;
// otherwise the send stays 0.
constexpr float kLfeSend = 0.3162278f;   // -10 dB

// One file a multichannel treatment wrote, appended as a segment once all of them are written.
struct WrittenChannel {
    std::string path;
    std::string name;
    // Index on the AAF track, which can differ from the order in which the files are written.
    int channel = 0;
    int64_t length = 0;
    // Samples in the file before the layer's start; they become the clip's source offset.
    int64_t pre = 0;
};

}  // namespace

// Clips are appended channel by channel as the files succeed, so a failure part-way has to be
// undone: the clip list is cut back to its size on entry and the files already written go to
// partialFiles. Without the cut, the treatment that takes the layer next would add a second set of
// clips beside the first.
bool AafExportRun::ExportSourceFillChannels() {
    const Layer& l = *layer;
    if (!a.sourceChannels || !a.fillVirtual || l.procMode != kProcFill || voice->fillChunkCount < 1 ||
        l.filepath.empty()) {
        return false;
    }
    std::vector<std::vector<float>> source;
    if (!PrepareFill(true, false, source)) return false;
    const ChannelRoles roles = ReadSourceChannelLayout(l.filepath);
    const std::size_t before = clips.size();
    std::vector<std::string> written;
    for (std::size_t c = 0; c < source.size(); ++c) {
        const int ci = static_cast<int>(c);
        const std::string name = AafEssenceFileName(tag, layerIndex, clipName, ChannelSuffix(roles, ci), true);
        std::string path;
        if (!Write(name, source[c], FillEssenceStart(), nullptr, path)) {
            CutClipsBack(before);
            std::printf("[Export] source-native fill fan-out failed mid-channel - rolled back, falling through\n");
            partialFiles.insert(partialFiles.end(), written.begin(), written.end());
            return false;
        }
        written.push_back(path);
        // The source's channel index is the default. On a multichannel track the channel's role is
        // looked up in the order for the track's width, and a negative result keeps the index. The
        // size test is needed because the layout may list fewer roles than the source has
        // channels.
        int channel = ci;
        if (multichannel && c < roles.roles.size()) {
            const int position = ChannelOrderIndex(roles.roles[c], TrackWidth());
            if (position >= 0) channel = position;
        }
        AppendFillClips(path, name, channel);
    }
    return true;
}

// ReadRegion in mode 0 supplies the source's channels with their handles. Each clip is given the
// whole file's length and pre as its source offset: with pre = 4800, sample 4800 of the file plays
// at the layer's start.
bool AafExportRun::ExportSourceChannels() {
    const Layer& l = *layer;
    if (!a.sourceChannels || l.procMode == kProcFill || l.procMode == kProcAlloy || l.filepath.empty()) return false;
    std::vector<std::vector<float>> source;
    int pre = 0;
    double fileStart = 0.0;
    if (!ReadRegion(0, source, pre, fileStart)) return false;
    const ChannelRoles roles = ReadSourceChannelLayout(l.filepath);
    for (std::size_t c = 0; c < source.size(); ++c) {
        const int ci = static_cast<int>(c);
        const std::string name = AafEssenceFileName(tag, layerIndex, clipName, ChannelSuffix(roles, ci), false);
        std::string path;
        // A failed write drops this channel alone. The others keep their clips and the layer still
        // counts as taken, unlike the fill above, which is all or nothing.
        if (!Write(name, source[c], fileStart, nullptr, path)) continue;
        int channel = ci;
        if (multichannel && c < roles.roles.size()) {
            const int position = ChannelOrderIndex(roles.roles[c], TrackWidth());
            if (position >= 0) channel = position;
        }
        AppendLayerClip(path, name, static_cast<int64_t>(source[c].size()), pre, channel);
    }
    return true;
}

// Both branches write all their files before the first clip is appended. A failed write can
// therefore delete the files and return false with the clip list untouched.
bool AafExportRun::ExportDeclaredSurround() {
    const Layer& l = *layer;
    if (a.sourceChannels || a.layout == nullptr) return false;
    const auto out = outputs.find(l.track);
    if (out == outputs.end() || !out->second.declared) return false;
    const int format = out->second.declaredFormat;
    if (format != kFormat51 && format != kFormat71) return false;
    const int width = GetChannelFormatWidth(format);
    const OutputFormatInfo info = GetOutputFormatInfo(width < 8 ? kOutput51 : (width < 12 ? kOutput71 : kOutput714));
    // Limits the channels to those that both the declared format and the output layout have, which
    // keeps the indexes into channelOrder valid.
    const int n = std::min(width, info.channelCount());
    const int trackWidth = TrackWidth();
    std::vector<WrittenChannel> records;
    std::vector<std::string> files;

    // The comp's own channels are used only if each has a role; the equal sizes are what make
    // channelRoles[c] valid below. A comp that fails this test is placed by gains further down,
    // like any other layer.
    const bool ownRender = l.foldState == kFoldComp && voice->hasChannelData && !voice->channelsAmbix &&
                           !voice->channelData.empty() && voice->channelRoles.size() == voice->channelData.size();
    if (ownRender) {
        float lfe = 0.0f;
        if (a.withHandles) {
            // The first folded member of this comp decides whether the handles get an LFE send;
            // the search stops there whatever the answer.
            for (const Layer& member : layers) {
                if (member.foldState == kFoldFolded && member.foldIndex == layerIndex) {
                    if (ComputeChannelConform(member, format).lfe) lfe = kLfeSend;
                    break;
                }
            }
        }
        CompHandles handles;
        if (a.withHandles) {
            handles = RenderCompHandles(layers, layerIndex, *voice, engine, a.sampleRate, a.handleDuration, lfe);
        }
        const int frames = voice->frameCount;
        // Each file is head handle, body, tail handle. With 48000 frames and handles of 4800
        // samples each, total is 57600, the body starts at 4800 and the tail at 52800, and the
        // file's start time lies 4800 samples before the layer.
        const int64_t total = static_cast<int64_t>(frames) + handles.preLength + handles.postLength;
        const double fileStart = EssenceStart(handles.preLength);
        ChannelRoles renderRoles;
        renderRoles.roles = voice->channelRoles;
        bool failed = false;
        for (std::size_t c = 0; c < voice->channelData.size(); ++c) {
            const int role = voice->channelRoles[c];
            // pos is the channel's place in the format's order, found by role; a role the format
            // lacks keeps the Voice's own index, and a place at or past n gets no file. The
            // handles are indexed by pos but the body by c, so the two must not be interchanged.
            int pos = static_cast<int>(c);
            for (int k = 0; k < info.channelCount(); ++k) {
                if (info.channelOrder[static_cast<std::size_t>(k)] == role) {
                    pos = k;
                    break;
                }
            }
            if (pos >= n) continue;
            // Starting from zeros leaves silence where a handle channel is missing or the Voice's
            // data is shorter than frames.
            std::vector<float> samples(static_cast<std::size_t>(total), 0.0f);
            const std::size_t p = static_cast<std::size_t>(pos);
            if (p < handles.preChannels.size()) {
                std::copy(handles.preChannels[p].begin(), handles.preChannels[p].end(), samples.begin());
            }
            const std::vector<float>& data = voice->channelData[c];
            // Longer data is cut at frames so that the body cannot run into the tail handle.
            const std::size_t body = std::min<std::size_t>(data.size(), static_cast<std::size_t>(frames));
            std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(body),
                      samples.begin() + handles.preLength);
            if (p < handles.postChannels.size()) {
                std::copy(handles.postChannels[p].begin(), handles.postChannels[p].end(),
                          samples.begin() + handles.preLength + frames);
            }
            const std::string name =
                AafEssenceFileName(tag, layerIndex, clipName, ChannelSuffix(renderRoles, static_cast<int>(c)), false);
            std::string path;
            if (!Write(name, samples, fileStart, nullptr, path)) {
                failed = true;
                break;
            }
            files.push_back(path);
            records.push_back({path, name, ChannelOrderIndexOr(role, pos, multichannel, trackWidth), total,
                               handles.preLength});
        }
        if (!failed) {
            for (const WrittenChannel& r : records) AppendLayerClip(r.path, r.name, r.length, r.pre, r.channel);
            return true;
        }
        RemoveTempFiles(files);
        return false;
    }

    // From here on the layer's mono or stereo signal is spread over the format's channels by a
    // gain matrix. The signal is the source region with handles where that is allowed and
    // readable; fills, alloys, comps and exports without handles use the Voice's render.
    std::vector<float> left;
    std::vector<float> right;
    int64_t frames = voice->frameCount;
    int pre = 0;
    double fileStart = EssenceStart(0);
    const bool voiceStereo = voice->stereo && !voice->right.empty();
    bool stereoSource = voiceStereo;
    bool fromSource = false;
    if (a.withHandles && l.procMode != kProcFill && l.procMode != kProcAlloy && l.foldState != kFoldComp &&
        !l.filepath.empty()) {
        std::vector<std::vector<float>> region;
        // Mode 1 is used for left and right, mode 2 for a single channel. The choice follows the
        // Voice and not l.fmt, because the gains below are computed for the Voice's own channels.
        // The mixing loop indexes right up to left's size, so both must come back equally long.
        if (ReadRegion(voiceStereo ? 1 : 2, region, pre, fileStart)) {
            left = std::move(region[0]);
            if (voiceStereo) right = std::move(region[1]);
            frames = static_cast<int64_t>(left.size());
            fromSource = true;
        }
    }
    if (!fromSource) {
        // ReadRegion takes these by reference, so they are set again in case it changed them
        // before failing.
        pre = 0;
        fileStart = EssenceStart(0);
        const std::size_t count = static_cast<std::size_t>(voice->frameCount);
        // Each side is cut or padded with zeros to frameCount, so the mixing loop can index it
        // without a bounds check.
        left.assign(voice->left.begin(), voice->left.begin() + static_cast<std::ptrdiff_t>(std::min(count, voice->left.size())));
        left.resize(count, 0.0f);
        if (voiceStereo) {
            right.assign(voice->right.begin(),
                         voice->right.begin() + static_cast<std::ptrdiff_t>(std::min(count, voice->right.size())));
            right.resize(count, 0.0f);
        }
        frames = voice->frameCount;
    }
    const float lfe = ComputeChannelConform(l, format).lfe ? kLfeSend : 0.0f;
    GainMatrix gains;
    SpatialiseVoice(gains, *voice, stereoSource, info.layout(), spatialAmount.load(std::memory_order_relaxed), lfe);
    ChannelRoles outputRoles;
    outputRoles.roles = info.channelOrder;
    bool failed = false;
    for (int k = 0; k < n; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        // A gain the matrix does not hold counts as 0. A channel whose gains are both 0 is still
        // written, as silence, so the track gets a file for each of the n channels.
        const float gL = !gains.empty() && kk < gains[0].size() ? gains[0][kk] : 0.0f;
        const float gR = stereoSource && gains.size() >= 2 && kk < gains[1].size() ? gains[1][kk] : 0.0f;
        std::vector<float> channel(static_cast<std::size_t>(frames), 0.0f);
        if (gL != 0.0f || gR != 0.0f) {
            for (std::size_t s = 0; s < channel.size(); ++s) {
                // With gains 0.5 and 0.25, samples 0.8 and 0.4 give 0.4 + 0.1 = 0.5. For a mono
                // Voice right is empty and gR is 0, so right is not read.
                channel[s] = gL * left[s] + (gR != 0.0f ? gR * right[s] : 0.0f);
            }
        }
        const std::string name = AafEssenceFileName(tag, layerIndex, clipName, ChannelSuffix(outputRoles, k), false);
        std::string path;
        if (!Write(name, channel, fileStart, nullptr, path)) {
            failed = true;
            break;
        }
        files.push_back(path);
        const int role = info.channelOrder[kk];
        // Without a multichannel track, or when the lookup gives a negative result, the clip keeps
        // the format's index k.
        const int position = multichannel ? ChannelOrderIndex(role, width) : -1;
        records.push_back({path, name, position >= 0 ? position : k, frames, pre});
    }
    if (!failed) {
        for (const WrittenChannel& r : records) AppendLayerClip(r.path, r.name, r.length, r.pre, r.channel);
        return true;
    }
    RemoveTempFiles(files);
    return false;
}

// The layer's format, not the Voice's, decides between one file and an L/R pair. Both files of a
// pair are written before either gets clips, so nothing has to be cut back when the right one
// fails.
bool AafExportRun::ExportVirtualFill() {
    const Layer& l = *layer;
    if (!a.fillVirtual || l.procMode != kProcFill || voice->fillChunkCount < 1 || l.filepath.empty()) return false;
    const bool stereoLayer = l.fmt != kFormatMono;
    std::vector<std::vector<float>> source;
    if (!PrepareFill(false, stereoLayer, source)) return false;
    const double start = FillEssenceStart();
    if (stereoLayer) {
        const std::string nameL = AafEssenceFileName(tag, layerIndex, clipName, ".L", true);
        const std::string nameR = AafEssenceFileName(tag, layerIndex, clipName, ".R", true);
        std::string pathL, pathR;
        if (!Write(nameL, source[0], start, nullptr, pathL)) return false;
        if (!Write(nameR, source[1], start, nullptr, pathR)) {
            // The left file is on disk but has no clip, so it is recorded as a leftover of this
            // attempt.
            partialFiles.push_back(pathL);
            return false;
        }
        AppendFillClips(pathL, nameL, 0);
        AppendFillClips(pathR, nameR, 1);
        return true;
    }
    const std::string name = AafEssenceFileName(tag, layerIndex, clipName, "", true);
    std::string path;
    if (!Write(name, source[0], start, nullptr, path)) return false;
    AppendFillClips(path, name, 0);
    return true;
}

// This treatment cannot refuse a layer: a failed write only leaves that side without a clip.
// Handles are rendered for comps alone, here with an LFE send of 0.
void AafExportRun::ExportRenderedVoice() {
    const Layer& l = *layer;
    CompHandles handles;
    if (a.withHandles && l.foldState == kFoldComp) {
        handles = RenderCompHandles(layers, layerIndex, *voice, engine, a.sampleRate, a.handleDuration, 0.0f);
    }
    const int frames = voice->frameCount;
    // The clips are given this computed length, not the size of the samples, so it must agree with
    // what ComposeHandleChannel returns.
    const int64_t total = static_cast<int64_t>(handles.preLength) + handles.postLength + frames;
    const double fileStart = EssenceStart(handles.preLength);
    const char* description = l.procMode == kProcAlloy ? l.name.c_str() : nullptr;
    const bool voiceStereo = voice->stereo && !voice->right.empty();
    if (l.fmt != kFormatMono) {
        const std::vector<float> left = ComposeHandleChannel(handles, voice->left, frames, 0);
        // On a stereo layer a mono Voice feeds both sides from its left channel, while the handles
        // still come from channels 0 and 1.
        const std::vector<float> right = ComposeHandleChannel(handles, voiceStereo ? voice->right : voice->left, frames, 1);
        const std::string nameL = AafEssenceFileName(tag, layerIndex, clipName, ".L", false);
        const std::string nameR = AafEssenceFileName(tag, layerIndex, clipName, ".R", false);
        std::string path;
        if (Write(nameL, left, fileStart, description, path)) AppendLayerClip(path, nameL, total, handles.preLength, 0);
        if (Write(nameR, right, fileStart, description, path)) AppendLayerClip(path, nameR, total, handles.preLength, 1);
        return;
    }
    const std::vector<float> mono = ComposeHandleChannel(handles, voice->left, frames, 0);
    const std::string name = AafEssenceFileName(tag, layerIndex, clipName, "", false);
    std::string path;
    if (Write(name, mono, fileStart, description, path)) AppendLayerClip(path, name, total, handles.preLength, 0);
}

// The loop index serves as both suffix choice and track channel: 0 is the left or mono file, 1 the
// right. ReadRegion must therefore return left before right.
bool AafExportRun::ExportSourceRegion() {
    const Layer& l = *layer;
    const bool stereoLayer = l.fmt != kFormatMono;
    std::vector<std::vector<float>> source;
    int pre = 0;
    double fileStart = 0.0;
    if (!ReadRegion(stereoLayer ? 1 : 2, source, pre, fileStart)) return false;
    for (std::size_t c = 0; c < source.size(); ++c) {
        const std::string suffix = stereoLayer ? (c == 0 ? ".L" : ".R") : "";
        const std::string name = AafEssenceFileName(tag, layerIndex, clipName, suffix, false);
        std::string path;
        // A side that cannot be written is left out while the other keeps its clip; the layer
        // still counts as taken.
        if (Write(name, source[c], fileStart, nullptr, path)) {
            AppendLayerClip(path, name, static_cast<int64_t>(source[c].size()), pre, static_cast<int>(c));
        }
    }
    return true;
}
