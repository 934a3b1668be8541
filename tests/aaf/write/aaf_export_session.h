#pragma once
// The export tests' session: a small fixture project whose AAF export the write tests check
// through the stored reader and the reconform tests read back through the timeline import.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aaf/write/aaf_export.h"
#include "aaf/write/aaf_export_fixtures.h"
#include "aaf/write/aaf_read_back.h"
#include "audio/mix/mix_engine.h"
#include "audio/source/render_preferences.h"
#include "export/wav/export_failure.h"
#include "project/project_document.h"
#include "support/temp_dir.h"

namespace aaftest {

// Two delivered layers: a mono region "Hit: A/B?" on bus FX, lane 2 (output track 1), at 2 s; a
// stereo region "Amb" on bus Amb, lane 1 (output track 2), at 1 s; and a muted layer. Each plays
// 0.5 s .. 1.5 s of a 3-second source; its Voice holds exactly that region.
struct ExportSession {
    static constexpr int kExportRate = 48000;
    using Texts = std::vector<std::string>;

    qvtest::TempDir dir;
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    std::vector<Layer> layers = std::vector<Layer>(3);
    std::vector<Event> events = std::vector<Event>(1);
    std::vector<std::vector<float>> mono, stereo;
    std::vector<ExportedFile> exported;
    AafExportArgs args;

    ExportSession() {
        ClearExportFailureReason();
        spatialAmount.store(0.0f);
        mono.push_back(TestTone(3 * kExportRate, 0.0007, 0.3));
        stereo.push_back(TestTone(3 * kExportRate, 0.0009, 0.1));
        stereo.push_back(TestTone(3 * kExportRate, 0.0013, 0.7, -1.0f));
        EXPECT_TRUE(WriteTestWav(dir.File("mono.wav"), mono, kExportRate));
        EXPECT_TRUE(WriteTestWav(dir.File("stereo.wav"), stereo, kExportRate));
        SetLayer(0, "Hit: A/B?", dir.File("mono.wav"), 0, 1, 1, 2.0f, kFormatMono);
        SetLayer(1, "Amb", dir.File("stereo.wav"), 1, 0, 2, 1.0f, kFormatStereo);
        SetLayer(2, "Muted", dir.File("mono.wav"), 0, 2, 3, 0.0f, kFormatMono);
        layers[2].muted = true;
        const auto region = [](const std::vector<float>& s) {
            return std::vector<float>(s.begin() + kExportRate / 2, s.begin() + kExportRate / 2 + kExportRate);
        };
        engine->voices.push_back(TestVoice(0, 2.0f, region(mono[0])));
        engine->voices.push_back(TestVoice(1, 1.0f, region(stereo[0]), region(stereo[1])));
        engine->voices.push_back(TestVoice(2, 0.0f, region(mono[0])));
        events[0].shape = kShapeBloom;
        events[0].duration = 4.0f;
        events[0].time = 2.0f;
        std::snprintf(events[0].keywords, sizeof(events[0].keywords), "rain, roof");

        args.outDir = (dir.path() / "Exports" / "Reel 2").string();
        args.layers = &layers;
        args.engine = engine.get();
        args.sampleRate = kExportRate;
        args.busNames = {"FX", "Amb"};
        args.withHandles = true;
        args.handleDuration = 0.25f;
        args.fps = 25.0f;
        args.events = &events;
        args.exportedFiles = &exported;
        args.appVersion = "test";
        args.duration = 5.0f;
    }

    void SetLayer(int i, const char* name, const std::string& path, int group, int groupTrack, int track, float start,
                  int fmt) {
        Layer& l = layers[static_cast<std::size_t>(i)];
        l.name = name;
        l.filepath = path;
        l.group = group;
        l.groupTrack = groupTrack;
        l.track = track;
        l.startTime = start;
        l.duration = 1.0f;
        l.sourceOffset = 0.5f;
        l.sourceDuration = 1.0f;
        l.fmt = fmt;
        l.fadeIn = 0.0f;
        l.fadeOut = 0.0f;
        l.eventIdx = 0;
    }

    std::string SessionFolder() const { return args.outDir + "/Reel 2"; }
    std::string AafPath() const { return SessionFolder() + "/Reel 2.aaf"; }
    std::string Essence(const std::string& name) const { return SessionFolder() + "/Audio Files/" + name; }
    std::string Token() const { return exported.empty() ? std::string() : exported[0].print.printToken; }

    // Runs the export quietly; the file, when written, must pass the structural checks.
    bool Run(AafStoredFile* file = nullptr) {
        testing::internal::CaptureStdout();
        const bool ok = ExportAAF(args);
        const std::string out = testing::internal::GetCapturedStdout();
        if (!ok || file == nullptr) return ok;
        std::string error;
        EXPECT_TRUE(ReadAafStoredFile(AafPath(), *file, error)) << error;
        const Texts problems = CheckStoredStructure(AafPath());
        EXPECT_TRUE(problems.empty()) << problems.front();
        const Texts missing = MissingRequiredProperties(*file);
        EXPECT_TRUE(missing.empty()) << missing.front();
        const Texts unresolved = UnresolvedWeakReferences(*file);
        EXPECT_TRUE(unresolved.empty()) << unresolved.front();
        return ok;
    }
};

// The four track modes of the session's export (source-native or conformed channels, multichannel
// or multi-mono tracks) with the tracks each delivers.
struct TrackMode {
    bool sourceChannels;
    bool multichannel;
    std::vector<std::string> tracks;
};
inline const TrackMode kTrackModes[] = {
    {false, false, {"FX 2", "Amb 1.L", "Amb 1.R"}},
    {false, true, {"FX 2", "Amb 1"}},
    {true, false, {"FX 2", "Amb 1.L", "Amb 1.R"}},
    {true, true, {"FX 2", "Amb 1"}},
};

}  // namespace aaftest
