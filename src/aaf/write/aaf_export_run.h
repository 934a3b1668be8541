#pragma once
// One AAF export run: what the whole run holds (the plan of output tracks, the clips and session
// of the composition, the files written) and the context of the layer being exported.
//
// Design note: the export walks the delivered layers once. For each it fills the layer context and
// hands the layer to the first treatment that takes it; a treatment writes the layer's essence
// files (Write) and appends one clip record per essence span (AppendLayerClip, AppendFillClips).
// The treatments, which layers each takes and how, live in aaf_layer_treatments.cpp; the planning
// of tracks, markers, the reverb returns and the run itself in aaf_export.cpp; the shared steps of
// the treatments (reading a source region, the fill's chunks, the envelope) in aaf_export_run.cpp.
// Runs on the export thread; nothing here is shared with another thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "aaf/write/aaf_composition.h"
#include "aaf/write/aaf_export_args.h"
#include "aaf/write/aaf_export_names.h"
#include "export/wav/export_rollback.h"
#include "provenance/record/print_identity.h"

// A track of the delivery as the export lays it out on AAF tracks.
struct AafOutputTrack {
    std::string name;
    bool declared = false;
    int declaredFormat = kFormatMono;
    int declaredCount = 0;
    int width = 0;              // conform plan: widest layer
    int sourceCount = 0;        // source-native plan: widest source
    ChannelRoles sourceLayout;  // of the first source that reached sourceCount
};

// One chunk of a virtual fill as the render plays it: where it starts in the Voice, how long it
// sounds and where it reads the essence (the whole source, pitch applied).
struct AafFillPiece {
    int64_t start = 0;   // frames after the Voice's start
    int64_t length = 0;
    int64_t offset = 0;  // into the essence
};

// The layer being exported and what all of its clips share.
struct AafLayerContext {
    int layerIndex = 0;
    const Layer* layer = nullptr;
    const Voice* voice = nullptr;
    int aafTrack = 0;
    bool multichannel = false;  // the layer's AAF track is one multichannel track
    int64_t groupKey = 0;
    std::string tag;
    std::string clipName;
    const std::string* ixml = nullptr;  // the iXML of the layer's essence files; null for none
    int32_t fadeInSamples = 0;
    int32_t fadeOutSamples = 0;
    float clipGain = 1.0f;
    AafVolumeEnvelope envelope;
    // Virtual fill.
    double chunkScale = 1.0;
    int64_t fillStart = 0;
    int64_t fillEnd = 0;
    int64_t fillEssenceLength = 0;
    std::vector<AafFillPiece> fillPieces;
    int64_t dropped = 0;  // samples before zero the last essence written left out
};

struct AafExportRun : AafLayerContext {
    const AafExportArgs& a;
    const std::vector<Layer>& layers;
    const MixEngine& engine;
    const std::vector<Voice>* compVoices = nullptr;
    bool rangeOn = false;
    int64_t startOffsetSamples = 0;
    int64_t projectEndSample = 0;  // on the AAF timeline: the project's end, held to the project limit
    double samplesPerFrame = 0.0;
    PrintIdentity identity;
    std::string audioDir;
    std::map<const std::string*, std::string> stampedIXML;
    std::vector<ExportedFile> reverbFiles;  // listed once the AAF is in place
    bool reverbHeard = false;               // a reverb return holds a sample that is not 0

    std::map<int, AafOutputTrack> outputs;
    std::map<int, int> planTrack;
    std::vector<AafClip> clips;
    AafSession session;
    std::vector<std::string> partialFiles;  // channel files of treatments that gave up part-way

    AafExportRun(const AafExportArgs& args, const std::vector<Layer>& l, const MixEngine& e)
        : a(args), layers(l), engine(e) {}

    // A clip's iXML with its manifest naming the AAF's print, stamped once per text.
    const std::string* Stamped(const std::string* text);
    // A line of the log that is also one of the export's notes on what the AAF leaves out or cuts.
    void Note(const std::string& line);
    int64_t Snap(int64_t position) const { return SnapToFrameGrid(position, a.snapToFrames, samplesPerFrame); }
    // Times are float seconds: 2.01 s is 2.00999999 as a float, so truncating would land one sample early.
    int64_t ToSample(double seconds) const { return SecondsToNearestSample(seconds, a.sampleRate); }
    // The layer's sample on the AAF timeline (start timecode included), before any frame snap.
    int64_t LayerSample() const { return startOffsetSamples + LayerSoundingSample(*layer, a.sampleRate); }
    // The time of the first sample of an essence file whose sample `lead` plays at the layer's
    // start: its time reference is the clip's position less its source offset, so the two agree to
    // the sample. Before zero, Write leaves out the head.
    double EssenceStart(int64_t lead) const { return SampleSeconds(LayerSample() - lead, a.sampleRate); }

    void NameTrack(int index, const std::string& name);
    bool Eligible(const Layer& l) const;
    int TrackWidth() const;

    // Planning (aaf_export.cpp).
    void CollectOutputTracks();
    void PlanSourceNative();
    void PlanConform();
    bool Abort(ExportRollback& rollback);
    void BuildMarkers();
    void AddReverb();

    // The treatments' shared steps (aaf_export_run.cpp).
    void BuildEnvelope();
    void AppendLayerClip(const std::string& path, const std::string& sourceName, int64_t essenceLength,
                         int64_t sourceOffset, int channel);
    void AppendFillClips(const std::string& path, const std::string& sourceName, int channel);
    void CutClipsBack(std::size_t size);
    // The layer's clips from `first` on held to the project's end, where the mix ends: a clip that
    // runs past it ends there without its fade-out, a fill's chunk that starts past it goes; noted.
    void HoldToProjectEnd(std::size_t first);
    bool Write(const std::string& fileName, const std::vector<float>& samples, double startSeconds,
               const char* description, std::string& outPath);
    bool ReadRegion(int mode, std::vector<std::vector<float>>& out, int& pre, double& fileStart);
    bool PrepareFill(bool allChannels, bool stereoLayer, std::vector<std::vector<float>>& out);
    void PlaceFillPieces();
    double FillEssenceStart() const;

    // The treatments (aaf_layer_treatments.cpp), tried in this order; each returns whether it took
    // the layer.
    // Source-native fill with virtual fills on: every source channel as a fill, one clip per chunk.
    bool ExportSourceFillChannels();
    // Source-native, neither fill nor alloy: every channel of the source region, with handles.
    bool ExportSourceChannels();
    // Conform onto a declared 5.1 or 7.1 track: a comp's own channels, else the layer placed into
    // the format's channels.
    bool ExportDeclaredSurround();
    // Conform fill with virtual fills on: the whole source as mono or L/R, one clip per chunk.
    bool ExportVirtualFill();
    // Without handles, and every fill, alloy or comp: the Voice's render (a comp with its handles);
    // takes every layer it is given.
    void ExportRenderedVoice();
    // The rest: the source region with handles, mono or L/R.
    bool ExportSourceRegion();
};
