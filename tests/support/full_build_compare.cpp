/*
 * Checks that the program's full build leaves the same result as a plain build of one event after
 * the other. A test fills the global library, makes the project, runs one build and captures it,
 * then makes the project again, runs the other build and compares the two captures. Everything
 * passes through gLibrary, gDoc, gApp and gEngine, so a capture must be taken before the next
 * build replaces what they hold. Layers and voices are reduced to 64-bit hashes, which show which
 * one differs but not which field.
 */
#include "support/full_build_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <type_traits>

#include "app/edit/event_commands.h"
#include "app/engine/render_changed_events.h"
#include "app/engine/render_passes.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "audio/dsp/loudness.h"
#include "audio/mix/layer_render_pass.h"
#include "audio/mix/mix_engine.h"
#include "audio/mix/transport.h"
#include "audio/render/alloy_cache.h"
#include "foundation/fixed_text.h"
#include "library/analysis/sound_analysis.h"
#include "library/analysis/source_probes.h"
#include "library/generate/layer_generation.h"
#include "library/records/sound_library.h"
#include "library/words/keyword_index.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "support/document_globals.h"
#include "support/sound_file.h"
#include "support/test_constants.h"

namespace qvtest {

namespace {

// FNV-1a over the bytes of every value put in.
class Digest {
public:
    // Hashes the object's bytes, not its value, so 0.0f and -0.0f give different digests and
    // floats must match to the bit.
    template <class T>
    Digest& Add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) Mix(b);
        return *this;
    }
    // The length goes in first so that neighbouring texts cannot run together: "ab" then "c"
    // differs from "a" then "bc".
    Digest& Add(const std::string& text) {
        Add(text.size());
        for (unsigned char c : text) Mix(c);
        return *this;
    }
    template <int N>
    Digest& Add(const LayerCurve<N>& curve) {
        for (const float point : curve) Add(point);
        return *this;
    }
    template <class T>
    Digest& Add(const std::vector<T>& values) {
        Add(values.size());
        for (const T& v : values) Add(v);
        return *this;
    }
    std::uint64_t value() const { return hash_; }

private:
    // The multiply follows each xor, so the same bytes in another order give another hash; the
    // product wraps modulo 2^64.
    void Mix(unsigned char b) {
        hash_ ^= b;
        hash_ *= 1099511628211ull;
    }
    std::uint64_t hash_ = 1469598103934665603ull;
};

void AddSource(Digest& d, const LayerSource& s) { d.Add(s.filepath).Add(s.fileId).Add(s.offset).Add(s.duration).Add(s.name); }

// Every field of a layer but its id, which a new build takes afresh.
std::uint64_t LayerDigest(const Layer& l) {
    Digest d;
    d.Add(l.name).Add(l.filepath).Add(l.fileId).Add(l.sourceOffset).Add(l.sourceDuration).Add(l.startTime);
    d.Add(l.duration).Add(l.weight).Add(l.bandEnergy).Add(l.eventIdx).Add(l.track).Add(l.group).Add(l.groupTrack);
    d.Add(l.procMode).Add(l.fadeIn).Add(l.fadeOut).Add(l.sourceCharacter).Add(l.audioSyncOffset).Add(l.transient);
    d.Add(l.fmt).Add(l.srcFmt).Add(l.muted).Add(l.placeholder).Add(l.sourceMissing).Add(l.foldState).Add(l.foldIndex);
    d.Add(l.foldPin).Add(l.foldTarget).Add(l.layerGain).Add(l.userVolume).Add(l.normGain).Add(l.fillGain);
    d.Add(l.hasFillGain).Add(l.deconGain).Add(l.hasDeconGain).Add(l.crowdGain).Add(l.hasCrowdGain).Add(l.deconOffset);
    d.Add(l.intGain).Add(l.hasIntGain).Add(l.eqGains).Add(l.hasEqGains).Add(l.pitchShift).Add(l.pitchVarShift);
    d.Add(l.detectedPitch).Add(l.detectedNote).Add(l.detectedCents).Add(l.pitchConfidence).Add(l.scaleSnap);
    d.Add(l.fillLoop).Add(l.fillChunks.size());
    // Chunks go in member by member, which keeps any padding between members out of the hash.
    for (const FillChunk& c : l.fillChunks) d.Add(c.start).Add(c.length).Add(c.crossfade);
    AddSource(d, l.alloyMid);
    AddSource(d, l.alloyHigh);
    AddSource(d, l.alloyEnv);
    d.Add(l.alloyWeight).Add(l.alloyIntensity).Add(l.alloyCurves).Add(l.alloyMorph).Add(l.alloyAlgo);
    d.Add(l.alloyTransferDepth).Add(l.alloyAttackGraft).Add(l.alloyMicroPitch).Add(l.alloyFilterBands);
    // Only the length of the sound history counts here, so two histories of equal length with
    // different entries give the same digest.
    d.Add(l.soundHistory.size()).Add(l.historyCursor);
    return d.value();
}

// A voice's samples and what the mix reads of it; its layer by position.
std::uint64_t VoiceDigest(const Voice& v) {
    Digest d;
    d.Add(v.left).Add(v.right).Add(v.stereo).Add(v.hasChannelData).Add(v.channelsAmbix).Add(v.start);
    d.Add(v.placedStart).Add(v.syncOffset).Add(v.transient).Add(v.duration).Add(v.frameCount).Add(v.gain);
    d.Add(v.baseGain).Add(v.loudnessGain).Add(v.loudness).Add(v.samplePeak).Add(v.eventGain).Add(v.azimuth);
    d.Add(v.elevation).Add(v.spread).Add(v.weight).Add(v.bandEnergy).Add(v.placementSeed).Add(v.rearAmount);
    d.Add(v.placementAmount).Add(v.manualPlacement).Add(v.group).Add(v.track).Add(v.muted).Add(v.eventIdx);
    // layerIndex stands for the layer because ids change from build to build; CaptureFullBuild
    // checks separately that index and id agree.
    d.Add(v.peakOverview).Add(v.rmsOverview).Add(v.layerIndex).Add(v.fillGain).Add(v.hasFillGain).Add(v.fillGainSpan);
    d.Add(v.intGain).Add(v.hasIntGain).Add(v.deconGain).Add(v.hasDeconGain).Add(v.splicePos).Add(v.spliceFade);
    d.Add(v.spliceCount).Add(v.fillChunkCount).Add(v.eventIntensityCount).Add(v.eventIsBed).Add(v.intensityScale);
    d.Add(v.reverbSend).Add(v.evicted);
    return d.value();
}

}  // namespace

void MakeFullBuildLibrary(const TempDir& dir, int soundsPerCategory, int copies) {
    InitSoundLibrary(gLibrary);
    // Five categories of short sounds, each its own mix of partials and noise; every fifth one
    // stereo, so the stereo paths render too.
    static const char* const kStems[] = {"DOORWood_Door Slam", "METLImpt_Metal Hit", "WHSH_Whoosh Fast",
                                         "WATRSplsh_Water Splash", "ELECZap_Electric Zap"};
    // The seed runs on across the categories, so sound 1 of one stem is not sound 1 of the next,
    // yet each run writes the same audio.
    uint32_t seed = 7;
    for (const char* stem : kStems) {
        LibraryPalette palette = InitLibraryPalette();
        palette.name = stem;
        for (int n = 1; n <= soundsPerCategory; ++n, ++seed) {
            uint32_t state = seed * 2654435761u + 1u;
            // Keeps the top 24 bits and divides by 2^24, giving a value from 0 up to but not
            // including 1; a shifted state of 8388608 gives 0.5. Draws happen in the order
            // written, so adding or moving one changes the sounds after it.
            const auto next = [&state] {
                state = state * 1664525u + 1013904223u;
                return static_cast<float>(state >> 8) / 16777216.0f;
            };
            SoundFileShape shape;
            shape.rate = kRate;
            shape.channels = n % 5 == 0 ? 2 : 1;
            // Lengths run from 0.15 to 0.65 seconds.
            shape.frames = static_cast<int64_t>((0.15f + 0.5f * next()) * kRate);
            const float f1 = 60.0f + 500.0f * next(), f2 = 300.0f + 4000.0f * next();
            const float decay = 2.0f + 12.0f * next(), noise = 0.3f * next();
            uint32_t noiseState = seed;
            const std::string name = std::string(stem) + "_" + std::to_string(n);
            const std::string path = dir.File(name + ".wav");
            // A failed assertion returns from this function before the current palette reaches
            // gLibrary, but the caller runs on unless it checks for a fatal failure itself.
            ASSERT_TRUE(WriteSoundFile(path, shape, [&](int64_t frame, int channel) {
                noiseState = noiseState * 1664525u + 1013904223u;
                const float t = float(frame) / float(kRate);
                // Dividing 24 bits by 2^23 and taking away 1 gives noise from -1 up to 1. The
                // state moves on at every call, so the two channels of a stereo sound get
                // different noise.
                const float white = static_cast<float>(noiseState >> 8) / 8388608.0f - 1.0f;
                // Channel 1 has its first partial 1% higher, 101 Hz against 100 Hz, so left and
                // right differ even without noise.
                return std::exp(-decay * t) * (0.5f * std::sin(6.2831853f * f1 * t * (1.0f + 0.01f * channel)) +
                                               0.3f * std::sin(6.2831853f * f2 * t) + noise * white);
            }));
            LibraryFile row = InitLibraryFile();
            ASSERT_TRUE(AnalyseAudioFile(path, row));
            row.path = path;
            row.name = name;
            palette.files.push_back(row);
        }
        gLibrary.palettes.push_back(palette);
    }
    for (LibraryPalette& palette : gLibrary.palettes) {
        // Taken before copies are added, because the loop appends to the same vector and would
        // otherwise copy the copies.
        const std::size_t originals = palette.files.size();
        for (int copy = 1; copy <= copies; ++copy) {
            for (std::size_t i = 0; i < originals; ++i) {
                // A copy by value, since push_back below may move the vector's storage. The
                // analysis figures stay true because the audio is the same.
                LibraryFile row = palette.files[i];
                row.name += "_copy" + std::to_string(copy);
                row.path = dir.File(row.name + ".wav");
                row.fileId.clear();
                std::error_code error;
                // A hard link gives the row a path of its own without writing the samples again;
                // it needs both names on one file system, which the shared folder provides.
                std::filesystem::create_hard_link(palette.files[i].path, row.path, error);
                ASSERT_FALSE(error) << row.path;
                palette.files.push_back(row);
            }
        }
    }
    // Comes last so that the index covers the copies as well.
    RebuildKeywordIndex(gLibrary);
}

void MakeFullBuildProject(int events) {
    // The reset reinitialises gApp and gDoc, so the settings below must follow it.
    ResetDocumentGlobals();
    gApp.projectSampleRate = kRate;
    gApp.protectSilence = true;
    gApp.destructiveEQ = true;
    static const char* const kKeywords[] = {"door", "metal", "whoosh", "water", "electric"};
    static const int kShapes[] = {kShapeSpot, kShapeBloom, kShapeContour, kShapeFill, kShapeScatter};
    for (int i = 0; i < events; ++i) {
        // Stepping by 3 visits the shapes in the order 0, 3, 1, 4, 2. Keywords also repeat every
        // five events, so a keyword keeps one shape: "metal" (i = 1) is always kShapeFill. The
        // last argument cycles over seven steps from 0.2 to 0.8.
        const int e = AddEvent(gDoc, 0.3f + 0.7f * static_cast<float>(i), kShapes[(i * 3) % 5],
                               0.2f + 0.6f * float(i % 7) / 6.0f);
        Event& event = gDoc.events[static_cast<std::size_t>(e)];
        CopyFixedText(event.keywords, kKeywords[i % 5]);
        event.hero = i % 9 == 0;
        // Event 3 passes the modulo test but has shape (3 * 3) % 5 = 4, scatter, so it stays
        // plain; event 10 has shape 0, spot, and is alloyed.
        event.alloy = i % 7 == 3 && event.shape != kShapeFill && event.shape != kShapeScatter;
    }
    gDoc.scaleType = 1;
    gDoc.scaleRoot = 2;
    // For 10 events this is 11.3, which is 4.7 past the time given to the last event.
    gDoc.totalDuration = 0.3f + 0.7f * events + 4.0f;
}

void SerialFullBuild() {
    // Both caches are emptied so that nothing probed or alloyed by an earlier build is reused in
    // this one.
    ClearSourceProbeCaches();
    ClearAlloyCache();
    const int eventCount = static_cast<int>(gDoc.events.size());
    SyncEngineLoudnessSettings(gEngine, gDoc);
    ResetEngine(gEngine, gApp.projectSampleRate, 8 * eventCount);
    const std::vector<float> gains = EventGainList(gDoc);
    LayerRenderArgs args;
    args.sampleRate = gApp.projectSampleRate;
    args.eventCount = eventCount;
    // Args holds bare pointers into `gains` and gDoc.events, so neither may be resized while the
    // loop renders.
    args.eventGains = gains.data();
    args.events = gDoc.events.data();
    args.scaleType = gDoc.scaleType;
    args.scaleRoot = gDoc.scaleRoot;
    for (int e = 0; e < eventCount; ++e) {
        BuildEventLayers(gDoc, gLibrary, e, -1.0f, -1.0f, false, true, 0);
        std::vector<std::size_t> fresh;
        // The new layers are found by their event index over the whole list, so nothing here
        // depends on where generation puts them.
        for (std::size_t l = 0; l < gDoc.layers.size(); ++l) {
            if (gDoc.layers[l].eventIdx == e) fresh.push_back(l);
        }
        RenderLayerList(gEngine, gDoc, fresh, args);
    }
    // Runs once every event has its layers, and before the last render, so that the render works
    // from the layers as this pass leaves them.
    RunDeconflictionPostPass(gDoc, gApp.protectSilence, gApp.destructiveEQ);
    CountBusTracksUsed(gDoc.trackLayout, gDoc.layers);
    RenderAllLayers(false);
    SeekEngine(gEngine, 0.0);
}

void PipelinedFullBuild() {
    BuildJob job;
    job.mode = 2;
    job.full = true;
    RenderChangedEvents(job);
}

FullBuildResult CaptureFullBuild() {
    FullBuildResult result;
    for (const Layer& layer : gDoc.layers) result.layers.push_back(LayerDigest(layer));
    // Held to the end of the function, since the voices, time lists and missing sources are all
    // read from the engine.
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (const Voice& voice : gEngine.voices) {
        result.voices.push_back(VoiceDigest(voice));
        EXPECT_EQ(gDoc.layers[static_cast<std::size_t>(voice.layerIndex)].id, voice.layerId);
        // A build measures the same samples once; what it kept must be what measuring them gives.
        const int frames = std::min(voice.frameCount, static_cast<int>(voice.left.size()));
        // A loudness under -900 or an empty voice skips both the loudness and the peak check; its
        // digest is already stored.
        if (voice.loudness < -900.0f || frames <= 0) continue;
        const bool stereo = voice.stereo && static_cast<int>(voice.right.size()) >= frames;
        // Compared exactly, not within a tolerance. Measuring at kRate relies on the project rate
        // that MakeFullBuildProject sets.
        EXPECT_EQ(voice.loudness, MeasureIntegratedLoudness(voice.left.data(), stereo ? voice.right.data() : nullptr,
                                                            frames, kRate));
        float peak = 0.0f;
        for (int i = 0; i < frames; ++i) {
            // Infinities and NaNs are left out of the peak, so one bad sample cannot decide it.
            if (std::isfinite(voice.left[i])) peak = std::max(peak, std::fabs(voice.left[i]));
            if (stereo && std::isfinite(voice.right[i])) peak = std::max(peak, std::fabs(voice.right[i]));
        }
        EXPECT_EQ(voice.samplePeak, peak);
    }
    result.attackTimes = gEngine.attackTimes;
    result.releaseTimes = gEngine.releaseTimes;
    result.missingSources = gEngine.missingSources;
    for (int b = 0; b < LiveBusCount(gDoc.trackLayout); ++b) result.tracksUsed.push_back(gDoc.trackLayout.buses[b].tracksUsed);
    result.voicesRendered = gEngine.voicesRendered.load();
    return result;
}

void ExpectSameFullBuild(const FullBuildResult& actual, const FullBuildResult& expected) {
    // A size mismatch ends the comparison here, which keeps the indexing below within both
    // vectors.
    ASSERT_EQ(actual.layers.size(), expected.layers.size());
    for (std::size_t i = 0; i < expected.layers.size(); ++i) EXPECT_EQ(actual.layers[i], expected.layers[i]) << "layer " << i;
    ASSERT_EQ(actual.voices.size(), expected.voices.size());
    for (std::size_t i = 0; i < expected.voices.size(); ++i) EXPECT_EQ(actual.voices[i], expected.voices[i]) << "voice " << i;
    EXPECT_EQ(actual.attackTimes, expected.attackTimes);
    EXPECT_EQ(actual.releaseTimes, expected.releaseTimes);
    EXPECT_EQ(actual.missingSources, expected.missingSources);
    EXPECT_EQ(actual.tracksUsed, expected.tracksUsed);
    EXPECT_EQ(actual.voicesRendered, expected.voicesRendered);
}

// Pid 0 means the calling thread. Its old mask is saved before the new one is set, and threads it
// starts later inherit the new one.
CpuScope::CpuScope(const std::vector<int>& cpus) {
    sched_getaffinity(0, sizeof old_, &old_);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Restores only the thread that runs the destructor, so the object must die on the thread that
// made it; helpers still alive keep the narrow mask.
CpuScope::~CpuScope() { sched_setaffinity(0, sizeof old_, &old_); }

}  // namespace qvtest
