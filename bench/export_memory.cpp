// The peak memory of a whole WAV export at 10 and at 60 minutes: the same 200 events (as in the
// WAV export bench) spread over the length, exported as a stereo delivery (the mixdown with the
// reverb and loudness normalisation, the stems with the reverb stem, the tracks) and as a 7.1.4
// mixdown (reverb, diffuse send, loudness normalisation). Each run resets the process's peak
// resident size (/proc/self/clear_refs) and reads it back after the export (VmHWM); the session's
// own memory (its Voices) is the resident size before the export. Goal: the 60-minute peak within
// 1.2 x of the 10-minute one.
//
// The 7.1.4 runs are at 32 kHz: a 60-minute twelve-channel file at 48 kHz passes the 4 GB a WAV
// can hold, and the export refuses it. Every file is deleted once its kind is written.
//
// Usage: bench_export_memory [minutes ...] (default 10 60).

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_export_session.h"
#include "export/job/wav_export.h"
#include "export/render/output_format_info.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/qvbench-exportmem-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

// The kB of a /proc/self/status line ("VmRSS:", "VmHWM:").
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
    return -1;
}

void ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// The WAV export bench's session over the length.
struct MemorySession {
    std::unique_ptr<MixEngine> engine = std::make_unique<MixEngine>();
    DeliveryPlan plan;
    ExportJobSettings settings;
    ReverbSettings reverb;
    std::vector<std::string> perEventIXML = std::vector<std::string>(kExportBenchEvents);
    std::string sessionIXML = "<BWFXML>\n</BWFXML>\n";
    float seconds = 0.0f;
    int rate = 48000;

    MemorySession(float minutes, int sampleRate) : seconds(60.0f * minutes), rate(sampleRate) {
        settings.outDir = Folder() + "/Export";
        reverb.enabled = true;
        FillExportBenchSession(*engine, plan, seconds, rate);
    }

    int Export(int kind, int format) {
        WavExportOptions options;
        options.kind = kind;
        options.outputFormat = format;
        options.exportName = "Reel";
        options.reverb = &reverb;
        options.reverbStem = kind == kExportStems;
        options.lufsNormalise = kind == kExportMixdown;
        options.spatialAmount = 0.5f;
        options.spatialDiffuse = format == kOutputStereo ? 0.0f : 0.3f;
        options.perEventIXML = &perEventIXML;
        options.sessionIXML = &sessionIXML;
        const int files = ExportWAV(settings, plan, *engine, rate, plan.layout, seconds, options, -1.0f, -1.0f);
        std::filesystem::remove_all(settings.outDir);
        return files;
    }
};

struct Peak {
    double sessionMb = 0.0;  // resident before the export
    double peakMb = 0.0;     // the process's peak during it
    double seconds = 0.0;
    bool ok = true;
};

Peak Measure(float minutes, bool surround) {
    MemorySession session(minutes, surround ? 32000 : 48000);
    Peak peak;
    ResetPeak();
    peak.sessionMb = StatusKb("VmRSS:") / 1024.0;
    const auto start = std::chrono::steady_clock::now();
    if (surround) {
        peak.ok = session.Export(kExportMixdown, kOutput714) == 1;
    } else {
        for (int kind : {kExportMixdown, kExportStems, kExportTracks}) {
            peak.ok = session.Export(kind, kOutputStereo) > 0 && peak.ok;
        }
    }
    peak.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak.peakMb = StatusKb("VmHWM:") / 1024.0;
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<float> minutes;
    for (int i = 1; i < argc; ++i) minutes.push_back(std::strtof(argv[i], nullptr));
    if (minutes.empty()) minutes = {10.0f, 60.0f};
    for (bool surround : {false, true}) {
        const char* name = surround ? "7.1.4 mixdown (32 kHz)" : "stereo mix, stems, tracks (48 kHz)";
        std::vector<Peak> peaks;
        for (float m : minutes) {
            peaks.push_back(Measure(m, surround));
            const Peak& p = peaks.back();
            std::printf("%-36s %5.0f min: peak %8.1f MB (session %7.1f MB, export %8.1f MB) in %6.1f s%s\n", name, m,
                        p.peakMb, p.sessionMb, p.peakMb - p.sessionMb, p.seconds, p.ok ? "" : "  EXPORT FAILED");
            std::fflush(stdout);
        }
        if (peaks.size() >= 2 && peaks.front().peakMb > 0.0) {
            std::printf("%-36s peak at %.0f min / at %.0f min = %.2f (goal: 1.2 or less)\n", name, minutes.back(),
                        minutes.front(), peaks.back().peakMb / peaks.front().peakMb);
        }
    }
    ::rmdir(Folder().c_str());
    return 0;
}
