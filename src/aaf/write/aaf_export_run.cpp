#include "aaf/write/aaf_export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/dsp/resample_ratio.h"
#include "audio/source/source_region_readers.h"
#include "export/wav/bwf_writers.h"
#include "export/wav/export_failure.h"
#include "provenance/embed/manifest_block.h"

namespace {

constexpr float kWholeSource = 999999.0f;

// mode 0: all channels, 1: stereo (right = left for a mono source or an empty right channel),
// 2: mono. False unless the first channel has samples.
bool ReadSourceChannels(const std::string& path, const SourceRegionRequest& request, int mode,
                        std::vector<std::vector<float>>& out, int& pre) {
    out.clear();
    pre = 0;
    if (mode == 0) {
        int channelCount = 0;
        return ReadSourceRegion(path, request, out, pre, channelCount) && !out.empty() && !out[0].empty();
    }
    if (mode == 1) {
        std::vector<float> left, right;
        bool fileStereo = false;
        if (!ReadSourceRegionStereo(path, request, left, right, pre, fileStereo) || left.empty()) return false;
        if (right.size() != left.size()) right = left;
        out.push_back(std::move(left));
        out.push_back(std::move(right));
        return true;
    }
    std::vector<float> mono;
    if (!ReadSourceRegionMono(path, request, mono, pre) || mono.empty()) return false;
    out.push_back(std::move(mono));
    return true;
}

}  // namespace

const std::string* AafExportRun::Stamped(const std::string* text) {
    if (text == nullptr) return nullptr;
    const auto [it, fresh] = stampedIXML.try_emplace(text);
    if (fresh) it->second = WithManifestPrintId(*text, identity.printId);
    return &it->second;
}

void AafExportRun::Note(const std::string& line) {
    std::printf("[AAF] %s\n", line.c_str());
    if (a.notes != nullptr) a.notes->push_back(line);
}

void AafExportRun::NameTrack(int index, const std::string& name) {
    std::vector<std::string>& trackNames = session.trackNames;
    if (index < 0) return;
    if (index >= static_cast<int>(trackNames.size())) trackNames.resize(static_cast<std::size_t>(index) + 1);
    trackNames[static_cast<std::size_t>(index)] = name;
}

bool AafExportRun::Eligible(const Layer& l) const {
    return !l.filepath.empty() && !l.muted && !IsFoldedOrDeferred(l) &&
           LayerInExportRange(l, rangeOn, a.workIn, a.workOut);
}

int AafExportRun::TrackWidth() const {
    const auto it = session.trackChannels.find(aafTrack);
    return it == session.trackChannels.end() ? 0 : it->second;
}

void AafExportRun::BuildEnvelope() {
    envelope = AafVolumeEnvelope{};
    const Layer& l = *layer;
    if (a.volumeAutomation && l.hasIntGain) {
        for (int p = 0; p < 64; ++p) {
            const double x = 255.0 * p / 63.0;
            const int k = std::clamp(static_cast<int>(x), 0, 254);
            const double v = l.intGain[k] + (l.intGain[k + 1] - l.intGain[k]) * (x - k);
            envelope.points[p] = static_cast<float>(std::clamp(v, 0.0, 1.0));
        }
        envelope.enabled = true;
    }
    if (a.volumeAutomation && l.hasFillGain) {
        if (!envelope.enabled) std::fill(std::begin(envelope.points), std::end(envelope.points), 1.0f);
        for (int p = 0; p < 64; ++p) {
            const double x = 127.0 * p / 63.0;
            const int k = std::clamp(static_cast<int>(x), 0, kFillGainPoints - 2);
            const double v = l.fillGain[k] + (l.fillGain[k + 1] - l.fillGain[k]) * (x - k);
            envelope.points[p] *= static_cast<float>(std::max(0.0, v));
        }
        envelope.enabled = true;
    }
    if (l.hasDeconGain) {
        if (!envelope.enabled) std::fill(std::begin(envelope.points), std::end(envelope.points), 1.0f);
        for (int p = 0; p < 64; ++p) {
            const double x = 31.0 * p / 63.0;
            const int k = std::clamp(static_cast<int>(x), 0, kShortCurvePoints - 2);
            envelope.points[p] *= static_cast<float>(l.deconGain[k] + (l.deconGain[k + 1] - l.deconGain[k]) * (x - k));
        }
        envelope.enabled = true;
    }
}

void AafExportRun::AppendLayerClip(const std::string& path, const std::string& sourceName, int64_t essenceLength,
                           int64_t sourceOffset, int channel) {
    AafClip clip;
    clip.essencePath = path;
    clip.sourceName = sourceName;
    clip.name = layer->name;
    clip.position = Snap(LayerSample());
    clip.length = Snap(voice->frameCount);
    clip.sourceOffset = sourceOffset - dropped;
    clip.essenceLength = essenceLength - dropped;
    clip.track = multichannel ? aafTrack : aafTrack + channel;
    clip.fadeIn = fadeInSamples;
    clip.fadeOut = fadeOutSamples;
    clip.gain = clipGain;
    clip.envelope = envelope;
    clip.group = groupKey;
    clip.channel = channel;
    clips.push_back(std::move(clip));
}

void AafExportRun::AppendFillClips(const std::string& path, const std::string& sourceName, int channel) {
    const std::size_t count = fillPieces.size();
    for (std::size_t j = 0; j < count; ++j) {
        const AafFillPiece& piece = fillPieces[j];
        const bool last = j + 1 == count;
        const int64_t position = Snap(fillStart + piece.start);
        const int64_t length = last ? fillEnd - position : Snap(piece.length);
        const int64_t offset = std::clamp<int64_t>(piece.offset, 0, std::max<int64_t>(0, fillEssenceLength - length));
        AafVolumeEnvelope chunkEnvelope = envelope;
        if (envelope.enabled && voice->frameCount > 0) {
            for (int p = 0; p < 64; ++p) {
                double u = ((p / 63.0) * static_cast<double>(piece.length) + static_cast<double>(piece.start)) /
                           voice->frameCount;
                u = std::clamp(u, 0.0, 1.0);
                const double x = u * 63.0;
                const int k = std::clamp(static_cast<int>(x), 0, 62);
                chunkEnvelope.points[p] =
                    static_cast<float>(envelope.points[k] + (envelope.points[k + 1] - envelope.points[k]) * (x - k));
            }
            chunkEnvelope.enabled = true;
        }
        AafClip clip;
        clip.essencePath = path;
        clip.sourceName = sourceName;
        clip.name = layer->name + " (chunk " + std::to_string(j + 1) + " of " + std::to_string(count) + ")";
        clip.position = position;
        clip.length = length;
        clip.sourceOffset = offset;
        clip.essenceLength = fillEssenceLength;
        clip.track = multichannel ? aafTrack : aafTrack + channel;
        clip.fadeIn = j == 0 ? fadeInSamples : 0;
        clip.fadeOut = last ? fadeOutSamples : 0;
        clip.gain = clipGain;
        clip.envelope = chunkEnvelope;
        clip.group = groupKey + static_cast<int64_t>(j);
        clip.channel = channel;
        clips.push_back(std::move(clip));
    }
}

// The Voice's fill chunks as the render plays them: chunk j enters its crossfade's length before
// the render's write position (where the chunks before it end), reading from the layer's source
// offset on. A chunk that starts past the Voice's end is never heard and is left out; the last one
// ends with the Voice. A sequence has no room for a clip that ends inside the one before it (a
// closing repeat no longer than its crossfade), so the one before ends half way into it instead:
// the two crossfade over that half, and the last chunk keeps its place and the fill's fade-out.
void AafExportRun::PlaceFillPieces() {
    fillPieces.clear();
    const int count = std::min(voice->fillChunkCount, kMaxVoiceFillChunks);
    const int64_t frames = voice->frameCount;
    const int64_t sourceBase = ToSample(layer->sourceOffset);
    int64_t written = 0;
    for (int j = 0; j < count; ++j) {
        const FillChunk& chunk = voice->fillChunks[j];
        AafFillPiece piece;
        piece.start = std::llround(static_cast<double>(written - chunk.crossfade) * chunkScale);
        piece.length = std::llround(chunk.length * chunkScale);
        piece.offset = std::llround(static_cast<double>(sourceBase + chunk.start) * chunkScale);
        written += int64_t{chunk.length} - chunk.crossfade;
        if (piece.start < 0) {  // a crossfade before the Voice's start is never heard
            piece.offset -= piece.start;
            piece.length += piece.start;
            piece.start = 0;
        }
        if (piece.length <= 0 || piece.start >= frames) continue;
        fillPieces.push_back(piece);
    }
    if (fillPieces.empty()) return;
    AafFillPiece& last = fillPieces.back();
    last.length = std::max<int64_t>(1, frames - last.start);
    for (std::size_t j = 1; j < fillPieces.size(); ++j) {
        AafFillPiece& before = fillPieces[j - 1];
        const AafFillPiece& piece = fillPieces[j];
        if (piece.start > before.start && piece.start + piece.length <= before.start + before.length) {
            before.length = std::max<int64_t>(1, piece.start + piece.length / 2 - before.start);
        }
    }
}

// The fill essence's time reference: the first piece's position less its offset, so that piece
// sits on the timeline at the essence's time reference plus its source offset.
double AafExportRun::FillEssenceStart() const {
    if (fillPieces.empty()) return std::max(0.0, EssenceStart(0));
    return std::max(0.0, EssenceStart(fillPieces.front().offset - fillPieces.front().start));
}

void AafExportRun::CutClipsBack(std::size_t size) {
    if (clips.size() > size) clips.resize(size);
}

void AafExportRun::HoldToProjectEnd(std::size_t first) {
    const int64_t past = LayerSample() + voice->frameCount - projectEndSample;
    if (past <= 0 || first >= clips.size()) return;
    const auto beyond = std::remove_if(clips.begin() + static_cast<std::ptrdiff_t>(first), clips.end(),
                                       [&](const AafClip& clip) { return clip.position >= projectEndSample; });
    clips.erase(beyond, clips.end());
    for (std::size_t k = first; k < clips.size(); ++k) {
        AafClip& clip = clips[k];
        if (clip.position + clip.length <= projectEndSample) continue;
        clip.length = projectEndSample - clip.position;
        clip.fadeOut = 0;
    }
    Note(layer->name + ": runs past the project's end - its last " + AafSpanText(past, a.sampleRate) + " are cut");
}

bool AafExportRun::Write(const std::string& fileName, const std::vector<float>& samples, double startSeconds,
                const char* description, std::string& outPath) {
    outPath = audioDir + "/" + fileName;
    if (samples.empty() || samples.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetExportFailureReason("AAF essence too long or empty: " + fileName);
        return false;
    }
    // An essence file cannot start before zero: what lies before it is left out, and the clips
    // read it that much earlier (AppendLayerClip), so they stay where the mix has them.
    const int64_t first = ToSample(startSeconds);
    dropped = std::min<int64_t>(std::max<int64_t>(0, -first), static_cast<int64_t>(samples.size()) - 1);
    return WriteBWFClipMono(outPath, samples.data() + dropped, static_cast<int32_t>(samples.size() - dropped),
                            a.sampleRate, SampleSeconds(first + dropped, a.sampleRate), description, ixml);
}

// mode 0: all channels, 1: stereo (right = left for a mono source), 2: mono. Reads the layer's region
// with the export's handles and applies the pitch ratio.
bool AafExportRun::ReadRegion(int mode, std::vector<std::vector<float>>& out, int& pre, double& fileStart) {
    const Layer& l = *layer;
    const float handle = !a.withHandles ? 0.0f : (a.handleDuration >= 0.0f ? a.handleDuration : kWholeSource);
    SourceRegionRequest request =
        CurrentSourceRegionRequest(l.filepath, l.sourceOffset, l.sourceDuration, a.sampleRate, mode == 1);
    request.preHandle = handle;
    request.postHandle = handle;
    if (!ReadSourceChannels(l.filepath, request, mode, out, pre)) return false;
    const double ratio = SemitonesToRatio(l.pitchShift);
    if (ratio != 1.0) {
        for (std::vector<float>& channel : out) ResampleBufferByRatio(channel, ratio);
        pre = static_cast<int>(pre / ratio + 0.5);
        if (out[0].empty()) return false;
    }
    fileStart = EssenceStart(pre);
    return true;
}

// Reads the whole source of a fill (all channels, stereo or mono) and sets the chunk scale, start,
// end and essence length.
bool AafExportRun::PrepareFill(bool allChannels, bool stereoLayer, std::vector<std::vector<float>>& out) {
    const Layer& l = *layer;
    SourceRegionRequest request = CurrentSourceRegionRequest(l.filepath, 0.0f, kWholeSource, a.sampleRate,
                                                             !allChannels && stereoLayer);
    int pre = 0;
    if (!ReadSourceChannels(l.filepath, request, allChannels ? 0 : (stereoLayer ? 1 : 2), out, pre)) return false;
    const double ratio = SemitonesToRatio(l.pitchShift);
    chunkScale = 1.0 / ratio;
    if (ratio != 1.0) {
        for (std::vector<float>& channel : out) ResampleBufferByRatio(channel, ratio);
        if (out[0].empty()) return false;
    }
    fillStart = Snap(LayerSample());
    fillEnd = fillStart + Snap(voice->frameCount);
    fillEssenceLength = static_cast<int64_t>(out[0].size());
    PlaceFillPieces();
    return !fillPieces.empty();
}
