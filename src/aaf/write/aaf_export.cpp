/*
 * Turns the layers of a mix into an AAF in a session folder, with its essence files in an "Audio
 * Files" subfolder. ExportAAF drives one AafExportRun: it collects and plans the output tracks,
 * sends each layer to an exporter that appends clips, adds markers and the reverb return, then
 * hands the clips and session to the AAF writer. The plan has to come before the layer loop,
 * because a layer looks up its track and multichannel state there. Failures travel through the
 * shared export failure reason, which is tested between the stages, and the rollback object
 * gathers written files until the run is committed.
 */
#include "aaf/write/aaf_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sndfile.h>
#include <system_error>

#include "aaf/write/aaf_export_run.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/reverb_offline.h"
#include "audio/render/voice_gain.h"
#include "audio/source/channel_interpret_map.h"
#include "audio/source/render_preferences.h"
#include "audio/source/sndfile_open.h"
#include "export/wav/bext_provenance.h"
#include "export/wav/bwf_writers.h"
#include "export/wav/export_failure.h"
#include "export/wav/export_folder.h"
#include "export/wav/export_rollback.h"
#include "export/wav/export_targets.h"
#include "project/project_document.h"
#include "project/project_limits.h"
#include "provenance/embed/manifest_block.h"
#include "provenance/record/print_identity.h"

namespace {

namespace fs = std::filesystem;

// Clears the provenance on every return from ExportAAF, the early ones included, so that what this
// run set does not carry over into a later WAV export.
struct ProvenanceScope {
    ~ProvenanceScope() { ClearBextProvenance(); }
};

}  // namespace

// Works in two passes over `outputs`, keyed by track index. The bus layout goes first and marks
// its tracks as declared with a format and width; the layers then name only the tracks still
// without a name, so a declared name wins.
void AafExportRun::CollectOutputTracks() {
    if (a.layout != nullptr) {
        const TrackLayout& layout = *a.layout;
        for (int b = 0; b < layout.busCount && b < kMaxBusses; ++b) {
            const Bus& bus = layout.buses[b];
            if (bus.slotCount < 1) continue;
            const int first = GetBusFirstTrack(layout, b);
            const int count = GetBusTrackCount(layout, b);
            for (int k = 0; k < count; ++k) {
                int format = 0;
                // The first slot without a format ends this bus; later tracks of it stay
                // undeclared and can still be added by a layer.
                if (!GetBusTrackFormat(bus, k, format)) break;
                char name[64] = {};
                FormatBusTrackName(bus, k, name, sizeof(name));
                AafOutputTrack& track = outputs[first + k];
                track.declared = true;
                track.declaredFormat = format;
                track.declaredCount = GetChannelFormatWidth(format);
                track.name = name;
            }
        }
    }
    for (const Layer& l : layers) {
        // A layer skipped here makes no entry in `outputs`, so it does not claim an output track
        // by itself.
        if (l.filepath.empty() || l.muted || IsFoldedOrDeferred(l)) continue;
        AafOutputTrack& track = outputs[l.track];
        if (!track.name.empty()) continue;
        // A group outside the bus names falls back to "Track". The number counts from 1: on a bus
        // named "FX", groupTrack 0 gives "FX 1".
        const std::string bus = l.group >= 0 && l.group < static_cast<int>(a.busNames.size())
                                    ? a.busNames[static_cast<std::size_t>(l.group)]
                                    : std::string("Track");
        track.name = bus + " " + std::to_string(l.groupTrack + 1);
    }
}

// Plans tracks from the channel counts of the source files, not of the rendered voices. It opens
// each eligible layer's file, keeps the widest count per track, then gives each track its run of
// output tracks, noting the first one in planTrack.
void AafExportRun::PlanSourceNative() {
    for (const Layer& l : layers) {
        if (!Eligible(l)) continue;
        SF_INFO info{};
        SNDFILE* file = OpenSndFileForRead(l.filepath, info);
        // A file that cannot be opened counts as one channel, so its layer still has a track to go
        // to.
        const int count = file != nullptr && info.channels >= 2 ? info.channels : 1;
        ChannelRoles roles;
        if (file != nullptr) {
            roles = ResolveChannelRoles(file, count, channelOrderFallback.load(std::memory_order_relaxed),
                                        GetFileChannelInterpret(l.filepath));
            sf_close(file);
        }
        AafOutputTrack& track = outputs[l.track];
        // Strictly greater, so among layers of equal width the first one sets the channel roles of
        // the track, and those of the later ones are not used.
        if (count > track.sourceCount) {
            track.sourceCount = count;
            track.sourceLayout = roles;
        }
    }
    int next = 0;
    for (auto& [index, track] : outputs) {
        // A declared width can widen a track beyond its sources but does not narrow it: declared 2
        // with a 6-channel source gives 6.
        const int count = std::max(track.sourceCount, track.declared ? track.declaredCount : 0);
        planTrack[index] = next;
        const std::string name = track.name.empty() ? "Track " + std::to_string(index + 1) : track.name;
        // A combined track takes one output track, separate legs take one each. A stereo track
        // planned at 3 leaves the next at 4 when combined and at 5 as legs.
        if (a.multichannelTracks && IsValidChannelOrder(track.sourceLayout, count)) {
            NameTrack(next, name);
            session.trackChannels[next] = count;
            next += 1;
            continue;
        }
        for (int i = 0; i < count; ++i) NameTrack(next + i, name + ChannelSuffix(track.sourceLayout, i));
        next += count;
    }
}

// Plans tracks for rendered voices: a declared track keeps its declared width, any other is as
// wide as its widest voice, one or two channels. FindLayerVoice is used here as in the layer loop,
// so both see the same voice.
void AafExportRun::PlanConform() {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        if (!Eligible(l)) continue;
        AafOutputTrack& track = outputs[l.track];
        if (track.declared) continue;
        const Voice* v = FindLayerVoice(engine, compVoices, static_cast<int>(i));
        if (v == nullptr || v->frameCount < 1) continue;
        int width = 1;
        // Two legs are planned when the layer's format is not mono, even if the voice holds no
        // right channel, or when the voice itself is stereo with right-hand samples.
        if (l.fmt != kFormatMono || (v->stereo && !v->right.empty())) width = 2;
        track.width = std::max(track.width, width);
    }
    static const char* const kSix[] = {".L", ".R", ".C", ".LFE", ".Ls", ".Rs"};
    static const char* const kEight[] = {".L", ".R", ".C", ".LFE", ".Ls", ".Rs", ".Lrs", ".Rrs"};
    int next = 0;
    for (auto& [index, track] : outputs) {
        // At least one, so a track whose layers have no usable voice still holds an output track
        // and the numbers after it stay distinct.
        const int w = std::max(1, track.declared ? track.declaredCount : track.width);
        planTrack[index] = next;
        const std::string name = track.name.empty() ? "Track " + std::to_string(index + 1) : track.name;
        // Only widths from 2 to 8 are combined; a mono track or a wider one is laid out as
        // separate legs.
        if (a.multichannelTracks && w >= 2 && w <= 8) {
            NameTrack(next, name);
            session.trackChannels[next] = w;
            next += 1;
            continue;
        }
        // Made whole by one function: a suffix assigned from a literal after its declaration trips
        // a false "maybe uninitialized" of g++ 12 once this member is inlined at -O3.
        const auto legSuffix = [&](int i) -> std::string {
            // Up to six legs take their names from kSix, seven or eight from kEight. Beyond the
            // eighth the number is used: of 10 legs, the ninth is ".9".
            if (w == 2) return i == 0 ? ".L" : ".R";
            if (w < 2) return {};
            if (w < 7 && i < 6) return kSix[i];
            if (w >= 7 && i < 8) return kEight[i];
            return "." + std::to_string(i + 1);
        };
        for (int i = 0; i < w; ++i) NameTrack(next + i, name + legSuffix(i));
        next += w;
    }
}

// Lists the essences of the clips made so far for rollback and returns false, so a caller can
// return its result directly. Files in partialFiles belong to no clip yet, so the caller must add
// them first. A path may be listed more than once, since clips can share an essence.
bool AafExportRun::Abort(ExportRollback& rollback) {
    for (const AafClip& clip : clips) rollback.writtenFiles.push_back(clip.essencePath);
    std::printf("[Export] AAF: aborting - %s\n", ExportFailureReason().c_str());
    return false;
}

// Makes one marker per event, with the text "shape,duration" and the keywords after another comma
// when there are some. A user shape "Hit" of 2.5 seconds with the keyword "metal" reads
// "Hit,2.5,metal".
void AafExportRun::BuildMarkers() {
    if (!a.exportMarkers || a.events == nullptr) return;
    for (const Event& event : *a.events) {
        std::string text;
        // An index that is negative or past the list of user shapes falls back to the name of the
        // built-in shape.
        if (event.userShapeIdx >= 0 && a.userShapes != nullptr &&
            event.userShapeIdx < static_cast<int>(a.userShapes->size())) {
            text = (*a.userShapes)[static_cast<std::size_t>(event.userShapeIdx)].name;
        } else {
            text = EventShapeName(event.shape);
        }
        // Holds even the largest float: comma, sign, 39 digits, point, one decimal and the
        // terminator come to 44 bytes.
        char duration[48];
        std::snprintf(duration, sizeof(duration), ",%.1f", static_cast<double>(event.duration));
        text += duration;
        if (event.keywords[0] != '\0') text += std::string(",") + event.keywords;
        AafMarker marker;
        marker.text = text;
        // The start offset is added before snapping, so it is the timeline position that is
        // snapped, not the time within the project.
        marker.position =
            Snap(startOffsetSamples + ToSample(event.time));
        session.markers.push_back(std::move(marker));
    }
}

// Renders the reverb return into two mono files and appends a clip for each side that was written
// whole. It must run after the layer loop: it picks its track from their clips, and it replaces
// and then clears the provenance that the layer essences are written under.
void AafExportRun::AddReverb() {
    if (!a.reverbStem || a.reverbSettings == nullptr || !a.reverbSettings->enabled || !(a.duration > 0.0f)) return;
    // With a work range only that range is rendered: from 10 to 25 seconds gives a start of 10 and
    // a length of 15, and the clip is placed at 10 seconds past the timeline's start offset.
    const double start = rangeOn ? a.workIn : 0.0;
    const double length = rangeOn ? static_cast<double>(a.workOut) - a.workIn : a.duration;
    // Rendered and written block by block: a long range never holds its whole return.
    OfflineReverb reverb;
    if (!StartOfflineReverb(reverb, engine, *a.reverbSettings, a.sampleRate, length, start, false)) return;
    int reverbTrack = 0;
    // The return goes above the highest track that holds a clip, or on track 0 when no layer gave
    // one.
    for (const AafClip& clip : clips) reverbTrack = std::max(reverbTrack, clip.track + 1);
    const int64_t position = Snap(startOffsetSamples + ToSample(start));
    const int64_t count = reverb.frames;
    // Named with the run's token like every other essence file, so that a later run never writes
    // over, or rolls back, the reverb of an AAF that an earlier run left.
    const std::string nameL = "Reverb " + identity.printToken + ".L.wav";
    const std::string nameR = "Reverb " + identity.printToken + ".R.wav";
    // Held at zero, as a return placed before the timeline's start would otherwise give the file a
    // negative start time.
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
        // Both sides have the same length, so neither is opened past this limit, about 12.4 hours
        // at 48000 Hz. The reason set here makes ExportAAF abort after this call.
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
        // Points into the side's own string, which lives in `returns` until the method ends and so
        // outlasts the stream.
        format.ixml = side.ixml.empty() ? nullptr : &side.ixml;
        // Set for each side just before its file is opened, so that each one carries its own print
        // identity instead of the run's.
        SetBextProvenance(side.print, "aaf reverb", a.appVersion.c_str(), a.sampleRate, 1);
        side.writing = OpenBwfStream(side.stream, side.path, format);
        ClearBextProvenance();
    }
    std::vector<float> blockL, blockR;
    if (returns[0].writing || returns[1].writing) {
        blockL.resize(static_cast<std::size_t>(std::min<int64_t>(kOfflineReverbBlockFrames, count)));
        blockR.resize(blockL.size());
    }
    // Goes on while at least one side can still be written; a side whose write fails gets no more
    // blocks. The last block is cut to the frames left.
    for (int64_t at = 0; at < count && (returns[0].writing || returns[1].writing); at += kOfflineReverbBlockFrames) {
        const int n = static_cast<int>(std::min<int64_t>(kOfflineReverbBlockFrames, count - at));
        RenderOfflineReverbBlock(reverb, n, blockL.data(), blockR.data(), nullptr);
        const float* left = blockL.data();
        const float* right = blockR.data();
        if (returns[0].writing) returns[0].writing = WriteBwfStreamBlock(returns[0].stream, &left, n);
        if (returns[1].writing) returns[1].writing = WriteBwfStreamBlock(returns[1].stream, &right, n);
        // One non-zero sample on either side is enough, and the scan stops there. ExportAAF reads
        // the flag to decide whether a reverb without layer clips is worth delivering.
        for (int k = 0; k < n && !reverbHeard; ++k) reverbHeard = left[k] != 0.0f || right[k] != 0.0f;
    }
    bool wrote[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        Return& r = returns[side];
        // A stream that fell short is finished too: that records why and removes its file.
        wrote[side] = r.stream.state && FinishBwfStream(r.stream);
        // A side that failed gets no entry in reverbFiles and no clip below.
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
    // One two-channel track needs both sides; a side written alone goes on a mono track of its
    // own.
    const bool combined = a.multichannelTracks && wroteL && wroteR;
    if (combined) {
        session.trackChannels[reverbTrack] = 2;
        // The flag may still be off if no layer track was combined, and trackChannels would then
        // not apply to the reverb.
        session.multichannelTracks = true;
    }
    // Layer keys are the layer index shifted by 20 bits, so this one lies above them all: with 3
    // layers they start at 0, 1048576 and 2097152, and the reverb has 4194304.
    const int64_t key = (static_cast<int64_t>(layers.size()) + 1) << 20;
    const auto append = [&](const std::string& path, const std::string& name, int track, int channel) {
        AafClip clip;
        clip.essencePath = path;
        clip.sourceName = name;
        clip.name = channel == 0 ? "Reverb L" : "Reverb R";
        clip.position = position;
        clip.length = count;
        clip.essenceLength = count;
        clip.track = track;
        if (combined) {
            // The shared key joins the two clips into one segment, with left in channel 0 and
            // right in channel 1. Without it they keep the default group of -1 and stay separate.
            clip.group = key;
            clip.channel = channel;
        }
        clips.push_back(std::move(clip));
    };
    if (wroteL) append(pathL, nameL, reverbTrack, 0);
    // Uncombined, the right side keeps the second track even when the left is missing, in line
    // with the name given below.
    if (wroteR) append(pathR, nameR, combined ? reverbTrack : reverbTrack + 1, 1);
    if (combined) {
        NameTrack(reverbTrack, "Reverb");
    } else {
        if (wroteL) NameTrack(reverbTrack, "Reverb.L");
        if (wroteR) NameTrack(reverbTrack + 1, "Reverb.R");
    }
}

// Searches the engine's voices before the comp voices and returns the first match, or null when
// the layer has none. The pointer leads into one of those lists, so it holds only while that list
// is left unchanged.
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

// Lays out pre-handle, body and post-handle in one buffer that starts as silence, so data that is
// missing or short leaves zeros and the total length stays fixed. With handles of 100 and 50
// around 480 frames it gives 630 samples, the body starting at 100 and the post-handle at 580.
std::vector<float> ComposeHandleChannel(const CompHandles& handles, const std::vector<float>& samples, int frames,
                                        int channel) {
    const std::size_t pre = static_cast<std::size_t>(std::max(0, handles.preLength));
    const std::size_t post = static_cast<std::size_t>(std::max(0, handles.postLength));
    const std::size_t body = static_cast<std::size_t>(std::max(0, frames));
    std::vector<float> out(pre + body + post, 0.0f);
    const std::size_t c = static_cast<std::size_t>(channel);
    // A channel the handles lack gets silence there. A negative channel turns into a huge index
    // and ends the same way.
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

// Returns true only once the AAF is written. Other returns leave the rollback uncommitted, with
// the failure reason telling why. A single layer that cannot be delivered is noted and passed
// over, whereas a failed essence write ends the run.
bool ExportAAF(const AafExportArgs& args) {
    // Stands in for a null layer list, which leaves the reverb return as the only possible
    // content. Being static, it outlives the run that is given it.
    static const std::vector<Layer> kNoLayers;
    if (args.engine == nullptr || args.sampleRate <= 0) {
        SetExportFailureReason("AAF export: no audio engine or sample rate");
        return false;
    }
    AafExportRun run(args, args.layers != nullptr ? *args.layers : kNoLayers, *args.engine);
    run.compVoices = args.compVoices;
    if (args.sourceChannels && args.compVoices != nullptr && !args.compVoices->empty()) {
        std::printf("[Export] AAF: source-native channels is on - fold comps are not exported (design 5d). "
                    "%d comp(s) ignored.\n",
                    static_cast<int>(args.compVoices->size()));
        // FindLayerVoice then sees the engine's voices only, in the planning as well as in the
        // layer loop.
        run.compVoices = nullptr;
    }
    run.identity = NewPrintIdentity();
    SetBextProvenance(run.identity, "aaf essence", args.appVersion.c_str(), args.sampleRate, 1);
    ProvenanceScope provenanceScope;

    // A negative start, or an end not after the start, means no range, and the whole project is
    // taken.
    run.rangeOn = args.workIn >= 0.0f && args.workOut > args.workIn;
    ExportRollback rollback;
    const std::string name = AafSessionName(args.baseName, args.outDir);
    const std::string sessionFolder = args.outDir + "/" + name;
    run.audioDir = sessionFolder + "/Audio Files";
    // Parent before child, and the first failure stops the chain. No essence exists yet, so there
    // is nothing to list through Abort.
    if (!CreateExportFolder(args.outDir, rollback) || !CreateExportSubfolder(sessionFolder, rollback) ||
        !CreateExportSubfolder(run.audioDir, rollback)) {
        return false;
    }
    if (!CheckExportDiskSpace(sessionFolder, "AAF export")) return false;
    run.startOffsetSamples = run.ToSample(args.startTC);
    // The mix ends with the project, and a project is never longer than its limit.
    const float projectSeconds = args.duration > 0.0f ? std::min(args.duration, kMaxProjectSeconds) : kMaxProjectSeconds;
    run.projectEndSample = run.startOffsetSamples + run.ToSample(projectSeconds);
    run.samplesPerFrame = args.fps > 0.0f ? static_cast<double>(args.sampleRate) / args.fps : 0.0;

    run.CollectOutputTracks();
    if (args.sourceChannels) run.PlanSourceNative();
    else run.PlanConform();
    // Worked out after the planning: the option alone is not enough, at least one track must
    // really have been combined.
    run.session.multichannelTracks = args.multichannelTracks && !run.session.trackChannels.empty();

    for (std::size_t i = 0; i < run.layers.size(); ++i) {
        const Layer& layer = run.layers[i];
        if (!run.Eligible(layer)) continue;
        if (args.events != nullptr && layer.eventIdx >= 0 && layer.eventIdx < static_cast<int>(args.events->size()) &&
            (*args.events)[static_cast<std::size_t>(layer.eventIdx)].muted) {
            continue;
        }
        const Voice* voice = FindLayerVoice(run.engine, run.compVoices, static_cast<int>(i));
        if (voice == nullptr) {
            run.Note(layer.name + ": has no rendered audio - not in the AAF");
            continue;
        }
        if (voice->frameCount < 1) {
            run.Note(layer.name + ": is shorter than one sample - not in the AAF");
            continue;
        }
        // Dropped only if no sample lies past zero: starting at -2000, a voice of 1500 frames ends
        // at -500 and goes, while one of 2001 frames still has a sample to deliver.
        if (run.startOffsetSamples + LayerSoundingSample(layer, args.sampleRate) + voice->frameCount <= 0) {
            run.Note(layer.name + ": sounds wholly before the timeline's start - not in the AAF");
            continue;
        }
        if (run.startOffsetSamples + LayerSoundingSample(layer, args.sampleRate) >= run.projectEndSample) {
            run.Note(layer.name + ": starts at or after the project's end - not in the AAF");
            continue;
        }
        // The render holds a layer shorter than one sample to one sample, and so does the AAF.
        if (!(static_cast<double>(layer.duration) * args.sampleRate >= 1.0)) {
            run.Note(layer.name + ": is shorter than one sample - delivered as one sample, as the mix plays it");
        }
        // Only a note; the layer is still exported.
        if (!std::isfinite(layer.deconOffset)) {
            run.Note(layer.name + ": its sync offset is not a number - placed at its start");
        }

        const std::string* ixml = nullptr;
        // A manifest of the layer's own comp comes first; the iXML of its event is used only when
        // there is none or it is empty.
        if (args.compManifests != nullptr) {
            const auto it = args.compManifests->find(static_cast<int>(i));
            if (it != args.compManifests->end() && !it->second.empty()) ixml = run.Stamped(&it->second);
        }
        if (ixml == nullptr && args.perEventIXML != nullptr && layer.eventIdx >= 0 &&
            layer.eventIdx < static_cast<int>(args.perEventIXML->size()) &&
            !(*args.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)].empty()) {
            ixml = run.Stamped(&(*args.perEventIXML)[static_cast<std::size_t>(layer.eventIdx)]);
        }

        // Resets just the per-layer base part of the run, so nothing of the previous layer carries
        // over, while clips, plan and session stay. The assignments below must follow it.
        static_cast<AafLayerContext&>(run) = AafLayerContext{};
        run.ixml = ixml;
        run.layerIndex = static_cast<int>(i);
        run.layer = &layer;
        run.voice = voice;
        // Looks before it indexes, because indexing a missing track would add it to the plan; such
        // a layer goes to track 0.
        run.aafTrack = run.planTrack.count(layer.track) != 0 ? run.planTrack[layer.track] : 0;
        run.multichannel = run.session.trackChannels.count(run.aafTrack) != 0;
        run.groupKey = static_cast<int64_t>(i) << 20;
        run.tag = AafSourceTrackTag(args.busNames, layer.group, layer.groupTrack);
        run.clipName = AafClipName(layer.name, run.identity.printToken, LayerSoundingStart(layer));
        run.fadeInSamples = static_cast<int32_t>(run.Snap(run.ToSample(layer.fadeIn)));
        run.fadeOutSamples = static_cast<int32_t>(run.Snap(run.ToSample(layer.fadeOut)));
        run.clipGain = VoiceLevel(*voice, 1.0f);
        run.BuildEnvelope();

        // Marks where this layer's clips begin, both to hold only those to the project's end and
        // to tell whether it gave any.
        const std::size_t clipsBefore = run.clips.size();
        // The special exporters are tried in this order and the first to return true has taken the
        // layer, so the later ones are not run. A failure reason set on this path is caught after
        // the loop.
        if (run.ExportSourceFillChannels() || run.ExportSourceChannels() || run.ExportDeclaredSurround() ||
            run.ExportVirtualFill()) {
            run.HoldToProjectEnd(clipsBefore);
            continue;
        }
        bool checkAbort = false;
        // The rendered voice is used without handles, and also for fill, alloy and comp layers
        // even with them; the others are exported from their source region.
        if (!args.withHandles || layer.procMode == kProcFill || layer.procMode == kProcAlloy ||
            layer.foldState == kFoldComp) {
            run.ExportRenderedVoice();
            checkAbort = true;
        } else {
            checkAbort = run.ExportSourceRegion();
        }
        if (checkAbort && !ExportFailureReason().empty()) {
            // Partial files are no clip's essence yet, so Abort would not find them by itself.
            rollback.writtenFiles.insert(rollback.writtenFiles.end(), run.partialFiles.begin(), run.partialFiles.end());
            return run.Abort(rollback);
        }
        if (run.clips.size() == clipsBefore) run.Note(layer.name + ": its source could not be read - not in the AAF");
        run.HoldToProjectEnd(clipsBefore);
    }
    rollback.writtenFiles.insert(rollback.writtenFiles.end(), run.partialFiles.begin(), run.partialFiles.end());
    if (!ExportFailureReason().empty()) return run.Abort(rollback);
    // Taken before AddReverb, which appends its own clips and would hide that no layer gave one.
    const bool layerClips = !run.clips.empty();
    run.BuildMarkers();
    run.AddReverb();
    // A reverb that could not be written is no AAF without its reverb: the run fails.
    if (!ExportFailureReason().empty()) return run.Abort(rollback);
    // The reverb return alone is a delivery when it sounds: the session's layers may all be left out
    // while their sends still ring in the range.
    if (!layerClips && !run.reverbHeard) {
        SetExportFailureReason("no clips were written - nothing in range, or every essence write failed");
        return run.Abort(rollback);
    }

    // Clips can share an essence, so each path is listed once. With these in the rollback, a
    // failed AAF write below can return without going through Abort.
    std::set<std::string> distinct;
    for (const AafClip& clip : run.clips) distinct.insert(clip.essencePath);
    rollback.writtenFiles.insert(rollback.writtenFiles.end(), distinct.begin(), distinct.end());

    // The writer makes the file under a temporary name and moves it here only once it is whole; an
    // earlier AAF at this name is replaced only when the user agreed, else kept beside the new one.
    const std::string aafName = ExportTargetName(sessionFolder, name, ".aaf");
    if (aafName.empty()) return run.Abort(rollback);
    const std::string aafPath = sessionFolder + "/" + aafName + ".aaf";
    std::error_code error;
    std::printf("[AAF] writing '%s'  (essence clips=%d, handles=%d, fillVirtual=%d, aafDir exists=%d)\n",
                aafPath.c_str(), static_cast<int>(run.clips.size()), args.withHandles ? 1 : 0,
                args.fillVirtual ? 1 : 0, fs::is_directory(fs::u8path(sessionFolder), error) ? 1 : 0);

    if (run.session.multichannelTracks) {
        std::printf("[AAF] multichannel tracks: %d combined track(s)\n",
                    static_cast<int>(run.session.trackChannels.size()));
    }
    run.session.sampleRate = args.sampleRate;
    run.session.fps = args.fps;
    run.session.startSeconds = args.startTC;
    std::string writeError;
    // The simple writer reads each clip from the start of an essence of its own and without fades,
    // so virtual fills need the other writer even when handles are off.
    const bool written = args.withHandles || args.fillVirtual
                             ? WriteAafWithHandles(aafPath, run.clips, run.session, writeError, args.notes)
                             : WriteAafSimple(aafPath, run.clips, run.session, writeError, args.notes);
    if (!written) {
        SetExportFailureReason("the AAF file could not be written: " + writeError);
        return false;
    }
    // The AAF is listed first, then the reverb files; this happens only after a successful write,
    // so a failed run reports none of them.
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
    // Set at the very end, so that each earlier return leaves the run's folders and files to the
    // rollback.
    rollback.committed = true;
    return true;
}
