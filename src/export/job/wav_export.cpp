#include "export/job/wav_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <thread>
#include <unordered_set>

#include "audio/dsp/dsp_limiters.h"
#include "audio/dsp/loudness.h"
#include "audio/dsp/speaker_roles.h"
#include "audio/mix/layer_gain.h"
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
#include "foundation/parked_helpers.h"
#include "foundation/path_parts.h"
#include "provenance/embed/manifest_block.h"
#include "project/sounding_time.h"

namespace {

constexpr float kTrackLfeSend = 0.3162278f;  // -10 dB into the LFE of a low-band dominant layer
constexpr float kClipMinFade = 0.002f;
constexpr float kDiffuseThreshold = 0.001f;
// Frames rendered and written at a time: a whole number of the reverb's and the writers' blocks.
constexpr int64_t kExportBlockFrames = 65536;
// The files of one kind written at once, at most.
constexpr unsigned kMostExportThreads = 8;
constexpr int kMaxExportChannels = 16;
// The last "<name> <n>" tried for a file whose name is taken.
constexpr int kLastNameCandidate = 9999;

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
    // The paths this call's files will take: its files are named before any is written, so a free
    // name handed to one is not free for the next.
    std::unordered_set<std::string> claimedPaths;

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

// The iXML text one file carries: the kind's text with its manifest naming the file's own print;
// empty for none.
std::string FileIXMLText(const std::string* source, const PrintIdentity& print) {
    return source != nullptr ? WithManifestPrintId(*source, print.printId) : std::string();
}

// The path `fileName` + ".wav" in `folder`; a name already taken, on disk or by an earlier file of
// this call, that is not to be replaced gives way to a free one beside it ("<name> 2"), written back
// into `fileName`. Empty when none is free.
std::string TargetPath(WavRun& run, const std::string& folder, std::string& fileName) {
    const auto claimed = [&](const std::string& name) {
        return run.claimedPaths.count(JoinPath(folder, name + ".wav")) != 0;
    };
    const std::string base = fileName;
    fileName = ExportTargetName(folder, base, ".wav");
    if (!fileName.empty() && claimed(fileName)) {
        fileName.clear();
        for (int n = 2; n <= kLastNameCandidate && fileName.empty(); ++n) {
            const std::string candidate = base + " " + std::to_string(n);
            if (!claimed(candidate) && !ExportNameTaken(JoinPath(folder, candidate + ".wav"))) fileName = candidate;
        }
        if (fileName.empty()) SetExportFailureReason("no free name for " + JoinPath(folder, base + ".wav"));
    }
    if (fileName.empty()) return {};
    std::string path = JoinPath(folder, fileName + ".wav");
    run.claimedPaths.insert(path);
    return path;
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

// One block of a file as it is made: one buffer per rendered channel, each kBlockFrames long;
// frames [0, n) hold the block's frames.
using Block = std::vector<std::vector<float>>;

// Fills the next `n` frames of a file into `block` (zeroed); called for the file's blocks in order.
using BlockMaker = std::function<void(int64_t first, int n, Block& block)>;

// One file that a call writes: its name, print and format, how its blocks are made, what it is
// listed as. Made on the export thread in the files' order, written on any thread.
struct FileJob {
    std::string path;  // empty: no free name (the reason is recorded)
    std::string description;
    std::string ixml;  // the file's iXML text, empty for none
    PrintIdentity print;
    const char* operation = "";
    BwfStreamFormat format;
    int renderedChannels = 2;  // at least format.channels
    WrittenFileInfo info;
    const char* failureReason = nullptr;  // recorded when the file fails, after the writer's own
    // Makes the file's block maker; the maker's state lives as long as the file is written.
    std::function<BlockMaker()> start;
    bool ok = false;
};

// Writes the job's file block by block: each block is made, then written, so that a file of any
// length costs one block of memory per channel.
bool WriteFileJob(const WavRun& run, FileJob& job) {
    if (job.path.empty()) return false;
    SetBextProvenance(job.print, job.operation, run.options.appVersion.c_str(), run.rate, job.format.channels);
    job.format.description = job.description.c_str();
    job.format.ixml = job.ixml.empty() ? nullptr : &job.ixml;
    BwfStream stream;
    bool ok = OpenBwfStream(stream, job.path, job.format);
    ClearBextProvenance();
    if (!ok) return false;
    const BlockMaker make = job.start();
    const int64_t frames = job.format.frames;
    Block block(static_cast<std::size_t>(job.renderedChannels),
                std::vector<float>(static_cast<std::size_t>(std::min<int64_t>(kExportBlockFrames, frames))));
    std::vector<const float*> channels(static_cast<std::size_t>(job.format.channels));
    for (int64_t first = 0; ok && first < frames; first += kExportBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kExportBlockFrames, frames - first));
        for (std::vector<float>& channel : block) std::fill_n(channel.begin(), n, 0.0f);
        make(first, n, block);
        for (std::size_t c = 0; c < channels.size(); ++c) channels[c] = block[c].data();
        ok = WriteBwfStreamBlock(stream, channels.data(), n);
    }
    return FinishBwfStream(stream) && ok;
}

// Writes the jobs side by side on the parked helpers, each file whole on one thread, then lists
// them in their order. False when one failed: those written are left for the rollback.
bool WriteFileJobs(WavRun& run, std::vector<FileJob>& jobs) {
    std::atomic<bool> failed{false};
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostExportThreads));
    try {
        SpreadOverParkedHelpers(static_cast<int>(jobs.size()), threads, [&](int j) {
            FileJob& job = jobs[static_cast<std::size_t>(j)];
            if (failed.load()) return;  // the kind is lost: the rest need not be made
            job.ok = WriteFileJob(run, job);
            if (!job.ok) {
                if (job.failureReason != nullptr) SetExportFailureReason(job.failureReason);
                failed.store(true);
            }
        });
    } catch (...) {
        // A render that threw (an allocation) ends the kind at the worker's edge: the files written
        // beside it are the rollback's, like those of a kind that failed.
        for (const FileJob& job : jobs) {
            if (job.ok) run.rollback.writtenFiles.push_back(job.path);
        }
        throw;
    }
    bool all = true;
    for (FileJob& job : jobs) {
        all = FinishFile(run, job.ok, job.print, job.path, job.info) && all;
    }
    return all;
}

// The reverb's return alone, block by block.
BlockMaker ReverbStemMaker(const WavRun& run) {
    auto reverb = std::make_shared<OfflineReverb>();
    StartOfflineReverb(*reverb, run.engine, *run.options.reverb, run.rate, run.length, run.rangeStart, false);
    return [reverb](int64_t, int n, Block& block) {
        RenderOfflineReverbBlock(*reverb, n, block[0].data(), block[1].data(), nullptr);
    };
}

// The reverb stem, written with the first kind after the mixdown, as the first job of the call; its
// name is taken before any stem's. Returns 1 when it is planned or listed, else 0.
int AddReverbStemJob(WavRun& run, std::vector<FileJob>& jobs) {
    const WavExportOptions& options = run.options;
    if (options.kind == kExportMixdown || !options.reverbStem || options.reverb == nullptr ||
        !options.reverb->enabled) {
        return 0;
    }
    const std::string baseName = TakeUniqueName(*run.folderNames, run.name + " - Reverb");
    if (Planned(run, run.settings.outDir, baseName)) return 1;
    OfflineReverb probe;
    if (!StartOfflineReverb(probe, run.engine, *options.reverb, run.rate, run.length, run.rangeStart, false)) return 0;
    FileJob job;
    job.print = NewPrintIdentity();
    job.operation = "reverb";
    job.description = AppendPrintTokenToName(baseName, job.print, options.embedPrintToken);
    job.path = TargetPath(run, run.settings.outDir, job.description);
    job.ixml = FileIXMLText(SessionIXMLText(options), job.print);
    job.format.kind = BwfWriterKind::Stereo;
    job.format.channels = 2;
    job.format.frames = probe.frames;
    job.format.sampleRate = run.rate;
    job.format.startSeconds = run.timeRef;
    job.info = {"reverb", 2, "stereo", double(probe.frames) / run.rate, run.timeRef, -1};
    job.failureReason = "the reverb stem could not be written";
    job.start = [&run] { return ReverbStemMaker(run); };
    jobs.push_back(std::move(job));
    return 1;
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

// A voice of a stereo render: where it sounds in output frames, [first, end).
struct StereoVoice {
    int index = 0;
    float gain = 1.0f;
    int64_t first = 0;
    int64_t end = 0;
};

// The mixdown or a stem made block by block: the voices that it takes, each at the master factor x
// its own bus gain, into a stereo pair or an output layout (with the diffuse send spread over it),
// with the reverb's return added when asked. Every frame gets the sums, in the voices' order, that
// a render of the whole range at once gives it.
struct MixStream {
    const WavRun* run = nullptr;
    const OutputFormatInfo* layout = nullptr;  // null: the stereo pair
    std::vector<StereoVoice> stereoVoices;
    std::vector<ExportVoiceRender> layoutVoices;
    bool diffuse = false;
    std::vector<float> diffuseLeft, diffuseRight;
    DiffuseSpread spread;
    bool reverb = false;
    OfflineReverb reverbRun;
    std::vector<float> wetLeft, wetRight;
    std::vector<std::vector<float>> returns;
};

template <typename Take>
void StartMix(MixStream& mix, const WavRun& run, const OutputFormatInfo* layout, bool withReverb, Take take) {
    mix.run = &run;
    mix.layout = layout;
    const std::size_t block = static_cast<std::size_t>(std::min<int64_t>(kExportBlockFrames, run.frames));
    for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
        const Voice& voice = run.engine.voices[i];
        if (!take(voice)) continue;
        const float gain = run.masterFactor * ClampedBusGain(run.engine, voice.group);
        if (layout != nullptr) {
            ExportVoiceRender render;
            if (PlaceExportVoice(voice, static_cast<int>(i), run.engine, TrackSettings(run, gain), render)) {
                mix.layoutVoices.push_back(std::move(render));
            }
            continue;
        }
        const VoiceFadeParams params =
            ComputeVoiceFadeTimes(voice, static_cast<int>(i), run.engine, gain, run.rate, run.rangeStart);
        if (!params.valid) continue;
        const int64_t frames = std::min<int64_t>(voice.frameCount, static_cast<int64_t>(voice.left.size()));
        mix.stereoVoices.push_back({static_cast<int>(i), gain, params.startFrame, params.startFrame + frames});
    }
    mix.diffuse = layout != nullptr && run.options.spatialDiffuse > kDiffuseThreshold;
    if (mix.diffuse) {
        mix.diffuseLeft.resize(block);
        mix.diffuseRight.resize(block);
    }
    const WavExportOptions& options = run.options;
    if (withReverb && options.reverb != nullptr && options.reverb->enabled &&
        StartOfflineReverb(mix.reverbRun, run.engine, *options.reverb, run.rate, run.length, run.rangeStart,
                           layout != nullptr)) {
        mix.reverb = true;
        mix.wetLeft.resize(block);
        mix.wetRight.resize(block);
        if (layout != nullptr) mix.returns.assign(kReverbLines, std::vector<float>(block));
    }
}

void RenderMixBlock(MixStream& mix, int64_t first, int n, Block& block) {
    const WavRun& run = *mix.run;
    const int64_t last = first + n;
    if (mix.layout == nullptr) {
        float* outputs[2] = {block[0].data(), block[1].data()};
        for (const StereoVoice& v : mix.stereoVoices) {
            if (v.end <= first || v.first >= last) continue;
            RenderVoiceWindow(run.engine.voices[static_cast<std::size_t>(v.index)], v.index, run.engine, outputs, 2,
                              first, n, run.rate, v.gain, run.rangeStart, SpatialRenderArgs{});
        }
    } else {
        float* diffuseLeft = mix.diffuse ? mix.diffuseLeft.data() : nullptr;
        float* diffuseRight = mix.diffuse ? mix.diffuseRight.data() : nullptr;
        if (mix.diffuse) {
            std::fill_n(diffuseLeft, n, 0.0f);
            std::fill_n(diffuseRight, n, 0.0f);
        }
        const ExportTrackSettings settings = TrackSettings(run, 1.0f);
        for (ExportVoiceRender& render : mix.layoutVoices) {
            if (render.voice == nullptr || render.end <= first || render.first >= last) continue;
            if (!render.loaded && !LoadExportVoice(render, run.engine, run.plan.layers, *mix.layout, settings)) {
                continue;  // left out, as the whole render leaves it out
            }
            RenderExportVoiceWindow(render, block, first, n, diffuseLeft, diffuseRight);
            if (render.end <= last) render = ExportVoiceRender{};  // its last block: its source goes
        }
        if (mix.diffuse) SpreadDiffuseSendBlock(mix.spread, diffuseLeft, diffuseRight, n, run.rate, *mix.layout, block);
    }
    if (!mix.reverb || first >= mix.reverbRun.frames) return;
    const int wet = static_cast<int>(std::min<int64_t>(n, mix.reverbRun.frames - first));
    if (mix.layout == nullptr) {
        RenderOfflineReverbBlock(mix.reverbRun, wet, mix.wetLeft.data(), mix.wetRight.data(), nullptr);
        for (int k = 0; k < wet; ++k) {
            block[0][static_cast<std::size_t>(k)] += mix.wetLeft[static_cast<std::size_t>(k)];
            block[1][static_cast<std::size_t>(k)] += mix.wetRight[static_cast<std::size_t>(k)];
        }
        return;
    }
    float* returns[kReverbLines];
    for (int j = 0; j < kReverbLines; ++j) returns[j] = mix.returns[static_cast<std::size_t>(j)].data();
    RenderOfflineReverbBlock(mix.reverbRun, wet, mix.wetLeft.data(), mix.wetRight.data(), returns);
    SpatialRemix(mix.returns, wet, *mix.layout, block);
}

// What is done to a mix's blocks after they are made: the loudness gain (1 for none) and the
// engine's soft limiter, its envelope carried from block to block.
struct MixShaping {
    float gain = 1.0f;
    bool limit = false;
};

BlockMaker MixMaker(const WavRun& run, std::shared_ptr<MixStream> mix, MixShaping shaping) {
    auto envelope = std::make_shared<float>(0.0f);
    const LimiterSettings limiter = EngineLimiterSettings(run.engine);
    return [mix, shaping, envelope, limiter](int64_t first, int n, Block& block) {
        RenderMixBlock(*mix, first, n, block);
        const int channels = mix->layout != nullptr ? mix->layout->channelCount() : 2;
        if (shaping.gain != 1.0f) {
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < n; ++i) block[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] *= shaping.gain;
            }
        }
        if (!shaping.limit) return;
        if (mix->layout == nullptr) {
            SoftLimitStereoBlock(limiter, std::span<float>(block[0].data(), static_cast<std::size_t>(n)),
                                 std::span<float>(block[1].data(), static_cast<std::size_t>(n)), n, *envelope);
            return;
        }
        std::vector<float*> pointers;
        for (int c = 0; c < channels; ++c) pointers.push_back(block[static_cast<std::size_t>(c)].data());
        SoftLimitChannelsBlock(limiter, pointers.data(), channels, n, *envelope);
    };
}

// The gain that brings the mixdown to the loudness target: the mix made once more, block by block,
// and measured on its first two channels (the first alone when it has one); 1 within 1e-4 of 1.
template <typename Take>
float MeasureMixGain(const WavRun& run, const OutputFormatInfo* layout, Take take) {
    MixStream mix;
    StartMix(mix, run, layout, true, take);
    const int channels = layout != nullptr ? layout->channelCount() : 2;
    const int64_t measured = std::min<int64_t>(run.frames, INT_MAX);
    LoudnessMeter meter;
    StartLoudnessMeter(meter, measured, run.rate, channels >= 2);
    Block block(static_cast<std::size_t>(channels),
                std::vector<float>(static_cast<std::size_t>(std::min<int64_t>(kExportBlockFrames, run.frames))));
    for (int64_t first = 0; first < measured; first += kExportBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kExportBlockFrames, run.frames - first));
        for (std::vector<float>& channel : block) std::fill_n(channel.begin(), n, 0.0f);
        RenderMixBlock(mix, first, n, block);
        FeedLoudnessMeter(meter, block[0].data(), channels >= 2 ? block[1].data() : nullptr, n);
    }
    const float gain = LUFSNormaliseGain(FinishLoudnessMeter(meter), run.options.lufsTarget);
    return std::fabs(gain - 1.0f) >= 1e-4f ? gain : 1.0f;
}

// A mix file of the call: the mixdown or a stem, in the options' output format.
template <typename Take>
FileJob MixJob(WavRun& run, const char* operation, const std::string& baseName, const char* kindName,
               bool withReverb, bool limit, Take take) {
    const WavExportOptions& options = run.options;
    const bool multichannel = options.outputFormat != kOutputStereo;
    auto info = std::make_shared<OutputFormatInfo>(GetOutputFormatInfo(options.outputFormat));
    const int c = multichannel ? info->channelCount() : 2;
    FileJob job;
    job.print = NewPrintIdentity();
    job.operation = operation;
    job.description = AppendPrintTokenToName(baseName, job.print, options.embedPrintToken);
    job.path = TargetPath(run, run.settings.outDir, job.description);
    job.ixml = FileIXMLText(SessionIXMLText(options), job.print);
    job.format.kind = multichannel ? BwfWriterKind::Multi : BwfWriterKind::Stereo;
    job.format.channels = c;
    job.format.frames = run.frames;
    job.format.sampleRate = run.rate;
    job.format.startSeconds = run.timeRef;
    job.format.channelMask = info->channelMask;
    job.format.ambiX = info->isAmbiX;
    job.format.extensible = info->extensible;
    job.renderedChannels = c;
    job.info = {kindName, c, multichannel ? info->name : std::string("stereo"), run.fileDuration, run.timeRef, -1};
    const bool measure = options.kind == kExportMixdown && options.lufsNormalise;
    job.start = [&run, info, multichannel, withReverb, limit, measure, take] {
        const OutputFormatInfo* layout = multichannel ? info.get() : nullptr;
        MixShaping shaping;
        shaping.limit = limit;
        if (measure) shaping.gain = MeasureMixGain(run, layout, take);
        auto mix = std::make_shared<MixStream>();
        StartMix(*mix, run, layout, withReverb, take);
        return MixMaker(run, mix, shaping);
    };
    return job;
}

int WriteMixdown(WavRun& run) {
    const std::string baseName = TakeUniqueName(*run.folderNames, run.name);
    if (Planned(run, run.settings.outDir, baseName)) return 1;
    const auto all = [](const Voice&) { return true; };
    std::vector<FileJob> jobs;
    jobs.push_back(MixJob(run, "mixdown", baseName, "mixdown", true, true, all));
    if (!WriteFileJobs(run, jobs)) return 0;
    if (run.options.outputFormat == kOutputStereo) {
        std::printf("[ExportWAV] Mixdown written to %s\n", jobs[0].path.c_str());
    } else {
        std::printf("[ExportWAV] %s mixdown written to %s\n", jobs[0].info.channelLayout.c_str(),
                    jobs[0].path.c_str());
    }
    return 1;
}

// Writes one stem per bus with content. -1 when a stem failed, else the number written.
int WriteStems(WavRun& run, std::vector<FileJob>& jobs) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::size_t before = jobs.size();
    int planned = 0;
    for (int b = 0; b < LiveBusCount(run.layout); ++b) {
        const auto onBus = [&layers, b](const Voice& voice) {
            return VoiceBusIndex(layers, voice) == b && !IsDeferredLayer(layers, voice);
        };
        const bool content = std::any_of(run.engine.voices.begin(), run.engine.voices.end(), [&](const Voice& v) {
            return !v.muted && v.frameCount > 0 && onBus(v);
        });
        if (!content) continue;
        // Two busses of one name get distinct stems, a bus named like the reverb stem does not take
        // its name, and no bus name leaves the export folder.
        const std::string stemName =
            TakeUniqueName(*run.folderNames, run.name + " - " + CleanExportName(run.layout.buses[b].name, "Bus"));
        if (Planned(run, run.settings.outDir, stemName)) {
            ++planned;
            continue;
        }
        // The stereo stems are not limited.
        const bool limit = options.outputFormat != kOutputStereo;
        jobs.push_back(MixJob(run, "stem", stemName, "stem", false, limit, onBus));
    }
    if (!WriteFileJobs(run, jobs)) return -1;
    return planned + static_cast<int>(jobs.size() - before);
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

// A voice of a track render with its gain and spatial settings.
struct TrackVoice {
    int index = 0;
    float gain = 1.0f;
    SpatialRenderArgs spatial;
};

// The voices of track t, each at its bus gain, block by block: the mono signal for one channel, a
// pair for two, else the surround layout of `channels`.
BlockMaker TrackMaker(const WavRun& run, std::vector<TrackVoice> voices, int channels) {
    return [&run, voices = std::move(voices), channels](int64_t first, int n, Block& block) {
        float* outputs[kMaxExportChannels];
        for (int c = 0; c < channels; ++c) outputs[c] = block[static_cast<std::size_t>(c)].data();
        for (const TrackVoice& v : voices) {
            const Voice& voice = run.engine.voices[static_cast<std::size_t>(v.index)];
            if (channels == 1) {
                RenderVoiceMonoWindow(voice, v.index, run.engine, outputs[0], first, n, run.rate, v.gain,
                                      run.rangeStart);
                continue;
            }
            RenderVoiceWindow(voice, v.index, run.engine, outputs, channels, first, n, run.rate, v.gain,
                              run.rangeStart, v.spatial);
        }
    };
}

// Writes every delivered track into "Tracks". -1 when a track failed, else the number written.
int WriteTracks(WavRun& run, std::vector<FileJob>& jobs) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::string folder = JoinPath(run.settings.outDir, "Tracks");
    const bool planning = options.plannedPaths != nullptr;
    if (!planning && !CreateExportSubfolder(folder, run.rollback)) return -1;
    const std::string* ixml = SessionIXMLText(options);
    UniqueNames trackNames;
    const std::size_t before = jobs.size();
    int planned = 0;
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
                ++planned;
                continue;
            }
            const int format = TrackFormat(run, b, k, t);
            const int channels = std::clamp(GetChannelFormatWidth(format), 1, kMaxExportChannels);
            std::vector<TrackVoice> voices;
            for (std::size_t i = 0; i < run.engine.voices.size(); ++i) {
                const Voice& voice = run.engine.voices[i];
                if (!onTrack(voice)) continue;
                TrackVoice v;
                v.index = static_cast<int>(i);
                v.gain = ClampedBusGain(run.engine, voice.group);
                if (channels > 2) {
                    v.spatial.spatialAmount = options.spatialAmount;
                    const Layer& layer = layers[static_cast<std::size_t>(voice.layerIndex)];
                    v.spatial.lfeSend = ComputeChannelConform(layer, format).lfe ? kTrackLfeSend : 0.0f;
                }
                voices.push_back(v);
            }
            FileJob job;
            job.print = NewPrintIdentity();
            job.operation = "track";
            std::string fileName =
                AppendPrintTokenToName(run.name + " - " + cleaned, job.print, options.embedPrintToken);
            job.path = TargetPath(run, folder, fileName);
            job.description = trackName;
            job.ixml = FileIXMLText(ixml, job.print);
            job.format.channels = channels;
            job.format.frames = run.frames;
            job.format.sampleRate = run.rate;
            job.format.startSeconds = run.timeRef;
            job.renderedChannels = channels;
            std::string layout;
            if (channels > 2) {
                const OutputFormatInfo info = GetOutputFormatInfo(channels == 6 ? kOutput51 : kOutput71);
                job.format.kind = BwfWriterKind::Multi;
                job.format.channelMask = info.channelMask;
                job.format.extensible = info.extensible;
                layout = info.name;
            } else if (channels == 1) {
                job.format.kind = BwfWriterKind::Clip;
                layout = "mono";
            } else {
                job.format.kind = BwfWriterKind::Stereo;
                layout = "stereo";
            }
            job.info = {"track", channels, layout, run.fileDuration, run.timeRef, -1};
            job.start = [&run, voices = std::move(voices), channels] { return TrackMaker(run, voices, channels); };
            jobs.push_back(std::move(job));
        }
    }
    if (!WriteFileJobs(run, jobs)) return -1;
    if (planning) return planned;
    const int count = static_cast<int>(jobs.size() - before);
    std::printf("[ExportWAV] %d tracks written to %s/Tracks/\n", count, run.settings.outDir.c_str());
    return count;
}

// One Voice as a clip, block by block: its own length, fades and curves at its static gain x its
// bus gain, from its sample `skip` on (file frame k is the voice's frame skip + k).
BlockMaker ClipMaker(const WavRun& run, const Voice& voice, int voiceIndex, int64_t skip) {
    const bool validBus = voice.group >= 0 && voice.group < kEngineBusses;
    const float busGain = validBus ? run.engine.groupGain[voice.group].load(std::memory_order_relaxed) : 1.0f;
    const std::size_t v = static_cast<std::size_t>(voiceIndex);
    const float attack = v < run.engine.attackTimes.size() ? run.engine.attackTimes[v] : kDefaultAttackSeconds;
    const float release = v < run.engine.releaseTimes.size() ? run.engine.releaseTimes[v] : kDefaultReleaseSeconds;
    VoiceFadeParams params;
    params.valid = true;
    params.gain = VoiceLevel(voice, busGain);
    params.attack = std::max(kClipMinFade, attack);
    params.release = std::max(kClipMinFade, release);
    params.secondsPerFrame = 1.0f / static_cast<float>(run.rate);
    params.inverseDuration = voice.duration > 0.0f ? 1.0f / voice.duration : 0.0f;
    return [&voice, params, skip](int64_t first, int n, Block& block) {
        const int64_t from = skip + first;  // the voice's frame at the block's first frame
        const int64_t to = std::min<int64_t>(from + n, static_cast<int64_t>(voice.left.size()));
        const int64_t rightFrames = voice.stereo ? static_cast<int64_t>(voice.right.size()) : 0;
        float* left = block[0].data();
        float* right = block[1].data();
        for (int64_t k = from; k < to; ++k) {
            const float g = VoiceGainAt(voice, params, k);
            const int64_t i = k - from;
            left[i] = g * voice.left[static_cast<std::size_t>(k)];
            right[i] = k < rightFrames ? g * voice.right[static_cast<std::size_t>(k)] : left[i];
        }
    };
}

// Writes one clip per Voice into "Clips". -1 when a clip failed, else the number written.
int WriteClips(WavRun& run, std::vector<FileJob>& jobs, float workIn, float workOut, bool workArea) {
    const WavExportOptions& options = run.options;
    const std::vector<Layer>& layers = run.plan.layers;
    const std::string folder = JoinPath(run.settings.outDir, "Clips");
    const bool planning = options.plannedPaths != nullptr;
    if (!planning && !CreateExportSubfolder(folder, run.rollback)) return -1;
    UniqueNames clipNames;
    const std::size_t before = jobs.size();
    int planned = 0;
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
            ++planned;
            continue;
        }
        const std::string* ixml = nullptr;
        if (options.perClipIXML != nullptr && voice.layerIndex < static_cast<int>(options.perClipIXML->size()) &&
            !(*options.perClipIXML)[static_cast<std::size_t>(voice.layerIndex)].empty()) {
            ixml = &(*options.perClipIXML)[static_cast<std::size_t>(voice.layerIndex)];
        } else if (options.perEventIXML != nullptr && layer.eventIdx >= 0 &&
            layer.eventIdx < static_cast<int>(options.perEventIXML->size()) &&
            !(*options.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)].empty()) {
            ixml = &(*options.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)];
        }
        FileJob job;
        job.print = NewPrintIdentity();
        job.operation = "clip";
        std::string fileName = AppendPrintTokenToName(run.name + " - " + clipName, job.print, options.embedPrintToken);
        job.path = TargetPath(run, folder, fileName);
        job.description = clipName;
        job.ixml = FileIXMLText(ixml, job.print);
        const double timeRef = SampleSeconds(first + skip, run.rate);
        const int64_t n = voice.frameCount - skip;
        job.format.kind = BwfWriterKind::Stereo;
        job.format.channels = 2;
        job.format.frames = n;
        job.format.sampleRate = run.rate;
        job.format.startSeconds = timeRef;
        job.info = {"clip", 2, "stereo", double(n) / run.rate, timeRef, layer.eventIdx, voice.layerIndex};
        job.start = [&run, &voice, index = static_cast<int>(i), skip] { return ClipMaker(run, voice, index, skip); };
        jobs.push_back(std::move(job));
    }
    if (!WriteFileJobs(run, jobs)) return -1;
    if (planning) return planned;
    const int count = static_cast<int>(jobs.size() - before);
    std::printf("[ExportWAV] %d clips written to %s/Clips/\n", count, run.settings.outDir.c_str());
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

    // The reverb stem comes with the first kind after the mixdown, as the first of its files.
    std::vector<FileJob> jobs;
    const int reverbStems = AddReverbStemJob(run, jobs);
    int written = 0;
    switch (options.kind) {
        case kExportStems: written = WriteStems(run, jobs); break;
        case kExportTracks: written = WriteTracks(run, jobs); break;
        case kExportClips: written = WriteClips(run, jobs, workIn, workOut, workArea); break;
        default: written = WriteMixdown(run) > 0 ? 1 : -1; break;
    }
    if (written < 0) return 0;
    if (reverbStems > 0 && !planning) std::printf("[ExportWAV] Reverb stem written to %s\n", jobs[0].path.c_str());
    run.rollback.committed = true;
    return reverbStems + written;
}
