#include "export/job/wav_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "audio/dsp/speaker_roles.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/mix/voice_offline_render.h"
#include "audio/render/voice.h"
#include "audio/render/voice_gain.h"
#include "export/plan/channel_conform.h"
#include "export/render/export_track_render.h"
#include "export/render/loudness_normalise.h"
#include "export/render/output_format_info.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_folder.h"
#include "export/wav/export_rollback.h"
#include "export/wav/export_targets.h"
#include "foundation/path_parts.h"
#include "provenance/embed/manifest_block.h"
#include "project/sounding_time.h"

namespace {

constexpr float kTrackLfeSend = 0.3162278f;  // -10 dB into the LFE of a low-band dominant layer
constexpr float kClipMinFade = 0.002f;
constexpr float kDiffuseThreshold = 0.001f;

// What every part of one ExportWAV call shares.
struct WavRun {
    const ExportJobSettings& settings;
    const DeliveryPlan& plan;
    const MixEngine& engine;
    const TrackLayout& layout;
    const WavExportOptions& options;
    int rate = 48000;
    ExportRollback rollback;
    float rangeStart = 0.0f;
    double length = 0.0;
    int64_t frames = 0;
    float masterFactor = 1.0f;
    int64_t startTCSample = 0;  // the start timecode's sample
    double timeRef = 0.0;       // a range-long file's start, on its sample
    std::string name;
    double fileDuration = 0.0;  // frames / rate
    UniqueNames* folderNames = nullptr;  // the names taken in the export folder

    WavRun(const ExportJobSettings& s, const DeliveryPlan& p, const MixEngine& e, const TrackLayout& l,
           const WavExportOptions& o)
        : settings(s), plan(p), engine(e), layout(l), options(o) {}
};

bool ValidLayerIndex(const std::vector<Layer>& layers, int index) {
    return index >= 0 && index < static_cast<int>(layers.size());
}

// The engine's gain of a bus, a bus outside 0..15 held to it (a negative bus counts as 0).
float ClampedBusGain(const MixEngine& engine, int bus) {
    return engine.groupGain[std::clamp(bus, 0, kEngineBusses - 1)].load(std::memory_order_relaxed);
}

std::string ExportNameOf(const WavExportOptions& options, const std::string& outDir) {
    if (!options.exportName.empty()) return options.exportName;
    const bool endsWithSeparator = !outDir.empty() && (outDir.back() == '/' || outDir.back() == '\\');
    std::string name = endsWithSeparator ? std::string() : PathFileName(outDir);
    return name.empty() ? std::string("Quorvane") : name;
}

// The iXML text one file carries: the kind's text with its manifest naming the file's own print.
struct FileIXML {
    std::string text;
    FileIXML(const std::string* source, const PrintIdentity& print)
        : text(source != nullptr ? WithManifestPrintId(*source, print.printId) : std::string()) {}
    const std::string* get() const { return text.empty() ? nullptr : &text; }
};

// The path `fileName` + ".wav" in `folder`; a name already taken that is not to be replaced gives
// way to a free one beside it ("<name> 2"), written back into `fileName`. Empty when none is free.
std::string TargetPath(const std::string& folder, std::string& fileName) {
    fileName = ExportTargetName(folder, fileName, ".wav");
    return fileName.empty() ? std::string() : JoinPath(folder, fileName + ".wav");
}

// In a planning run (WavExportOptions::plannedPaths) lists "<folder>/<baseName>.wav" and says so:
// the caller then renders and writes nothing.
bool Planned(const WavRun& run, const std::string& folder, const std::string& baseName) {
    if (run.options.plannedPaths == nullptr) return false;
    run.options.plannedPaths->push_back(JoinPath(folder, baseName + ".wav"));
    return true;
}

// Lists the file (or, with ok false, only clears the provenance) and records it for the rollback.
bool FinishFile(WavRun& run, bool ok, const PrintIdentity& print, const std::string& path,
                const WrittenFileInfo& info) {
    AddWrittenFile(run.options, run.rate, print, ok ? path : std::string(), info);
    if (ok) run.rollback.writtenFiles.push_back(path);
    return ok;
}

// The reverb stem, written with the first kind after the mixdown. False when it failed.
bool WriteReverbStem(WavRun& run, int& count) {
    const WavExportOptions& options = run.options;
    if (options.kind == kExportMixdown || !options.reverbStem || options.reverb == nullptr ||
        !options.reverb->enabled) {
        return true;
    }
    if (run.options.plannedPaths != nullptr) {
        Planned(run, run.settings.outDir, TakeUniqueName(*run.folderNames, run.name + " - Reverb"));
        ++count;
        return true;
    }
    std::vector<float> left, right;
    if (!RenderReverbOffline(run.engine, *options.reverb, run.rate, run.length, run.rangeStart, left, right, nullptr)) {
        return true;
    }
    const PrintIdentity print = NewExportPrint("reverb", options.appVersion, run.rate, 2);
    std::string fileName =
        AppendPrintTokenToName(TakeUniqueName(*run.folderNames, run.name + " - Reverb"), print, options.embedPrintToken);
    const std::string path = TargetPath(run.settings.outDir, fileName);
    const int64_t frames = static_cast<int64_t>(std::min(left.size(), right.size()));
    const FileIXML ixml(SessionIXMLText(options), print);
    const bool ok = WriteBWFStereo(path, left.data(), right.data(), frames, run.rate, run.timeRef, fileName.c_str(),
                                   ixml.get());
    if (!FinishFile(run, ok, print, path, {"reverb", 2, "stereo", double(frames) / run.rate, run.timeRef, -1})) {
        SetExportFailureReason("the reverb stem could not be written");
        return false;
    }
    std::printf("[ExportWAV] Reverb stem written to %s\n", path.c_str());
    ++count;
    return true;
}

ExportTrackSettings TrackSettings(const WavRun& run, float gain) {
    ExportTrackSettings settings;
    settings.rate = run.rate;
    settings.gain = gain;
    settings.rangeStart = run.rangeStart;
    settings.channelOrderFallback = run.options.channelOrderFallback;
    settings.spatialAmount = run.options.spatialAmount;
    settings.spatialDiffuse = run.options.spatialDiffuse;
    return settings;
}

// Renders the Voices that `take` accepts into the output format's channels (master factor x the
// bus gain of each Voice's own bus), with the diffuse send spread over them when asked.
template <typename Take>
ExportChannels RenderLayoutMix(const WavRun& run, const OutputFormatInfo& info, Take take) {
    ExportChannels channels(static_cast<std::size_t>(info.channelCount()),
                            std::vector<float>(static_cast<std::size_t>(run.frames), 0.0f));
    const bool diffuse = run.options.spatialDiffuse > kDiffuseThreshold;
    std::vector<float> diffuseLeft, diffuseRight;
    if (diffuse) {
        diffuseLeft.assign(static_cast<std::size_t>(run.frames), 0.0f);
        diffuseRight.assign(static_cast<std::size_t>(run.frames), 0.0f);
    }
    for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
        const Voice& voice = run.engine.voices[i];
        if (!take(voice)) continue;
        const float gain = run.masterFactor * ClampedBusGain(run.engine, voice.group);
        RenderExportTrack(voice, static_cast<int>(i), run.engine, run.plan.layers, info, channels, run.frames,
                          TrackSettings(run, gain), diffuse ? diffuseLeft.data() : nullptr,
                          diffuse ? diffuseRight.data() : nullptr);
    }
    if (diffuse) SpreadDiffuseSend(diffuseLeft.data(), diffuseRight.data(), run.frames, run.rate, info, channels);
    return channels;
}

// Renders the Voices that `take` accepts into a stereo pair (master factor x own bus gain).
template <typename Take>
void RenderStereoMix(const WavRun& run, std::vector<float>& left, std::vector<float>& right, Take take) {
    left.assign(static_cast<std::size_t>(run.frames), 0.0f);
    right.assign(static_cast<std::size_t>(run.frames), 0.0f);
    for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
        const Voice& voice = run.engine.voices[i];
        if (!take(voice)) continue;
        const float gain = run.masterFactor * ClampedBusGain(run.engine, voice.group);
        RenderVoiceStereo(voice, static_cast<int>(i), run.engine, left.data(), right.data(), run.frames, run.rate,
                          gain, run.rangeStart);
    }
}

int WriteMixdown(WavRun& run) {
    if (run.options.plannedPaths != nullptr) {
        Planned(run, run.settings.outDir, TakeUniqueName(*run.folderNames, run.name));
        return 1;
    }
    const WavExportOptions& options = run.options;
    const auto all = [](const Voice&) { return true; };
    const std::string* ixml = SessionIXMLText(options);
    if (options.outputFormat == kOutputStereo) {
        std::vector<float> left, right;
        RenderStereoMix(run, left, right, all);
        std::vector<float> reverbLeft, reverbRight;
        if (options.reverb != nullptr && options.reverb->enabled &&
            RenderReverbOffline(run.engine, *options.reverb, run.rate, run.length, run.rangeStart, reverbLeft,
                                reverbRight, nullptr)) {
            const std::size_t n = std::min({reverbLeft.size(), reverbRight.size(), left.size()});
            for (std::size_t k = 0; k < n; ++k) {
                left[k] += reverbLeft[k];
                right[k] += reverbRight[k];
            }
        }
        if (options.lufsNormalise) {
            const float g = ComputeLUFSNormaliseGain(left.data(), right.data(), run.frames, run.rate,
                                                     options.lufsTarget);
            if (std::fabs(g - 1.0f) >= 1e-4f) {
                for (float& s : left) s *= g;
                for (float& s : right) s *= g;
            }
        }
        SoftLimitStereo(run.engine, left, right, static_cast<int>(run.frames));
        const PrintIdentity print = NewExportPrint("mixdown", options.appVersion, run.rate, 2);
        std::string fileName =
            AppendPrintTokenToName(TakeUniqueName(*run.folderNames, run.name), print, options.embedPrintToken);
        const std::string path = TargetPath(run.settings.outDir, fileName);
        const bool ok = WriteBWFStereo(path, left.data(), right.data(), run.frames, run.rate, run.timeRef,
                                       fileName.c_str(), FileIXML(ixml, print).get());
        if (!FinishFile(run, ok, print, path, {"mixdown", 2, "stereo", run.fileDuration, run.timeRef, -1})) return 0;
        std::printf("[ExportWAV] Mixdown written to %s\n", path.c_str());
        return 1;
    }
    const OutputFormatInfo info = GetOutputFormatInfo(options.outputFormat);
    ExportChannels channels = RenderLayoutMix(run, info, all);
    if (options.reverb != nullptr && options.reverb->enabled) {
        std::vector<float> reverbLeft, reverbRight;
        std::vector<std::vector<float>> returns;
        if (RenderReverbOffline(run.engine, *options.reverb, run.rate, run.length, run.rangeStart, reverbLeft,
                                reverbRight, &returns)) {
            int64_t count = run.frames;
            for (const std::vector<float>& r : returns) count = std::min<int64_t>(count, int64_t(r.size()));
            SpatialRemix(returns, count, info, channels);
        }
    }
    if (options.lufsNormalise) NormaliseLoudness(channels, run.frames, run.rate, options.lufsTarget);
    SoftLimitChannels(run.engine, channels, static_cast<int>(run.frames));
    const int c = info.channelCount();
    const PrintIdentity print = NewExportPrint("mixdown", options.appVersion, run.rate, c);
    std::string fileName =
        AppendPrintTokenToName(TakeUniqueName(*run.folderNames, run.name), print, options.embedPrintToken);
    const std::string path = TargetPath(run.settings.outDir, fileName);
    const bool ok = WriteBWFMulti(path, channels, info.channelMask, run.rate, run.timeRef, fileName.c_str(),
                                  info.isAmbiX, info.extensible, FileIXML(ixml, print).get());
    if (!FinishFile(run, ok, print, path, {"mixdown", c, info.name, run.fileDuration, run.timeRef, -1})) return 0;
    std::printf("[ExportWAV] %s mixdown written to %s\n", info.name.c_str(), path.c_str());
    return 1;
}

// Writes one stem per bus with content. -1 when a stem failed, else the number written.
int WriteStems(WavRun& run) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::string* ixml = SessionIXMLText(options);
    int count = 0;
    for (int b = 0; b < LiveBusCount(run.layout); ++b) {
        const auto onBus = [&](const Voice& voice) {
            return VoiceBusIndex(layers, voice) == b && !IsDeferredLayer(layers, voice);
        };
        const bool content = std::any_of(run.engine.voices.begin(), run.engine.voices.end(), [&](const Voice& v) {
            return !v.muted && v.frameCount > 0 && onBus(v);
        });
        if (!content) continue;
        const OutputFormatInfo info = GetOutputFormatInfo(options.outputFormat);
        const bool multichannel = options.outputFormat != kOutputStereo;
        const int c = multichannel ? info.channelCount() : 2;
        // Two busses of one name get distinct stems, a bus named like the reverb stem does not take
        // its name, and no bus name leaves the export folder.
        const std::string stemName =
            TakeUniqueName(*run.folderNames, run.name + " - " + CleanExportName(run.layout.buses[b].name, "Bus"));
        if (Planned(run, run.settings.outDir, stemName)) {
            ++count;
            continue;
        }
        const PrintIdentity print = NewExportPrint("stem", options.appVersion, run.rate, c);
        std::string fileName = AppendPrintTokenToName(stemName, print, options.embedPrintToken);
        const std::string path = TargetPath(run.settings.outDir, fileName);
        bool ok = false;
        if (multichannel) {
            ExportChannels channels = RenderLayoutMix(run, info, onBus);
            SoftLimitChannels(run.engine, channels, static_cast<int>(run.frames));
            ok = WriteBWFMulti(path, channels, info.channelMask, run.rate, run.timeRef, fileName.c_str(), info.isAmbiX,
                               info.extensible, FileIXML(ixml, print).get());
        } else {
            std::vector<float> left, right;
            RenderStereoMix(run, left, right, onBus);
            ok = WriteBWFStereo(path, left.data(), right.data(), run.frames, run.rate, run.timeRef, fileName.c_str(),
                                FileIXML(ixml, print).get());
        }
        const std::string layout = multichannel ? info.name : std::string("stereo");
        if (!FinishFile(run, ok, print, path, {"stem", c, layout, run.fileDuration, run.timeRef, -1})) return -1;
        ++count;
    }
    return count;
}

// The channel format of global track t of bus b (track k within it).
int TrackFormat(const WavRun& run, int b, int k, int t) {
    const Bus& bus = run.layout.buses[b];
    int format = kFormatMono;
    if (bus.slotCount >= 1 && GetBusTrackFormat(bus, k, format)) return format;
    for (const Voice& voice : run.engine.voices) {
        if (!ValidLayerIndex(run.plan.layers, voice.layerIndex)) continue;
        const Layer& layer = run.plan.layers[static_cast<std::size_t>(voice.layerIndex)];
        if (layer.track != t) continue;
        if (layer.fmt != kFormatMono || (voice.stereo && !voice.right.empty())) return kFormatStereo;
    }
    return kFormatMono;
}

// Writes every delivered track into "Tracks". -1 when a track failed, else the number written.
int WriteTracks(WavRun& run) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::string folder = JoinPath(run.settings.outDir, "Tracks");
    if (run.options.plannedPaths == nullptr && !CreateExportSubfolder(folder, run.rollback)) return -1;
    const std::string* ixml = SessionIXMLText(options);
    UniqueNames trackNames;
    int count = 0;
    for (int b = 0; b < LiveBusCount(run.layout); ++b) {
        const Bus& bus = run.layout.buses[b];
        const int first = GetBusFirstTrack(run.layout, b);
        const int tracks = GetBusTrackCount(run.layout, b);
        for (int k = 0; k < tracks; ++k) {
            const int t = first + k;
            const auto onTrack = [&](const Voice& voice) {
                if (!ValidLayerIndex(layers, voice.layerIndex)) return false;
                const Layer& layer = layers[static_cast<std::size_t>(voice.layerIndex)];
                return layer.track == t && layer.foldState != kFoldDeferred;
            };
            const bool carried = std::any_of(run.engine.voices.begin(), run.engine.voices.end(),
                                             [&](const Voice& v) { return !v.muted && onTrack(v); });
            if (!carried && !(bus.slotCount >= 1 && options.deliveryFitted)) continue;
            char trackName[64];
            FormatBusTrackName(bus, k, trackName, sizeof trackName);
            const std::string cleaned = TakeUniqueName(trackNames, CleanExportName(trackName, "Track"));
            if (Planned(run, folder, run.name + " - " + cleaned)) {
                ++count;
                continue;
            }
            const int format = TrackFormat(run, b, k, t);
            const int channels = GetChannelFormatWidth(format);
            std::vector<std::vector<float>> buffers(static_cast<std::size_t>(std::max(channels, 2)),
                                                    std::vector<float>(static_cast<std::size_t>(run.frames), 0.0f));
            std::vector<float*> outputs;
            for (std::vector<float>& buffer : buffers) outputs.push_back(buffer.data());
            for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
                const Voice& voice = run.engine.voices[i];
                if (!onTrack(voice)) continue;
                const float gain = ClampedBusGain(run.engine, voice.group);
                if (channels == 1) {
                    RenderVoiceMono(voice, static_cast<int>(i), run.engine, outputs[0], run.frames, run.rate, gain,
                                    run.rangeStart);
                    continue;
                }
                if (channels == 2) {
                    RenderVoiceStereo(voice, static_cast<int>(i), run.engine, outputs[0], outputs[1], run.frames,
                                      run.rate, gain, run.rangeStart);
                    continue;
                }
                SpatialRenderArgs spatial;
                spatial.spatialAmount = options.spatialAmount;
                const Layer& layer = layers[static_cast<std::size_t>(voice.layerIndex)];
                spatial.lfeSend = ComputeChannelConform(layer, format).lfe ? kTrackLfeSend : 0.0f;
                RenderVoiceToBuffers(voice, static_cast<int>(i), run.engine, outputs.data(), channels, run.frames,
                                     run.rate, gain, run.rangeStart, spatial, false, false, nullptr, nullptr, false);
            }
            const PrintIdentity print = NewExportPrint("track", options.appVersion, run.rate, channels);
            std::string fileName =
                AppendPrintTokenToName(run.name + " - " + cleaned, print, options.embedPrintToken);
            const std::string path = TargetPath(folder, fileName);
            const FileIXML fileIXML(ixml, print);
            bool ok = false;
            std::string layout;
            if (channels > 2) {
                const OutputFormatInfo info = GetOutputFormatInfo(channels == 6 ? kOutput51 : kOutput71);
                ok = WriteBWFMulti(path, buffers, info.channelMask, run.rate, run.timeRef, trackName, false,
                                   info.extensible, fileIXML.get());
                layout = info.name;
            } else if (channels == 1) {
                pendingClipIXML = fileIXML.get();
                ok = run.frames <= INT32_MAX && WriteBWFClipMono(path, buffers[0].data(), int32_t(run.frames),
                                                                 run.rate, run.timeRef, trackName);
                pendingClipIXML = nullptr;
                layout = "mono";
            } else {
                ok = WriteBWFStereo(path, buffers[0].data(), buffers[1].data(), run.frames, run.rate, run.timeRef,
                                    trackName, fileIXML.get());
                layout = "stereo";
            }
            if (!FinishFile(run, ok, print, path, {"track", channels, layout, run.fileDuration, run.timeRef, -1})) {
                return -1;
            }
            ++count;
        }
    }
    if (run.options.plannedPaths == nullptr) {
        std::printf("[ExportWAV] %d tracks written to %s/Tracks/\n", count, run.settings.outDir.c_str());
    }
    return count;
}

// One Voice as a clip: its own length, fades and curves at its static gain x its bus gain.
void RenderClip(const WavRun& run, const Voice& voice, int voiceIndex, std::vector<float>& left,
                std::vector<float>& right) {
    const std::size_t n = static_cast<std::size_t>(voice.frameCount);
    left.assign(n, 0.0f);
    right.assign(n, 0.0f);
    const bool validBus = voice.group >= 0 && voice.group < kEngineBusses;
    const float busGain = validBus ? run.engine.groupGain[voice.group].load(std::memory_order_relaxed) : 1.0f;
    const std::size_t v = static_cast<std::size_t>(voiceIndex);
    const float attack = v < run.engine.attackTimes.size() ? run.engine.attackTimes[v] : kDefaultAttackSeconds;
    const float release = v < run.engine.releaseTimes.size() ? run.engine.releaseTimes[v] : kDefaultReleaseSeconds;
    VoiceFadeParams params;
    params.valid = true;
    params.gain = voice.loudnessGain * voice.gain * voice.eventGain * busGain;
    params.attack = std::max(kClipMinFade, attack);
    params.release = std::max(kClipMinFade, release);
    params.secondsPerFrame = 1.0f / static_cast<float>(run.rate);
    params.inverseDuration = voice.duration > 0.0f ? 1.0f / voice.duration : 0.0f;
    const std::size_t count = std::min(n, voice.left.size());
    const bool stereo = voice.stereo;
    for (std::size_t k = 0; k < count; ++k) {
        const float g = VoiceGainAt(voice, params, static_cast<int64_t>(k));
        left[k] = g * voice.left[k];
        right[k] = stereo && k < voice.right.size() ? g * voice.right[k] : left[k];
    }
}

// Writes one clip per Voice into "Clips". -1 when a clip failed, else the number written.
int WriteClips(WavRun& run, float workIn, float workOut, bool workArea) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::string folder = JoinPath(run.settings.outDir, "Clips");
    if (run.options.plannedPaths == nullptr && !CreateExportSubfolder(folder, run.rollback)) return -1;
    UniqueNames clipNames;
    int count = 0;
    std::vector<float> left, right;
    for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
        const Voice& voice = run.engine.voices[i];
        if (voice.muted || voice.frameCount <= 0 || !ValidLayerIndex(layers, voice.layerIndex)) continue;
        if (workArea && (workIn >= voice.start + voice.duration || voice.start >= workOut)) continue;
        const Layer& layer = layers[static_cast<std::size_t>(voice.layerIndex)];
        const std::string clipName = TakeUniqueName(clipNames, CleanExportName(layer.name, "clip"));
        // A file cannot start before zero: a clip that sounds earlier leaves out what lies before it,
        // so that its time reference still places every sample it holds where the mix has it.
        const int64_t first = run.startTCSample + SecondsToNearestSample(voice.start, run.rate);
        const int64_t skip = std::max<int64_t>(0, -first);
        if (skip > 0) {
            std::printf("[ExportWAV] clip %s starts %lld samples before zero - %s\n", clipName.c_str(),
                        static_cast<long long>(skip),
                        skip >= voice.frameCount ? "not written" : "that part is left out");
            if (skip >= voice.frameCount) continue;
        }
        if (Planned(run, folder, run.name + " - " + clipName)) {
            ++count;
            continue;
        }
        RenderClip(run, voice, static_cast<int>(i), left, right);
        const std::string* ixml = nullptr;
        if (options.perClipIXML != nullptr && voice.layerIndex < static_cast<int>(options.perClipIXML->size()) &&
            !(*options.perClipIXML)[static_cast<std::size_t>(voice.layerIndex)].empty()) {
            ixml = &(*options.perClipIXML)[static_cast<std::size_t>(voice.layerIndex)];
        } else if (options.perEventIXML != nullptr && layer.eventIdx >= 0 &&
            layer.eventIdx < static_cast<int>(options.perEventIXML->size()) &&
            !(*options.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)].empty()) {
            ixml = &(*options.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)];
        }
        const PrintIdentity print = NewExportPrint("clip", options.appVersion, run.rate, 2);
        std::string fileName = AppendPrintTokenToName(run.name + " - " + clipName, print, options.embedPrintToken);
        const std::string path = TargetPath(folder, fileName);
        const double timeRef = SampleSeconds(first + skip, run.rate);
        const int64_t n = voice.frameCount - skip;
        const bool ok = WriteBWFStereo(path, left.data() + skip, right.data() + skip, n, run.rate, timeRef,
                                       clipName.c_str(), FileIXML(ixml, print).get());
        if (!FinishFile(run, ok, print, path, {"clip", 2, "stereo", double(n) / run.rate, timeRef, layer.eventIdx,
                                              voice.layerIndex})) {
            return -1;
        }
        ++count;
    }
    if (run.options.plannedPaths == nullptr) {
        std::printf("[ExportWAV] %d clips written to %s/Clips/\n", count, run.settings.outDir.c_str());
    }
    return count;
}

}  // namespace

int VoiceBusIndex(const std::vector<Layer>& layers, const Voice& voice) {
    if (ValidLayerIndex(layers, voice.layerIndex)) return layers[static_cast<std::size_t>(voice.layerIndex)].group;
    return voice.group;
}

bool IsDeferredLayer(const std::vector<Layer>& layers, const Voice& voice) {
    return ValidLayerIndex(layers, voice.layerIndex) &&
           layers[static_cast<std::size_t>(voice.layerIndex)].foldState == kFoldDeferred;
}

PrintIdentity NewExportPrint(const char* operation, const std::string& appVersion, int sampleRate, int channels) {
    PrintIdentity print = NewPrintIdentity();
    SetBextProvenance(print, operation, appVersion.c_str(), sampleRate, channels);
    return print;
}

std::string AppendPrintTokenToName(const std::string& name, const PrintIdentity& print, bool embedPrintToken) {
    return embedPrintToken ? name + " " + print.printToken : name;
}

void AddWrittenFile(const WavExportOptions& options, int sampleRate, const PrintIdentity& print,
                    const std::string& path, const WrittenFileInfo& info) {
    ClearBextProvenance();
    if (options.exportedFiles == nullptr || path.empty()) return;
    ExportedFile file;
    file.path = path;
    file.print = print;
    file.kind = info.kindName;
    file.channels = info.channels;
    file.channelLayout = info.channelLayout;
    file.sampleRate = sampleRate;
    file.bitDepth = 24;
    file.duration = info.duration;
    file.start = info.start;
    file.eventIndex = info.eventIndex;
    file.layerIndex = info.layerIndex;
    options.exportedFiles->push_back(std::move(file));
}

const std::string* SessionIXMLText(const WavExportOptions& options) {
    if (options.sessionIXML == nullptr || options.sessionIXML->empty()) return nullptr;
    return options.sessionIXML;
}

std::string CleanExportName(const std::string& name, const char* fallback) {
    std::string cleaned = name.empty() ? std::string(fallback) : name;
    for (char& c : cleaned) {
        if (std::strchr("/\\:*?\"<>|", c) != nullptr && c != '\0') c = '_';
    }
    return cleaned;
}

std::string TakeUniqueName(UniqueNames& names, const std::string& base) {
    // Names are compared without letter case: the folder may lie on a volume that does not tell
    // "Reverb" from "reverb", and the export may be copied to one.
    const auto folded = [](std::string text) {
        for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    const std::string key = folded(base);
    int& count = names.counts[key];
    ++count;
    std::string name = count > 1 ? base + "_" + std::to_string(count) : base;
    while (names.used.count(folded(name)) != 0) {
        ++count;
        name = base + "_" + std::to_string(count);
    }
    names.used.insert(folded(name));
    return name;
}

int ExportWAV(const ExportJobSettings& settings, const DeliveryPlan& plan, const MixEngine& engine, int sampleRate,
              const TrackLayout& layout, float duration, const WavExportOptions& options, float workIn,
              float workOut) {
    WavRun run(settings, plan, engine, layout, options);
    run.rate = sampleRate;
    // A kind that does not complete takes its entries off the list with its files, so the ledger
    // never records a print whose file the rollback removed.
    struct ListedFiles {
        std::vector<ExportedFile>* list;
        std::size_t before;
        const ExportRollback& rollback;
        ~ListedFiles() {
            if (list != nullptr && !rollback.committed && list->size() > before) list->resize(before);
        }
    } listed{options.exportedFiles, options.exportedFiles ? options.exportedFiles->size() : 0, run.rollback};
    const bool planning = options.plannedPaths != nullptr;
    if (!planning && !CreateExportFolder(settings.outDir, run.rollback)) return 0;
    if (!planning && !CheckExportDiskSpace(settings.outDir, "WAV export")) return 0;
    const bool workArea = workIn >= 0.0f && workOut > workIn;
    const float rangeStart = workArea ? workIn : 0.0f;
    const float rangeEnd = workArea ? workOut : duration;
    run.rangeStart = rangeStart;
    run.length = double(rangeEnd) - double(rangeStart);
    if (engine.voices.empty() || !(run.length > 0.0) || sampleRate <= 0) return 0;
    run.frames = static_cast<int64_t>(double(sampleRate) * run.length);
    if (run.frames <= 0) return 0;
    run.masterFactor = options.applyMasterGain ? engine.masterGain.load(std::memory_order_relaxed) : 1.0f;
    // The file starts on the sample of its range start; a Voice lands in it at its own sample less
    // that one, so time reference plus place is the Voice's sample, as in the AAF and the clips.
    run.startTCSample = SecondsToNearestSample(options.startTC, sampleRate);
    run.timeRef = SampleSeconds(run.startTCSample + SecondsToNearestSample(rangeStart, sampleRate), sampleRate);
    run.name = ExportNameOf(options, settings.outDir);
    run.fileDuration = double(run.frames) / sampleRate;
    UniqueNames ownNames;
    run.folderNames = options.folderNames != nullptr ? options.folderNames : &ownNames;

    int count = 0;
    if (!WriteReverbStem(run, count)) return 0;
    int written = 0;
    switch (options.kind) {
        case kExportStems: written = WriteStems(run); break;
        case kExportTracks: written = WriteTracks(run); break;
        case kExportClips: written = WriteClips(run, workIn, workOut, workArea); break;
        default: written = WriteMixdown(run) > 0 ? 1 : -1; break;
    }
    if (written < 0) return 0;
    run.rollback.committed = true;
    return count + written;
}
