// Kills exports at random moments, each followed by what the next start does, and counts what each
// kill left: temporary files under the export folder or the ledger, WAVs under a final name that do
// not open whole, ledger locks left behind, and notes of running exports that stayed. A measuring
// tool, not a test.
//
//   qv_export_kill_loop [kills (120)] [seed (random)]
//
// It works in a fresh temporary folder (removed at the end): the export folder and the per-user
// folder lie there, so nothing of the user's is touched.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "audio/mix/mix_engine.h"
#include "app/engine/export_job_run.h"
#include "export/wav/export_targets.h"
#include "project/project_document.h"
#include "project/track_packing.h"
#include "provenance/ledger/ledger_lock.h"
#include "provenance/ledger/ledger_paths.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;

struct Counts {
    int kills = 0;
    int killedMidway = 0;
    int temporaries = 0;  // temporary files left after the next start
    int brokenWavs = 0;   // files under a final ".wav" name that do not open with their frames
    int locks = 0;        // ledger index locks left after the next start
    int notes = 0;        // notes of running exports left after the next start
};

// A two-second mono tone the layers name as their source (the AAF reads its regions).
bool WriteTone(const std::string& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    std::vector<float> tone(2 * kRate);
    for (std::size_t n = 0; n < tone.size(); ++n) tone[n] = 0.3f * std::sin(0.03f * static_cast<float>(n));
    const bool ok = sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size())) ==
                    static_cast<sf_count_t>(tone.size());
    sf_close(file);
    return ok;
}

// Six events of two layers each on three busses, every layer a Voice of a decaying tone.
void BuildSession(const std::string& sourceFolder) {
    std::lock_guard<std::recursive_mutex> lock(gDoc.layersMutex);
    gDoc.totalDuration = 8.0f;
    for (int e = 0; e < 6; ++e) {
        Event event;
        InitEvent(event);
        event.time = float(e);
        event.groupOverride = gDoc.trackLayout.buses[e % 3].busId;
        gDoc.events.push_back(event);
        for (int k = 0; k < 2; ++k) {
            Layer layer;
            layer.name = "Layer " + std::to_string(e) + "." + std::to_string(k);
            layer.filepath = sourceFolder + "/tone.wav";
            layer.eventIdx = e;
            layer.startTime = float(e) + 0.25f * float(k);
            layer.duration = 1.5f;
            layer.sourceDuration = 1.5f;
            gDoc.layers.push_back(layer);
        }
    }
    gDoc.built = true;
}

void RenderVoices() {
    RepackAllTracks(gDoc);
    std::lock_guard<std::mutex> lock(gEngine.mutex);
    for (std::size_t i = 0; i < gDoc.layers.size(); ++i) {
        const Layer& layer = gDoc.layers[i];
        Voice voice;
        InitVoice(voice);
        voice.layerIndex = static_cast<int>(i);
        voice.layerId = layer.id;
        voice.eventIdx = layer.eventIdx;
        voice.group = layer.group;
        voice.start = voice.placedStart = layer.startTime;
        voice.duration = layer.duration;
        voice.frameCount = static_cast<int>(layer.duration * kRate);
        voice.left.resize(static_cast<std::size_t>(voice.frameCount));
        for (int n = 0; n < voice.frameCount; ++n) {
            voice.left[static_cast<std::size_t>(n)] = 0.3f * std::exp(-3.0f * n / kRate) * std::sin(0.05f * n * (i + 1));
        }
        gEngine.voices.push_back(std::move(voice));
        gEngine.attackTimes.push_back(0.01f);
        gEngine.releaseTimes.push_back(0.02f);
    }
    gEngine.voiceCount.store(static_cast<int>(gEngine.voices.size()));
    gEngine.voicesReady.store(true);
}

bool OpensWhole(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    std::vector<float> frames(static_cast<std::size_t>(info.channels > 0 ? info.channels : 1) * 4096);
    sf_count_t read = 0;
    for (sf_count_t got; (got = sf_readf_float(file, frames.data(), 4096)) > 0;) read += got;
    sf_close(file);
    return info.frames > 0 && read == info.frames;
}

void Count(const fs::path& root, Counts& counts) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string path = it->path().string();
        if (path.ends_with(".tmp")) {
            ++counts.temporaries;
            std::fprintf(stderr, "temporary: %s\n", path.c_str());
        } else if (path.ends_with(".wav") && it->is_regular_file() && !OpensWhole(path)) {
            ++counts.brokenWavs;
            std::fprintf(stderr, "broken: %s\n", path.c_str());
        } else if (path.ends_with("/index.lock")) {
            ++counts.locks;
        } else if (path.find("/Exports running/") != std::string::npos) {
            ++counts.notes;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int kills = argc > 1 ? std::atoi(argv[1]) : 120;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
    std::string folderTemplate = (fs::temp_directory_path() / "qv-export-kill-loop-XXXXXX").string();
    if (!::mkdtemp(folderTemplate.data())) return 1;
    const fs::path root = folderTemplate;
    const std::string user = (root / "user").string();
    fs::create_directories(GetPrintsDir(user));
    fs::create_directories(root / "sources");
    if (!WriteTone((root / "sources" / "tone.wav").string())) return 1;
    BuildSession((root / "sources").string());
    RenderVoices();

    ExportJobSettings settings;
    settings.outDir = (root / "Export").string();
    settings.baseName = "Reel";
    settings.formatAAF = true;
    settings.formatWAV = settings.wavMixdown = settings.wavStems = settings.wavTracks = settings.wavClips = true;
    settings.reverbStem = true;
    settings.sampleRate = kRate;
    settings.fps = 25.0f;
    settings.duration = gDoc.totalDuration;
    for (int b = 0; b < gDoc.trackLayout.busCount; ++b) settings.busNames.push_back(gDoc.trackLayout.buses[b].name);
    settings.userFolder = user;

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 400);
    Counts counts;
    const auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < kills; ++round) {
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child < 0) break;
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            // Through the program's one start, on the export worker, as the Export button runs it.
            ExportJob job;
            job.running.store(true);
            if (StartExportJob(job, settings)) {
                while (!job.done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ++counts.kills;
        counts.killedMidway += WIFSIGNALED(status) ? 1 : 0;
        // The next start.
        TidyAfterKilledExports(user);
        TidyLedgerAfterKill(user);
        Count(root / "Export", counts);
        Count(root / "user", counts);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("seed %u: %d kills (%d mid-export) in %.1f s; after the next start: %d temporary files, %d broken "
                "WAVs, %d ledger locks, %d running-export notes\n",
                seed, counts.kills, counts.killedMidway, seconds, counts.temporaries, counts.brokenWavs, counts.locks,
                counts.notes);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return counts.temporaries == 0 && counts.brokenWavs == 0 && counts.locks == 0 && counts.notes == 0 ? 0 : 1;
}
