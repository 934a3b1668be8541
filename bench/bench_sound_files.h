#pragma once
// What the benchmarks that read sound files share: 16-bit WAV files written into a temporary
// folder, and a reporter that keeps each benchmark's mean real time for a closing comparison.

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

// A folder under the system temporary folder, named for the bench and the process, removed with
// everything in it on destruction.
struct BenchFolder {
    std::filesystem::path path;
    explicit BenchFolder(const std::string& name) {
        path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// Writes interleaved 16-bit samples as a WAV file; false when libsndfile refuses.
inline bool WriteBenchWav(const std::string& path, const std::vector<short>& samples, int channels, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool written = sf_writef_short(file, samples.data(), frames) == frames;
    sf_close(file);
    return written;
}

// The console reporter, keeping each benchmark's mean real time (in its display unit) by name.
class MeanReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> meanTime;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) meanTime[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
