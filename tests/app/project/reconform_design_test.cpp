// Reconforming the program's own delivery of a project whose events have several layers (one 100 ms
// after its event's first, one deconflicted by 13 ms), a fill spliced from chunks of its source, a
// reverb return and markers: read back as exported and moved 2 s later, as an AAF and as a session
// text, the reconform gives back exactly the project's events, each once, at its time to the
// sample, with its own layers pinned and on its own bus; one undo gives the project back.

#include "app/project/reconform.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "aaf/reconform/aaf_timeline_import.h"
#include "aaf/reconform/reconform_match.h"
#include "aaf/reconform/session_import.h"
#include "support/aaf_clip_lists.h"
#include "aaf/write/aaf_export.h"
#include "app/edit/clip_revert_commands.h"
#include "app/edit/event_commands.h"
#include "app/project/reconform_fixture.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "app/state/undo.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/sndfile_open.h"
#include "foundation/fixed_text.h"
#include "project/bus_layout.h"
#include "project/project_document.h"
#include "provenance/embed/provenance_json.h"
#include "provenance/ledger/ledger_paths.h"
#include "support/busy_task_runner.h"
#include "support/document_globals.h"
#include "support/export_job_runner.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "support/wav_fixture.h"

namespace {

constexpr int kDesignRate = 48000;

// One layer of the designed project.
struct DesignLayer {
    int event;
    const char* name;
    float start;
    float decon;
    float duration;
    int bus;
    int busTrack;
    bool fill;
};

struct DesignEvent {
    int shape;
    float time;
    float duration;
};

const DesignEvent kDesignEvents[] = {
    {kShapeSpot, 1.0f, 1.0f}, {kShapeFill, 2.0f, 1.5f}, {kShapeBloom, 3.8f, 1.0f}, {kShapeContour, 5.0f, 0.8f}};
const DesignLayer kDesignLayers[] = {
    {0, "Door", 1.0f, 0.0f, 0.5f, 0, 0, false},   {0, "Latch", 1.1f, 0.0f, 0.5f, 0, 1, false},
    {1, "Rain", 2.0f, 0.0f, 1.5f, 0, 0, true},    {2, "Wind", 3.8f, 0.013f, 1.0f, 1, 0, false},
    {3, "Swoosh", 5.0f, 0.0f, 0.8f, 1, 0, false},
};
const char* const kDesignBusses[] = {"FX", "Amb"};

// A mono Voice of the layer that never crosses zero.
Voice DesignVoice(int layerIndex, const Layer& layer) {
    Voice voice;
    InitVoice(voice);
    const float start = layer.startTime + layer.deconOffset;
    voice.frameCount = static_cast<int>(std::lround(layer.duration * kDesignRate));
    for (int i = 0; i < voice.frameCount; ++i) {
        voice.left.push_back(0.2f + 0.5f * static_cast<float>(std::fabs(std::sin(0.0011 * (i + 97 * layerIndex)))));
    }
    voice.start = start;
    voice.placedStart = start;
    voice.duration = layer.duration;
    voice.layerIndex = layerIndex;
    voice.eventIdx = layer.eventIdx;
    voice.layerId = layer.id;
    voice.group = layer.group;
    return voice;
}

std::int64_t FramesOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    if (file == nullptr) return 0;
    sf_close(file);
    return info.frames;
}

}  // namespace

class ReconformDesignTest : public qvtest::ReconformTestBase {
public:
    // The delivered clips written anew as an AAF or a session text, `shift` samples later.
    using Remake = std::string (ReconformDesignTest::*)(std::int64_t);

    ReconformDesignTest() : ReconformTestBase(0.0f) {}
    ~ReconformDesignTest() override {
        std::lock_guard<std::mutex> lock(gEngine.mutex);
        gEngine.voices.clear();
        gEngine.voiceCount.store(0);
        gEngine.voicesReady.store(false);
        gEngine.reverbSettings.enabled = false;
    }

    // Builds the project and delivers it as an AAF with markers and a reverb return, and with a WAV
    // clip of every layer when `clips`.
    void Deliver(bool clips = false) {
        InstallProject();
        ExportJobSettings settings;
        settings.outDir = (dir_.path() / "Delivery").string();
        settings.baseName = "Reel";
        settings.formatAAF = true;
        settings.aafMarkers = true;
        settings.reverbStem = true;
        settings.sampleRate = kDesignRate;
        settings.fps = 25.0f;
        settings.duration = 7.0f;
        settings.busNames = {kDesignBusses[0], kDesignBusses[1]};
        settings.embedPrintToken = true;
        settings.userFolder = user_.path().string();
        settings.formatWAV = clips;
        settings.wavClips = clips;
        ExportJob job;
        std::string log;
        ASSERT_TRUE(qvtest::RunExportJobToEnd(job, settings, log));
        ASSERT_FALSE(job.failed.load()) << log;
        aafPath_ = settings.outDir + "/Reel/Reel.aaf";
        delivered_ = qvtest::ReconformDocumentText();
    }

    // The delivered AAF as the reader sees it.
    SessionImport DeliveredSession() {
        SessionImport session;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(ImportAafTimeline(aafPath_, dir_.File("media"), session));
        testing::internal::GetCapturedStdout();
        return session;
    }

    // The delivered clips written anew as an AAF, `shift` samples later.
public:
    std::string MovedAaf(std::int64_t shift) {
        const SessionImport session = DeliveredSession();
        std::vector<std::string> paths, names, trackNames = {""};
        std::vector<std::int64_t> positions, lengths, offsets, essence;
        std::vector<std::int32_t> tracks, fades;
        std::vector<float> gains;
        trackNames.insert(trackNames.end(), session.trackNames.begin(), session.trackNames.end());
        for (const SessionClip& clip : session.clips) {
            paths.push_back(clip.mediaPath);
            names.push_back(clip.sourceName);
            positions.push_back(clip.start + shift);
            lengths.push_back(clip.length);
            offsets.push_back(clip.sourceOffset);
            essence.push_back(FramesOf(clip.mediaPath));
            tracks.push_back(clip.trackIndex + 1);
            fades.push_back(0);
            gains.push_back(1.0f);
        }
        const std::string path = dir_.File("Moved.aaf");
        testing::internal::CaptureStdout();
        EXPECT_TRUE(WriteAafWithHandles(path, paths, names, positions, lengths, offsets, essence, tracks, trackNames,
                                        kDesignRate, fades, fades, {}, {}, gains, AafChannelLayout{}, 25.0f, 0.0f));
        testing::internal::GetCapturedStdout();
        return path;
    }

    // The delivered clips as a session text whose times are samples, `shift` samples later; the
    // text names no media, so every clip is traced through the ledger by its name.
    std::string MovedSessionText(std::int64_t shift) {
        const SessionImport session = DeliveredSession();
        std::string text = "SESSION NAME:\tReel\nSAMPLE RATE:\t48000.000000\nBIT DEPTH:\t24-bit\n"
                           "SESSION START TIMECODE:\t00:00:00:00\nTIMECODE FORMAT:\t25 Frame\n\n"
                           "T R A C K  L I S T I N G\n";
        for (std::size_t t = 0; t < session.trackNames.size(); ++t) {
            text += "TRACK NAME:\t" + session.trackNames[t] + "\n"
                    "CHANNEL \tEVENT   \tCLIP NAME\tSTART TIME\tEND TIME\tDURATION\tSTATE\n";
            int number = 0;
            for (const SessionClip& clip : session.clips) {
                if (clip.trackIndex != static_cast<int>(t)) continue;
                std::string name = clip.sourceName;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) name.resize(name.size() - 4);
                text += "1\t" + std::to_string(++number) + "\t" + name + "\t" + std::to_string(clip.start + shift) +
                        "\t" + std::to_string(clip.start + shift + clip.length) + "\t" +
                        std::to_string(clip.length) + "\tUnmuted\n";
            }
        }
        return qvtest::PutFile(dir_, "Moved.txt", text);
    }

protected:
    void Reconform(const std::string& path) { qvtest::RunReconform(path, &log_); }

    // The project's events once each after the delivered ones, `shift` seconds later, with their
    // own layers pinned and on their own busses; then one undo.
    void ExpectDesignRestoredThenUndo(double shift) {
        const std::size_t count = std::size(kDesignEvents);
        ASSERT_EQ(gDoc.events.size(), 2 * count) << gApp.statusToast.text << "\n" << log_;
        std::vector<bool> seen(count, false);
        for (std::size_t k = count; k < gDoc.events.size(); ++k) {
            const Event& restored = gDoc.events[k];
            std::size_t e = 0;
            while (e < count && (seen[e] || kDesignEvents[e].shape != restored.shape)) ++e;
            ASSERT_LT(e, count) << "an event restored twice or not of the project";
            seen[e] = true;
            SCOPED_TRACE(testing::Message() << "event " << e);
            EXPECT_NEAR(restored.time, kDesignEvents[e].time + shift, 1.0 / kDesignRate);
            EXPECT_FLOAT_EQ(restored.duration, kDesignEvents[e].duration);
            std::vector<std::string> files;
            int bus = -1;
            for (const DesignLayer& layer : kDesignLayers) {
                if (layer.event != static_cast<int>(e)) continue;
                files.push_back(dir_.File(std::string(layer.name) + ".wav"));
                bus = layer.bus;
            }
            EXPECT_EQ(restored.pinnedFiles, files);
            EXPECT_TRUE(restored.exactLayers);
            EXPECT_EQ(restored.groupOverride, gDoc.trackLayout.buses[bus].busId);
        }
        for (int b = 0; b < gDoc.trackLayout.busCount; ++b) {
            EXPECT_NE(std::string(gDoc.trackLayout.buses[b].name).rfind("Track", 0), 0u) << "a bus of no track";
        }
        Undo();
        EXPECT_EQ(qvtest::ReconformDocumentText(), delivered_);
    }

    qvtest::TempDir dir_;
    std::string aafPath_;
    std::string delivered_;
    std::string log_;

private:
    void InstallProject() {
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        for (const DesignEvent& e : kDesignEvents) {
            Event event;
            InitEvent(event);
            event.shape = e.shape;
            event.time = e.time;
            event.duration = e.duration;
            gDoc.events.push_back(event);
        }
        for (const DesignLayer& d : kDesignLayers) {
            const std::string source = dir_.File(std::string(d.name) + ".wav");
            ASSERT_TRUE(qvtest::WriteTestWav(source, 3.0, kDesignRate, 1));
            Layer layer;
            InitLayer(layer);
            layer.eventIdx = d.event;
            layer.filepath = source;
            layer.name = d.name;
            layer.group = d.bus;
            layer.groupTrack = d.busTrack;
            layer.track = d.bus * 2 + d.busTrack;
            layer.startTime = d.start;
            layer.deconOffset = d.decon;
            layer.duration = d.duration;
            layer.sourceOffset = 0.5f;
            layer.sourceDuration = d.duration;
            layer.fmt = kFormatMono;
            if (d.fill) layer.procMode = kProcFill;
            gDoc.layers.push_back(layer);
        }
        gDoc.totalDuration = 7.0f;
        TrackLayout& layout = gDoc.trackLayout;
        layout.busCount = 2;
        for (int b = 0; b < 2; ++b) {
            std::snprintf(layout.buses[b].name, sizeof layout.buses[b].name, "%s", kDesignBusses[b]);
            layout.buses[b].tracksUsed = 2 - b;
        }
        std::lock_guard<std::mutex> engineLock(gEngine.mutex);
        gEngine.voices.clear();
        for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
            gEngine.voices.push_back(DesignVoice(static_cast<int>(i), gDoc.layers[i]));
        }
        // The fill splices three chunks of its source, each entering with a 20 ms crossfade.
        Voice& fill = gEngine.voices[2];
        fill.fillChunks[0] = {0, 24000, 0};
        fill.fillChunks[1] = {60000, 24000, 960};
        fill.fillChunks[2] = {30000, 25920, 960};
        fill.fillChunkCount = 3;
        gEngine.attackTimes.assign(gEngine.voices.size(), 0.01f);
        gEngine.releaseTimes.assign(gEngine.voices.size(), 0.02f);
        gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
        gEngine.voicesReady.store(true);
        gEngine.reverbSettings.enabled = true;
    }
};

TEST_F(ReconformDesignTest, TheDeliveredAafAndSessionTextGiveBackExactlyTheEvents) {
    ASSERT_NO_FATAL_FAILURE(Deliver());
    const std::int64_t twoSeconds = 2 * kDesignRate;
    const struct {
        const char* what;
        double shift;
        Remake make;
    } cases[] = {
        {"the AAF as delivered", 0.0, nullptr},
        {"the AAF moved 2 s later", 2.0, &ReconformDesignTest::MovedAaf},
        {"the session text as delivered", 0.0, &ReconformDesignTest::MovedSessionText},
        {"the session text moved 2 s later", 2.0, &ReconformDesignTest::MovedSessionText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path =
            c.make == nullptr ? aafPath_ : (this->*c.make)(c.shift > 0 ? twoSeconds : 0);
        ASSERT_NO_FATAL_FAILURE(Reconform(path));
        ExpectDesignRestoredThenUndo(c.shift);
    }
}

// Each delivered WAV clip, placed on the timeline and reverted to its source through the command,
// puts its event back where the clip says: the layer it holds sounds at the clip's first sample and
// the event's other layers keep their distance to it, whichever layer the clip holds (one 100 ms
// after its event's first, one deconflicted by 13 ms).
TEST_F(ReconformDesignTest, ADeliveredClipRevertsToItsEventWhereTheClipWasPlaced) {
    ASSERT_NO_FATAL_FAILURE(Deliver(true));
    gDoc.totalDuration = 30.0f;
    const auto sounding = [](const Layer& layer) { return double(layer.startTime) + double(layer.deconOffset); };
    const std::size_t delivered = gDoc.layers.size();
    constexpr float kPlaced = 12.0f;
    for (std::size_t held = 0; held < std::size(kDesignLayers); ++held) {
        const DesignLayer& design = kDesignLayers[held];
        SCOPED_TRACE(design.name);
        std::string clipPath;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path() / "Delivery")) {
            const std::string path = entry.path().string();
            if (path.find("/Clips/") != std::string::npos &&
                path.find(std::string(" - ") + design.name + " ") != std::string::npos) {
                clipPath = path;
            }
        }
        ASSERT_FALSE(clipPath.empty());
        const int clip = AddEvent(gDoc, kPlaced, kShapeClip, 0.5f);
        CopyFixedText(gDoc.events[clip].pinnedFile, clipPath);
        gDoc.events[clip].pinned = true;

        const std::string before = qvtest::ReconformDocumentText();
        const int layersOfEvent = static_cast<int>(std::count_if(std::begin(kDesignLayers), std::end(kDesignLayers),
            [&](const DesignLayer& d) { return d.event == design.event; }));
        ASSERT_EQ(RevertClipToSource(clip), layersOfEvent) << gApp.statusToast.text;
        const Layer& heldLayer = gDoc.layers[held];
        const Event& event = gDoc.events[static_cast<std::size_t>(design.event)];
        ASSERT_EQ(gDoc.layers.size(), delivered + static_cast<std::size_t>(layersOfEvent));
        const int restored = gDoc.layers[delivered].eventIdx;
        EXPECT_NEAR(gDoc.events[static_cast<std::size_t>(restored)].time,
                    kPlaced + double(event.time) - sounding(heldLayer), 1.0 / kDesignRate);
        for (std::size_t k = delivered; k < gDoc.layers.size(); ++k) {
            const Layer& layer = gDoc.layers[k];
            std::size_t own = 0;
            while (own < delivered && gDoc.layers[own].name != layer.name) ++own;
            ASSERT_LT(own, delivered);
            EXPECT_EQ(layer.eventIdx, restored);
            EXPECT_NEAR(sounding(layer), kPlaced + sounding(gDoc.layers[own]) - sounding(heldLayer), 1.0 / kDesignRate)
                << layer.name;
        }
        Undo();
        ASSERT_EQ(qvtest::ReconformDocumentText(), before);
        std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
        gDoc.events.pop_back();
    }
}
