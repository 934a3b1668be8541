#include "aaf/write/aaf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sndfile.h>
#include <system_error>

#include "aaf/write/aaf_composition.h"
#include "aaf/write/aaf_export_names.h"
#include "audio/dsp/resample_ratio.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/render/spatial_placement.h"
#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sndfile_open.h"
#include "audio/source/source_region_readers.h"
#include "export/plan/channel_conform.h"
#include "export/render/output_format_info.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_folder.h"
#include "export/wav/export_rollback.h"
#include "export/wav/export_targets.h"
#include "project/project_document.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/record/print_identity.h"

namespace {

namespace fs = std::filesystem;

constexpr float kLfeSend = 0.3162278f;   // -10 dB
constexpr float kWholeSource = 999999.0f;

struct OutputTrack {
    std::string name;
    bool declared = false;
    int declaredFormat = kFormatMono;
    int declaredCount = 0;
    int width = 0;              // conform plan: widest layer
    int sourceCount = 0;        // source-native plan: widest source
    ChannelRoles sourceLayout;  // of the first source that reached sourceCount
};

// One file a multichannel treatment wrote, appended as a segment once all of them are written.
struct WrittenChannel {
    std::string path;
    std::string name;
    int channel = 0;
    int64_t length = 0;
    int64_t pre = 0;
};

// One chunk of a virtual fill as the render plays it: where it starts in the Voice, how long it
// sounds and where it reads the essence (the whole source, pitch applied).
struct FillPiece {
    int64_t start = 0;   // frames after the Voice's start
    int64_t length = 0;
    int64_t offset = 0;  // into the essence
};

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

struct ProvenanceScope {
    ~ProvenanceScope() {
        pendingClipIXML = nullptr;
        ClearBextProvenance();
    }
};

struct Run {
    const AafExportArgs& a;
    const std::vector<Layer>& layers;
    const MixEngine& engine;
    const std::vector<Voice>* compVoices = nullptr;
    bool rangeOn = false;
    int64_t startOffsetSamples = 0;
    double samplesPerFrame = 0.0;
    PrintIdentity identity;
    std::string audioDir;
    std::map<const std::string*, std::string> stampedIXML;
    std::vector<ExportedFile> reverbFiles;  // listed once the AAF is in place

    std::map<int, OutputTrack> outputs;
    std::vector<std::string> trackNames;
    std::map<int, int> planTrack;
    AafClipSegments seg;
    AafChannelLayout channels;
    std::vector<AafMarker> markers;
    std::vector<std::string> partialFiles;  // channel files of treatments that gave up part-way

    // Per-layer working values.
    int layerIndex = 0;
    const Layer* layer = nullptr;
    const Voice* voice = nullptr;
    int aafTrack = 0;
    bool multichannel = false;
    int64_t groupKey = 0;
    std::string tag;
    std::string clipName;
    int32_t fadeInSamples = 0;
    int32_t fadeOutSamples = 0;
    float clipGain = 1.0f;
    AafVolumeEnvelope envelope;
    // Virtual fill.
    double chunkScale = 1.0;
    int64_t fillStart = 0;
    int64_t fillEnd = 0;
    int64_t fillEssenceLength = 0;
    std::vector<FillPiece> fillPieces;
    int64_t dropped = 0;  // samples before zero the last essence written left out

    Run(const AafExportArgs& args, const std::vector<Layer>& l, const MixEngine& e) : a(args), layers(l), engine(e) {}

    // A clip's iXML with its manifest naming the AAF's print, stamped once per text.
    const std::string* Stamped(const std::string* text) {
        if (text == nullptr) return nullptr;
        const auto [it, fresh] = stampedIXML.try_emplace(text);
        if (fresh) it->second = WithManifestPrintId(*text, identity.printId);
        return &it->second;
    }
    int64_t Snap(int64_t position) const { return SnapToFrameGrid(position, a.snapToFrames, samplesPerFrame); }
    // Times are float seconds: 2.01 s is 2.00999999 as a float, so truncating would land one sample early.
    int64_t ToSample(double seconds) const { return SecondsToNearestSample(seconds, a.sampleRate); }
    // The layer's sample on the AAF timeline (start timecode included), before any frame snap.
    int64_t LayerSample() const { return startOffsetSamples + LayerSoundingSample(*layer, a.sampleRate); }
    // The time of the first sample of an essence file whose sample `lead` plays at the layer's
    // start: its time reference is the clip's position less its source offset, so the two agree to
    // the sample. Before zero, Write leaves out the head.
    double EssenceStart(int64_t lead) const { return SampleSeconds(LayerSample() - lead, a.sampleRate); }

    void NameTrack(int index, const std::string& name) {
        if (index < 0) return;
        if (index >= static_cast<int>(trackNames.size())) trackNames.resize(static_cast<std::size_t>(index) + 1);
        trackNames[static_cast<std::size_t>(index)] = name;
    }

    bool Eligible(const Layer& l) const {
        return !l.filepath.empty() && !l.muted && !IsFoldedOrDeferred(l) &&
               LayerInExportRange(l, rangeOn, a.workIn, a.workOut);
    }

    int TrackWidth() const {
        const auto it = channels.trackChannels.find(aafTrack);
        return it == channels.trackChannels.end() ? 0 : it->second;
    }

    void CollectOutputTracks();
    void PlanSourceNative();
    void PlanConform();
    void BuildEnvelope();
    void AppendAafSegment(const std::string& path, const std::string& sourceName, int64_t essenceLength,
                          int64_t sourceOffset, int channel);
    void BuildAafClipSegments(const std::string& path, const std::string& sourceName, int channel);
    void CutListsBack(std::size_t size);
    bool Write(const std::string& fileName, const std::vector<float>& samples, double startSeconds,
               const char* description, std::string& outPath);
    bool ReadRegion(int mode, std::vector<std::vector<float>>& out, int& pre, double& fileStart);
    bool PrepareFill(bool allChannels, bool stereoLayer, std::vector<std::vector<float>>& out);
    void PlaceFillPieces();
    double FillEssenceStart() const;
    bool TreatmentA();
    bool TreatmentB();
    bool TreatmentC();
    bool TreatmentD();
    void TreatmentE();
    bool TreatmentF();
    bool Abort(ExportRollback& rollback);
    void BuildMarkers();
    void AddReverb();
};

void Run::CollectOutputTracks() {
    if (a.layout != nullptr) {
        const TrackLayout& layout = *a.layout;
        for (int b = 0; b < layout.busCount && b < kMaxBusses; ++b) {
            const Bus& bus = layout.buses[b];
            if (bus.slotCount < 1) continue;
            const int first = GetBusFirstTrack(layout, b);
            const int count = GetBusTrackCount(layout, b);
            for (int k = 0; k < count; ++k) {
                int format = 0;
                if (!GetBusTrackFormat(bus, k, format)) break;
                char name[64] = {};
                FormatBusTrackName(bus, k, name, sizeof(name));
                OutputTrack& track = outputs[first + k];
                track.declared = true;
                track.declaredFormat = format;
                track.declaredCount = GetChannelFormatWidth(format);
                track.name = name;
            }
        }
    }
    for (const Layer& l : layers) {
        if (l.filepath.empty() || l.muted || IsFoldedOrDeferred(l)) continue;
        OutputTrack& track = outputs[l.track];
        if (!track.name.empty()) continue;
        const std::string bus = l.group >= 0 && l.group < static_cast<int>(a.busNames.size())
                                    ? a.busNames[static_cast<std::size_t>(l.group)]
                                    : std::string("Track");
        track.name = bus + " " + std::to_string(l.groupTrack + 1);
    }
}

void Run::PlanSourceNative() {
    for (const Layer& l : layers) {
        if (!Eligible(l)) continue;
        SF_INFO info{};
        SNDFILE* file = OpenSndFileForRead(l.filepath, info);
        const int count = file != nullptr && info.channels >= 2 ? info.channels : 1;
        ChannelRoles roles;
        if (file != nullptr) {
            roles = ResolveChannelRoles(file, count, channelOrderFallback.load(std::memory_order_relaxed),
                                        GetFileChannelInterpret(l.filepath));
            sf_close(file);
        }
        OutputTrack& track = outputs[l.track];
        if (count > track.sourceCount) {
            track.sourceCount = count;
            track.sourceLayout = roles;
        }
    }
    int next = 0;
    for (auto& [index, track] : outputs) {
        const int count = std::max(track.sourceCount, track.declared ? track.declaredCount : 0);
        planTrack[index] = next;
        const std::string name = track.name.empty() ? "Track " + std::to_string(index + 1) : track.name;
        if (a.multichannelTracks && IsValidChannelOrder(track.sourceLayout, count)) {
            NameTrack(next, name);
            channels.trackChannels[next] = count;
            next += 1;
            continue;
        }
        for (int i = 0; i < count; ++i) NameTrack(next + i, name + ChannelSuffix(track.sourceLayout, i));
        next += count;
    }
}

void Run::PlanConform() {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        if (!Eligible(l)) continue;
        OutputTrack& track = outputs[l.track];
        if (track.declared) continue;
        const Voice* v = FindLayerVoice(engine, compVoices, static_cast<int>(i));
        if (v == nullptr || v->frameCount < 1) continue;
        int width = 1;
        if (l.fmt != kFormatMono || (v->stereo && !v->right.empty())) width = 2;
        track.width = std::max(track.width, width);
    }
    static const char* const kSix[] = {".L", ".R", ".C", ".LFE", ".Ls", ".Rs"};
    static const char* const kEight[] = {".L", ".R", ".C", ".LFE", ".Ls", ".Rs", ".Lrs", ".Rrs"};
    int next = 0;
    for (auto& [index, track] : outputs) {
        const int w = std::max(1, track.declared ? track.declaredCount : track.width);
        planTrack[index] = next;
        const std::string name = track.name.empty() ? "Track " + std::to_string(index + 1) : track.name;
        if (a.multichannelTracks && w >= 2 && w <= 8) {
            NameTrack(next, name);
            channels.trackChannels[next] = w;
            next += 1;
            continue;
        }
        for (int i = 0; i < w; ++i) {
            std::string suffix;
            if (w == 2) {
                suffix = i == 0 ? ".L" : ".R";
            } else if (w > 2) {
                if (w < 7 && i < 6) suffix = kSix[i];
                else if (w >= 7 && i < 8) suffix = kEight[i];
                else suffix = "." + std::to_string(i + 1);
            }
            NameTrack(next + i, name + suffix);
        }
        next += w;
    }
}

void Run::BuildEnvelope() {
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

void Run::AppendAafSegment(const std::string& path, const std::string& sourceName, int64_t essenceLength,
                           int64_t sourceOffset, int channel) {
    channels.clipGroups.resize(seg.essencePaths.size(), -1);
    channels.clipChannels.resize(seg.essencePaths.size(), 0);
    channels.clipGroups.push_back(groupKey);
    channels.clipChannels.push_back(channel);
    seg.essencePaths.push_back(path);
    seg.sourceNames.push_back(sourceName);
    seg.positions.push_back(Snap(LayerSample()));
    seg.lengths.push_back(Snap(voice->frameCount));
    seg.sourceOffsets.push_back(sourceOffset - dropped);
    seg.essenceLengths.push_back(essenceLength - dropped);
    seg.tracks.push_back(multichannel ? aafTrack : aafTrack + channel);
    seg.fadeIns.push_back(fadeInSamples);
    seg.fadeOuts.push_back(fadeOutSamples);
    seg.volumeEnvelopes.push_back(envelope);
    seg.gains.push_back(clipGain);
}

void Run::BuildAafClipSegments(const std::string& path, const std::string& sourceName, int channel) {
    const std::size_t count = fillPieces.size();
    for (std::size_t j = 0; j < count; ++j) {
        const FillPiece& piece = fillPieces[j];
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
        channels.clipGroups.resize(seg.essencePaths.size(), -1);
        channels.clipChannels.resize(seg.essencePaths.size(), 0);
        channels.clipGroups.push_back(groupKey + static_cast<int64_t>(j));
        channels.clipChannels.push_back(channel);
        seg.essencePaths.push_back(path);
        seg.sourceNames.push_back(sourceName);
        seg.positions.push_back(position);
        seg.lengths.push_back(length);
        seg.sourceOffsets.push_back(offset);
        seg.essenceLengths.push_back(fillEssenceLength);
        seg.tracks.push_back(multichannel ? aafTrack : aafTrack + channel);
        seg.fadeIns.push_back(j == 0 ? fadeInSamples : 0);
        seg.fadeOuts.push_back(last ? fadeOutSamples : 0);
        seg.volumeEnvelopes.push_back(chunkEnvelope);
        seg.gains.push_back(clipGain);
    }
}

// The Voice's fill chunks as the render plays them: chunk j enters its crossfade's length before
// the render's write position (where the chunks before it end), reading from the layer's source
// offset on. A chunk that starts past the Voice's end is never heard and is left out; the last one
// ends with the Voice. A sequence has no room for a clip that ends inside the one before it (a
// closing repeat no longer than its crossfade), so the one before ends half way into it instead:
// the two crossfade over that half, and the last chunk keeps its place and the fill's fade-out.
void Run::PlaceFillPieces() {
    fillPieces.clear();
    const int count = std::min(voice->fillChunkCount, kMaxVoiceFillChunks);
    const int64_t frames = voice->frameCount;
    const int64_t sourceBase = ToSample(layer->sourceOffset);
    int64_t written = 0;
    for (int j = 0; j < count; ++j) {
        const FillChunk& chunk = voice->fillChunks[j];
        FillPiece piece;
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
    FillPiece& last = fillPieces.back();
    last.length = std::max<int64_t>(1, frames - last.start);
    for (std::size_t j = 1; j < fillPieces.size(); ++j) {
        FillPiece& before = fillPieces[j - 1];
        const FillPiece& piece = fillPieces[j];
        if (piece.start > before.start && piece.start + piece.length <= before.start + before.length) {
            before.length = std::max<int64_t>(1, piece.start + piece.length / 2 - before.start);
        }
    }
}

// The fill essence's time reference: the first piece's position less its offset, so that piece
// sits on the timeline at the essence's time reference plus its source offset.
double Run::FillEssenceStart() const {
    if (fillPieces.empty()) return std::max(0.0, EssenceStart(0));
    return std::max(0.0, EssenceStart(fillPieces.front().offset - fillPieces.front().start));
}

void Run::CutListsBack(std::size_t size) {
    seg.essencePaths.resize(size);
    seg.sourceNames.resize(size);
    seg.positions.resize(size);
    seg.lengths.resize(size);
    seg.sourceOffsets.resize(size);
    seg.essenceLengths.resize(size);
    seg.tracks.resize(size);
    seg.fadeIns.resize(size);
    seg.fadeOuts.resize(size);
    seg.gains.resize(size);
    seg.volumeEnvelopes.resize(size);
    if (channels.clipGroups.size() > size) channels.clipGroups.resize(size);
    if (channels.clipChannels.size() > size) channels.clipChannels.resize(size);
}

bool Run::Write(const std::string& fileName, const std::vector<float>& samples, double startSeconds,
                const char* description, std::string& outPath) {
    outPath = audioDir + "/" + fileName;
    if (samples.empty() || samples.size() > static_cast<std::size_t>(INT32_MAX)) {
        SetExportFailureReason("AAF essence too long or empty: " + fileName);
        return false;
    }
    // An essence file cannot start before zero: what lies before it is left out, and the clips
    // read it that much earlier (AppendAafSegment), so they stay where the mix has them.
    const int64_t first = ToSample(startSeconds);
    dropped = std::min<int64_t>(std::max<int64_t>(0, -first), static_cast<int64_t>(samples.size()) - 1);
    return WriteBWFClipMono(outPath, samples.data() + dropped, static_cast<int32_t>(samples.size() - dropped),
                            a.sampleRate, SampleSeconds(first + dropped, a.sampleRate), description);
}

// mode 0: all channels, 1: stereo (right = left for a mono source), 2: mono. Reads the layer's region
// with the export's handles and applies the pitch ratio.
bool Run::ReadRegion(int mode, std::vector<std::vector<float>>& out, int& pre, double& fileStart) {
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
bool Run::PrepareFill(bool allChannels, bool stereoLayer, std::vector<std::vector<float>>& out) {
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

bool Run::TreatmentA() {
    const Layer& l = *layer;
    if (!a.sourceChannels || !a.fillVirtual || l.procMode != kProcFill || voice->fillChunkCount < 1 ||
        l.filepath.empty()) {
        return false;
    }
    std::vector<std::vector<float>> source;
    if (!PrepareFill(true, false, source)) return false;
    const ChannelRoles roles = ReadSourceChannelLayout(l.filepath);
    const std::size_t before = seg.essencePaths.size();
    std::vector<std::string> written;
    for (std::size_t c = 0; c < source.size(); ++c) {
        const int ci = static_cast<int>(c);
        const std::string name = AafEssenceFileName(tag, layerIndex, clipName, ChannelSuffix(roles, ci), true);
        std::string path;
        if (!Write(name, source[c], FillEssenceStart(), nullptr, path)) {
            CutListsBack(before);
            std::printf("[Export] source-native fill fan-out failed mid-channel - rolled back, falling through\n");
            partialFiles.insert(partialFiles.end(), written.begin(), written.end());
            return false;
        }
        written.push_back(path);
        int channel = ci;
        if (multichannel && c < roles.roles.size()) {
            const int position = ChannelOrderIndex(roles.roles[c], TrackWidth());
            if (position >= 0) channel = position;
        }
        BuildAafClipSegments(path, name, channel);
    }
    return true;
}

bool Run::TreatmentB() {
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
        if (!Write(name, source[c], fileStart, nullptr, path)) continue;
        int channel = ci;
        if (multichannel && c < roles.roles.size()) {
            const int position = ChannelOrderIndex(roles.roles[c], TrackWidth());
            if (position >= 0) channel = position;
        }
        AppendAafSegment(path, name, static_cast<int64_t>(source[c].size()), pre, channel);
    }
    return true;
}

bool Run::TreatmentC() {
    const Layer& l = *layer;
    if (a.sourceChannels || a.layout == nullptr) return false;
    const auto out = outputs.find(l.track);
    if (out == outputs.end() || !out->second.declared) return false;
    const int format = out->second.declaredFormat;
    if (format != kFormat51 && format != kFormat71) return false;
    const int width = GetChannelFormatWidth(format);
    const OutputFormatInfo info = GetOutputFormatInfo(width < 8 ? kOutput51 : (width < 12 ? kOutput71 : kOutput714));
    const int n = std::min(width, info.channelCount());
    const int trackWidth = TrackWidth();
    std::vector<WrittenChannel> records;
    std::vector<std::string> files;

    const bool ownRender = l.foldState == kFoldComp && voice->hasChannelData && !voice->channelsAmbix &&
                           !voice->channelData.empty() && voice->channelRoles.size() == voice->channelData.size();
    if (ownRender) {
        float lfe = 0.0f;
        if (a.withHandles) {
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
        const int64_t total = static_cast<int64_t>(frames) + handles.preLength + handles.postLength;
        const double fileStart = EssenceStart(handles.preLength);
        ChannelRoles renderRoles;
        renderRoles.roles = voice->channelRoles;
        bool failed = false;
        for (std::size_t c = 0; c < voice->channelData.size(); ++c) {
            const int role = voice->channelRoles[c];
            int pos = static_cast<int>(c);
            for (int k = 0; k < info.channelCount(); ++k) {
                if (info.channelOrder[static_cast<std::size_t>(k)] == role) {
                    pos = k;
                    break;
                }
            }
            if (pos >= n) continue;
            std::vector<float> samples(static_cast<std::size_t>(total), 0.0f);
            const std::size_t p = static_cast<std::size_t>(pos);
            if (p < handles.preChannels.size()) {
                std::copy(handles.preChannels[p].begin(), handles.preChannels[p].end(), samples.begin());
            }
            const std::vector<float>& data = voice->channelData[c];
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
            for (const WrittenChannel& r : records) AppendAafSegment(r.path, r.name, r.length, r.pre, r.channel);
            return true;
        }
        RemoveTempFiles(files);
        return false;
    }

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
        if (ReadRegion(voiceStereo ? 1 : 2, region, pre, fileStart)) {
            left = std::move(region[0]);
            if (voiceStereo) right = std::move(region[1]);
            frames = static_cast<int64_t>(left.size());
            fromSource = true;
        }
    }
    if (!fromSource) {
        pre = 0;
        fileStart = EssenceStart(0);
        const std::size_t count = static_cast<std::size_t>(voice->frameCount);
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
        const float gL = !gains.empty() && kk < gains[0].size() ? gains[0][kk] : 0.0f;
        const float gR = stereoSource && gains.size() >= 2 && kk < gains[1].size() ? gains[1][kk] : 0.0f;
        std::vector<float> channel(static_cast<std::size_t>(frames), 0.0f);
        if (gL != 0.0f || gR != 0.0f) {
            for (std::size_t s = 0; s < channel.size(); ++s) {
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
        const int position = multichannel ? ChannelOrderIndex(role, width) : -1;
        records.push_back({path, name, position >= 0 ? position : k, frames, pre});
    }
    if (!failed) {
        for (const WrittenChannel& r : records) AppendAafSegment(r.path, r.name, r.length, r.pre, r.channel);
        return true;
    }
    RemoveTempFiles(files);
    return false;
}

bool Run::TreatmentD() {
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
            partialFiles.push_back(pathL);
            return false;
        }
        BuildAafClipSegments(pathL, nameL, 0);
        BuildAafClipSegments(pathR, nameR, 1);
        return true;
    }
    const std::string name = AafEssenceFileName(tag, layerIndex, clipName, "", true);
    std::string path;
    if (!Write(name, source[0], start, nullptr, path)) return false;
    BuildAafClipSegments(path, name, 0);
    return true;
}

void Run::TreatmentE() {
    const Layer& l = *layer;
    CompHandles handles;
    if (a.withHandles && l.foldState == kFoldComp) {
        handles = RenderCompHandles(layers, layerIndex, *voice, engine, a.sampleRate, a.handleDuration, 0.0f);
    }
    const int frames = voice->frameCount;
    const int64_t total = static_cast<int64_t>(handles.preLength) + handles.postLength + frames;
    const double fileStart = EssenceStart(handles.preLength);
    const char* description = l.procMode == kProcAlloy ? l.name.c_str() : nullptr;
    const bool voiceStereo = voice->stereo && !voice->right.empty();
    if (l.fmt != kFormatMono) {
        const std::vector<float> left = ComposeHandleChannel(handles, voice->left, frames, 0);
        const std::vector<float> right = ComposeHandleChannel(handles, voiceStereo ? voice->right : voice->left, frames, 1);
        const std::string nameL = AafEssenceFileName(tag, layerIndex, clipName, ".L", false);
        const std::string nameR = AafEssenceFileName(tag, layerIndex, clipName, ".R", false);
        std::string path;
        if (Write(nameL, left, fileStart, description, path)) AppendAafSegment(path, nameL, total, handles.preLength, 0);
        if (Write(nameR, right, fileStart, description, path)) AppendAafSegment(path, nameR, total, handles.preLength, 1);
        return;
    }
    const std::vector<float> mono = ComposeHandleChannel(handles, voice->left, frames, 0);
    const std::string name = AafEssenceFileName(tag, layerIndex, clipName, "", false);
    std::string path;
    if (Write(name, mono, fileStart, description, path)) AppendAafSegment(path, name, total, handles.preLength, 0);
}

bool Run::TreatmentF() {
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
        if (Write(name, source[c], fileStart, nullptr, path)) {
            AppendAafSegment(path, name, static_cast<int64_t>(source[c].size()), pre, static_cast<int>(c));
        }
    }
    return true;
}

bool Run::Abort(ExportRollback& rollback) {
    for (const std::string& path : seg.essencePaths) rollback.writtenFiles.push_back(path);
    std::printf("[Export] AAF: aborting - %s\n", ExportFailureReason().c_str());
    return false;
}

void Run::BuildMarkers() {
    if (!a.exportMarkers || a.events == nullptr) return;
    for (const Event& event : *a.events) {
        std::string text;
        if (event.userShapeIdx >= 0 && a.userShapes != nullptr &&
            event.userShapeIdx < static_cast<int>(a.userShapes->size())) {
            text = (*a.userShapes)[static_cast<std::size_t>(event.userShapeIdx)].name;
        } else {
            text = EventShapeName(event.shape);
        }
        char duration[48];
        std::snprintf(duration, sizeof(duration), ",%.1f", static_cast<double>(event.duration));
        text += duration;
        if (event.keywords[0] != '\0') text += std::string(",") + event.keywords;
        AafMarker marker;
        marker.text = text;
        marker.position =
            Snap(startOffsetSamples + ToSample(event.time));
        markers.push_back(std::move(marker));
    }
}

void Run::AddReverb() {
    if (!a.reverbStem || a.reverbSettings == nullptr || !a.reverbSettings->enabled || !(a.duration > 0.0f)) return;
    const double start = rangeOn ? a.workIn : 0.0;
    const double length = rangeOn ? static_cast<double>(a.workOut) - a.workIn : a.duration;
    // Rendered and written block by block: a long range never holds its whole return.
    OfflineReverb reverb;
    if (!StartOfflineReverb(reverb, engine, *a.reverbSettings, a.sampleRate, length, start, false)) return;
    int reverbTrack = 0;
    if (!seg.tracks.empty()) reverbTrack = 1 + *std::max_element(seg.tracks.begin(), seg.tracks.end());
    const int64_t position = Snap(startOffsetSamples + ToSample(start));
    const int64_t count = reverb.frames;
    // Named with the run's token like every other essence file, so that a later run never writes
    // over, or rolls back, the reverb of an AAF that an earlier run left.
    const std::string nameL = "Reverb " + identity.printToken + ".L.wav";
    const std::string nameR = "Reverb " + identity.printToken + ".R.wav";
    const double essenceStart = SampleSeconds(std::max<int64_t>(0, position), a.sampleRate);
    // The reverb returns are no layer's essence: each file is a print of its own, carrying the
    // session's iXML, so the ledger answers for it alone.
    struct Return {
        const std::string* name;
        const char* description;
        PrintIdentity print;
        std::string ixml;
        std::string path;
        BwfStream stream;
        bool writing = false;
    };
    Return returns[2] = {{&nameL, "Reverb L", {}, {}, {}, {}, false}, {&nameR, "Reverb R", {}, {}, {}, {}, false}};
    for (Return& side : returns) {
        side.path = audioDir + "/" + *side.name;
        if (count > static_cast<int64_t>(INT32_MAX)) {
            SetExportFailureReason("AAF essence too long or empty: " + *side.name);
            continue;
        }
        side.print = NewPrintIdentity();
        side.ixml = a.sessionIXML != nullptr ? WithManifestPrintId(*a.sessionIXML, side.print.printId) : std::string();
        BwfStreamFormat format;
        format.kind = BwfWriterKind::Clip;
        format.channels = 1;
        format.frames = count;
        format.sampleRate = a.sampleRate;
        format.startSeconds = essenceStart;
        format.description = side.description;
        format.ixml = side.ixml.empty() ? nullptr : &side.ixml;
        SetBextProvenance(side.print, "aaf reverb", a.appVersion.c_str(), a.sampleRate, 1);
        side.writing = OpenBwfStream(side.stream, side.path, format);
        ClearBextProvenance();
    }
    std::vector<float> blockL, blockR;
    if (returns[0].writing || returns[1].writing) {
        blockL.resize(static_cast<std::size_t>(std::min<int64_t>(kOfflineReverbBlockFrames, count)));
        blockR.resize(blockL.size());
    }
    for (int64_t at = 0; at < count && (returns[0].writing || returns[1].writing); at += kOfflineReverbBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kOfflineReverbBlockFrames, count - at));
        RenderOfflineReverbBlock(reverb, n, blockL.data(), blockR.data(), nullptr);
        const float* left = blockL.data();
        const float* right = blockR.data();
        if (returns[0].writing) returns[0].writing = WriteBwfStreamBlock(returns[0].stream, &left, n);
        if (returns[1].writing) returns[1].writing = WriteBwfStreamBlock(returns[1].stream, &right, n);
    }
    bool wrote[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        Return& r = returns[side];
        // A stream that fell short is finished too: that records why and removes its file.
        wrote[side] = r.stream.state && FinishBwfStream(r.stream);
        if (!wrote[side]) continue;
        ExportedFile file;
        file.path = r.path;
        file.print = r.print;
        file.kind = "aaf_reverb";
        file.channels = 1;
        file.channelLayout = "mono";
        file.sampleRate = a.sampleRate;
        file.bitDepth = 24;
        file.duration = static_cast<double>(count) / a.sampleRate;
        file.start = essenceStart;
        reverbFiles.push_back(std::move(file));
    }
    const bool wroteL = wrote[0];
    const bool wroteR = wrote[1];
    const std::string& pathL = returns[0].path;
    const std::string& pathR = returns[1].path;
    const bool combined = a.multichannelTracks && wroteL && wroteR;
    if (combined) {
        channels.clipGroups.resize(seg.essencePaths.size(), -1);
        channels.clipChannels.resize(seg.essencePaths.size(), 0);
        channels.trackChannels[reverbTrack] = 2;
        channels.enabled = true;
    }
    const int64_t key = (static_cast<int64_t>(layers.size()) + 1) << 20;
    const auto append = [&](const std::string& path, const std::string& name, int track, int channel) {
        if (combined) {
            channels.clipGroups.push_back(key);
            channels.clipChannels.push_back(channel);
        }
        seg.essencePaths.push_back(path);
        seg.sourceNames.push_back(name);
        seg.positions.push_back(position);
        seg.lengths.push_back(count);
        seg.sourceOffsets.push_back(0);
        seg.essenceLengths.push_back(count);
        seg.tracks.push_back(track);
        seg.fadeIns.push_back(0);
        seg.fadeOuts.push_back(0);
        seg.volumeEnvelopes.push_back(AafVolumeEnvelope{});
        seg.gains.push_back(1.0f);
    };
    if (wroteL) append(pathL, nameL, reverbTrack, 0);
    if (wroteR) append(pathR, nameR, combined ? reverbTrack : reverbTrack + 1, 1);
    if (combined) {
        NameTrack(reverbTrack, "Reverb");
    } else {
        if (wroteL) NameTrack(reverbTrack, "Reverb.L");
        if (wroteR) NameTrack(reverbTrack + 1, "Reverb.R");
    }
}

}  // namespace

const Voice* FindLayerVoice(const MixEngine& engine, const std::vector<Voice>* compVoices, int layerIndex) {
    if (!engine.voices.empty()) {
        for (const Voice& voice : engine.voices) {
            if (voice.layerIndex == layerIndex) return &voice;
        }
    }
    if (compVoices != nullptr) {
        for (const Voice& voice : *compVoices) {
            if (voice.layerIndex == layerIndex) return &voice;
        }
    }
    return nullptr;
}

std::vector<float> ComposeHandleChannel(const CompHandles& handles, const std::vector<float>& samples, int frames,
                                        int channel) {
    const std::size_t pre = static_cast<std::size_t>(std::max(0, handles.preLength));
    const std::size_t post = static_cast<std::size_t>(std::max(0, handles.postLength));
    const std::size_t body = static_cast<std::size_t>(std::max(0, frames));
    std::vector<float> out(pre + body + post, 0.0f);
    const std::size_t c = static_cast<std::size_t>(channel);
    if (c < handles.preChannels.size()) {
        const std::vector<float>& h = handles.preChannels[c];
        std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), pre)), out.begin());
    }
    std::copy(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), body)),
              out.begin() + static_cast<std::ptrdiff_t>(pre));
    if (c < handles.postChannels.size()) {
        const std::vector<float>& h = handles.postChannels[c];
        std::copy(h.begin(), h.begin() + static_cast<std::ptrdiff_t>(std::min(h.size(), post)),
                  out.begin() + static_cast<std::ptrdiff_t>(pre + body));
    }
    return out;
}

bool ExportAAF(const AafExportArgs& args) {
    static const std::vector<Layer> kNoLayers;
    if (args.engine == nullptr || args.sampleRate <= 0) {
        SetExportFailureReason("AAF export: no audio engine or sample rate");
        return false;
    }
    Run run(args, args.layers != nullptr ? *args.layers : kNoLayers, *args.engine);
    run.compVoices = args.compVoices;
    if (args.sourceChannels && args.compVoices != nullptr && !args.compVoices->empty()) {
        std::printf("[Export] AAF: source-native channels is on - fold comps are not exported (design 5d). "
                    "%d comp(s) ignored.\n",
                    static_cast<int>(args.compVoices->size()));
        run.compVoices = nullptr;
    }
    run.identity = NewPrintIdentity();
    SetBextProvenance(run.identity, "aaf essence", args.appVersion.c_str(), args.sampleRate, 1);
    ProvenanceScope provenanceScope;

    run.rangeOn = args.workIn >= 0.0f && args.workOut > args.workIn;
    ExportRollback rollback;
    const std::string name = AafSessionName(args.baseName, args.outDir);
    const std::string sessionFolder = args.outDir + "/" + name;
    run.audioDir = sessionFolder + "/Audio Files";
    if (!CreateExportFolder(args.outDir, rollback) || !CreateExportSubfolder(sessionFolder, rollback) ||
        !CreateExportSubfolder(run.audioDir, rollback)) {
        return false;
    }
    if (!CheckExportDiskSpace(sessionFolder, "AAF export")) return false;
    run.startOffsetSamples = run.ToSample(args.startTC);
    run.samplesPerFrame = args.fps > 0.0f ? static_cast<double>(args.sampleRate) / args.fps : 0.0;

    run.CollectOutputTracks();
    if (args.sourceChannels) run.PlanSourceNative();
    else run.PlanConform();
    run.channels.enabled = args.multichannelTracks && !run.channels.trackChannels.empty();

    for (std::size_t i = 0; i < run.layers.size(); ++i) {
        const Layer& layer = run.layers[i];
        if (!run.Eligible(layer)) continue;
        if (args.events != nullptr && layer.eventIdx >= 0 && layer.eventIdx < static_cast<int>(args.events->size()) &&
            (*args.events)[static_cast<std::size_t>(layer.eventIdx)].muted) {
            continue;
        }
        const Voice* voice = FindLayerVoice(run.engine, run.compVoices, static_cast<int>(i));
        if (voice == nullptr || voice->frameCount < 1) continue;
        if (run.startOffsetSamples + LayerSoundingSample(layer, args.sampleRate) + voice->frameCount <= 0) {
            std::printf("[AAF] %s sounds wholly before the timeline's start - not exported\n", layer.name.c_str());
            continue;
        }

        pendingClipIXML = nullptr;
        if (args.compManifests != nullptr) {
            const auto it = args.compManifests->find(static_cast<int>(i));
            if (it != args.compManifests->end() && !it->second.empty()) pendingClipIXML = run.Stamped(&it->second);
        }
        if (pendingClipIXML == nullptr && args.perEventIXML != nullptr && layer.eventIdx >= 0 &&
            layer.eventIdx < static_cast<int>(args.perEventIXML->size()) &&
            !(*args.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)].empty()) {
            pendingClipIXML = run.Stamped(&(*args.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)]);
        }

        run.layerIndex = static_cast<int>(i);
        run.layer = &layer;
        run.voice = voice;
        run.aafTrack = run.planTrack.count(layer.track) != 0 ? run.planTrack[layer.track] : 0;
        run.multichannel = run.channels.trackChannels.count(run.aafTrack) != 0;
        run.groupKey = static_cast<int64_t>(i) << 20;
        run.tag = AafSourceTrackTag(args.busNames, layer.group, layer.groupTrack);
        run.clipName = AafClipName(layer.name, run.identity.printToken, LayerSoundingStart(layer));
        run.fadeInSamples = static_cast<int32_t>(
            run.Snap(run.ToSample(layer.fadeIn)));
        run.fadeOutSamples = static_cast<int32_t>(
            run.Snap(run.ToSample(layer.fadeOut)));
        run.clipGain = voice->gain * voice->loudnessGain * voice->eventGain;
        run.BuildEnvelope();

        if (run.TreatmentA() || run.TreatmentB() || run.TreatmentC() || run.TreatmentD()) continue;
        bool checkAbort = false;
        if (!args.withHandles || layer.procMode == kProcFill || layer.procMode == kProcAlloy ||
            layer.foldState == kFoldComp) {
            run.TreatmentE();
            checkAbort = true;
        } else {
            checkAbort = run.TreatmentF();
        }
        if (checkAbort && !ExportFailureReason().empty()) {
            rollback.writtenFiles.insert(rollback.writtenFiles.end(), run.partialFiles.begin(), run.partialFiles.end());
            return run.Abort(rollback);
        }
    }
    pendingClipIXML = nullptr;
    rollback.writtenFiles.insert(rollback.writtenFiles.end(), run.partialFiles.begin(), run.partialFiles.end());
    if (!ExportFailureReason().empty()) return run.Abort(rollback);
    if (run.seg.essencePaths.empty()) {
        SetExportFailureReason("no clips were written - nothing in range, or every essence write failed");
        return false;
    }
    run.BuildMarkers();
    run.AddReverb();
    // A reverb that could not be written is no AAF without its reverb: the run fails.
    if (!ExportFailureReason().empty()) return run.Abort(rollback);

    const std::set<std::string> distinct(run.seg.essencePaths.begin(), run.seg.essencePaths.end());
    rollback.writtenFiles.insert(rollback.writtenFiles.end(), distinct.begin(), distinct.end());

    // The writer makes the file under a temporary name and moves it here only once it is whole; an
    // earlier AAF at this name is replaced only when the user agreed, else kept beside the new one.
    const std::string aafName = ExportTargetName(sessionFolder, name, ".aaf");
    if (aafName.empty()) return run.Abort(rollback);
    const std::string aafPath = sessionFolder + "/" + aafName + ".aaf";
    std::error_code error;
    std::printf("[AAF] writing '%s'  (essence clips=%d, handles=%d, fillVirtual=%d, aafDir exists=%d)\n",
                aafPath.c_str(), static_cast<int>(run.seg.essencePaths.size()), args.withHandles ? 1 : 0,
                args.fillVirtual ? 1 : 0, fs::is_directory(fs::u8path(sessionFolder), error) ? 1 : 0);

    const std::size_t segments = run.seg.essencePaths.size();
    run.channels.clipGroups.resize(segments, -1);
    run.channels.clipChannels.resize(segments, 0);
    for (std::size_t k = 0; k < segments; ++k) {
        if (run.channels.clipGroups[k] < 0) run.channels.clipGroups[k] = -static_cast<int64_t>(k) - 1;
    }
    if (run.channels.enabled) {
        std::printf("[AAF] multichannel tracks: %d combined track(s)\n",
                    static_cast<int>(run.channels.trackChannels.size()));
    }
    const AafClipSegments& s = run.seg;
    bool written = false;
    if (args.withHandles || args.fillVirtual) {
        written = WriteAafWithHandles(aafPath, s.essencePaths, s.sourceNames, s.positions, s.lengths, s.sourceOffsets,
                                      s.essenceLengths, s.tracks, run.trackNames, args.sampleRate, s.fadeIns,
                                      s.fadeOuts, run.markers, s.volumeEnvelopes, s.gains, run.channels, args.fps,
                                      args.startTC);
    } else {
        written = WriteAafSimple(aafPath, s.essencePaths, s.sourceNames, s.positions, s.lengths, s.essenceLengths,
                                 s.tracks, run.trackNames, args.sampleRate, run.markers, s.volumeEnvelopes, s.gains,
                                 run.channels, args.fps, args.startTC);
    }
    if (!written) return false;
    if (args.exportedFiles != nullptr) {
        ExportedFile file;
        file.path = aafPath;
        file.print = run.identity;
        file.kind = "aaf";
        file.channelLayout = "aaf";
        file.channels = 0;
        file.sampleRate = args.sampleRate;
        file.bitDepth = 24;
        file.duration = args.duration;
        file.start = args.startTC;
        file.eventIndex = -1;
        args.exportedFiles->push_back(std::move(file));
        for (ExportedFile& reverb : run.reverbFiles) args.exportedFiles->push_back(std::move(reverb));
    }
    rollback.committed = true;
    return true;
}
