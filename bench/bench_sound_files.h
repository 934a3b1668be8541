#pragma once
// What the benchmarks that read sound files share: 16-bit WAV files written into a temporary
// folder, and a reporter that keeps each benchmark's mean real time for a closing comparison.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/dsp/forward_real_fft.h"
#include "audio/dsp/pitch_estimation.h"
#include "foundation/allowed_cpus.h"
#include "audio/source/sndfile_open.h"
#include "foundation/quick_file_hash.h"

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

// Writes a 48 kHz 24-bit stereo WAV of `frames` frames of pseudo-random samples drawn from `seed`,
// one second at a time; false when libsndfile refuses.
inline bool WriteRandomStereo24Wav(const std::string& path, sf_count_t frames, std::uint32_t seed) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!out) return false;
    std::vector<int> block(2 * 48000);
    bool written = true;
    for (sf_count_t done = 0; written && done < frames; done += 48000) {
        for (int& sample : block) {
            seed = seed * 1103515245u + 12345u;
            sample = int(seed & 0xffffff00u);
        }
        const sf_count_t count = std::min<sf_count_t>(48000, frames - done);
        written = sf_writef_int(out, block.data(), count) == count;
    }
    sf_close(out);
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

// libsndfile alone: the file opened and read to its end as floats through `buffer`; the frames read.
inline std::int64_t DecodeWholeFile(const std::string& path, std::vector<float>& buffer) {
    SF_INFO info{};
    SNDFILE* file = OpenSndFileForRead(path, info);
    if (!file) return 0;
    buffer.resize(262144);
    std::int64_t got = 0;
    while (true) {
        const sf_count_t n = sf_readf_float(file, buffer.data(), 262144 / std::max(1, info.channels));
        if (n < 1) break;
        got += n;
    }
    benchmark::DoNotOptimize(buffer.data());
    sf_close(file);
    return got;
}

// Runs work(path, worker) for every path on one thread per core; worker numbers run from 0.
inline void ForEachFileOnAllCores(const std::vector<std::string>& paths,
                                  const std::function<void(const std::string&, int)>& work) {
    const int workers = AllowedCpuCount();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            for (std::size_t i = next++; i < paths.size(); i = next++) work(paths[i], w);
        });
    }
    for (std::thread& t : threads) t.join();
}

// The least work any analysis of a file has to do, as a floor to hold the analysis against: decode
// it and take the windowed 2048-point transform and magnitudes of every channel of every whole block;
// with `identityAndPitch`, also the file's content signature and one pitch estimate of a block.
class AnalysisFloor {
public:
    AnalysisFloor() : window_(kBlock) {
        MakeForwardRealFft(kBlock, plan_);
        for (int j = 0; j < kBlock; ++j) window_[j] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * j / kBlock));
    }
    AnalysisFloor(const AnalysisFloor&) = delete;
    AnalysisFloor& operator=(const AnalysisFloor&) = delete;

    void Run(const std::string& path, bool identityAndPitch) {
        if (identityAndPitch) {
            std::uint64_t hash = 0;
            std::uint64_t size = 0;
            QuickFileHash(path, hash, size);
            benchmark::DoNotOptimize(hash);
        }
        SF_INFO info{};
        SNDFILE* file = OpenSndFileForRead(path, info);
        if (!file || info.channels < 1) {
            if (file) sf_close(file);
            return;
        }
        const int channels = info.channels;
        buffer_.resize(static_cast<std::size_t>(kBlock) * 64 * channels);
        bool pitchTaken = !identityAndPitch;
        while (true) {
            const sf_count_t n = sf_readf_float(file, buffer_.data(), kBlock * 64);
            if (n < 1) break;
            for (sf_count_t b = 0; b + kBlock <= n; b += kBlock) {
                for (int c = 0; c < channels; ++c) {
                    for (int j = 0; j < kBlock; ++j) windowed_[j] = buffer_[(b + j) * channels + c] * window_[j];
                    ForwardRealMagnitudes(plan_, windowed_, magnitudes_);
                    for (int k = 0; k < kBlock / 2; ++k) spectrum_[k] += magnitudes_[k];
                }
                if (!pitchTaken) {
                    for (int j = 0; j < kBlock; ++j) windowed_[j] = buffer_[(b + j) * channels];
                    float confidence = 0.0f;
                    benchmark::DoNotOptimize(AutocorrelatePitch(windowed_, kBlock, static_cast<float>(info.samplerate), confidence, 8192));
                    pitchTaken = true;
                }
            }
        }
        benchmark::DoNotOptimize(spectrum_);
        sf_close(file);
    }

private:
    static constexpr int kBlock = 2048;
    ForwardRealFft plan_;
    std::vector<float> window_;
    std::vector<float> buffer_;
    float windowed_[kBlock] = {};
    float magnitudes_[kBlock / 2 + 1] = {};
    float spectrum_[kBlock / 2] = {};
};

