// Saving and backing up a large project (about 32 MB of project file) that has 40 backup slots,
// through the application's own Save and backup. A save or backup reads only the file it replaces
// (or the slot it drops); the other slots are read only when a copy may have become unnamed. The
// yardstick reads every slot twice, as each save once did.
//
//   bench_project_save_slots

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/prefs/preferences_read.h"
#include "app/project/autosave.h"
#include "app/project/project_save.h"
#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "bench_random.h"
#include "foundation/file_helpers.h"
#include "foundation/fixed_text.h"
#include "project/audio_collection.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSlots = 40;
constexpr int kSources = 200;
constexpr int kEvents = 2000;
constexpr int kLayersPerEvent = 10;

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A mono 16-bit WAV of `frames` frames of noise.
std::string WavBytes(std::uint32_t frames, BenchRandom& random) {
    std::string wav = "RIFF";
    PutLittleEndian(wav, 36 + frames * 2, 4);
    wav += "WAVEfmt ";
    PutLittleEndian(wav, 16, 4);
    PutLittleEndian(wav, 1, 2);
    PutLittleEndian(wav, 1, 2);
    PutLittleEndian(wav, 48000, 4);
    PutLittleEndian(wav, 96000, 4);
    PutLittleEndian(wav, 2, 2);
    PutLittleEndian(wav, 16, 2);
    wav += "data";
    PutLittleEndian(wav, frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) PutLittleEndian(wav, random.Next() & 0xFFFF, 2);
    return wav;
}

struct SlotsProject {
    fs::path folder;
    std::string path;
};

SlotsProject& Project() {
    static SlotsProject* project = [] {
        auto* p = new SlotsProject;
        p->folder = fs::temp_directory_path() / ("qv-bench-save-slots-" + std::to_string(::getpid()));
        fs::remove_all(p->folder);
        fs::create_directories(p->folder / "library");
        setenv("HOME", (p->folder / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (p->folder / "data").c_str(), 1);
        setenv("APPDATA", (p->folder / "appdata").c_str(), 1);
        LoadPrefs();
        BenchRandom random{11};
        std::vector<std::string> sources;
        for (int i = 0; i < kSources; ++i) {
            sources.push_back((p->folder / "library" / ("sound_" + std::to_string(i) + ".wav")).string());
            WriteFileAtomic(sources.back(), WavBytes(2400 + std::uint32_t(i), random));
        }
        for (int i = 0; i < kEvents; ++i) {
            Event event;
            event.time = float(i) * 1.7f;
            CopyFixedText(event.keywords, "door slam " + std::to_string(i));
            gDoc.events.push_back(event);
        }
        for (int i = 0; i < kEvents * kLayersPerEvent; ++i) {
            Layer layer;
            layer.filepath = sources[std::size_t(random.Below(kSources))];
            layer.eventIdx = i / kLayersPerEvent;
            layer.duration = 0.1f + random.Unit();
            // A gain curve on two layers in nine makes the file about 32 MB.
            layer.hasIntGain = i % 9 < 2;
            if (layer.hasIntGain) {
                float* gain = layer.intGain.Edit();
                for (int k = 0; k < kLayerCurvePoints; ++k) gain[k] = random.Unit();
            }
            gDoc.layers.push_back(std::move(layer));
        }
        gDoc.built = true;
        p->path = (p->folder / "Slots" / "Slots.qvproj").string();
        gApp.maxBackups = kSlots;
        const bool saved = SaveProject(p->path) && AutoSave(p->path);
        // The other slots: the same backup under every slot's name.
        for (int slot = 2; slot <= kSlots; ++slot)
            fs::copy_file(MakeBackupPath(p->path, 1), MakeBackupPath(p->path, slot), fs::copy_options::overwrite_existing);
        std::error_code error;
        std::fprintf(stderr, "[bench] project file: %s, %.1f MB, %d slots\n", saved ? "saved" : "NOT SAVED",
                     double(fs::file_size(p->path, error)) / 1e6, kSlots);
        return p;
    }();
    return *project;
}

void BM_SaveWithManySlots(benchmark::State& state) {
    SlotsProject& p = Project();
    for (auto _ : state) {
        gApp.projectDirty = true;
        benchmark::DoNotOptimize(SaveProject(p.path));
    }
}
BENCHMARK(BM_SaveWithManySlots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BackupWithManySlots(benchmark::State& state) {
    SlotsProject& p = Project();
    for (auto _ : state) benchmark::DoNotOptimize(AutoSave(p.path));
}
BENCHMARK(BM_BackupWithManySlots)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: every slot read for its names, twice.
void BM_ReadEverySlotTwice(benchmark::State& state) {
    SlotsProject& p = Project();
    for (auto _ : state) {
        std::set<std::string> names;
        for (int pass = 0; pass < 2; ++pass)
            for (int slot = 1; slot <= kSlots; ++slot) ReadSavedFileNames(MakeBackupPath(p.path, slot), names);
        benchmark::DoNotOptimize(names.size());
    }
}
BENCHMARK(BM_ReadEverySlotTwice)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The program's own lines would drown the figures: they go, and the figures go to stderr.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code error;
    fs::remove_all(Project().folder, error);
    return 0;
}
